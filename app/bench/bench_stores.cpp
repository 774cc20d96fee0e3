// The personal stores with a large user: 5,000 drafts, 1,000 threads of 20 steps and 300
// studies of 30 items. Goals: loading all three under 150 ms; one draft `put` under 16 ms.
#include "models/record_json.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "services/thread_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace lumora;

namespace {

constexpr int kDrafts = 5000;
constexpr int kThreads = 1000;
constexpr int kSteps = 20;
constexpr int kStudies = 300;
constexpr int kItems = 30;
// Rounds for each loading figure, in this process and in new ones. Seven is odd, so the sorted
// sample at index 7 / 2 = 3 has three on either side.
constexpr int kRounds = 7;

const QString kBooks[] = {QStringLiteral("GEN"), QStringLiteral("PSA"), QStringLiteral("ISA"),
                          QStringLiteral("MAT"), QStringLiteral("JHN"), QStringLiteral("ROM")};

// The text depends on the arguments alone, so every run stores the same data. The first word sits
// at seed * 7 and each next one three places further, modulo the 15 words: seed 1 gives places 7,
// 10, 13, 1, 4 and then 7 again. A negative seed would give a negative index.
QString sentence(int seed, int words)
{
    static const char *kWords[] = {"și",      "cuvântul", "era",  "la",   "Dumnezeu",
                                   "lumina",  "harul",    "prin", "viața", "credința",
                                   "oamenii", "adevărul", "în",   "cer",  "pământ"};
    QStringList out;
    for (int i = 0; i < words; ++i)
        out.append(QString::fromUtf8(kWords[(seed * 7 + i * 3) % 15]));
    return out.join(QLatin1Char(' '));
}

// Seed 31 gives PSA, chapter 12, verses 2 to 3, as 31 % 6 = 1, 31 % 20 = 11 and 31 % 30 = 1. The
// label names the first verse alone, even for a range.
RefTarget refFor(int seed)
{
    const int v = 1 + seed % 30;
    return RefTarget(kBooks[seed % 6], 1 + seed % 20, v, v + seed % 3, std::nullopt,
                     QStringLiteral("Carte %1:%2").arg(1 + seed % 20).arg(v));
}

Draft makeDraft(int i)
{
    DraftSource s;
    s.kind = i % 10 == 0 ? QStringLiteral("commentary") : QStringLiteral("verse");
    s.book = kBooks[i % 6];
    s.chapter = 1 + i % 40;
    s.vs = 1 + i % 25;
    s.ve = s.vs + i % 3;
    s.label = QStringLiteral("Carte %1:%2").arg(s.chapter).arg(s.vs);
    Draft d(s);
    d.quote = sentence(i, 25);
    d.note = i % 3 == 0 ? sentence(i + 1, 15) : QString();
    // The first theme is on every draft made here, which lets the rename at the end touch the
    // whole list; the second spreads the drafts over 40 themes, 125 on each.
    d.themes = {QStringLiteral("Credință/Avraam"), QStringLiteral("Har/%1").arg(i % 40)};
    d.color = i % 7;
    return d;
}

std::shared_ptr<StudyThread> makeThread(int i)
{
    auto t = StudyThread::start(sentence(i, 4), refFor(i));
    for (int s = 1; s < kSteps; ++s) {
        // Going up ahead of steps 5, 10 and 15 makes the thread branch instead of growing as one
        // chain.
        if (s % 5 == 0)
            t->goUp();
        t->goTo(refFor(i * 31 + s));
        if (s % 4 == 0)
            t->setNote(t->currentId(), sentence(i + s, 10));
    }
    return t;
}

Study makeStudy(int i)
{
    Study study({}, sentence(i, 5), QStringLiteral("Studiul %1").arg(i));
    // The extras fall on different multiples, so the items vary: item 12 is a verse with a segment
    // and a note, item 5 a commentary with neither.
    for (int k = 0; k < kItems; ++k) {
        StudyItem item(k % 5 == 0 ? QStringLiteral("commentary") : QStringLiteral("verse"),
                       sentence(i + k, 30));
        item.ref = refFor(i * 17 + k);
        if (k % 3 == 0)
            item.segments = {Segment(sentence(k, 20), {refFor(k)})};
        item.note = k % 4 == 0 ? sentence(k, 8) : QString();
        item.pos = QJsonObject{{QStringLiteral("x"), 4000.0 + k * 10},
                               {QStringLiteral("y"), 4000.0 - k * 10}};
        study.items.append(item);
    }
    return study;
}

// Writes the encoded lists straight to the key-value store, under the keys the services name: one
// write instead of 6,300 separate puts.
void fill()
{
    KeyValueStore::EncodedList drafts;
    for (int i = 0; i < kDrafts; ++i)
        drafts.literals.append(RecordJson::literal(makeDraft(i).toJson()));
    KeyValueStore::EncodedList threads;
    for (int i = 0; i < kThreads; ++i)
        threads.literals.append(RecordJson::literal(makeThread(i)->toJson()));
    KeyValueStore::EncodedList studies;
    for (int i = 0; i < kStudies; ++i)
        studies.literals.append(RecordJson::literal(makeStudy(i).toJson()));
    KeyValueStore::instance().write({{DraftStore::kItemsKey, drafts},
                                     {ThreadStore::kItemsKey, threads},
                                     {StudyStore::kItemsKey, studies}});
    for (const QString &key : {DraftStore::kItemsKey, ThreadStore::kItemsKey, StudyStore::kItemsKey})
        std::printf("  %-12s %6.2f MB stored\n", qPrintable(key),
                    KeyValueStore::instance().string(key).value_or(QString()).toUtf8().size()
                        / 1e6);
}

// Times the work until it returns, on a clock that changes of the system time don't move. A
// coroutine started inside counts just up to its first wait, unless the work also waits for it;
// the draft puts in main use both forms.
double millis(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Takes the samples by value because it sorts them. The verdict goes by the slowest sample, not
// the median, so one slow round is enough for OVER; a goal of 0 leaves the verdict out. With 20
// samples the median shown is index 10, the upper of the two middle ones.
void report(const char *what, std::vector<double> samples, double goal = 0)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    if (goal > 0)
        std::printf("%-44s median %8.2f ms  min %8.2f ms  max %8.2f ms  goal < %.0f ms  %s\n",
                    what, median, samples.front(), samples.back(), goal,
                    samples.back() < goal ? "ok" : "OVER");
    else
        std::printf("%-44s median %8.2f ms  min %8.2f ms  max %8.2f ms\n", what, median,
                    samples.front(), samples.back());
}

// Each is a page of memory seen for the first time; on some virtual machines one costs
// over ten microseconds, which is most of what a first load then spends.
long minorFaults()
{
    // The count runs from the start of the process, so a caller takes it twice and subtracts.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Each load is waited for to its end before the next starts, so the figure is the sum of the
// three, without overlap.
double loadAllThree()
{
    return millis([] {
        QCoro::waitFor(DraftStore::instance().load());
        QCoro::waitFor(ThreadStore::instance().load());
        QCoro::waitFor(StudyStore::instance().load());
    });
}

// What a user waits for at start-up: the first load in a new process.
std::vector<double> firstLoadsInNewProcesses(const QString &dataDir)
{
    std::vector<double> out;
    for (int round = 0; round < kRounds; ++round) {
        QProcess child;
        // The child's errors appear among this process's own, while its standard output stays
        // apart to be read as figures.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-load"), dataDir});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the loading process failed\n");
            return out;
        }
        // "98.765 4321" becomes 98.765 ms and 4321 pages. A missing field comes back from value()
        // as an empty array and reads as 0.
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        out.push_back(figures.value(0).toDouble());
        if (round == 0)
            std::printf("  first load in a new process touched %ld new memory pages\n",
                        figures.value(1).toLong());
    }
    return out;
}

} // namespace

