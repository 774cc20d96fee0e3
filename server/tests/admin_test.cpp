// admin.php: who may use it, the question log and its filters, groups, users and roles, the
// full record of a question and expected answers.
#include "auth.h"
#include "service_harness.h"

#include <gtest/gtest.h>

#include <set>

using namespace lumora::server::testing;
using lumora::server::Connection;
using lumora::server::Stmt;

namespace {

// Exercises admin.php over HTTP against a running service, from the access check through to the
// data each action returns. A test first makes its accounts, then fills the question log, either
// with rows written straight into the database or with real searches, and reads it back as JSON
// through the admin actions. Both ways of logging meet in the same log, so exact scores and paging
// can be tested beside what a search records by itself. account() has to run before an address is
// looked up in the shared id map.
const std::string kAdmin = LiveService::api("admin.php");

class AdminTest : public ::testing::Test {
protected:
    // A service for each test, not for the suite: the tests expect exact totals, such as five
    // logged questions or two accounts, which rows left by another test would upset.
    void SetUp() override { svc = std::make_unique<LiveService>(); }

    // A signed-in account with the given role; returns its access token.
    std::string account(const std::string& email, const std::string& role)
    {
        auto reg = svc->post(LiveService::api("auth.php?action=register"),
                             json{{"email", email}, {"password", "parola-buna"}, {"name", email.substr(0, 3)}}.dump());
        EXPECT_EQ(reg.status, 200) << reg.body.dump();
        std::string msg;
        // The role is set in the service itself because set_role needs an administrator, and at
        // first there is none. The token returned below was issued before this change, so the
        // tests rely on the role being looked up at each request and not frozen in the token.
        EXPECT_TRUE(lumora::server::setRole(svc->service(), email, role, msg)) << msg;
        // Kept for set_role bodies. Reading an address that was not registered would quietly
        // insert and return 0, since operator[] creates missing entries.
        ids[email] = reg.body["user"]["id"];
        return reg.body["token"];
    }

    // The query is joined to the URL as given, with no escaping here. An empty token stands for a
    // caller who is not signed in.
    Answer adminGet(const std::string& query, const std::string& token)
    {
        return svc->get(kAdmin + "?" + query, token);
    }
    Answer adminPost(const std::string& action, const json& body, const std::string& token)
    {
        return svc->post(kAdmin + "?action=" + action, body.dump(), token);
    }

    // A logged search row with a chosen answer, for exact filter and paging cases.
    int64_t logRow(const std::string& query, const std::string& platform, int results,
                   std::optional<double> top, const std::string& themes = "[]")
    {
        // Filled inside the write callback, which captures it by reference, and returned once the
        // callback has run.
        int64_t id = 0;
        svc->service().db.write([&](Connection& w) {
            // The time is whole seconds scaled to microseconds, so rows logged within one second
            // share the same value. Newest first therefore cannot rest on the time alone in these
            // tests. The device is fixed at dX, and events posted for such a row use the same one.
            Stmt l(w, "INSERT INTO search_log(at, query, device, scope, version, platform, results, ms) "
                      "VALUES(strftime('%s','now') * 1000000, ?, 'dX', 'all', '1.0', ?, ?, 12)");
            l.bind(1, query).bind(2, platform).bind(3, results);
            l.run();
            // Read before the second insert, which needs it as log_id and could itself change the
            // connection's last inserted id.
            id = w.lastInsertId();
            Stmt a(w, "INSERT INTO search_answers(log_id, qkey, top_score, shown, themes) VALUES(?,?,?,?,?)");
            // The result count is stored as the number shown too, so these rows do not tell the
            // two apart. The key is the query as typed, with no folding.
            a.bind(1, id).bind(2, query).bind(4, results).bind(5, themes);
            // No score is stored as NULL and not as 0, so that it comes back as null in the log.
            if (top)
                a.bind(3, *top);
            else
                a.bindNull(3);
            a.run();
        });
        return id;
    }

