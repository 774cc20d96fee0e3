#include "platform/platform.h"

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
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
