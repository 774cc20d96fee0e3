/*
 * Tests the sign-in service from its wire format to what it keeps in the secure store, against a
 * fake HTTP service. A typical test signs in through a helper that then clears the recorded
 * requests, scripts the next answer and checks memory, store and traffic together. The access
 * token lives in memory with an expiry, while the refresh token and the user are stored and must
 * survive a restart. The service is a shared instance, so each test that uses it sets up its own
 * environment first.
 */
#include "fake_service.h"
#include "models/lumora_user.h"
#include "platform/async.h"
#include "platform/secure_store.h"
#include "platform/service_error.h"
#include "services/auth_service.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// Needed for the data tables below, which hold scripted answers in QVariants.
Q_DECLARE_METATYPE(lumora::test::ScriptedAnswer)

using namespace lumora;
using test::FakeService;
using test::ScriptedAnswer;
using test::TestEnv;

namespace {

// Sign-in, registration, renewal and logout share this path and differ in the action of the query,
// so a script for it answers whichever comes next.
const QString kAuthPath = QStringLiteral("/Lumora/api/auth.php");

// Holds the same five keys that LumoraUser writes, so the stored user can be compared with it as a
// whole.
QJsonObject userJson(const QString &role = QStringLiteral("user"))
{
    return {{"id", 7},
            {"email", "ana@example.org"},
            {"display_name", "Ana"},
            {"methods", QJsonArray{"lumora"}},
            {"role", role}};
}

// An Undefined value leaves its key out of the answer, which is how tests get one without a
// lifetime or a user. A JSON null would be written as null instead.
QJsonObject tokens(const QString &access, const QString &refresh,
                   const QJsonValue &expiresIn = 3600, const QJsonValue &user = userJson())
{
    QJsonObject o{{"ok", true}, {"token", access}, {"refresh_token", refresh}};
    if (!expiresIn.isUndefined())
        o.insert("expires_in", expiresIn);
    if (!user.isUndefined())
        o.insert("user", user);
    return o;
}

// Reads the store itself and not the service, so a check sees what was really kept; none when the
// key is absent.
std::optional<QString> stored(const QString &key)
{
    return lumora::waitFor(SecureStore::instance().read(key));
}

// Leaves the service signed in with access-1 and refresh-1. The lifetime decides whether the next
// accessToken() must renew: 3600 does not, 0 and 30 do. Clearing afterwards lets the tests count
// requests from zero.
void signIn(FakeService &fake, const QJsonValue &expiresIn = 3600)
{
    fake.onJson("POST", kAuthPath, tokens("access-1", "refresh-1", expiresIn));
    lumora::waitFor(AuthService::instance().login("ana@example.org", "secret123", "lumora"));
    fake.clear();
}

// Gives an empty text when nothing was thrown, so a comparison with a code fails on an unexpected
// success. Exceptions of other types pass through.
QString codeOf(QCoro::Task<> task)
{
    try {
        lumora::waitFor(std::move(task));
    } catch (const AuthException &error) {
        return error.code();
    }
    return {};
}

} // namespace

// Uses data tables where one rule has several inputs; each row runs as a test of its own, with a
// new fake service and environment wherever the test needs them.
class TestAuthService : public QObject
{
    Q_OBJECT

private slots:
    void userRecordReadsLeniently_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("editor");