    // Reads page 0 only, so it sees at most fifty rows, and the set drops their order. The status
    // is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::set<int64_t> logIds(const std::string& filter, const std::string& token)
    {
        std::set<int64_t> out;
        auto a = adminGet("action=log&filter=" + filter + "&page=0", token);
        EXPECT_EQ(a.status, 200) << a.body.dump();
        for (const auto& r : a.body["rows"])
            out.insert(r["id"].get<int64_t>());
        return out;
    }

    std::unique_ptr<LiveService> svc;
    std::map<std::string, int64_t> ids;
};

// One request for the access check. The post flag decides which of the two texts is used: query
// for a GET, body for a POST.
struct Action {
    const char* name;
    bool post;
    // Appended directly after the action's name, so it has to begin with "&" when it is not empty.
    const char* query;
    // Parsed as JSON for POST entries only; the empty text of the GET entries would not parse.
    const char* body;
};

// An action left out of this table is not covered by the access test, so a new one should be added
// here with a body or query that is well formed.
const Action kActions[] = {
    {"summary", false, "", ""},
    {"log", false, "&filter=all&page=0", ""},
    {"groups", false, "&filter=weak", ""},
    {"users", false, "", ""},
    {"entry", false, "&id=1", ""},
    {"tests", false, "", ""},
    {"set_role", true, "", R"({"user_id": 1, "role": "user"})"},
    {"add_test", true, "", R"({"id": 1, "ref": "JHN.1.1"})"},
};

// Runs every action in the table as every kind of caller. The keys of the token map are also the
// keys of the refusal map, which is how each caller finds the answer expected for it.
TEST_F(AdminTest, OnlyAdministratorsReachAnyAction)
{
    const std::map<std::string, std::string> tokens = {
        {"none", ""},
        {"forged", "not-a-token"},
        {"user", account("user@example.ro", "user")},
        {"editor", account("editor@example.ro", "editor")},
        {"admin", account("admin@example.ro", "admin")},
    };
    struct Expect {
        int status;
        const char* error;
    };
    // 401 means the caller is not known, with a different error for no token and for a bad one.
    // 403 means the account is known but its role is not enough, and an editor is refused just
    // like a plain user.
    const std::map<std::string, Expect> refusal = {
        {"none", {401, "not_logged_in"}},
        {"forged", {401, "invalid_token"}},
        {"user", {403, "forbidden"}},
        {"editor", {403, "forbidden"}},
    };
    for (const auto& a : kActions)
        for (const auto& [role, token] : tokens) {
            SCOPED_TRACE(std::string(a.name) + " as " + role);
            const Answer r = a.post ? adminPost(a.name, json::parse(a.body), token)
                                    : adminGet(std::string("action=") + a.name + a.query, token);
            // The administrator has no entry in the refusal map and so takes the other branch.
            if (auto it = refusal.find(role); it != refusal.end()) {
                EXPECT_EQ(r.status, it->second.status);
                EXPECT_EQ(r.body["ok"], false);
                EXPECT_EQ(r.body["error"], it->second.error);
            } else {
                // The administrator gets past the check: any refusal is about the request.
                EXPECT_NE(r.status, 401);
                // Other refusals are allowed: add_test names question 1 while the log is still
                // empty, and an unknown question is answered with 404.
                EXPECT_NE(r.status, 403);
            }
        }
    // Nothing changed behind the refusals.
    auto users = adminGet("action=users", tokens.at("admin"));
    for (const auto& u : users.body["users"])
        if (u["email"] == "user@example.ro") {
            EXPECT_EQ(u["role"], "user");
        }
}

// The order of the steps matters: Ana is promoted by the first administrator and then demotes him,
// so from there on only her token can use admin.php.
TEST_F(AdminTest, RoleChangesHoldFromTheChangedUsersNextRequest)
{
    const std::string admin = account("admin@example.ro", "admin");
    const std::string ana = account("ana@example.ro", "user");
    // The starting point: without this refusal, the 200 after the promotion would prove nothing.
    EXPECT_EQ(adminGet("action=summary", ana).status, 403);

    ASSERT_EQ(adminPost("set_role", {{"user_id", ids["ana@example.ro"]}, {"role", "admin"}}, admin).status, 200);
    // The same token, issued while she was a user, now carries her new rights.
    EXPECT_EQ(adminGet("action=summary", ana).status, 200);
    ASSERT_EQ(adminPost("set_role", {{"user_id", ids["admin@example.ro"]}, {"role", "editor"}}, ana).status, 200);
    // The demotion also reaches a token already handed out, without a new sign-in.
    EXPECT_EQ(adminGet("action=summary", admin).body["error"], "forbidden");

    struct Case {
        json body;
        int status;
        const char* error;
    };
    // Each body breaks one rule. Ana may not change her own role, 99999 is no account, and "king"
    // is no role even for an account that exists. An id sent as the text "2", or left out, is a
    // malformed request.
    const Case refused[] = {
        {{{"user_id", ids["ana@example.ro"]}, {"role", "user"}}, 409, "own_role"},
        {{{"user_id", 99999}, {"role", "user"}}, 404, "unknown_user"},
        {{{"user_id", ids["admin@example.ro"]}, {"role", "king"}}, 400, "bad_role"},
        {{{"user_id", "2"}, {"role", "user"}}, 400, "bad_request"},
        {{{"role", "user"}}, 400, "bad_request"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body.dump());
        auto r = adminPost("set_role", c.body, ana);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body["error"], c.error);
    }

