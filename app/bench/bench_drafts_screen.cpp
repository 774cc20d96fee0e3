// The Drafts tab of a heavy user: 5,000 drafts and 1,000 threads with notes, about 550 themes.
// Goals: the tab painted with its first screenful under 100 ms; one keystroke in its search
// field to the filtered list painted under 16 ms; the theme picker painted under 50 ms;
// renaming a theme used by 2,000 drafts blocks the interface under 50 ms (one store write).
// In-process figures repeat the work in a warm process; "new process" figures are each the
// first time in a fresh process, as after start-up (its stores loaded, the tab not yet shown).
#include "components/app_sheet.h"
#include "components/theme_picker.h"
#include "models/record_json.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "screens/drafts/drafts_screen.h"
#include "services/draft_store.h"
#include "services/thread_store.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

constexpr int kDrafts = 5000;
constexpr int kThreads = 1000;
constexpr int kRounds = 7;

QString sentence(int seed, int words)
{
    static const char *kWords[] = {"și",      "cuvântul", "era",  "la",    "Dumnezeu",
                                   "lumina",  "harul",    "prin", "viața", "credința",
                                   "oamenii", "adevărul", "în",   "cer",   "pământ"};
    QStringList out;
    for (int i = 0; i < words; ++i)
        out.append(QString::fromUtf8(kWords[(seed * 7 + i * 3) % 15]));
    return out.join(QLatin1Char(' '));
}

