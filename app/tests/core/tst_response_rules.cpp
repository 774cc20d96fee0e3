/*
 * Checks how each group of endpoints judges a server's answer, and what requests look like when
 * they arrive. The rules take a running request and return its JSON object, or turn a bad answer
 * or a failed connection into that group's own error. The table test plays one scripted answer
 * through one rule and compares a short text. The other two tests send real requests to the local
 * fake service and inspect what it recorded. In all of them the environment receives the origin
 * before a URL is built.
 */
#include "platform/async.h"
#include "fake_service.h"
#include "platform/http_client.h"
#include "platform/response_rules.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QJsonDocument>
#include <QTest>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// How the other side behaves: it answers, answers too late, or does not take the connection.
enum class Peer { Answers, TimesOut, Refuses };

// What a rule made of the answer, as one comparable text.
QString outcome(const QString &rule, HttpClient &http, const QUrl &url)
{
    using Rule = QCoro::Task<QJsonObject> (*)(QCoro::Task<HttpResponse>);
    // These rules share one signature and report failure by throwing. The two that return an
    // optional instead are handled separately below. A row must use a name from this table or one
    // of those two, because an unknown name would look up a null function.
    static const QHash<QString, Rule> strict{
        {"bible", &ResponseRules::bible}, {"search", &ResponseRules::search},
        {"docs", &ResponseRules::docs},   {"know", &ResponseRules::know},
        {"admin", &ResponseRules::admin}, {"auth", &ResponseRules::auth},
        {"sync", &ResponseRules::sync},
    };
    // The limit of 300 ms is well under the 1500 ms by which a late answer is delayed, so such a
    // row ends in a time-out.
    auto request = http.get(url, {}, 300ms);
    try {
        if (rule == "quiet" || rule == "updater") {
            // These two rules do not report why a request failed; no object is the whole answer.
            const auto object = lumora::waitFor(rule == "quiet" ? ResponseRules::quiet(std::move(request))
                                                               : ResponseRules::updater(std::move(request)));
            return object ? QStringLiteral("ok") : QStringLiteral("none");
        }
        lumora::waitFor(strict.value(rule)(std::move(request)));
        return QStringLiteral("ok");
    } catch (const AuthException &e) {
        // The server's own message, when there is one, follows after a bar, as in
        // "AuthException(bad_credentials)|Parolă greșită".
        return e.toString() + (e.message().isEmpty() ? QString() : "|" + e.message());
    } catch (const ServiceError &e) {
        // The text names the concrete error and its code, such as "DocsError(quota)", so one
        // handler serves several groups.
        return e.toString();
    } catch (const HttpFailure &) {
        // Reached when a rule lets a connection failure through without turning it into an error
        // of its own.
        return QStringLiteral("HttpFailure");
    }
}

} // namespace