    // The refused requests must have left no trace: Ana is still administrator although "user" was
    // asked for her, and the other account is still editor after "king".
    auto users = adminGet("action=users", ana).body["users"];
    ASSERT_EQ(users.size(), 2u);
    for (const auto& u : users) {
        // The flag marks the account whose token made the request.
        EXPECT_EQ(u["me"], u["email"] == "ana@example.ro");
        EXPECT_EQ(u["role"], u["email"] == "ana@example.ro" ? "admin" : "editor");
        // Neither account has signed in separately, so registering alone is enough to give a last
        // login that parses.
        EXPECT_TRUE(lumora::server::parseIsoTime(u["last_login"].get<std::string>())) << u.dump();
    }
}

// Plants one question for each filter and lists by hand which ones each filter must return. A
// question may belong to several, as the one without results is at once weak, none and web.
TEST_F(AdminTest, FiltersSelectTheirQuestions)
{
    const std::string admin = account("admin@example.ro", "admin");
    // 0.61 and 0.62 stand on either side of the limit: the first is weak, the second no longer is.
    const int64_t weak = logRow("weak one", "windows", 3, 0.61);
    const int64_t edge = logRow("at the edge", "windows", 3, 0.62);
    // No results and no score at all; a missing score counts as weak too.
    const int64_t none = logRow("nothing", "web", 0, std::nullopt);
    const int64_t themed = logRow("themed", "web", 5, 0.9, R"([{"id":"har","score":0.8}])");
    const int64_t more = logRow("asked more", "windows", 9, 0.8);
    svc->postForm(LiveService::api("searchlog.php"),
                  {{"log_id", std::to_string(more)}, {"device", "dX"}, {"event", "more"}, {"detail", "9"}});

    // The web and app sets split the five questions by platform with none left over, and together
    // they make up "all".
    const std::map<std::string, std::set<int64_t>> expected = {
        {"weak", {weak, none}},
        {"none", {none}},
        {"more", {more}},
        {"themes", {themed}},
        {"web", {none, themed}},
        {"app", {weak, edge, more}},
        {"all", {weak, edge, none, themed, more}},
    };
    for (const auto& [filter, want] : expected) {
        SCOPED_TRACE(filter);
        EXPECT_EQ(logIds(filter, admin), want);
    }
    // A name outside the known filters is refused, even one that reads as SQL, and the summary
    // that follows still counts all five questions.
    EXPECT_EQ(adminGet("action=log&filter=x'; DROP TABLE users; --", admin).body["error"], "bad_filter");

    auto s = adminGet("action=summary", admin).body["summary"];
    // Worked out from the rows above: web counts "nothing" and "themed", weak counts "weak one"
    // and "nothing". There is one device because logRow always writes dX, and all five fall within
    // the week because they were just logged.
    EXPECT_EQ(s, json({{"total", 5}, {"week", 5}, {"devices", 1}, {"web", 2}, {"weak", 2},
                       {"none", 1}, {"more", 1}}));

    auto rows = adminGet("action=log&filter=all&page=0", admin).body["rows"];
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["id"], more);  // newest first
    EXPECT_EQ(rows[0]["events"], json({"more"}));
    // The list reduces a theme to its id: the stored object with id "har" and score 0.8 becomes
    // the plain text "har".
    EXPECT_EQ(rows[1]["themes"], json({"har"}));
    EXPECT_TRUE(rows[2]["top_score"].is_null());
    // A question without events gives an empty array, not null.
    EXPECT_EQ(rows[2]["events"], json::array());
}

