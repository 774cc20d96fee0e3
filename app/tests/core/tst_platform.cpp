/*
 * Checks two decisions of the platform layer against tables of cases: which server origins are
 * accepted, and when the system keychain may be asked. Each test reads one row, calls a single
 * static function and compares the result with the row's last column. The origin test is plain
 * text in, verdict out. The keychain test first builds small folder trees in temporary directories
 * and an environment that points into them, so the verdict depends on the row and not on the
 * desktop where the tests run.
 */
#include "platform/platform.h"
#include "platform/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        // A comparison of the host's beginning would accept this name and the next one, which can
        // both belong to a remote machine.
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
        // The result holds a text when the origin is refused and is empty when it is accepted,
        // hence the comparison with the negated column. On a mismatch the message is the refusal
        // text, or "accepted" if there was none.
        const auto problem = Platform::originProblem(QUrl(origin));
        QVERIFY2(problem.has_value() != accepted, qPrintable(problem.value_or("accepted")));
    }

    void keychainIsAskedOnlyWithASessionBus_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("reachable");
        // Building blocks for the rows. The names in angle brackets stand for temporary folders
        // that do not exist yet while the table is built; the test puts in their real paths.
        const QString x = "DISPLAY=:0";
        const QString launcher = "PATH=/nowhere:<launcher>";
        const QString secrets = "XDG_DATA_DIRS=<secrets>";
        QTest::newRow("nothing") << QStringList{} << false;
        // The address alone is enough here; the test creates nothing at that path.
        QTest::newRow("bus address") << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"} << true;
        QTest::newRow("empty bus address") << QStringList{"DBUS_SESSION_BUS_ADDRESS="} << false;
        QTest::newRow("runtime folder with the bus") << QStringList{"XDG_RUNTIME_DIR=<with bus>"} << true;
        QTest::newRow("runtime folder without it") << QStringList{"XDG_RUNTIME_DIR=<empty>"} << false;
        QTest::newRow("X display alone") << QStringList{x} << false;
        // The folder for services stays the empty one set by the test, so a bus could be started
        // but no keychain would answer on it.
        QTest::newRow("X display and dbus-launch, no keychain service") << QStringList{x, launcher} << false;
        QTest::newRow("X display and a keychain service, no dbus-launch") << QStringList{x, secrets} << false;
        QTest::newRow("dbus-launch that is not executable") << QStringList{x, "PATH=<plain file>", secrets} << false;
        QTest::newRow("X display, dbus-launch, Secret Service") << QStringList{x, launcher, secrets} << true;
        QTest::newRow("X display, dbus-launch, KWallet of the user")
            << QStringList{x, launcher, "XDG_DATA_HOME=<kwallet>"} << true;
        // The empty XDG_DATA_HOME replaces the test's preset, which makes the lookup fall back to
        // .local/share under HOME.
        QTest::newRow("KWallet of the user under HOME")
            << QStringList{x, launcher, "XDG_DATA_HOME=", "HOME=<home with kwallet>"} << true;
        QTest::newRow("dbus-launch and Secret Service, no display") << QStringList{launcher, secrets} << false;
        // dbus-launch starts a bus only on X.
        QTest::newRow("Wayland display, dbus-launch, Secret Service")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", launcher, secrets} << false;
    }

    void keychainIsAskedOnlyWithASessionBus()
    {
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
        QSKIP("keychains here are not D-Bus services");
#endif
        QFETCH(QStringList, variables);
        QFETCH(bool, reachable);
        QTemporaryDir withBus, empty, launcher, plainFile, secrets, kwallet, home;
        // Creates an empty file together with its parent folders. Without a permissions argument
        // the file keeps the mode the system gave it.
        auto touch = [](const QString &path, QFileDevice::Permissions permissions = {}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (permissions)
                QVERIFY(file.setPermissions(permissions));
        };
        // An ordinary file named bus is enough for the runtime folder rows; no socket is opened.
        touch(withBus.filePath("bus"));
        const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The two dbus-launch files differ in the owner's execute bit alone, which is what the
        // "not executable" row depends on.
        touch(launcher.filePath("dbus-launch"), readable | QFileDevice::ExeOwner);
        touch(plainFile.filePath("dbus-launch"), readable);
        touch(secrets.filePath("dbus-1/services/org.freedesktop.secrets.service"));
        touch(kwallet.filePath("dbus-1/services/org.kde.kwalletd6.service"));
        touch(home.filePath(".local/share/dbus-1/services/org.kde.kwalletd5.service"));
        // Nothing of this machine's own programs and services.
        QProcessEnvironment environment;
        // These presets go in before the row's variables, because a later insert under the same
        // name replaces the earlier value.
        environment.insert("PATH", empty.path());
        environment.insert("XDG_DATA_DIRS", empty.path());
        environment.insert("XDG_DATA_HOME", empty.path());
        for (QString variable : variables) {
            variable.replace("<with bus>", withBus.path())
                .replace("<empty>", empty.path())
                .replace("<launcher>", launcher.path())
                .replace("<plain file>", plainFile.path())
                .replace("<secrets>", secrets.path())
                .replace("<kwallet>", kwallet.path())
                .replace("<home with kwallet>", home.path());
            // Splits at the first equals sign, since a value may contain more of them:
            // "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus" gives the value
            // "unix:path=/run/user/1000/bus".
            const qsizetype at = variable.indexOf('=');
            environment.insert(variable.left(at), variable.mid(at + 1));
        }
        QCOMPARE(SecureStore::keychainReachable(environment), reachable);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
