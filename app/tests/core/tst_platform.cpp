#include "platform/platform.h"
#include "platform/secure_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void originIsHttpsOrThisComputer_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https anywhere") << "https://studiu.example.org" << true;
        QTest::newRow("http localhost") << "http://localhost:8787" << true;
        QTest::newRow("http LOCALHOST") << "http://LOCALHOST:8787" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8787" << true;
        QTest::newRow("http 127.8.9.10") << "http://127.8.9.10" << true;
        QTest::newRow("http [::1]") << "http://[::1]:8787" << true;
        QTest::newRow("http [0:0:0:0:0:0:0:1]") << "http://[0:0:0:0:0:0:0:1]:8787" << true;
        QTest::newRow("http mapped loopback") << "http://[::ffff:127.0.0.1]:8787" << true;
        QTest::newRow("http remote name") << "http://studiu.example.org" << false;
        QTest::newRow("http name starting like localhost") << "http://localhost.example.org" << false;
        QTest::newRow("http name starting like 127") << "http://127.0.0.1.example.org" << false;
        QTest::newRow("http private address") << "http://10.0.0.1" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1" << false;
        QTest::newRow("http [::2]") << "http://[::2]" << false;
        QTest::newRow("http mapped remote") << "http://[::ffff:10.0.0.1]" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "http://" << false;
    }

    void originIsHttpsOrThisComputer()
    {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        const auto problem = Platform::originProblem(QUrl(origin));
        QVERIFY2(problem.has_value() != accepted, qPrintable(problem.value_or("accepted")));
    }

    void keychainIsAskedOnlyWithASessionBus_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("bus address") << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"} << true;
        QTest::newRow("empty bus address") << QStringList{"DBUS_SESSION_BUS_ADDRESS="} << false;
        QTest::newRow("runtime folder with the bus") << QStringList{"XDG_RUNTIME_DIR=<with bus>"} << true;
        QTest::newRow("runtime folder without it") << QStringList{"XDG_RUNTIME_DIR=<empty>"} << false;
        QTest::newRow("X display") << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland display") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
    }

    void keychainIsAskedOnlyWithASessionBus()
    {
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
        QSKIP("keychains here are not D-Bus services");
#endif
        QFETCH(QStringList, variables);
        QFETCH(bool, reachable);
        QTemporaryDir withBus, empty;
        QFile bus(withBus.filePath("bus"));
        QVERIFY(bus.open(QIODevice::WriteOnly));
        QProcessEnvironment environment;
        for (QString variable : variables) {
            variable.replace("<with bus>", withBus.path()).replace("<empty>", empty.path());
            const qsizetype at = variable.indexOf('=');
            environment.insert(variable.left(at), variable.mid(at + 1));
        }
        QCOMPARE(SecureStore::keychainReachable(environment), reachable);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