TEST_F(AdminTest, PagesOfFiftyNewestFirst)
{
    const std::string admin = account("admin@example.ro", "admin");
    for (int i = 0; i < 120; ++i)
        logRow("q" + std::to_string(i), "windows", 1, 0.3);
    // What one page must hold; first is the query of its top row and is not compared when the page
    // is empty.
    struct Page {
        int page;
        size_t rows;
        bool more;
        const char* first;
    };
    // With rows q0 to q119, page p starts at q(119 - 50p): q119, q69, q19. Page 2 holds the 20
    // left over and announces no more, and a page past the end is empty, not an error.
    const Page pages[] = {{0, 50, true, "q119"}, {1, 50, true, "q69"}, {2, 20, false, "q19"}, {3, 0, false, ""}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        auto a = adminGet("action=log&filter=weak&page=" + std::to_string(p.page), admin).body;
        ASSERT_EQ(a["rows"].size(), p.rows);
        EXPECT_EQ(a["has_more"], p.more);
        if (p.rows) {
            EXPECT_EQ(a["rows"][0]["query"], p.first);
        }
    }
}

// The record names the themes the search recognised with their scores, and the periods by
// title; answers logged earlier kept whole panels and {"title"} objects, read the same way.
TEST_F(AdminTest, ARecordNamesItsThemesWithScoresAndItsPeriodsByTitle)
{
    const std::string admin = account("admin@example.ro", "admin");
    // log=1 makes the search record itself and return the log_id by which its record is fetched
    // below.
    auto search = svc->get(LiveService::api("search.php?q=creatia%20lumii&log=1&device=dA"));
    ASSERT_EQ(search.status, 200);
    ASSERT_FALSE(search.body["themes"].empty()) << "the starter knowledge has a creation theme";
    ASSERT_FALSE(search.body["periods"].empty());
    auto e = adminGet("action=entry&id=" + std::to_string(search.body["log_id"].get<int64_t>()), admin)
                 .body["entry"];
    ASSERT_EQ(e["themes"].size(), search.body["themes"].size());
    EXPECT_EQ(e["themes"][0]["id"], search.body["themes"][0]["id"]);
    ASSERT_TRUE(e["themes"][0]["score"].is_number()) << e["themes"].dump();
    // A recognised theme scores above 0 and at most 1.
    EXPECT_GT(e["themes"][0]["score"].get<double>(), 0.0);
    EXPECT_LE(e["themes"][0]["score"].get<double>(), 1.0);
    EXPECT_EQ(e["periods"][0], search.body["periods"][0]["title"]);

    // The earlier shape of a theme: a panel with title and items but no score.
    const int64_t older = logRow("creatia", "web", 3, 0.7, R"([{"id":"creatia","title":"Creația","items":[]}])");
    svc->service().db.write([&](Connection& w) {
        // logRow writes no periods, so they are added afterwards to the answer row it made.
        Stmt u(w, "UPDATE search_answers SET periods = ? WHERE log_id = ?");
        u.bind(1, std::string(R"([{"title":"Patriarhii"}])")).bind(2, older);
        u.run();
    });
    auto o = adminGet("action=entry&id=" + std::to_string(older), admin).body["entry"];
    // The id survives, title and items are dropped, and the score that was never kept is null, not
    // 0.
    EXPECT_EQ(o["themes"], json::parse(R"([{"id":"creatia","score":null}])"));
    EXPECT_EQ(o["periods"], json({"Patriarhii"}));
    // The older row is at index 0 because it was logged after the search.
    EXPECT_EQ(adminGet("action=log&filter=themes&page=0", admin).body["rows"][0]["themes"], json({"creatia"}));
}

