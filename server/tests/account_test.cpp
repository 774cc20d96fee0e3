// auth.php, the personal record endpoints, limits and check-update.php over HTTP.
#include "auth.h"
#include "service_harness.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace lumora::server::testing;

// Each test starts its own LiveService in SetUp and talks to it over HTTP.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override { svc = std::make_unique<LiveService>(); }

    // Returns the answer whatever its status, so that refusals can be checked as well as
    // successes.
    Answer auth(const std::string& action, const json& body)
    {
        return svc->post(LiveService::api("auth.php?action=" + action), body.dump());
    }
    // The name is sent with blanks around it; the first test expects it back as "Ana".
    Answer registerUser(const std::string& email)
    {
        return auth("register", {{"email", email}, {"password", "parola-buna"}, {"name", " Ana "}});
    }

    std::unique_ptr<LiveService> svc;
};

// Follows one account through its tokens. The order matters: the refusals need the account
// registered first, and the reuse check needs a refresh token that has already been exchanged.
TEST_F(AccountTest, RegisterLoginRefreshLogout)
{
    // The address is sent with blanks on both sides and must come back without them.
    auto reg = registerUser(" ana@example.ro ");
    ASSERT_EQ(reg.status, 200) << reg.body.dump();
    EXPECT_EQ(reg.body["expires_in"], 3600);
    EXPECT_EQ(reg.body["user"]["email"], "ana@example.ro");
    EXPECT_EQ(reg.body["user"]["display_name"], "Ana");
    EXPECT_EQ(reg.body["user"]["role"], "user");
    EXPECT_EQ(reg.body["user"]["methods"], json({"lumora"}));

    struct Refusal {
        const char* action;
        json body;
        int status;
        const char* error;
    };
    // A wrong password and a wrong provider give the same invalid_credentials, so the answer does
    // not tell which part failed. A password of the wrong JSON type is a bad_request instead.
    const Refusal refusals[] = {
        {"register", {{"email", "ana@example.ro"}, {"password", "alta-parola"}}, 409, "email_taken"},
        {"register", {{"email", "nobody"}, {"password", "alta-parola"}}, 400, "invalid_email"},
        {"register", {{"email", "b@example.ro"}, {"password", "scurt"}}, 400, "weak_password"},
        {"login", {{"email", "ana@example.ro"}, {"password", "gresit!!"}, {"provider", "lumora"}}, 401, "invalid_credentials"},
        {"login", {{"email", "ana@example.ro"}, {"password", "parola-buna"}, {"provider", "velmar"}}, 401, "invalid_credentials"},
        {"login", {{"email", "ana@example.ro"}, {"password", 5}}, 400, "bad_request"},
        {"login", {{"email", "ana@example.ro"}, {"password", "x"}, {"provider", "other"}}, 400, "bad_provider"},
        {"refresh", {{"refresh_token", "forged"}}, 401, "invalid_refresh"},
        {"dance", json::object(), 400, "unknown_action"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body.dump());
        auto a = auth(r.action, r.body);
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.body["ok"], false);
        EXPECT_EQ(a.body["error"], r.error);
    }
    // Posted directly, because auth() serializes a JSON value and could not send broken text.
    auto malformed = svc->post(LiveService::api("auth.php?action=login"), "{not json");
    EXPECT_EQ(malformed.body["error"], "bad_json");

    // The address differs in case from the registered one and must still find the account.
    auto login = auth("login", {{"email", "ANA@example.ro"}, {"password", "parola-buna"}, {"provider", "lumora"}});
    ASSERT_EQ(login.status, 200);
    const std::string first = login.body["refresh_token"];

    auto rotated = auth("refresh", {{"refresh_token", first}});
    ASSERT_EQ(rotated.status, 200);
    const std::string second = rotated.body["refresh_token"];
    // A refresh hands out a new pair: both the refresh token and the access token change.
    EXPECT_NE(second, first);
    EXPECT_NE(rotated.body["token"], login.body["token"]);
    EXPECT_EQ(svc->get(LiveService::api("threads.php"), rotated.body["token"]).status, 200);

    // The rotated-out token is refused, and its reuse ends the whole sign-in.
    EXPECT_EQ(auth("refresh", {{"refresh_token", first}}).body["error"], "invalid_refresh");
    // The second token had not been used yet, so its refusal comes from the reuse of the first
    // one.
    EXPECT_EQ(auth("refresh", {{"refresh_token", second}}).body["error"], "invalid_refresh");
    // The access token that worked a moment ago is refused too, without waiting for its hour to
    // pass.
    EXPECT_EQ(svc->get(LiveService::api("threads.php"), rotated.body["token"]).body["error"], "invalid_token");

    // Ending the earlier sign-in does not lock the account: the password still opens a new one.
    auto again = auth("login", {{"email", "ana@example.ro"}, {"password", "parola-buna"}});
    const std::string token = again.body["token"];
    ASSERT_EQ(auth("logout", {{"refresh_token", again.body["refresh_token"]}}).status, 200);
    EXPECT_EQ(auth("refresh", {{"refresh_token", again.body["refresh_token"]}}).body["error"], "invalid_refresh");
    // Logout was given just the refresh token, yet the access token of that sign-in stops working
    // as well.
    EXPECT_EQ(svc->get(LiveService::api("drafts.php"), token).status, 401);
}

