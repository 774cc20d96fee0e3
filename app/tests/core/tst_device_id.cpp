/*
 * Checks that an installation makes one identifier, keeps it in the key-value store across
 * restarts, and still holds on to one for the current run when the store cannot be used. A restart
 * of the test environment, or a reset of the platform, stands for the next run.
 */
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "services/device_id.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace lumora;

class TestDeviceId : public QObject
{
    Q_OBJECT

private slots:
    void madeOnceAndStableAcrossRestarts()
    {
        test::TestEnv env;
        const QString first = lumora::waitFor(DeviceId::get());
        QVERIFY(QRegularExpression("^d[0-9a-z]{24}$").match(first).hasMatch());
        QCOMPARE(KeyValueStore::instance().string("device_id"), first);
        QCOMPARE(lumora::waitFor(DeviceId::get()), first);

        env.restart();
        QCOMPARE(lumora::waitFor(DeviceId::get()), first);
    }

    void twoInstallationsDiffer()
    {
        QString a, b;
        {
            test::TestEnv env;
            a = lumora::waitFor(DeviceId::get());
        }
        {
            test::TestEnv env;
            b = lumora::waitFor(DeviceId::get());
        }
        QVERIFY(a != b);
    }

    void unusableStoreGivesOneTimeIdForTheRun()
    {
        test::TestEnv env;
        // A plain file sits where a directory is needed, so blocker/data cannot be created and the
        // store has no place to write.
        const QString blocker = QDir(env.dataDir()).filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Platform::configure({blocker + "/data", QUrl(), SecureBackend::Memory});
        Platform::resetForTests();

        const QString id = lumora::waitFor(DeviceId::get());
        QVERIFY2(QRegularExpression("^d[0-9]{16,}$").match(id).hasMatch(), qPrintable(id));
        // The pause gives a newly made identifier the chance to differ, so an equal one shows that
        // the first was kept.
        QTest::qWait(2);
        QCOMPARE(lumora::waitFor(DeviceId::get()), id);

        // The next run makes a new one.
        Platform::resetForTests();
        QTest::qWait(2);
        QVERIFY(lumora::waitFor(DeviceId::get()) != id);
    }
};

QTEST_GUILESS_MAIN(TestDeviceId)
#include "tst_device_id.moc"