class TestResponseRules : public QObject
{
    Q_OBJECT

private slots:
    // The rows are grouped by rule. They vary three things: the HTTP status, whether the body is a
    // JSON object with ok set to true, and whether an answer arrives at all.
    void judging_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("peer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        // The column holds a plain int, so the enum needs no registration with Qt's type system.
        const int answers = int(Peer::Answers), slow = int(Peer::TimesOut),
                  refused = int(Peer::Refuses);
        const QByteArray ok = R"({"ok":true})";
        const QByteArray notOk = R"({"ok":false})";
        const QByteArray html = "<html>busy</html>";

        QTest::newRow("bible good") << "bible" << answers << 200 << ok << "ok";
        QTest::newRow("bible ok false") << "bible" << answers << 200 << notOk << "SearchException(server)";
        // The flag has to be the boolean true; the text "true" does not count.
        QTest::newRow("bible ok as text") << "bible" << answers << 200 << QByteArray(R"({"ok":"true"})") << "SearchException(server)";
        // This rule looks at the status too, so a good body does not rescue a 500.
        QTest::newRow("bible 500 with ok") << "bible" << answers << 500 << ok << "SearchException(server)";
        QTest::newRow("bible not json") << "bible" << answers << 200 << html << "SearchException(server)";
        QTest::newRow("bible array") << "bible" << answers << 200 << QByteArray("[1]") << "SearchException(server)";
        QTest::newRow("bible time-out") << "bible" << slow << 200 << ok << "SearchException(timeout)";
        QTest::newRow("bible refused") << "bible" << refused << 0 << QByteArray() << "SearchException(offline)";

        QTest::newRow("search good") << "search" << answers << 200 << ok << "ok";
        // A 503 means busy when the body is JSON. The same status with an HTML page, in the next
        // row, is an ordinary server error.
        QTest::newRow("search 503 json") << "search" << answers << 503 << notOk << "SearchException(busy)";
        QTest::newRow("search 503 html") << "search" << answers << 503 << html << "SearchException(server)";
        QTest::newRow("search 404 with error") << "search" << answers << 404 << QByteArray(R"({"ok":false,"error":"x"})") << "SearchException(server)";
        QTest::newRow("search time-out") << "search" << slow << 200 << ok << "SearchException(timeout)";
        QTest::newRow("search refused") << "search" << refused << 0 << QByteArray() << "SearchException(offline)";

        // For this rule the body alone decides, so a 400 with a good body passes.
        QTest::newRow("docs status ignored") << "docs" << answers << 400 << ok << "ok";
        // The code in the error field becomes the code of the exception; without that field the
        // next row falls back to "server".
        QTest::newRow("docs own error") << "docs" << answers << 200 << QByteArray(R"({"ok":false,"error":"quota"})") << "DocsError(quota)";
        QTest::newRow("docs no error") << "docs" << answers << 200 << notOk << "DocsError(server)";
        QTest::newRow("docs not json") << "docs" << answers << 200 << html << "DocsError(server)";
        // Connection failures stay what they are here, so callers of this rule have to handle
        // HttpFailure besides DocsError.
        QTest::newRow("docs refused passes") << "docs" << refused << 0 << QByteArray() << "HttpFailure";
        QTest::newRow("docs time-out passes") << "docs" << slow << 200 << ok << "HttpFailure";

        // A refused connection and a time-out are not told apart by this rule: both become
        // "network".
        QTest::newRow("know refused") << "know" << refused << 0 << QByteArray() << "KnowError(network)";
        QTest::newRow("know time-out") << "know" << slow << 200 << ok << "KnowError(network)";
        QTest::newRow("know conflict on 500") << "know" << answers << 500 << QByteArray(R"({"ok":false,"error":"conflict"})") << "KnowError(conflict)";
        QTest::newRow("know good on 500") << "know" << answers << 500 << ok << "ok";
        QTest::newRow("know not json") << "know" << answers << 200 << html << "KnowError(server)";
        QTest::newRow("admin forbidden") << "admin" << answers << 403 << QByteArray(R"({"ok":false,"error":"forbidden"})") << "AdminError(forbidden)";
        QTest::newRow("admin refused") << "admin" << refused << 0 << QByteArray() << "AdminError(network)";

        QTest::newRow("auth with message") << "auth" << answers << 401 << QByteArray(R"({"ok":false,"error":"bad_credentials","message":"Parolă greșită"})") << "AuthException(bad_credentials)|Parolă greșită";
        // An empty error code is treated like a missing one.
        QTest::newRow("auth empty error") << "auth" << answers << 200 << QByteArray(R"({"ok":false,"error":""})") << "AuthException(server)";
        QTest::newRow("auth refused") << "auth" << refused << 0 << QByteArray() << "AuthException(network)";
        QTest::newRow("auth not json") << "auth" << answers << 200 << html << "AuthException(server)";

        // The server's own code is not passed on by this rule: "x" becomes "server".
        QTest::newRow("sync not ok") << "sync" << answers << 200 << QByteArray(R"({"ok":false,"error":"x"})") << "SyncError(server)";
        QTest::newRow("sync refused") << "sync" << refused << 0 << QByteArray() << "SyncError(network)";

        // An error page, an error status and a refused connection all come out as no object,
        // without an exception.
        QTest::newRow("quiet swallows html") << "quiet" << answers << 500 << html << "none";
        QTest::newRow("quiet swallows refusal") << "quiet" << refused << 0 << QByteArray() << "none";
        QTest::newRow("quiet good") << "quiet" << answers << 200 << ok << "ok";
        // The body is good, so it is the status of 404 that makes this rule reject the answer.
        QTest::newRow("updater needs 200") << "updater" << answers << 404 << ok << "none";
        QTest::newRow("updater time-out") << "updater" << slow << 200 << ok << "none";
        QTest::newRow("updater good") << "updater" << answers << 200 << ok << "ok";
    }