// Follows one real search through its record, its events and the expected answer chosen for it.
// The limit of 3 is there so that the results shown and the results kept differ.
TEST_F(AdminTest, FullRecordOfALoggedSearchAndItsExpectedAnswer)
{
    const std::string admin = account("admin@example.ro", "admin");
    auto search = svc->get(LiveService::api(
        "search.php?q=light%20of%20the%20world&limit=3&log=1&v=2.1.0&platform=windows&device=dA"));
    ASSERT_EQ(search.status, 200);
    const int64_t id = search.body["log_id"];
    // Book code, chapter and verse in the form "JHN.8:12", the same form the record gives in its
    // ref fields.
    const std::string shownRef = search.body["results"][0]["book"].get<std::string>() + "." +
                                 std::to_string(search.body["results"][0]["chapter"].get<int>()) + ":" +
                                 std::to_string(search.body["results"][0]["verse"].get<int>());
    svc->postForm(LiveService::api("searchlog.php"),
                  {{"log_id", std::to_string(id)}, {"device", "dA"}, {"event", "study_save"}});
    // Feedback carries no log_id: it is tied to the search by device and question text. The extra
    // spaces and capitals show that the text is compared after tidying.
    svc->postForm(LiveService::api("feedback.php"),
                  {{"q", " Light of the WORLD "}, {"ref", shownRef}, {"signal", "mark"}, {"device", "dA"}});
    // Another device's mark is not this search's.
    svc->postForm(LiveService::api("feedback.php"),
                  {{"q", "light of the world"}, {"ref", shownRef}, {"signal", "thread"}, {"device", "dB"}});

    auto e = adminGet("action=entry&id=" + std::to_string(id), admin).body["entry"];
    EXPECT_EQ(e["query"], "light of the world");
    EXPECT_EQ(e["platform"], "windows");
    EXPECT_EQ(e["app_ver"], "2.1.0");
    EXPECT_EQ(e["shown"], 3);
    EXPECT_EQ(e["total"], search.body["total"]);
    EXPECT_TRUE(e["test"].is_null());
    EXPECT_FALSE(e.contains("scope"));
    // Compared as a whole, so order and content both count: the mark carries its verse as detail,
    // and the signal from dB must not appear.
    EXPECT_EQ(e["events"], json::parse(R"([{"event":"study_save"},{"event":"mark","detail":")" + shownRef + R"("}])"));
    ASSERT_GT(e["results"].size(), 3u) << "results beyond those shown are kept";
    for (size_t i = 0; i < e["results"].size(); ++i) {
        const auto& r = e["results"][i];
        // Positions are counted from 1, the array from 0.
        EXPECT_EQ(r["pos"], i + 1);
        EXPECT_TRUE(r["score"].is_number() && r["dense"].is_number()) << r.dump();
        EXPECT_FALSE(r["text"].get<std::string>().empty());
        EXPECT_FALSE(r["via"].empty());
    }
    EXPECT_EQ(e["results"][0]["ref"], shownRef);

    auto row = adminGet("action=log&filter=all&page=0", admin).body["rows"][0];
    EXPECT_EQ(row["id"], id);
    // The list keeps only the names of the events, while the record also holds their detail.
    EXPECT_EQ(row["events"], json({"study_save", "mark"}));
    EXPECT_EQ(row["top_score"], e["results"][0]["score"]);

    // Only a verse the question found can be its expected answer.
    EXPECT_EQ(adminPost("add_test", {{"id", id}, {"ref", "GEN.1.1"}}, admin).body["error"], "bad_ref");
    // The reference is valid here, so the 404 comes from the unknown question alone.
    EXPECT_EQ(adminPost("add_test", {{"id", 424242}, {"ref", shownRef}}, admin).status, 404);
    // The fourth result was not among the three shown, yet it may be chosen. The size check above
    // keeps index 3 in range.
    const std::string fourth = e["results"][3]["ref"];
    auto added = adminPost("add_test", {{"id", id}, {"ref", fourth}}, admin);
    ASSERT_EQ(added.status, 200) << added.body.dump();
    // The label joins the number of the test, 1 for the first one added, with the label of the
    // chosen verse.
    EXPECT_EQ(added.body["label"], "#1 · " + e["results"][3]["label"].get<std::string>());
    EXPECT_EQ(adminGet("action=entry&id=" + std::to_string(id), admin).body["entry"]["test"],
              json({{"label", added.body["label"]}, {"ref", fourth}}));

    // Marking another result of the same question moves its one test entry.
    auto moved = adminPost("add_test", {{"id", id}, {"ref", shownRef}}, admin);
    auto tests = adminGet("action=tests", admin).body["tests"];
    // Still one entry after two calls for the same question: the second replaces the verse and
    // does not add a test.
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0]["ref"], shownRef);
    EXPECT_EQ(tests[0]["query"], "light of the world");
    EXPECT_EQ(tests[0]["label"], moved.body["label"]);
}