// Accounts and roles are changed here by direct calls on the running service, and the HTTP answers
// must reflect them without a restart.
TEST_F(AccountTest, VelmarAccountsAndRolesFromTheCommandLine)
{
    std::string msg;
    ASSERT_TRUE(lumora::server::addUser(svc->service(), "velmar", "ion@velmar.ro", "parola-velmar", "Ion", msg));
    auto login = auth("login", {{"email", "ion@velmar.ro"}, {"password", "parola-velmar"}, {"provider", "velmar"}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    EXPECT_EQ(login.body["user"]["methods"], json({"velmar"}));
    EXPECT_EQ(login.body["user"]["display_name"], "Ion");
    // The address and password are right, but the account belongs to the other provider.
    EXPECT_EQ(auth("login", {{"email", "ion@velmar.ro"}, {"password", "parola-velmar"}, {"provider", "lumora"}}).status, 401);

    ASSERT_TRUE(lumora::server::setRole(svc->service(), "ion@velmar.ro", "editor", msg));
    // An unknown role is refused and leaves the earlier one in place, as the refresh below shows.
    EXPECT_FALSE(lumora::server::setRole(svc->service(), "ion@velmar.ro", "king", msg));
    // A refresh is enough to pick up the new role; no new sign-in is needed.
    auto refreshed = auth("refresh", {{"refresh_token", login.body["refresh_token"]}});
    EXPECT_EQ(refreshed.body["user"]["role"], "editor");
}

// Walks record "a" through edits and deletions, each step building on the time stored by the one
// before, while "b" stays untouched to show what must not change.
TEST_F(AccountTest, RecordsFollowNewerWinsAndTombstones)
{
    const std::string token = registerUser("rec@example.ro").body["token"];
    const std::string other = registerUser("other@example.ro").body["token"];
    const auto threads = LiveService::api("threads.php");
    auto rec = [](const char* uid, const char* updated, const char* title) {
        return json{{"v", 1}, {"uid", uid}, {"updated", updated}, {"title", title}};
    };
    auto put = [&](const json& body, const std::string& t) { return svc->post(threads, body.dump(), t); };
    // Fetches the user's threads anew on each call and keys them by uid, so the checks do not
    // depend on the order of the answer.
    auto rows = [&](const std::string& t) {
        std::map<std::string, json> m;
        // Kept in a variable because the loop walks a part of it; looping over a member of a
        // temporary would leave a dangling reference.
        const auto answer = svc->get(threads, t);
        for (const auto& r : answer.body["threads"])
            m[r["uid"]] = r;
        return m;
    };

    ASSERT_EQ(put({{"put", {rec("a", "2024-05-01T10:00:00.000Z", "first"),
                            rec("b", "2024-05-01T10:00:00.000Z", "bee")}}}, token).status, 200);
    // Older copy loses; newer copy wins; the zone of the time stamp does not matter.
    put({{"put", {rec("a", "2024-05-01T09:59:59.999Z", "older")}}}, token);
    // The refused copy was one millisecond older than the stored one.
    EXPECT_EQ(rows(token)["a"]["data"]["title"], "first");
    put({{"put", {rec("a", "2024-05-01T12:30:00.000+02:00", "newer")}}}, token);
    EXPECT_EQ(rows(token)["a"]["data"]["title"], "newer");
    // 12:30 at +02:00 is 10:30 UTC, and the time comes back in UTC. The deletions below are
    // measured against this 10:30.
    EXPECT_EQ(rows(token)["a"]["updated"], "2024-05-01T10:30:00.000Z");

    // A deletion older than the record changes nothing; a later one leaves a tombstone.
    put({{"delete", {{"a", "2024-05-01T10:10:00.000Z"}}}}, token);
    // 10:10 lies before the 10:30 of the stored record.
    EXPECT_FALSE(rows(token)["a"].contains("deleted"));
    // No record "z" was ever put; its deletion must still leave a tombstone.
    put({{"delete", {{"a", "2024-05-01T11:00:00.000Z"}, {"z", "2024-05-01T11:00:00.000Z"}}}}, token);
    auto after = rows(token);
    EXPECT_EQ(after["a"]["deleted"], "2024-05-01T11:00:00.000Z");
    EXPECT_FALSE(after["a"].contains("data"));
    EXPECT_EQ(after["z"]["deleted"], "2024-05-01T11:00:00.000Z");
    // The deletion wins a tie; a change made after it brings the record back.
    put({{"put", {rec("a", "2024-05-01T11:00:00.000Z", "tie")}}}, token);
    EXPECT_TRUE(rows(token)["a"].contains("deleted"));
    // One millisecond after the deletion is enough to win.
    put({{"put", {rec("a", "2024-05-01T11:00:00.001Z", "back")}}}, token);
    EXPECT_EQ(rows(token)["a"]["data"]["title"], "back");

    // Another user sees none of it and cannot touch it.
    EXPECT_TRUE(svc->get(threads, other).body["threads"].empty());
    // The time is later than that of the stored record, so just the ownership keeps "b" from being
    // deleted.
    put({{"delete", {{"b", "2030-01-01T00:00:00.000Z"}}}}, other);
    EXPECT_FALSE(rows(token)["b"].contains("deleted"));
    // Threads and drafts are separate lists: what was put into one does not appear in the other.
    EXPECT_TRUE(svc->get(LiveService::api("drafts.php"), token).body["drafts"].empty());

    // A bad request changes nothing at all.
    struct Bad {
        json body;
        const char* error;
    };
    // The first case pairs a good, newer record for "b" with one lacking a uid. Had the good one
    // been stored before the bad one was noticed, its 2031 date would have replaced "bee".
    const Bad bad[] = {
        {{{"put", {rec("b", "2031-01-01T00:00:00.000Z", "x"), {{"updated", "2031-01-01T00:00:00Z"}}}}}, "bad_record"},
        {{{"put", {rec("b", "yesterday", "x")}}}, "bad_record"},
        {{{"put", "b"}}, "bad_request"},
        {{{"delete", {{"b", 5}}}}, "bad_record"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.body.dump());
        auto a = put(b.body, token);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body["error"], b.error);
    }
    // The title from the first put is still there, so none of the refused requests was applied
    // even in part.
    EXPECT_EQ(rows(token)["b"]["data"]["title"], "bee");

    struct Denied {
        std::string token;
        const char* error;
    };
    // An empty token and an unknown one are told apart by the error code, though both give 401,
    // for reading and writing alike.
    for (const auto& d : {Denied{"", "not_logged_in"}, Denied{"forged-token", "invalid_token"}}) {
        auto g = svc->get(threads, d.token);
        EXPECT_EQ(g.status, 401);
        EXPECT_EQ(g.body["error"], d.error);
        EXPECT_EQ(put({{"put", {rec("c", "2024-01-01T00:00:00Z", "c")}}}, d.token).status, 401);
    }
    EXPECT_FALSE(rows(token).contains("c"));
}

TEST_F(AccountTest, OversizedBodiesAreRefused)
{
    // Nine MiB of "x" is not JSON either, so the too_large answer shows that the size is judged
    // before the content.
    std::string big(9 * 1024 * 1024, 'x');
    auto a = svc->post(LiveService::api("auth.php?action=login"), big);
    EXPECT_EQ(a.status, 413);
    EXPECT_EQ(a.body["error"], "too_large");
}

// Takes a release from an empty folder to a finished download, then rewrites the manifest under
// the running service.
TEST_F(AccountTest, UpdateCheckAndResumedDownload)
{
    const auto dir = std::filesystem::path(svc->service().options.updatesDir);
    std::string installer;
    // The repeating alphabet makes a shifted range visible: byte 60000 is 's', since 60000 % 26 is
    // 18.
    for (int i = 0; i < 100000; ++i)
        installer += static_cast<char>('a' + i % 26);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next request.
    std::ofstream(dir / "Lumora-Setup-1.4.2.exe", std::ios::binary) << installer;

    auto check = [&](const char* current) {
        return svc->get(std::string("/check-update.php?app=lumora&current=") + current + "&platform=windows");
    };
    EXPECT_EQ(check("10000").body["update_available"], false);  // no manifest yet
    std::ofstream(dir / "manifest.json")
        << R"({"version":"1.4.2+7","file":"Lumora-Setup-1.4.2.exe","changelog":"**Nou**","min_version":"1.2.0"})";

    struct Case {
        const char* current;
        bool available;
        bool force;
    };
    // The release counts as 10402 and min_version as 10200. So 10000 is forced, 10300 is offered
    // freely, and 10402 and 20000 have nothing to fetch.
    for (const auto& c : {Case{"10000", true, true}, Case{"10300", true, false},
                          Case{"10402", false, false}, Case{"20000", false, false}}) {
        SCOPED_TRACE(c.current);
        auto a = check(c.current);
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(a.body["update_available"], c.available);
        EXPECT_EQ(a.body["is_force"], c.force);
    }
    auto offer = check("10300").body;
    EXPECT_EQ(offer["latest_version_name"], "1.4.2+7");
    EXPECT_EQ(offer["file_size"], installer.size());
    // A SHA-256 digest is 32 bytes, two hex digits each.
    EXPECT_EQ(offer["sha256"].get<std::string>().size(), 64u);
    const std::string url = offer["download_url"];
    // The client already knows the host, so just the path of the offered URL is requested.
    const std::string path = url.substr(url.find("/updates/"));

    auto cli = svc->client();
    auto whole = cli.Get(path.c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, installer);
    // An open-ended range is what a resumed download sends; the answer must be the tail alone,
    // with status 206.
    auto rest = cli.Get(path.c_str(), {{"Range", "bytes=60000-"}});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(rest->body, installer.substr(60000));
    // The manifest lies in the same folder but does not name itself, so it is not served.
    EXPECT_EQ(cli.Get("/updates/manifest.json")->status, 404);
    // %2F stands for a slash, so this name tries to climb out of the folder.
    EXPECT_EQ(cli.Get("/updates/..%2Fservice.db")->status, 404);

    // Each platform is offered its own installer; the app reports which one it runs on.
    const std::string package(5000, 'p');
    std::ofstream(dir / "lumora_1.4.2_amd64.deb", std::ios::binary) << package;
    // The new manifest takes effect without a restart, because it is read again for each request.
    std::ofstream(dir / "manifest.json")
        << R"({"version":"1.4.2","file":"Lumora-Setup-1.4.2.exe","files":{"linux":"lumora_1.4.2_amd64.deb"}})";
    auto onLinux = svc->get("/check-update.php?app=lumora&current=10300&platform=linux").body;
    const std::string debUrl = onLinux["download_url"];
    EXPECT_EQ(debUrl.substr(debUrl.rfind('/')), "/lumora_1.4.2_amd64.deb");
    EXPECT_EQ(onLinux["file_size"], package.size());
    // "files" has no entry for windows, so the installer named by "file" is offered.
    const std::string exeUrl = check("10300").body["download_url"];
    EXPECT_EQ(exeUrl.substr(exeUrl.rfind('/')), "/Lumora-Setup-1.4.2.exe");
    // The download request names no platform, yet the package is found, because every installer
    // the manifest names may be fetched.
    auto deb = cli.Get(debUrl.substr(debUrl.find("/updates/")).c_str());
    ASSERT_TRUE(deb);
    EXPECT_EQ(deb->body, package);
}

// The same failed sign-in is sent each time, so the message differs by language alone.
TEST_F(AccountTest, MessagesSpeakTheLanguageAsked)
{
    struct Case {
        const char* acceptLanguage;
        const char* message;
    };
    auto cli = svc->client();
    const std::string body = json{{"email", "nobody@example.ro"}, {"password", "gresit!!"},
                                  {"provider", "lumora"}}.dump();
    // An empty string means no header is sent, and the answer is then Romanian. A regional tag
    // with weights, such as "en-GB,en;q=0.8", counts as English.
    for (const auto& c : {Case{"", "e-mail sau parolă greșită"}, Case{"ro", "e-mail sau parolă greșită"},
                          Case{"en", "wrong e-mail or password"},
                          Case{"en-GB,en;q=0.8", "wrong e-mail or password"}}) {
        SCOPED_TRACE(c.acceptLanguage);
        httplib::Headers headers;
        if (*c.acceptLanguage)
            headers.emplace("Accept-Language", c.acceptLanguage);
        auto res = cli.Post(LiveService::api("auth.php?action=login").c_str(), headers, body,
                            "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401);
        EXPECT_EQ(json::parse(res->body)["message"], c.message);
    }
    // A message with a variable tail keeps its tail.
    auto missing = cli.Post(LiveService::api("auth.php?action=login").c_str(), "{}", "application/json");
    ASSERT_TRUE(missing);
    // The body lacks the email field, whose name is the tail; without a language header the rest
    // is Romanian.
    EXPECT_EQ(json::parse(missing->body)["message"], "lipsește câmpul email");
}
