#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "services/draft_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>

#include <cstdio>

using namespace lumora;

// A writer process keeps changing the draft store and is killed at random moments; after
// every kill the store must hold one complete state: the records and the deletion map of the
// same write, and at least everything the writer had reported as written.

namespace {

constexpr int kWindow = 5; // drafts kept; older ones are deleted

QString uidFor(int index)
{
    return QStringLiteral("crash%1").arg(index, 8, 10, QLatin1Char('0'));
}

int indexOf(const QString &uid)
{
    return uid.startsWith(QLatin1String("crash")) ? uid.mid(5).toInt() : -1;
}

// Continues from what is stored: writes draft i, then deletes draft i − kWindow, forever.
int runWriter(const QString &dataDir)
{
    Platform::configure({dataDir, QUrl(QStringLiteral("http://127.0.0.1:9")),
                         SecureBackend::Memory});
    DraftStore &store = DraftStore::instance();
    QCoro::waitFor(store.load());
    int next = 0;
    for (const Draft &d : store.all())
        next = std::max(next, indexOf(d.uid) + 1);
    for (auto it = store.deleted().begin(); it != store.deleted().end(); ++it)
        next = std::max(next, indexOf(it.key()) + 1);
    // A kill between a write and its deletion leaves one draft too many; finish that first.
    for (const Draft &d : store.all())
        if (indexOf(d.uid) < next - kWindow)
            QCoro::waitFor(store.remove(d.uid));
    // Large records make each write long enough to be cut in the middle.
    const QString filler(20000, QLatin1Char('x'));
    for (int i = next;; ++i) {
        DraftSource source;
        source.book = QStringLiteral("GEN");
        Draft d(source);
        d.uid = uidFor(i);
        d.note = QString::number(i);
        d.quote = filler;
        QCoro::waitFor(store.put(d));
        std::printf("%d\n", i);
        std::fflush(stdout);
        if (i >= kWindow)
            QCoro::waitFor(store.remove(uidFor(i - kWindow)));
    }
}

} // namespace

class TestDraftStoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesOneCompleteState()
    {
        test::TestEnv env;
        int reported = -1;
        for (int round = 0; round < 30; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--crash-writer"), env.dataDir()});
            QVERIFY(writer.waitForStarted());
            // Kill only once it is writing, at a random point of the following writes.
            QVERIFY(writer.waitForReadyRead(20000));
            QThread::usleep(QRandomGenerator::global()->bounded(40000));
            writer.kill();
            QVERIFY(writer.waitForFinished(20000));
            const QList<QByteArray> lines = writer.readAllStandardOutput().trimmed().split('\n');
            reported = std::max(reported, lines.last().toInt());

            env.restart();
            QCoro::waitFor(DraftStore::instance().load());
            const QList<Draft> all = DraftStore::instance().all();
            // Every stored text is one whole record.
            QCOMPARE(KeyValueStore::instance().stringList(DraftStore::kItemsKey)->size(),
                     all.size());
            QSet<int> kept;
            for (const Draft &d : all) {
                QCOMPARE(d.note, QString::number(indexOf(d.uid)));
                QCOMPARE(d.quote.size(), 20000);
                kept.insert(indexOf(d.uid));
            }
            QSet<int> gone;
            for (auto it = DraftStore::instance().deleted().begin();
                 it != DraftStore::instance().deleted().end(); ++it)
                gone.insert(indexOf(it.key()));

            QVERIFY(!kept.isEmpty());
            QVERIFY(!kept.intersects(gone));
            const int last = *std::max_element(kept.begin(), kept.end());
            QVERIFY2(last >= reported, "a reported write was lost");
            // Drafts 0..last are each either kept or deleted, the deleted ones the oldest.
            QCOMPARE(kept.size() + gone.size(), last + 1);
            const int firstKept = *std::min_element(kept.begin(), kept.end());
            QCOMPARE(gone.size(), firstKept);
            QVERIFY(kept.size() == kWindow || kept.size() == kWindow + 1 || firstKept == 0);
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--crash-writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]));
    TestDraftStoreCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_draft_store_crash.moc"