    // Sets up the scripted peer for one row, runs the named rule over a real HTTP exchange and
    // compares the resulting text.
    void judging()
    {
        QFETCH(QString, rule);
        QFETCH(int, peer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        test::FakeService service;
        // In the refused rows the client is pointed at an origin that takes no connections, so the
        // row's status and body are never sent.
        const QUrl origin = Peer(peer) == Peer::Refuses ? test::FakeService::refusingOrigin()
                                                        : service.origin();
        test::TestEnv env(origin);
        test::ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        answer.delayMs = Peer(peer) == Peer::TimesOut ? 1500 : 0;
        service.on("GET", "/Lumora/api/probe.php", answer);

        HttpClient http;
        QCOMPARE(outcome(rule, http, HttpClient::apiUrl("probe.php")), expected);
    }

    // The values contain characters with a meaning of their own in a query or form, such as &, +
    // and =, along with Romanian letters. They must come out of decoding exactly as they went in.
    void sendFormsReachTheWireAsGiven()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        service.onJson("GET", "/Lumora/api/search.php", {{"ok", true}});
        service.onJson("POST", "/Lumora/api/searchlog.php", {{"ok", true}});
        service.onJson("POST", "/Lumora/api/auth.php", {{"ok", true}});
        service.onJson("GET", "/check-update.php", {{"ok", true}});
        HttpClient http;

        // The keys are deliberately out of alphabetical order, here and in the form below, so a
        // container that sorts them would fail the comparison.
        lumora::waitFor(http.get(HttpClient::apiUrl("search.php", {{"q", "pâine & vin+apă"}, {"b", "JHN,1CO"}, {"a", "1"}}), {}, 5s));
        lumora::waitFor(http.postForm(HttpClient::apiUrl("searchlog.php"), {{"z", "ș=1"}, {"a", "două cuvinte"}}, 5s));
        lumora::waitFor(http.postJson(HttpClient::apiUrl("auth.php", {{"action", "login"}}), {{"email", "a@b.ro"}}, {}, 5s));
        lumora::waitFor(http.get(HttpClient::originUrl("check-update.php", {{"v", "1.0"}}), {}, 5s));

        // The requests were awaited one after another, so the record has them in the order of the
        // calls above.
        const auto requests = service.requests();
        QCOMPARE(requests.size(), 4);
        const QList<std::pair<QString, QString>> query{{"q", "pâine & vin+apă"}, {"b", "JHN,1CO"}, {"a", "1"}};
        QCOMPARE(requests[0].query, query);
        QCOMPARE(requests[1].method, QStringLiteral("POST"));
        QVERIFY(requests[1].headers.value("content-type").startsWith("application/x-www-form-urlencoded"));
        const QList<std::pair<QString, QString>> form{{"z", "ș=1"}, {"a", "două cuvinte"}};
        QCOMPARE(requests[1].form(), form);
        QCOMPARE(requests[2].queryValue("action"), QStringLiteral("login"));
        QCOMPARE(requests[2].headers.value("content-type"), QStringLiteral("application/json"));
        QCOMPARE(requests[2].json().value("email").toString(), QStringLiteral("a@b.ro"));
        // A login sent without credentials of an earlier session must not carry this header.
        QVERIFY(!requests[2].headers.contains("authorization"));
        // originUrl() starts at the root of the server, whereas apiUrl() puts the API folder in
        // front of the name.
        QCOMPARE(requests[3].path, QStringLiteral("/check-update.php"));
    }

    // Fetches the second half of a file, as a download does when it continues after an
    // interruption.
    void streamedGetResumesWithRange()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        test::ScriptedAnswer answer;
        // The fake is given the whole file; the HTTP library cuts out the asked range.
        QByteArray file;
        // The repeating alphabet makes a wrong offset visible: byte 1024 is a "k", because 1024
        // leaves 10 when divided by 26, and a start one byte off would begin with another letter.
        for (int i = 0; i < 2048; ++i)
            file += char('a' + i % 26);
        answer.status = 206;
        answer.body = file;
        answer.contentType = "application/octet-stream";
        service.on("GET", "/setup.exe", answer);
        HttpClient http;
        QByteArray received;
        const auto response = lumora::waitFor(http.getStreamed(
            HttpClient::originUrl("setup.exe"), 1024,
            [&](const QByteArray &chunk) {
                // The data may come in several pieces, so they are joined before the comparison.
                received += chunk;
                return true;
            },
            5s));
        QCOMPARE(response.status, 206);
        // Just the 1024 bytes after the offset arrive; those the caller already has are not
        // repeated.
        QCOMPARE(received, file.mid(1024));
        // The bytes went to the callback, so the response does not hold them a second time.
        QVERIFY(response.body.isEmpty());
        // The range is open at its end, since the caller knows how much it has but not how long
        // the file is.
        QCOMPARE(service.requests().first().headers.value("range"), QStringLiteral("bytes=1024-"));
    }
};

QTEST_GUILESS_MAIN(TestResponseRules)
#include "tst_response_rules.moc"
