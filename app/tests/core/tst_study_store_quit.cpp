#include "platform/platform.h"
#include "services/study_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace lumora;

// A program that reorders a large study it loaded from the disk and quits on the next turn,
// while the write of the whole store is still on the writing thread: the new order is stored,
// and the program ends cleanly although the records point into the text the store frees.

namespace {

constexpr int kItems = 300;

QList<StudyItem> items()
{
    QList<StudyItem> out;
    for (int i = 0; i < kItems; ++i)
        out.append(StudyItem(QStringLiteral("note"), QStringLiteral("notă %1 ").arg(i).repeated(40)));
    return out;
}

int runMover(const QString &dataDir, const QString &uid, QCoreApplication &app)
{
    Platform::configure({dataDir, QUrl(QStringLiteral("http://127.0.0.1:9")),
                         SecureBackend::Memory});
    StudyStore &store = StudyStore::instance();
    QCoro::waitFor(store.load());
    const std::shared_ptr<Study> study = store.byUid(uid);
    if (!study)
        return 2;
    QTimer::singleShot(0, &app, [&] {
        study->items.move(0, kItems - 1);
        store.putSoon(study);
        // After the store's own turn has handed the write over.
        QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
    });
    return QCoreApplication::exec();
}

} // namespace

class TestStudyStoreQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitRightAfterAMoveKeepsTheNewOrder()
    {
        test::TestEnv env;
        StudyStore &store = StudyStore::instance();
        QCoro::waitFor(store.load());
        // Other studies make the stored list large, as a heavy user's is.
        for (int i = 0; i < 20; ++i)
            QCoro::waitFor(store.create(QStringLiteral("studiu %1").arg(i), items(), QString()));
        const std::shared_ptr<Study> study = QCoro::waitFor(store.create(QStringLiteral("mutat"), items(), QString()));
        const QString first = study->items.first().id;
        env.restart();

        QProcess mover;
        mover.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--mover"), env.dataDir(), study->uid});
        QVERIFY(mover.waitForFinished(30000));
        QCOMPARE(mover.exitStatus(), QProcess::NormalExit);
        QCOMPARE(mover.exitCode(), 0);

        env.restart();
        QCoro::waitFor(StudyStore::instance().load());
        const auto back = StudyStore::instance().byUid(study->uid);
        QVERIFY(back);
        QCOMPARE(back->items.size(), kItems);
        QCOMPARE(back->items.last().id, first);
        QCOMPARE(StudyStore::instance().studies().size(), 21);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--mover") == 0)
        return runMover(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), app);
    TestStudyStoreQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_study_store_quit.moc"
