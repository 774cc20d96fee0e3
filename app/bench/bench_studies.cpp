// The Studies tab and a study's page of a heavy user: 300 studies of 30 items, one of them of
// 300 items. Goals: the tab painted with its first screenful under 100 ms; the 300-item study
// opened until its first screenful is painted under 100 ms; moving an item blocks the
// interface under 16 ms and is one store write; an undo restores the exact order and content.
// In-process figures repeat the work in a warm process; "new process" figures are each the
// first time in a fresh process, as after start-up (the store loaded, the page not yet shown).
#include "models/record_json.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "screens/studies_screen.h"
#include "screens/study_detail/study_detail_screen.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

constexpr int kStudies = 300;
constexpr int kItems = 30;
constexpr int kBigItems = 300;
constexpr int kRounds = 7;
// Fixed ahead of time, so a child process can open the big study without being told its uid.
const QString kBigUid = QStringLiteral("bigstudy000000000000");

const QString kBooks[] = {QStringLiteral("GEN"), QStringLiteral("PSA"), QStringLiteral("ISA"),
                          QStringLiteral("MAT"), QStringLiteral("JHN"), QStringLiteral("ROM")};

// Seeds 15 apart give the same text, since the place of each word is taken modulo the 15 words.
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

// Seed 61 gives verses 2 to 3 of PSA 2 with the label "PSA 2:2": 61 leaves 1 when divided by 6,
// 20, 30 and 3.
RefTarget refFor(int seed)
{
    const int v = 1 + seed % 30;
    return RefTarget(kBooks[seed % 6], 1 + seed % 20, v, v + seed % 3, std::nullopt,
                     QStringLiteral("%1 %2:%3").arg(kBooks[seed % 6]).arg(1 + seed % 20).arg(v));
}

