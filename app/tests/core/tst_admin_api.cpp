/*
 * Tests the administrator's client, its formatting helpers and the paged question log against a
 * fake HTTP service in the same process. Tests that talk to it create the server first, then an
 * environment pointing at its origin, then usually sign in, since the client needs an access
 * token. Answers are scripted by action name, and the recorded requests show what was really sent.
 * The formatting tests need no server.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "services/admin_api.h"
#include "services/admin_question_log.h"
#include "services/auth_service.h"
#include "test_env.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::TestEnv;

// Lets a scripted answer be a column of a data table: addColumn and QFETCH carry values in a
// QVariant, which needs the type declared.
Q_DECLARE_METATYPE(lumora::test::ScriptedAnswer)

namespace {

// A signed-in administrator's service: sign-in answers, admin.php answers what the test sets.
class Server
{
public:
    // The handler keeps a pointer to this object, so a Server must stay where it was built.
    Server()
    {
        // The answers are looked up as each request arrives, so a test may set or change them
        // after construction, even between two calls.
        fake.setHandler([this](const RecordedRequest &request) {
            // Sign-in gets this same answer whatever the action or password. The hour of validity
            // keeps a renewal from slipping in among the requests of a test.
            if (request.path.endsWith("auth.php"))
                return ScriptedAnswer::json({{"ok", true},
                                             {"token", "access-1"},
                                             {"refresh_token", "refresh-1"},
                                             {"expires_in", 3600},
                                             {"user", QJsonObject{{"id", 1}, {"email", "a@b.c"}, {"role", "admin"}}}});
            const QString action = request.queryValue("action");
            if (action == "log") {
                // Ids tell page and row: page 1 gives 10, 11 and 12, and with the filter "weak"
                // the last query reads "weak12". A missing page counts as 0. Only page 0 says that
                // more follows, so the log has two pages and six rows.
                const int page = request.queryValue("page").toInt();
                QJsonArray rows;
                for (int i = 0; i < 3; ++i)
                    rows.append(QJsonObject{{"id", page * 10 + i},
                                            {"query", request.queryValue("filter") + QString::number(page * 10 + i)},
                                            {"platform", "windows"},
                                            {"created_at", "2025-03-04T09:15:42.000Z"},
                                            {"total", 4},
                                            {"top_score", 0.5},
                                            {"themes", QJsonArray()},
                                            {"events", QJsonArray()}});
                return ScriptedAnswer::json({{"ok", true}, {"rows", rows}, {"has_more", page < 1}});
            }
            // The log action has returned by now; an entry for it in the table would have no
            // effect.
            if (answers.contains(action))
                return answers.value(action);
            // Actions without a script succeed too, which is enough for set_role. The total of 7
            // is what the summary checks look for.
            return ScriptedAnswer::json({{"ok", true}, {"summary", QJsonObject{{"total", 7}}}});
        });
    }

    // Leaves out the sign-in requests, so that counts and positions refer to the administrator's
    // calls alone.
    QList<RecordedRequest> admin() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : fake.requests())
            if (r.path.endsWith("admin.php"))
                out.append(r);
        return out;
    }

    FakeService fake;
    QHash<QString, ScriptedAnswer> answers;
};

// Needs a TestEnv with the server's origin in place, as the login goes through the shared service
// instance.
void signIn()
{
    lumora::waitFor(AuthService::instance().login("a@b.c", "password", "lumora"));
}

// Catches AdminError alone; another exception leaves the function and fails the test. The text "no
// error" lets a data row expect success in the same column as the codes.
QString errorOf(QCoro::Task<> task)
{
    try {
        lumora::waitFor(std::move(task));
    } catch (const AdminError &e) {
        return e.code();
    }
    return QStringLiteral("no error");
}

} // namespace

// Each private slot is run as a test, and a slot ending in _data fills the table for its namesake.
// The server is declared before the environment, so the environment is torn down while the server
// still exists.
class TestAdminApi : public QObject
{
    Q_OBJECT

private slots:
    void sendsEachActionInItsWireForm()
    {
        Server server;
        TestEnv env(server.fake.origin());
        signIn();
        server.answers["users"] = ScriptedAnswer::json(
            {{"ok", true}, {"users", QJsonArray{QJsonObject{{"id", 2}}, 5, QJsonObject{{"id", 3}}}}});
        server.answers["entry"] = ScriptedAnswer::json({{"ok", true}, {"entry", QJsonObject{{"query", "har"}}}});
        server.answers["add_test"] = ScriptedAnswer::json({{"ok", true}, {"label", "#4 · Ioan 3:16"}});
        server.answers["groups"] = ScriptedAnswer::json({{"ok", true}, {"groups", QJsonArray()}, {"pending", 2}});

        auto &api = AdminApi::instance();
        QCOMPARE(lumora::waitFor(api.summary()).value("summary").toObject().value("total").toInt(), 7);
        QCOMPARE(lumora::waitFor(api.log("weak", 2)).value("rows").toArray().size(), 3);
        QCOMPARE(lumora::waitFor(api.groups("all")).value("pending").toInt(), 2);
        // Elements that are not objects are left out.
        QCOMPARE(lumora::waitFor(api.users()).size(), 2);
        lumora::waitFor(api.setRole(5, "editor"));
        QCOMPARE(lumora::waitFor(api.entry(42)).value("query").toString(), "har");
        QCOMPARE(lumora::waitFor(api.addTest(42, "JHN.3.16")), "#4 · Ioan 3:16");

        // Taken after the seven calls; the positions below follow the order in which they were
        // made.
        const auto requests = server.admin();
        QCOMPARE(requests.size(), 7);
        using Query = QList<std::pair<QString, QString>>;
        const Query queries[] = {
            {{"action", "summary"}},
            {{"action", "log"}, {"filter", "weak"}, {"page", "2"}},
            {{"action", "groups"}, {"filter", "all"}},
            {{"action", "users"}},
            {{"action", "set_role"}},
            {{"action", "entry"}, {"id", "42"}},
            {{"action", "add_test"}},
        };
        // The size check above has returned on a mismatch, so the index stays within the seven
        // expected queries.
        for (int i = 0; i < requests.size(); ++i) {
            // Compared as a list, so the order of the parameters counts as well. The two POST
            // actions have only the action in the query; their arguments travel in the body.
            QCOMPARE(requests[i].query, queries[i]);
            QCOMPARE(requests[i].headers.value("authorization"), "Bearer access-1");
            QCOMPARE(requests[i].headers.value("content-type"), "application/json");
        }
        QCOMPARE(requests[4].method, "POST");
        // Ids go out as JSON numbers: a "5" in quotes would not compare equal.
        QCOMPARE(requests[4].json(), (QJsonObject{{"user_id", 5}, {"role", "editor"}}));
        QCOMPARE(requests[6].json(), (QJsonObject{{"id", 42}, {"ref", "JHN.3.16"}}));
        QCOMPARE(requests[0].method, "GET");
    }

    void failuresBecomeAdminErrors_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("code");
        // The service's own code is passed on; the rows without a usable one fall back to
        // "server".
        QTest::newRow("refusal") << ScriptedAnswer::json({{"ok", false}, {"error", "forbidden"}}, 403) << "forbidden";
        QTest::newRow("no code") << ScriptedAnswer::json({{"ok", false}}) << "server";
        QTest::newRow("not json") << ScriptedAnswer{200, "<html>", "text/html"} << "server";
        // The status is not looked at.
        QTest::newRow("ok with 500") << ScriptedAnswer::json({{"ok", true}, {"users", QJsonArray()}}, 500) << "no error";
        // An ok alone is not enough: without the users array the answer counts as a failure, while
        // an empty array is a valid answer.
        QTest::newRow("users missing") << ScriptedAnswer::json({{"ok", true}}) << "server";
    }

    void failuresBecomeAdminErrors()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, code);
        Server server;
        TestEnv env(server.fake.origin());
        signIn();
        server.answers["users"] = answer;
        // The coroutine drops the list of users to give the Task<> that errorOf takes. It captures
        // nothing, so it may outlive the temporary lambda it came from.
        QCOMPARE(errorOf([]() -> QCoro::Task<> { co_await AdminApi::instance().users(); }()), code);
    }

    void withoutASignInNothingIsSent()
    {
        Server server;
        TestEnv env(server.fake.origin());
        QCOMPARE(errorOf([]() -> QCoro::Task<> { co_await AdminApi::instance().summary(); }()),
                 "not_logged_in");
        // The server would have answered a summary with success, so the empty list shows that the
        // call stopped before the network.
        QVERIFY(server.admin().isEmpty());
    }

    void formats_data()
    {
        QTest::addColumn<QJsonValue>("score");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("weak");
        // These two rows pin the limit: 0.61 is still weak, 0.62 no longer is.
        QTest::newRow("0.61") << QJsonValue(0.61) << "61%" << true;
        QTest::newRow("0.62") << QJsonValue(0.62) << "62%" << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "—" << true;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "—" << true;
        // Rounded, not cut: 99.6 becomes 100%.
        QTest::newRow("0.996") << QJsonValue(0.996) << "100%" << false;
        // A number written as text is not converted; it is treated like a missing score, with a
        // dash and as weak.
        QTest::newRow("text") << QJsonValue("0.9") << "—" << true;
    }

    void formats()
    {
        QFETCH(QJsonValue, score);
        QFETCH(QString, percent);
        QFETCH(bool, weak);
        QCOMPARE(AdminFormat::percent(score), percent);
        QCOMPARE(AdminFormat::isWeak(score), weak);
    }

    void timeForms()
    {
        QCOMPARE(AdminFormat::logTime("2025-03-04T09:15:42"), "2025-03-04 09:15");
        QCOMPARE(AdminFormat::logTime("2025-03-04T09:15:42.123Z"), "2025-03-04 09:15");
        QCOMPARE(AdminFormat::entryTime("2025-03-04T09:15:42.123Z"), "2025-03-04 09:15:42");
        // The Z disappears only together with a fraction of a second; without one it stays in the
        // text.
        QCOMPARE(AdminFormat::entryTime("2025-03-04T09:15:42Z"), "2025-03-04 09:15:42Z");
        // JSON numbers are doubles, yet a whole one must show no decimals.
        QCOMPARE(AdminFormat::text(QJsonValue(12.0)), "12");
        QCOMPARE(AdminFormat::text(QJsonValue(0.25)), "0.25");
        QCOMPARE(AdminFormat::text(QJsonValue(true)), "true");
        QCOMPARE(AdminFormat::text(QJsonValue()), "");
    }

    void subtitleJoinsWhatIsKnown()
    {
        TestEnv env;
        // The expected texts hold the English words "found" and "best", so the language is fixed
        // here.
        Localization::instance().setLanguage("en");
        const QJsonObject row{{"platform", "web"},
                              {"created_at", "2025-03-04T09:15:42.000Z"},
                              {"total", 12},
                              {"top_score", 0.714},
                              {"themes", QJsonArray{"har", "iubire"}},
                              {"events", QJsonArray{"more", "mark"}}};
        QCOMPARE(AdminQuestionLog::subtitle(row),
                 "🌐 2025-03-04 09:15 · 12 found · best 71% · ◆ har, iubire · → more, mark");
        // Empty themes and events drop out with their separators, while a total of 0 and a missing
        // score keep their place.
        const QJsonObject bare{{"platform", "windows"}, {"created_at", "2025-03-04T09:15:42"},
                               {"total", 0}, {"top_score", QJsonValue::Null},
                               {"themes", QJsonArray()}, {"events", QJsonArray()}};
        QCOMPARE(AdminQuestionLog::subtitle(bare), "📱 2025-03-04 09:15 · 0 found · best —");
    }

    void logPagesAndFilters()
    {
        Server server;
        TestEnv env(server.fake.origin());
        signIn();
        AdminQuestionLog log;
        QCOMPARE(log.filter(), "weak");
        // True starts over: the summary and page 0 are fetched. False, further down, adds the next
        // page to the rows already held.
        lumora::waitFor(log.load(true));
        QCOMPARE(log.rowCount(), 3);
        QVERIFY(log.hasMore());
        QCOMPARE(log.nextPage(), 1);
        QCOMPARE(log.summary()->value("total").toInt(), 7);

        lumora::waitFor(log.load(false));
        QCOMPARE(log.rowCount(), 6);
        QVERIFY(!log.hasMore());
        // Row 5 is the third of page 1: 1 * 10 + 2 = 12.
        QCOMPARE(log.index(5).data(Qt::DisplayRole).toString(), "weak12");
        QCOMPARE(log.index(5).data(AdminQuestionLog::IdRole).toLongLong(), 12);

        // Marks where the requests of the filter change begin, so that mid() leaves out the
        // earlier loads.
        const qsizetype before = server.admin().size();
        lumora::waitFor(log.setFilter("web"));
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(log.index(0).data(Qt::DisplayRole).toString(), "web0");
        QCOMPARE(log.nextPage(), 1);
        QStringList actions;
        for (const auto &r : server.admin().mid(before))
            actions << r.queryValue("action") + r.queryValue("page");
        // A new filter replaces the six rows by the first page of its own, asking for the summary
        // before the page. The summary has no page parameter, hence the bare name.
        QCOMPARE(actions, (QStringList{"summary", "log0"}));
    }

    void aSecondLoadWhileLoadingIsIgnored()
    {
        Server server;
        TestEnv env(server.fake.origin());
        signIn();
        AdminQuestionLog log;
        // The task runs up to its first wait as soon as it is called, so the loading flag is set
        // before the event loop turns.
        auto first = log.load(true);
        QVERIFY(log.isLoading());
        lumora::waitFor(log.load(false));
        lumora::waitFor(std::move(first));
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(server.admin().size(), 2); // one summary, one page
    }

    void aFailedPageKeepsTheRows()
    {
        Server server;
        TestEnv env(server.fake.origin());
        signIn();
        AdminQuestionLog log;
        lumora::waitFor(log.load(true));
        // The summary is asked first, so refusing it fails the reload although the log action
        // would still answer.
        server.answers["summary"] = ScriptedAnswer::json({{"ok", false}, {"error", "forbidden"}});
        // Created after the first load, so it counts only the notices of the failing one.
        QSignalSpy state(&log, &AdminQuestionLog::stateChanged);
        lumora::waitFor(log.load(true));
        QCOMPARE(log.error().value_or(QString()), "forbidden");
        QCOMPARE(log.rowCount(), 3);
        QVERIFY(!log.isLoading());
        QVERIFY(state.count() >= 2);
    }
};

// Runs on a core application, so no display is needed. The include below brings in the moc code of
// a Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(TestAdminApi)
#include "tst_admin_api.moc"
