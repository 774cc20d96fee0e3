#include <QProcess>
#include <QTest>

// The program as a user starts it from a terminal.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Help and version print and end at once, even with no display to open a window on.
    void printsAndExits_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help" << "--origin";
        QTest::newRow("short help") << "-h" << "--shots";
        QTest::newRow("version") << "--version" << QStringLiteral(LUMORA_VERSION);
    }
    void printsAndExits()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb"); // a window would fail here
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LUMORA_APP_BIN), {option});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(QString::fromUtf8(program.readAllStandardOutput()).contains(expected),
                 qPrintable(option));
    }

    void anUnknownOptionIsRefused()
    {
        QProcess program;
        program.start(QStringLiteral(LUMORA_APP_BIN), {"--no-such-option"});
        QVERIFY(program.waitForFinished(20000));
        QVERIFY(program.exitCode() != 0);
        QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains("no-such-option"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