// Every seventh item, from index 6 on, is a plain note without reference, segments or a note of
// its own. That test comes first: item 20 would be a commentary by 20 % 5 = 0, but 20 % 7 = 6
// makes it a note.
Study makeStudy(int i, int items)
{
    Study study({}, sentence(i, 5), QStringLiteral("Studiul %1 despre ").arg(i) + sentence(i, 4));
    for (int k = 0; k < items; ++k) {
        const bool note = k % 7 == 6;
        StudyItem item(note ? QStringLiteral("note")
                            : k % 5 == 0 ? QStringLiteral("commentary") : QStringLiteral("verse"),
                       sentence(i + k, 30));
        if (!note)
            item.ref = refFor(i * 17 + k);
        if (k % 3 == 0 && !note)
            item.segments = {Segment(sentence(k, 20), {refFor(k)})};
        item.note = k % 4 == 0 && !note ? sentence(k, 8) : QString();
        item.color = k % 6;
        item.pos = QJsonObject{{QStringLiteral("x"), 4000.0 + k * 10},
                               {QStringLiteral("y"), 4000.0 - k * 10}};
        study.items.append(item);
    }
    // One second apart, with study 299 the newest, so no two studies tie on time.
    study.updatedAt = Timestamp::fromMicros(1'700'000'000'000'000LL + i * 1'000'000LL);
    return study;
}

// The big study takes the place of number 150, so there are still 300 studies, with 299 * 30 + 300
// = 9,270 items. Its uid is set before encoding, because the stored text is what loadStores and
// the children later read.
void fill()
{
    KeyValueStore::EncodedList studies;
    for (int i = 0; i < kStudies; ++i) {
        Study study = makeStudy(i, i == kStudies / 2 ? kBigItems : kItems);
        if (i == kStudies / 2)
            study.uid = kBigUid;
        studies.literals.append(RecordJson::literal(study.toJson()));
    }
    KeyValueStore::instance().write({{StudyStore::kItemsKey, studies}});
    std::printf("heavy user: %d studies, %.2f MB stored\n", kStudies,
                KeyValueStore::instance().string(StudyStore::kItemsKey).value_or(QString()).toUtf8().size()
                    / 1e6);
}

// Called before the first widget is built, both in main and in child, so that loading texts, icons
// and theme stays out of the figures.
void look()
{
    Localization::instance().load();
    Icons::load();
    Theme::instance().configure(false, 1.0);
    Theme::instance().apply();
}

void loadStores()
{
    lumora::waitFor(StudyStore::instance().load());
    lumora::waitFor(DraftStore::instance().load());
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// What the next frame shows: pending layout done, then the widget painted.
void paint(QWidget &w)
{
    // Layout requests are posted events, so they are delivered first. grab() then renders at once
    // into a pixmap that is dropped, which puts the painting inside the caller's timing without
    // waiting for the window system.
    QApplication::sendPostedEvents();
    w.grab();
}

// No samples, as when the first child fails, means no line. The verdict goes by the median, so a
// single slow round among several doesn't turn it to OVER: index 3 decides for 7 samples, index 7
// for 14, and a lone sample decides for itself.
void report(const char *what, std::vector<double> samples, double goal)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    std::printf("%-58s median %7.2f ms  min %7.2f  max %7.2f  goal < %.0f ms  %s\n", what,
                samples[samples.size() / 2], samples.front(), samples.back(), goal,
                samples[samples.size() / 2] < goal ? "ok" : "OVER");
}

double openTab(QWidget &frame)
{
    QElapsedTimer t;
    t.start();
    auto *screen = new StudiesScreen(&frame);
    screen->resize(frame.size());
    screen->show();
    paint(*screen);
    const double took = ms(t);
    // An empty list would paint quickly and pass for a good figure, so a first row without height
    // is reported. The time is returned all the same.
    if (screen->list()->visualRect(screen->list()->model()->index(0, 0)).height() <= 0)
        std::fprintf(stderr, "the first card was not laid out\n");
    delete screen;
    return took;
}

// From the tap to the page painted with its first cards (the rest follow in later turns).
double openStudy(QWidget &frame)
{
    QElapsedTimer t;
    t.start();
    StudyDetailScreen *screen = StudyDetailScreen::open(&frame, StudyStore::instance().byUid(kBigUid));
    paint(frame);
    const double took = ms(t);
    if (screen->cards().isEmpty())
        std::fprintf(stderr, "no card was shown\n");
    // Deleted after the clock was read; what is still queued then runs before the next round
    // starts its own.
    delete screen;
    QApplication::processEvents();
    return took;
}

// Makes everything but the page ready, and paints the bare frame once, before the page is timed.
// The parent parses the whole standard output as one number, so nothing else may be printed there.
// Any word other than "tab" opens the study.
int child(const QString &what, const QString &dataDir)
{
    Platform::configure({dataDir, QUrl(QStringLiteral("http://127.0.0.1:9")), SecureBackend::Memory});
    look();
    loadStores();
    QWidget frame;
    frame.resize(480, 800);
    frame.show();
    paint(frame);
    std::printf("%.3f\n", what == QLatin1String("tab") ? openTab(frame) : openStudy(frame));
    return 0;
}

std::vector<double> inNewProcesses(const char *what, const QString &dataDir)
{
    std::vector<double> out;
    for (int round = 0; round < kRounds; ++round) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QString::fromLatin1(what), dataDir});
        // Two minutes at most for each child. A failure ends the rounds, and the figures gathered
        // until then are still reported.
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
    // Has to come before the children start, as they load this directory's data and make none
    // themselves. They also run before the moves below, so they see the big study as it is written
    // here.
    fill();
    look();
    loadStores();

    QWidget frame;
    frame.resize(480, 800);
    frame.show();
    paint(frame);

    report("Studies tab opened, first time in a new process", inNewProcesses("tab", dir.path()), 100);
    std::vector<double> tabs;
    for (int round = 0; round < kRounds; ++round)
        tabs.push_back(openTab(frame));
    report("Studies tab opened, in process", tabs, 100);

    report("300-item study opened, first time in a new process", inNewProcesses("study", dir.path()), 100);
    std::vector<double> opens;
    for (int round = 0; round < kRounds; ++round)
        opens.push_back(openStudy(frame));
    report("300-item study opened, in process", opens, 100);

    // The store's part of a move: the changed study encoded again and the list written.
    const std::shared_ptr<Study> big = StudyStore::instance().byUid(kBigUid);
    std::vector<double> puts;
    for (int round = 0; round < kRounds; ++round) {
        // Swaps the first two items outside the clock, so each put has a changed order to write.
        // After seven rounds they stay swapped.
        big->items.move(0, 1);
        QElapsedTimer t;
        t.start();
        lumora::waitFor(StudyStore::instance().put(big));
        puts.push_back(ms(t));
    }
    report("store put of the 300-item study (encode and write)", puts, 16);

    // Moves on the open page, every card built, by the keyboard as a user does.
    StudyDetailScreen *screen = StudyDetailScreen::open(&frame, big);
    // Opening builds just the first cards at once; cardFor below needs those further down as well.
    screen->buildAll();
    paint(frame);
    const auto writes = [] { return KeyValueStore::instance().writeCount(); };
    std::vector<double> moves, writesAfter, longest;
    bool orderKept = true;
    for (int round = 0; round < kRounds * 2; ++round) {
        // Rounds work in pairs on one item. Round 0 moves the item at 10 down to 11; round 1
        // starts from 11, finds the same item and moves it up again. Round 2 goes on at 12, so
        // after 14 rounds the order is back where it began.
        const int from = 10 + round;
        const QString id = big->items.at(from).id;
        StudyItemCard *card = screen->cardFor(id);
        card->setFocus();
        const quint64 before = writes();
        QElapsedTimer t;
        t.start();
        QTest::keyClick(card, round % 2 ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
        // The repaint was asked before the write, so the event loop paints first.
        frame.grab();
        const double painted = ms(t);
        moves.push_back(painted);
        QElapsedTimer w;
        w.start();
        // Runs the write that the key press left queued, timed apart from the painting. The write
        // count is compared after this, or it would miss that write.
        QCoreApplication::sendPostedEvents();
        writesAfter.push_back(ms(w));
        longest.push_back(std::max(painted, writesAfter.back()));
        if (writes() - before != 1)
            std::fprintf(stderr, "a move made %llu store writes\n",
                         static_cast<unsigned long long>(writes() - before));
        // Read through big, the object the page was opened on, so this also relies on the page
        // changing that study in place.
        orderKept = orderKept && big->items.at(round % 2 ? from - 1 : from + 1).id == id;
    }
    report("move one of 300 items (Alt+arrow), until painted", moves, 16);
    report("  then the one store write, in the next turn", writesAfter, 16);
    report("  the longer of the two blocks", longest, 16);
    std::printf("  store writes per move: 1 expected, order as moved: %s\n", orderKept ? "yes" : "NO");

    // Remove and undo: the exact list comes back, written once each way.
    const QList<StudyItem> before = big->items;
    std::vector<double> removes;
    QElapsedTimer t;
    t.start();
    // Index 42 is a verse with a reference and a segment, so the comparison after the undo covers
    // more than plain text.
    screen->removeItem(big->items.at(42).id);
    frame.grab();
    removes.push_back(ms(t));
    QCoreApplication::sendPostedEvents();
    report("remove one of 300 items, until painted", removes, 16);
    // The undo is the action button of the snackbar on this frame. It is found by object name, so
    // the name here must match the one the snackbar gives it.
    Snackbar::current(&frame)->findChild<QPushButton *>(QStringLiteral("snackbar_action"))->click();
    QApplication::processEvents();
    std::printf("  undo restores the exact order and content: %s\n",
                StudyStore::instance().byUid(kBigUid)->items == before ? "yes" : "NO");
    return 0;
}
