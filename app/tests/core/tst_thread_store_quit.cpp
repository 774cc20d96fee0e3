#include "platform/platform.h"
#include "services/thread_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace lumora;

// A program that follows a saved thread and quits in the middle of a burst of changes, before
// the store's delayed write: the steps and the note of the burst must still be stored.

namespace {

int runReader(const QString &dataDir, QCoreApplication &app)
{
    Platform::configure({dataDir, QUrl(QStringLiteral("http://127.0.0.1:9")),
                         SecureBackend::Memory});
    ThreadStore &store = ThreadStore::instance();
    QCoro::waitFor(store.load());
    const auto thread = StudyThread::start(QStringLiteral("har"),
                                           RefTarget::verse("JHN", 3, 16, "Ioan 3:16"));
    QCoro::waitFor(store.save(thread));
    QTimer::singleShot(0, &app, [&] {
        thread->goTo(RefTarget::verse("ROM", 5, 8, "Romani 5:8"));
        thread->goTo(RefTarget::verse("EPH", 2, 8, "Efeseni 2:8"));
        thread->setNote(3, QStringLiteral("prin har"));
        std::printf("%s %d\n", qPrintable(thread->uid()), store.savePending() ? 1 : 0);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

} // namespace

class TestThreadStoreQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitInTheMiddleOfABurstLosesNothing()
    {
        test::TestEnv env;
        QProcess reader;
        reader.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--reader"), env.dataDir()});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QList<QByteArray> said = reader.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(said.size(), 2);
        // The program quit while the write was still waiting for the end of the burst.
        QCOMPARE(said.at(1), QByteArray("1"));

        env.restart();
        QCoro::waitFor(ThreadStore::instance().load());
        const auto back = ThreadStore::instance().byUid(QString::fromLatin1(said.at(0)));
        QVERIFY(back);
        QCOMPARE(back->allNodes().size(), 3);
        QCOMPARE(back->current().ref.apiRef(), QStringLiteral("EPH.2:8"));
        QVERIFY(back->noteOf(3));
        QCOMPARE(back->noteOf(3)->text, QStringLiteral("prin har"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--reader") == 0)
        return runReader(QString::fromLocal8Bit(argv[2]), app);
    TestThreadStoreQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thread_store_quit.moc"