// Questions are grouped by their content: "world light" joins "light of the world" despite order,
// capitals and missing small words, and "loving" joins "love".
TEST_F(AdminTest, SimilarQuestionsShareAGroup)
{
    const std::string admin = account("admin@example.ro", "admin");
    logRow("Light of the world", "windows", 4, 0.5);
    logRow("world light", "web", 4, 0.7);
    logRow("light of the world", "windows", 4, 0.9);
    logRow("love one another", "windows", 4, 0.3);
    logRow("loving one another", "windows", 4, 0.4);
    logRow("faith", "windows", 4, 0.3);

    auto all = adminGet("action=groups&filter=all", admin).body;
    EXPECT_EQ(all["pending"], 0);
    // Six questions give two groups, since "faith" has no companion and a single question makes no
    // group.
    ASSERT_EQ(all["groups"].size(), 2u) << all.dump();
    const auto& light = all["groups"][0];
    EXPECT_EQ(light["count"], 3);
    // The group carries the wording of its newest question, in lower case, and not the capital of
    // the first one logged.
    EXPECT_EQ(light["label"], "light of the world");
    // The mean of 0.5, 0.7 and 0.9. The tolerance absorbs floating-point rounding.
    EXPECT_NEAR(light["avg_top"].get<double>(), 0.7, 1e-9);
    ASSERT_EQ(light["items"].size(), 3u);
    EXPECT_EQ(light["items"][0]["query"], "light of the world");
    EXPECT_EQ(light["items"][0]["total"], 4);
    EXPECT_EQ(all["groups"][1]["count"], 2);

    // Only the weak questions count under "weak": the light group keeps one, no longer a group.
    auto weak = adminGet("action=groups&filter=weak", admin).body["groups"];
    // Of the light questions only the one at 0.5 is weak, so the filter must act before grouping;
    // the love group keeps both of its own.
    ASSERT_EQ(weak.size(), 1u);
    EXPECT_EQ(weak[0]["items"].size(), 2u);
    // The mean of 0.3 and 0.4.
    EXPECT_NEAR(weak[0]["avg_top"].get<double>(), 0.35, 1e-9);
}

}  // namespace