// One program in two roles. Given --first-load and a directory, it loads the stores there once,
// prints two figures and ends. Otherwise it fills a temporary directory, times the work in this
// process and starts itself in the first role on the same directory, so the fill has to come
// before those children.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QUrl origin(QStringLiteral("http://127.0.0.1:9"));
    if (argc == 3 && QByteArray(argv[1]) == "--first-load") {
        Platform::configure({QString::fromLocal8Bit(argv[2]), origin, SecureBackend::Memory});
        // The store is open long before the records load (language, device id).
        KeyValueStore::instance();
        const long faultsBefore = minorFaults();
        // Kept in a statement of its own: the arguments of printf have no fixed order of
        // evaluation, so the faults could otherwise be counted before the load.
        const double ms = loadAllThree();
        std::printf("%.3f %ld\n", ms, minorFaults() - faultsBefore);
        return 0;
    }
    QTemporaryDir dir;
    Platform::configure({dir.path(), origin, SecureBackend::Memory});
    Platform::resetForTests();
    std::printf("filling: %d drafts, %d threads of %d steps, %d studies of %d items\n", kDrafts,
                kThreads, kSteps, kStudies, kItems);
    fill();

    std::vector<double> loadAll, loadDrafts, loadThreads, loadStudies;
    for (int round = 0; round < kRounds; ++round) {
        // The records written by fill must outlast this reset, as nothing writes them again before
        // the loads.
        Platform::resetForTests(true);
        double d = 0, t = 0, s = 0;
        loadAll.push_back(millis([&] {
            d = millis([] { QCoro::waitFor(DraftStore::instance().load()); });
            t = millis([] { QCoro::waitFor(ThreadStore::instance().load()); });
            s = millis([] { QCoro::waitFor(StudyStore::instance().load()); });
        }));
        loadDrafts.push_back(d);
        loadThreads.push_back(t);
        loadStudies.push_back(s);
    }
    std::printf("loaded: %lld drafts, %lld threads, %lld studies\n",
                static_cast<long long>(DraftStore::instance().all().size()),
                static_cast<long long>(ThreadStore::instance().threads().size()),
                static_cast<long long>(StudyStore::instance().studies().size()));
    report("load all three stores, new process", firstLoadsInNewProcesses(dir.path()), 150);
    report("load all three stores, again", loadAll);
    report("  drafts", loadDrafts);
    report("  threads", loadThreads);
    report("  studies", loadStudies);

    std::vector<double> put, putBusy, setColor, save, studyPut;
    const QList<Draft> all = DraftStore::instance().all();
    for (int round = 0; round < 20; ++round) {
        // Rounds take drafts 0, 97, 194 and so on up to 1843, a different one each time.
        Draft d = all[round * 97];
        d.note = QStringLiteral("changed %1").arg(round);
        // The interface thread is busy until the operation first waits (for the writer thread).
        std::optional<QCoro::Task<>> pending;
        putBusy.push_back(millis([&] { pending.emplace(DraftStore::instance().put(d)); }));
        // Waited for outside the timing and before the next put, or the rest of this operation
        // would run into the next figure.
        QCoro::waitFor(std::move(*pending));
        d.note = QStringLiteral("again %1").arg(round);
        put.push_back(millis([&] { QCoro::waitFor(DraftStore::instance().put(d)); }));
        setColor.push_back(millis([&] {
            QCoro::waitFor(DraftStore::instance().setColor(
                QStringLiteral("JHN"), 3, {16, 17}, 1 + round % 6,
                [](int v) { return QStringLiteral("Ioan 3:%1").arg(v); },
                [](int) { return QStringLiteral("text"); }));
        }));
    }
    report("draft put, interface thread busy", putBusy, 16);
    report("draft put, until on disk", put);
    report("draft setColor of two verses", setColor, 16);

    const auto threads = ThreadStore::instance().threads();
    const auto studies = StudyStore::instance().studies();
    for (int round = 0; round < 20; ++round) {
        // Threads 0, 37, 74 up to 703. The new step is added before the clock starts, so the
        // figure is the save alone.
        auto thread = threads[round * 37];
        thread->goTo(refFor(round));
        save.push_back(millis([&] { QCoro::waitFor(ThreadStore::instance().save(thread)); }));
        auto study = studies[round * 11];
        study->note = QStringLiteral("changed %1").arg(round);
        studyPut.push_back(millis([&] { QCoro::waitFor(StudyStore::instance().put(study)); }));
    }
    report("thread save (one of 1,000)", save);
    report("study put (one of 300)", studyPut);

    std::vector<double> rename;
    for (int round = 0; round < 5; ++round)
        rename.push_back(millis([&] {
            // Even rounds rename Credință to Credinta and odd ones back, so each round finds the
            // theme under the name the last one left.
            QCoro::waitFor(DraftStore::instance().renameTheme(
                round % 2 ? QStringLiteral("Credinta") : QStringLiteral("Credință"),
                round % 2 ? QStringLiteral("Credință") : QStringLiteral("Credinta")));
        }));
    report("renameTheme touching all 5,000 drafts", rename);
    return 0;
}