        QTest::newRow("admin is editor too") << userJson("admin") << qint64(7) << "Ana" << "admin"
                                             << true << true;
        QTest::newRow("editor only") << userJson("editor") << qint64(7) << "Ana" << "editor"
                                     << false << true;
        // With nearly everything missing, the id becomes 0 and the role "user", which grants
        // nothing.
        QTest::newRow("defaults, name falls back to e-mail")
            << QJsonObject{{"email", "x@y.z"}} << qint64(0) << "x@y.z" << "user" << false << false;
        // Odd types are converted, not refused: 41.9 is cut to 41, not rounded to 42, and the
        // number 12 becomes the name "12".
        QTest::newRow("fraction truncated, number as text")
            << QJsonObject{{"id", 41.9}, {"display_name", 12}, {"role", "admin"}} << qint64(41)
            << "12" << "admin" << true << true;
    }

    void userRecordReadsLeniently()
    {
        QFETCH(QJsonObject, json);
        const LumoraUser user = LumoraUser::fromJson(json);
        QTEST(user.id, "id");
        QTEST(user.name(), "name");
        QTEST(user.role, "role");
        QTEST(user.isAdmin(), "admin");
        QTEST(user.isEditor(), "editor");
        // Writing a user and reading it back must lose nothing, since this is how it passes
        // through the store.
        QCOMPARE(LumoraUser::fromJson(user.toJson()), user);
        // The five keys are written even when the record came from a single one, as in the
        // defaults row.
        QCOMPARE(user.toJson().keys().size(), 5);
    }

    void signInSendsTheWireForm_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("body");

        // The spaces around and inside the password must reach the server unchanged, whereas the
        // e-mail is expected without them. Registration sends a name where login sends a provider.
        QTest::newRow("login lumora")
            << "login"
            << QJsonObject{{"email", "ana@example.org"}, {"password", "  pa ss "}, {"provider", "lumora"}};
        QTest::newRow("login velmar")
            << "login"
            << QJsonObject{{"email", "ana@example.org"}, {"password", "  pa ss "}, {"provider", "velmar"}};
        QTest::newRow("register")
            << "register"
            << QJsonObject{{"email", "ana@example.org"}, {"password", "  pa ss "}, {"name", "Ana Maria"}};
    }

    void signInSendsTheWireForm()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, body);
        FakeService fake;
        TestEnv env(fake.origin());
        fake.onJson("POST", kAuthPath, tokens("access-1", "refresh-1"));
        auto &auth = AuthService::instance();
        // Watches from before the call, so that a notice given during the sign-in is counted.
        QSignalSpy changed(&auth, &AuthService::changed);

        // E-mail and name arrive with spaces around them; the password is kept as typed.
        if (action == "register")
            lumora::waitFor(auth.registerAccount(" ana@example.org\t", "  pa ss ", "  Ana Maria "));
        else
            lumora::waitFor(auth.login(" ana@example.org ", "  pa ss ", body.value("provider").toString()));

        const auto requests = fake.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, "POST");
        QCOMPARE(requests[0].path, kAuthPath);
        QCOMPARE(requests[0].query, (QList<std::pair<QString, QString>>{{"action", action}}));
        QCOMPARE(requests[0].headers.value("content-type"), "application/json");
        // A sign-in must not carry an access token.
        QVERIFY(!requests[0].headers.contains("authorization"));
        QCOMPARE(requests[0].json(), body);

        QVERIFY(auth.isSignedIn());
        QCOMPARE(auth.user()->name(), "Ana");
        QCOMPARE(auth.refreshToken(), "refresh-1");
        QCOMPARE(stored(AuthService::kRefreshKey), "refresh-1");
        // Parsed before comparing, so the order of keys and the spacing of the stored text do not
        // matter.
        QCOMPARE(QJsonDocument::fromJson(stored(AuthService::kUserKey)->toUtf8()).object(),
                 userJson());
        QVERIFY(changed.count() >= 1);
        // The access token is held in memory only.
        QCOMPARE(lumora::waitFor(auth.accessToken()), "access-1");
        // Still the one sign-in request: the token came from memory, without asking the server.
        QCOMPARE(fake.requests().size(), 1);
    }

    void refusalsCarryTheServerCode_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        QTest::newRow("server code and message")
            << ScriptedAnswer::json({{"ok", false}, {"error", "invalid_credentials"}, {"message", "Parolă greșită"}}, 401)
            << "invalid_credentials" << "Parolă greșită";
        QTest::newRow("no error text") << ScriptedAnswer::json({{"ok", false}}, 400) << "server" << "";
        // Status 200 does not make a sign-in; a body that is no JSON gives the code "server".
        QTest::newRow("not json") << ScriptedAnswer{200, "<html>", "text/html", 0} << "server" << "";
        // A token without "ok" is refused as well.
        QTest::newRow("ok missing") << ScriptedAnswer::json({{"token", "t"}}) << "server" << "";
    }

    void refusalsCarryTheServerCode()
    {
        QFETCH(ScriptedAnswer, answer);
        FakeService fake;
        TestEnv env(fake.origin());
        fake.on("POST", kAuthPath, answer);
        try {
            lumora::waitFor(AuthService::instance().login("a@b.c", "x", "velmar"));
            // Reached only if login did not throw; it ends the test at once.
            QFAIL("the refusal was taken as a sign-in");
        } catch (const AuthException &error) {
            QTEST(error.code(), "code");
            QTEST(error.message(), "message");
        }
        // A refused sign-in leaves neither a user in memory nor a token in the store.
        QVERIFY(!AuthService::instance().user());
        QVERIFY(!stored(AuthService::kRefreshKey));
    }

    void unreachableServiceIsNetwork()
    {
        // Nothing listens at this origin. The code "network" tells this case from "server", where
        // an answer came but was no use.
        TestEnv env(FakeService::refusingOrigin());
        QCOMPARE(codeOf(AuthService::instance().login("a@b.c", "x", "lumora")), "network");
    }

    void expiryIsOneMinuteBeforeTheServerLimit_data()
    {
        QTest::addColumn<QJsonValue>("expiresIn");
        QTest::addColumn<qint64>("validSeconds");

        // A missing lifetime counts as an hour: 3600 - 60 = 3540 seconds.
        QTest::newRow("missing gives 59 minutes") << QJsonValue(QJsonValue::Undefined) << qint64(3540);
        QTest::newRow("3600") << QJsonValue(3600) << qint64(3540);
        QTest::newRow("two minutes") << QJsonValue(120) << qint64(60);
        // A lifetime sent as text is read as a number: 600 - 60 = 540.
        QTest::newRow("number as text") << QJsonValue("600") << qint64(540);
    }

    void expiryIsOneMinuteBeforeTheServerLimit()
    {
        QFETCH(QJsonValue, expiresIn);
        QFETCH(qint64, validSeconds);
        FakeService fake;
        TestEnv env(fake.origin());
        // The service takes its own time somewhere between these two readings, so the expiry must
        // lie between both plus the valid seconds. The test needs no clock of its own and no
        // tolerance.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        signIn(fake, expiresIn);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QDateTime expiry = AuthService::instance().accessExpiry();
        QVERIFY(expiry >= before.addSecs(validSeconds));
        QVERIFY(expiry <= after.addSecs(validSeconds));
    }

    void expiredTokenIsRenewedOnce()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        // Valid for less than the minute kept in reserve: renewed on the next request.
        signIn(fake, 30);
        // The answer has no user, as Undefined leaves the key out; the check further down relies
        // on it.
        fake.onJson("POST", kAuthPath, tokens("access-2", "refresh-2", 3600, QJsonValue::Undefined));
        auto &auth = AuthService::instance();

        // Two clients asking at once share one renewal: the server rotates refresh tokens.
        auto first = auth.accessToken();
        // Called before the first task is waited for, so both ask while the renewal is still under
        // way.
        auto second = auth.accessToken();
        QCOMPARE(lumora::waitFor(std::move(first)), "access-2");
        QCOMPARE(lumora::waitFor(std::move(second)), "access-2");

        const auto requests = fake.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].queryValue("action"), "refresh");
        // The old refresh token is spent here; the new one must replace it in memory and in the
        // store, or the next renewal would send a used token.
        QCOMPARE(requests[0].json(), (QJsonObject{{"refresh_token", "refresh-1"}}));
        QCOMPARE(auth.refreshToken(), "refresh-2");
        QCOMPARE(stored(AuthService::kRefreshKey), "refresh-2");
        // No "user" in the answer: the user stays as it was.
        QCOMPARE(auth.user()->email, "ana@example.org");
        // The new token is good for 3540 seconds, so asking again sends nothing.
        QCOMPARE(lumora::waitFor(auth.accessToken()), "access-2");
        QCOMPARE(fake.requests().size(), 1);
    }

    void refusedRenewal_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<bool>("staysSignedIn");

        // Only this code means that the refresh token is dead. Other failures may pass, so they
        // must not cost the user the sign-in.
        QTest::newRow("invalid_refresh signs out")
            << ScriptedAnswer::json({{"ok", false}, {"error", "invalid_refresh"}}, 401) << false;
        QTest::newRow("other refusal keeps the user")
            << ScriptedAnswer::json({{"ok", false}, {"error", "server"}}, 500) << true;
        QTest::newRow("garbage keeps the user") << ScriptedAnswer{502, "oops", "text/plain", 0} << true;
    }

    void refusedRenewal()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(bool, staysSignedIn);
        FakeService fake;
        TestEnv env(fake.origin());
        // 0 - 60 puts the expiry a minute into the past, so the next accessToken() has to renew.
        signIn(fake, 0);
        fake.on("POST", kAuthPath, answer);
        auto &auth = AuthService::instance();

        // No row gives a token, and none throws: the caller sees an empty result whether or not
        // the user stays signed in.
        QCOMPARE(lumora::waitFor(auth.accessToken()), std::nullopt);
        QCOMPARE(auth.isSignedIn(), staysSignedIn);
        QCOMPARE(auth.user().has_value(), staysSignedIn);
        // The store must agree with memory, or a restart would bring back a sign-in that was
        // ended, or lose one that was kept.
        QCOMPARE(stored(AuthService::kRefreshKey).has_value(), staysSignedIn);
        QCOMPARE(stored(AuthService::kUserKey).has_value(), staysSignedIn);
    }

    void refreshProfileTakesTheNewRole()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        signIn(fake);
        // access-1 is still valid here. The profile is taken from a renewal all the same, because
        // the answer to it carries the user with the current role.
        fake.onJson("POST", kAuthPath, tokens("access-2", "refresh-2", 3600, userJson("editor")));
        auto &auth = AuthService::instance();
        QVERIFY(!auth.user()->isEditor());
        lumora::waitFor(auth.refreshProfile());
        QVERIFY(auth.user()->isEditor());
        QCOMPARE(fake.requests().at(0).queryValue("action"), "refresh");

        // Refusals other than invalid_refresh are ignored.
        fake.onJson("POST", kAuthPath, {{"ok", false}, {"error", "server"}}, 500);
        lumora::waitFor(auth.refreshProfile());
        QVERIFY(auth.isSignedIn());
    }

    void logoutSignsOutBeforeTheServerAnswers()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        signIn(fake);
        fake.on("POST", kAuthPath, {200, R"({"ok":true})", "application/json", 300});
        auto &auth = AuthService::instance();
        // These start at values that fail the checks, so a notice that never comes is not mistaken
        // for a pass.
        bool signedOutAtNotice = false;
        int requestsAtNotice = -1;
        // Looks at the state from inside the notice: user and token must be gone by then, and no
        // request may have been recorded.
        connect(&auth, &AuthService::changed, this, [&] {
            signedOutAtNotice = !auth.user() && !auth.refreshToken();
            requestsAtNotice = fake.requests().size();
        });
        lumora::waitFor(auth.logout());
        // The lambda refers to locals of this test, while the service goes on existing; a later
        // notice would reach them after their end.
        disconnect(&auth, &AuthService::changed, this, nullptr);

        QVERIFY(signedOutAtNotice);
        QCOMPARE(requestsAtNotice, 0);
        QVERIFY(!stored(AuthService::kRefreshKey));
        QVERIFY(!stored(AuthService::kUserKey));
        const auto requests = fake.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].queryValue("action"), "logout");
        // The server still gets the token although memory is cleared before the request, so logout
        // has to set it aside first.
        QCOMPARE(requests[0].json(), (QJsonObject{{"refresh_token", "refresh-1"}}));
        QCOMPARE(lumora::waitFor(auth.accessToken()), std::nullopt);
    }

    void logoutIgnoresAnUnreachableServer()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        signIn(fake);
        // The failure here is a 500 with an empty body; logout must neither throw nor bring the
        // sign-in back.
        fake.on("POST", kAuthPath, {500, "", "text/plain", 0});
        lumora::waitFor(AuthService::instance().logout());
        QVERIFY(!AuthService::instance().isSignedIn());
    }

    void loadReadsTheStoredSignIn_data()
    {
        // An invalid QVariant means that the key is not written at all, which differs from writing
        // the text "null".
        QTest::addColumn<QVariant>("refresh");
        QTest::addColumn<QVariant>("user");
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<bool>("signedIn");

        const QString user = QJsonDocument(userJson()).toJson(QJsonDocument::Compact);
        QTest::newRow("both") << QVariant("r") << QVariant(user) << true << true;
        // A user alone is not taken over: without a refresh token no access token could be
        // obtained for it.
        QTest::newRow("user without refresh token") << QVariant() << QVariant(user) << false << false;
        // The reverse case: a refresh token without a readable user does not count as signed in,
        // yet the token itself is still loaded, as the last checks show.
        QTest::newRow("refresh token, user null") << QVariant("r") << QVariant("null") << false << false;
        QTest::newRow("refresh token, user unreadable") << QVariant("r") << QVariant("{x") << false << false;
        QTest::newRow("nothing") << QVariant() << QVariant() << false << false;
    }

    void loadReadsTheStoredSignIn()
    {
        QFETCH(QVariant, refresh);
        QFETCH(QVariant, user);
        TestEnv env;
        if (refresh.isValid())
            lumora::waitFor(SecureStore::instance().write(AuthService::kRefreshKey, refresh.toString()));
        if (user.isValid())
            lumora::waitFor(SecureStore::instance().write(AuthService::kUserKey, user.toString()));
        auto &auth = AuthService::instance();
        QSignalSpy changed(&auth, &AuthService::changed);
        lumora::waitFor(auth.load());
        // One notice comes in every row, even when nothing was stored, so listeners learn that
        // loading is done.
        QCOMPARE(changed.count(), 1);
        QTEST(auth.user().has_value(), "hasUser");
        QTEST(auth.isSignedIn(), "signedIn");
        QCOMPARE(auth.refreshToken().has_value(), refresh.isValid());

        // Once per run.
        lumora::waitFor(auth.load());
        QCOMPARE(changed.count(), 1);
    }

    void signInSurvivesARestart()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        signIn(fake);
        // Forgets what the service holds in memory but leaves the store, so the user is absent
        // until load() reads it back.
        env.restart();
        auto &auth = AuthService::instance();
        QVERIFY(!auth.user());
        lumora::waitFor(auth.load());
        QVERIFY(auth.isSignedIn());
        QCOMPARE(auth.user()->displayName, "Ana");

        // The access token does not survive: the first request renews it.
        fake.onJson("POST", kAuthPath, tokens("access-2", "refresh-2"));
        QCOMPARE(lumora::waitFor(auth.accessToken()), "access-2");
        // One request, the renewal with the stored refresh token; load() itself asked the server
        // nothing.
        QCOMPARE(fake.requests().size(), 1);
    }
};

// Needs no display; the moc include below completes the Q_OBJECT class of this source file.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
