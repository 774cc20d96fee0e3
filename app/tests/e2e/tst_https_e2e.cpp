/*
 * Sends requests with HttpClient to a reference service that speaks https with a self-signed
 * certificate, made afresh for the run with the openssl command. One test leaves the default trust
 * as it is and expects a refusal; the other adds the certificate to the default SSL configuration
 * and expects answers. That configuration belongs to the whole process, so it is saved once at the
 * start and put back after each test.
 */
#include "platform/async.h"
#include "platform/http_client.h"
#include "reference_service.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace std::chrono_literals;

// The transport against the reference service over https, with a certificate this test makes
// and trusts for itself only: certificate checks stay on throughout.
class TestHttpsE2e : public QObject
{
    Q_OBJECT

    QTemporaryDir m_certDir;
    test::ReferenceService m_service;
    QUrl m_origin;
    // The default configuration as it was before a test touched it. cleanup restores it, so trust
    // added in one test cannot make the refusal test fail, whatever their order.
    QSslConfiguration m_systemDefault;
    std::unique_ptr<test::TestEnv> m_env;

    QString certFile() const { return m_certDir.filePath(QStringLiteral("cert.pem")); }

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=lumora test"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                       QStringLiteral("-keyout"), m_certDir.filePath(QStringLiteral("key.pem")),
                       QStringLiteral("-out"), certFile()});
        // waitForFinished is also false when the program could not be started, so a missing
        // openssl fails here and not later as an odd service error.
        QVERIFY2(openssl.waitForFinished(30000) && openssl.exitCode() == 0,
                 openssl.readAllStandardError().constData());
        const QString problem = m_service.start({QStringLiteral("GEN"), QStringLiteral("JHN")},
                                                certFile(),
                                                m_certDir.filePath(QStringLiteral("key.pem")));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
        // Over plain http the tests below would say nothing about certificates, so the scheme is
        // checked first.
        QCOMPARE(m_origin.scheme(), QStringLiteral("https"));
        m_systemDefault = QSslConfiguration::defaultConfiguration();
    }

    void init() { m_env = std::make_unique<test::TestEnv>(m_origin); }
    void cleanup()
    {
        QSslConfiguration::setDefaultConfiguration(m_systemDefault);
        m_env.reset();
    }

    // The self-signed certificate has no issuer that the system knows. The detail must mention
    // SSL, so that a refused connection or a timeout does not count as the expected failure.
    void untrustedCertificateIsRefused()
    {
        HttpClient client;
        try {
            lumora::waitFor(client.get(HttpClient::apiUrl(QStringLiteral("books.php")), {}, 30s));
            QFAIL("answered over a certificate nobody trusts");
        } catch (const HttpFailure &failure) {
            QVERIFY2(failure.detail().contains(QLatin1String("SSL")), qPrintable(failure.detail()));
        }
    }

    void trustedCertificateCarriesRequests()
    {
        // A self-signed certificate is its own issuer, so adding it to the authorities is enough
        // for it to be accepted. The new default is set before the client is made, and the
        // system's own authorities stay in it.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(QSslCertificate::fromPath(certFile()));
        QSslConfiguration::setDefaultConfiguration(trusting);
        HttpClient client;

        const HttpResponse books =
            lumora::waitFor(client.get(HttpClient::apiUrl(QStringLiteral("books.php")), {}, 30s));
        QCOMPARE(books.status, 200);
        QVERIFY(QJsonDocument::fromJson(books.body).object().value("ok").toBool());

        const QJsonObject account{{"email", "ana@example.ro"}, {"password", "parola-buna"}};
        // After the plain GET, this sends a body over the same trust. A token in the answer shows
        // that the service received the JSON and created the account.
        const HttpResponse registered = lumora::waitFor(client.postJson(
            HttpClient::apiUrl(QStringLiteral("auth.php"), {{"action", "register"}}), account, {},
            30s));
        QCOMPARE(registered.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(registered.body).object();
        QVERIFY(!answer.value("token").toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpsE2e)
#include "tst_https_e2e.moc"