Draft makeDraft(int i)
{
    DraftSource s;
    s.kind = i % 10 == 0 ? QStringLiteral("commentary") : QStringLiteral("verse");
    s.book = QStringLiteral("JHN");
    s.chapter = 1 + i % 21;
    s.vs = 1 + i % 25;
    s.ve = s.vs + i % 3;
    s.label = QStringLiteral("Ioan %1:%2").arg(s.chapter).arg(s.vs);
    Draft d(s);
    d.quote = sentence(i, 25);
    d.note = i % 3 == 0 ? sentence(i + 1, 15) : QString();
    // 50 themes of 9 sub-themes each, 40 more under "Har", and "Lumină" on 2,000 drafts.
    d.themes = {QStringLiteral("Temă %1/Subtemă %2").arg(i % 50).arg(i % 9),
                QStringLiteral("Har/%1").arg(i % 40)};
    if (i % 5 < 2)
        d.themes.append(QStringLiteral("Lumină/Zori"));
    d.color = i % 7;
    d.updatedAt = Timestamp::fromMicros(1'700'000'000'000'000LL + i * 1'000'000LL);
    return d;
}

std::shared_ptr<StudyThread> makeThread(int i)
{
    auto t = StudyThread::start(sentence(i, 4), RefTarget(QStringLiteral("ROM"), 1 + i % 16, 1 + i % 20, 1 + i % 20,
                                                          std::nullopt, QStringLiteral("Romani %1").arg(i)));
    for (int s = 1; s < 20; ++s) {
        t->goTo(RefTarget(QStringLiteral("ROM"), 1 + (i + s) % 16, 1 + s, 1 + s, std::nullopt,
                          QStringLiteral("Romani %1:%2").arg(1 + (i + s) % 16).arg(1 + s)));
        if (s % 4 == 0)
            t->setNote(t->currentId(), sentence(i + s, 10));
    }
    return t;
}

void fill()
{
    KeyValueStore::EncodedList drafts;
    for (int i = 0; i < kDrafts; ++i)
        drafts.literals.append(RecordJson::literal(makeDraft(i).toJson()));
    KeyValueStore::EncodedList threads;
    for (int i = 0; i < kThreads; ++i)
        threads.literals.append(RecordJson::literal(makeThread(i)->toJson()));
    KeyValueStore::instance().write({{DraftStore::kItemsKey, drafts}, {ThreadStore::kItemsKey, threads}});
}

void look()
{
    Localization::instance().load();
    Icons::load();
    Theme::instance().configure(false, 1.0);
    Theme::instance().apply();
}

void loadStores()
{
    lumora::waitFor(DraftStore::instance().load());
    lumora::waitFor(ThreadStore::instance().load());
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// The longest time the interface thread did not get back to its event loop: the largest gap
// between the ticks of a 1 ms timer. Work spread over several turns shows as its longest turn.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, (now - m_last) / 1e6);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

// The event loop turned for a while, so that work left for later turns (redraws, paints)
// happens inside the measure.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The event loop's pending work done, then the widget painted, as the next frame would.
void paint(QWidget &w)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    w.grab();
}

void report(const char *what, std::vector<double> samples, double goal)
{
    std::sort(samples.begin(), samples.end());
    std::printf("%-58s median %7.2f ms  min %7.2f  max %7.2f  goal < %.0f ms  %s\n", what,
                samples[samples.size() / 2], samples.front(), samples.back(), goal,
                samples[samples.size() / 2] < goal ? "ok" : "OVER");
}

// The tab shown for the first time, from show to painted with its first cards.
double openTab(QWidget &frame)
{
    auto *screen = new DraftsScreen(&frame);
    screen->resize(frame.size());
    QElapsedTimer t;
    t.start();
    screen->show();
    paint(*screen);
    const double took = ms(t);
    if (screen->list()->visualRect(screen->list()->model()->index(0, 0)).height() <= 0)
        std::fprintf(stderr, "the first card was not laid out\n");
    delete screen;
    return took;
}

// The sheet still open; one that was dismissed slides away for a moment longer.
AppSheet *openSheet(QWidget &frame)
{
    for (AppSheet *sheet : frame.findChildren<AppSheet *>())
        if (!sheet->isClosing())
            return sheet;
    return nullptr;
}

double openPicker(QWidget &frame)
{
    QElapsedTimer t;
    t.start();
    auto picking = showThemePicker(&frame, true, {});
    AppSheet *sheet = openSheet(frame);
    paint(frame);
    const double took = ms(t);
    sheet->dismiss();
    lumora::waitFor(std::move(picking));
    QApplication::processEvents();
    return took;
}

// What one child process measures: the first opening of the tab or of the picker.
int child(const QString &what, const QString &dataDir)
{
    Platform::configure({dataDir, QUrl(QStringLiteral("http://127.0.0.1:9")), SecureBackend::Memory});
    look();
    loadStores();
    QWidget frame;
    frame.resize(480, 800);
    frame.show();
    paint(frame);
    std::printf("%.3f\n", what == QLatin1String("tab") ? openTab(frame) : openPicker(frame));
    return 0;
}

std::vector<double> inNewProcesses(const char *what, const QString &dataDir)
{
    std::vector<double> out;
    for (int round = 0; round < kRounds; ++round) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::fromLatin1(what), dataDir});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "the child process failed\n");
            break;
        }
        out.push_back(p.readAllStandardOutput().trimmed().toDouble());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QTemporaryDir dir;
    Platform::configure({dir.path(), QUrl(QStringLiteral("http://127.0.0.1:9")), SecureBackend::Memory});
    Platform::resetForTests();
    fill();
    look();
    loadStores();
    std::printf("heavy user: %lld drafts, %lld threads, %lld themes in the tree\n",
                static_cast<long long>(DraftStore::instance().drafts().size()),
                static_cast<long long>(ThreadStore::instance().threads().size()),
                static_cast<long long>(DraftStore::instance().themeTree().size()));

    // The store alone, nothing listening: what the rename itself costs.
    std::vector<double> bare, bareLongest;
    StallMeter meter;
    // An even number of rounds leaves the theme where it started.
    for (int round = 0; round < kRounds - 1; ++round) {
        QElapsedTimer t;
        t.start();
        meter.start();
        auto renaming = DraftStore::instance().renameTheme(round % 2 ? QStringLiteral("Lumină/Amurg") : QStringLiteral("Lumină/Zori"),
                                                           round % 2 ? QStringLiteral("Lumină/Zori") : QStringLiteral("Lumină/Amurg"));
        bare.push_back(ms(t));
        lumora::waitFor(std::move(renaming));
        settle(100);
        bareLongest.push_back(meter.stop());
    }
    report("rename a theme of 2,000 drafts, the store alone, call", bare, 50);
    report("  the same, longest interface block", bareLongest, 50);

    QWidget frame;
    frame.resize(480, 800);
    frame.show();
    paint(frame);

    report("Drafts tab opened, first time in a new process", inNewProcesses("tab", dir.path()), 100);
    std::vector<double> opens;
    for (int round = 0; round < kRounds; ++round)
        opens.push_back(openTab(frame));
    report("Drafts tab opened, in process", opens, 100);

    {
        DraftsScreen screen(&frame);
        screen.resize(frame.size());
        screen.show();
        paint(screen);
        QTest::mouseClick(screen.findChild<QAbstractButton *>(QStringLiteral("drafts_search")), Qt::LeftButton);
        auto *field = screen.findChild<QLineEdit *>(QStringLiteral("drafts_search_field"));
        paint(screen);
        std::vector<double> keys;
        // Typing a word and taking it back: each keystroke filters all 10,000 entries.
        const QString word = QStringLiteral("lumina și");
        for (int round = 0; round < 3; ++round) {
            for (const QChar c : word) {
                QElapsedTimer t;
                t.start();
                QTest::keyClick(field, c.toLatin1() ? c.toLatin1() : 's');
                paint(screen);
                keys.push_back(ms(t));
            }
            for (qsizetype i = 0; i < word.size(); ++i) {
                QElapsedTimer t;
                t.start();
                QTest::keyClick(field, Qt::Key_Backspace);
                paint(screen);
                keys.push_back(ms(t));
            }
        }
        report("one keystroke in the search, to the list painted", keys, 16);

        report("theme picker (multiple choice) painted, new process", inNewProcesses("picker", dir.path()), 50);
        std::vector<double> pickers;
        for (int round = 0; round < kRounds; ++round)
            pickers.push_back(openPicker(frame));
        report("theme picker (multiple choice) painted, in process", pickers, 50);

        // The tab is shown and a picker is open, as when renaming from the tab's theme choice.
        auto picking = showThemePicker(&frame, false, {});
        paint(frame);
        std::vector<double> storeOnly, blocked, longest;
        int changes = 0;
        QObject::connect(&DraftStore::instance(), &DraftStore::changed, &frame, [&changes] { ++changes; });
        for (int round = 0; round < kRounds; ++round) {
            const QString from = round % 2 ? QStringLiteral("Lumină/Amurg") : QStringLiteral("Lumină/Zori");
            const QString to = round % 2 ? QStringLiteral("Lumină/Zori") : QStringLiteral("Lumină/Amurg");
            QElapsedTimer t;
            t.start();
            meter.start();
            // Until the operation first waits: the interface thread is busy all that time.
            auto renaming = DraftStore::instance().renameTheme(from, to);
            blocked.push_back(ms(t));
            lumora::waitFor(std::move(renaming));
            paint(frame);
            storeOnly.push_back(ms(t));
            // The tab and the picker redrawn from the store, however many turns that takes.
            settle(150);
            longest.push_back(meter.stop());
        }
        report("  with the tab shown and the picker open, the call", blocked, 50);
        report("  the same, longest interface block until redrawn", longest, 50);
        report("  the same, until written and painted", storeOnly, 1000);
        std::printf("  store notifications per rename: %.1f\n", double(changes) / kRounds);
        openSheet(frame)->dismiss();
        lumora::waitFor(std::move(picking));
    }
    return 0;
}
