// What running the service for a group needs: attempt limits on auth.php, https and the bind
// rule, and the online backup.
#include "backup.h"
#include "service_harness.h"
#include "test_certificate.h"
#include "throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace lumora::server;
using namespace lumora::server::testing;
namespace fs = std::filesystem;

namespace {

// The test clocks count microseconds while the limits and waits in the tables are seconds, so a
// step's advance is multiplied by this before it moves a clock.
constexpr int64_t kSecond = 1000000;

// A folder of its own for files a test makes, removed afterwards.
struct ScratchDir {
    // The random number in the name keeps test processes that run at the same time out of each
    // other's folder.
    ScratchDir()
    {
        std::random_device rd;
        path = fs::temp_directory_path() / ("lumora-deploy-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    // The error_code form of remove_all reports a failure without throwing, since an exception
    // leaving a destructor would end the process. Tests declare the folder before the service or
    // connection that uses its files, so that user is destroyed first and the folder goes last.
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

}  // namespace

// Walks one Throttle through a table of steps on a clock moved by hand. The steps build on each
// other's counts, so adding, removing or reordering one changes what later rows must expect. With
// limit {3, 60, 10}, three attempts within 60 s pass; after that an attempt must come 10 s after
// the last counted one, then 20 s.
TEST(Throttle, AttemptsWindowDelaysAndReset)
{
    int64_t now = 1000 * kSecond;
    // The lambda holds now by reference, so adding to the variable is enough to move the
    // throttle's clock.
    Throttle t([&now] { return now; });
    const AttemptLimit limit{3, 60, 10};
    const AttemptLimit off{0, 60, 10};
    struct Step {
        int64_t advance;  // seconds before the step
        std::vector<std::pair<std::string, AttemptLimit>> keys;
        std::optional<int64_t> wait;  // the expected refusal; none: admitted
        const char* then = "";        // "clear" or "forget" on the first key afterwards
    };
    // Times counted from the first step: a's attempts at 0, 1 and 2 fill the limit, so at 3 the
    // wait is 2 + 10 - 3 = 9. The attempt at 12 passes as the fourth, so at 13 the wait is 12 + 20
    // - 13 = 19. The refusal at 3 was not counted, or the attempt at 12 would still have been
    // refused.
    const Step steps[] = {
        {0, {{"a", limit}}, {}},
        {1, {{"a", limit}}, {}},
        {1, {{"a", limit}}, {}},
        {1, {{"a", limit}}, 9},  // past the limit: 10 s after the last attempt
        {0, {{"b", limit}}, {}},  // other keys are not touched
        {9, {{"a", limit}}, {}},
        {1, {{"a", limit}}, 19},  // the delay doubles
        {0, {{"a", off}}, {}},  // a limit of 0 never refuses
        // Several keys: one that must wait refuses all, and nothing is counted.
        {0, {{"b", limit}, {"a", limit}}, 19},
        {0, {{"b", limit}}, {}},
        {0, {{"b", limit}}, {}},
        {0, {{"b", limit}}, 10},  // b's third attempt was the last: the refused pair counted none
        {100, {{"a", limit}}, {}},  // every attempt fell out of the window
        {0, {{"a", limit}}, {}},
        {0, {{"a", limit}}, {}, "forget"},
        {0, {{"a", limit}}, {}},  // the forgotten attempt left room for one
        {0, {{"a", limit}}, 10, "clear"},
        {0, {{"a", limit}}, {}},  // cleared: a fresh start
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        now += s.advance * kSecond;
        // admit judges the whole list of keys together and gives one answer: the wait in seconds,
        // or an empty optional when the attempt is admitted and counted.
        EXPECT_EQ(t.admit(s.keys), s.wait);
        // Wrapped in std::string so that the text is compared and not the pointers. The change
        // comes after admit, so it shows in the next row.
        if (std::string(s.then) == "clear")
            t.clear(s.keys[0].first);
        else if (std::string(s.then) == "forget")
            t.forgetLast(s.keys[0].first);
    }
}

// Runs registrations and sign-ins against one live service. A failed sign-in counts against both
// the account and the address. A right one counts against neither and clears the account's count,
// but leaves the address's count as it was. The expected answers follow from these running counts,
// so the rows must stay in order.
TEST(AuthLimits, SignInAndRegistrationAnswer429WithRetryAfter)
{
    // Atomic because the service reads the clock from its own threads while the test moves it, and
    // shared so that the lambda kept in the options can hold it too.
    auto now = std::make_shared<std::atomic<int64_t>>(nowMicros());
    LiveService svc([now](ServiceOptions& o) {
        o.clock = [now] { return now->load(); };
        // Each limit is a number of attempts, a window in seconds and a first delay in seconds.
        // The address allows twice as many failures as an account, so the two limits can be
        // reached separately.
        o.authLimits.loginPerAccount = {3, 900, 5};
        o.authLimits.loginPerAddress = {6, 900, 5};
        o.authLimits.registerPerAddress = {3, 3600, 60};
    });
    const std::string right = "parola-buna", wrong = "parola-rea";
    struct Step {
        int64_t advance;
        const char* action;
        const char* email;
        // A reference, so the two password strings must outlive the table.
        const std::string& password;
        int status;
        const char* error;
        const char* retryAfter;
    };
    // ANA counts as ana, so her third failure fills the account limit. Those 3 failures and the
    // next 3, by ana and ion, bring the address to 6 and a wait of 5 s; the seventh, at 10 s,
    // doubles it for eva, who has not failed herself. The fourth registration, at 60 s, doubles
    // that wait to 120 s. At 960 s the sign-in failures have left their 900 s window, while zoe
    // passes because the 120 s are over, the registration window being 3600 s.
    const Step steps[] = {
        {0, "register", "ana@example.ro", right, 200, nullptr, nullptr},
        {0, "register", "ion@example.ro", right, 200, nullptr, nullptr},
        {0, "register", "eva@example.ro", right, 200, nullptr, nullptr},
        {0, "register", "dan@example.ro", right, 429, "busy", "60"},
        {0, "register", "nobody", right, 400, "invalid_email", nullptr},  // refused before counting
        // Per account: after three failures even the right password waits.
        {0, "login", "ana@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "ana@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "ANA@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "ana@example.ro", right, 429, "busy", "5"},
        {0, "login", "ion@example.ro", right, 200, nullptr, nullptr},  // not counted against the address
        {5, "login", "ana@example.ro", right, 200, nullptr, nullptr},  // clears ana's count
        // Per address: failures over several accounts add up.
        {0, "login", "ana@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "ana@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "ion@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "ion@example.ro", right, 429, "busy", "5"},
        {5, "login", "ion@example.ro", wrong, 401, "invalid_credentials", nullptr},
        {0, "login", "eva@example.ro", right, 429, "busy", "10"},
        {50, "register", "dan@example.ro", right, 200, nullptr, nullptr},
        {0, "register", "zoe@example.ro", right, 429, "busy", "120"},
        // Out of the window, everything is forgotten.
        {900, "login", "eva@example.ro", right, 200, nullptr, nullptr},
        {0, "register", "zoe@example.ro", right, 200, nullptr, nullptr},
    };
    auto client = svc.client();
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++) + ": " + s.action + " " + s.email);
        *now += s.advance * kSecond;
        json body{{"email", s.email}, {"password", s.password}};
        auto r = client.Post(LiveService::api(std::string("auth.php?action=") + s.action).c_str(),
                             body.dump(), "application/json");
        // Fatal, because r is dereferenced below and a lost request would also put the counts of
        // later rows out of step.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, s.status);
        const json answer = json::parse(r->body, nullptr, false);
        EXPECT_EQ(answer.value("ok", false), s.status == 200);
        if (s.error) {
            EXPECT_EQ(answer.value("error", ""), s.error);
        }
        // httplib gives an empty string for an absent header, so the rows with a null retryAfter
        // also check that no wait is announced.
        EXPECT_EQ(r->get_header_value("Retry-After"), s.retryAfter ? s.retryAfter : "");
    }
}

// Each case starts a second Server from the options that LiveService has filled in. Without TLS
// and without insecureBind, the addresses outside loopback must be refused before anything is
// served.
TEST(Tls, PlainHttpBindsOnlyToLoopbackUnlessTold)
{
    ScratchDir scratch;
    const auto cert = makeTestCertificate(scratch.path);
    struct Case {
        const char* bind;
        bool tls;
        bool insecure;
        bool refused;
    };
    const Case cases[] = {
        {"127.0.0.1", false, false, false}, {"127.0.0.2", false, false, false},
        {"localhost", false, false, false}, {"0.0.0.0", false, false, true},
        {"::", false, false, true},          {"192.0.2.7", false, false, true},
        {"0.0.0.0", false, true, false},    {"0.0.0.0", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bind) + (c.tls ? " tls" : "") + (c.insecure ? " insecure" : ""));
        LiveService svc([&](ServiceOptions& o) {
            if (c.tls) {
                o.tlsCert = cert.certFile;
                o.tlsKey = cert.keyFile;
            }
            o.insecureBind = c.insecure;
        });
        Server srv(svc.service().options);
        if (c.refused) {
            try {
                srv.start(c.bind, 0);
                // Reached when start returns where it had to throw; the failure is recorded and
                // the loop goes on to the next case.
                ADD_FAILURE() << "bound";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("--tls-cert"), std::string::npos) << e.what();
            }
        } else {
            // Port 0 lets the system choose a free port, so this server cannot collide with the
            // one already running in svc.
            EXPECT_GT(srv.start(c.bind, 0), 0);
        }
    }
}

TEST(Tls, ServesHttpsWithTheGivenCertificateOnly)
{
    ScratchDir scratch;
    const auto cert = makeTestCertificate(scratch.path);
    LiveService svc([&](ServiceOptions& o) {
        o.tlsCert = cert.certFile;
        o.tlsKey = cert.keyFile;
    });
    const std::string origin = "https://127.0.0.1:" + std::to_string(svc.port());

    httplib::Client trusting(origin);
    trusting.enable_server_certificate_verification(true);
    // The served certificate is itself the trusted root here, so the result does not depend on the
    // system's certificate store.
    trusting.set_ca_cert_path(cert.certFile.c_str());
    auto r = trusting.Get(LiveService::api("books.php").c_str());
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["ok"], true);

    // A client that does not trust the certificate gets nothing, nor does plain http.
    ScratchDir other;
    // This certificate comes from the same maker as the served one, so the request below fails
    // because the two do not match and not because the trust file is unreadable.
    const auto stranger = makeTestCertificate(other.path);
    httplib::Client doubting(origin);
    doubting.enable_server_certificate_verification(true);
    doubting.set_ca_cert_path(stranger.certFile.c_str());
    EXPECT_FALSE(doubting.Get(LiveService::api("books.php").c_str()));
    auto plain = svc.client().Get(LiveService::api("books.php").c_str());
    // Plain http sent to a TLS port may end without a response or with an error status, and both
    // count as refused.
    EXPECT_TRUE(!plain || plain->status != 200);
}

// The pair is checked while LiveService is being constructed, so the exception leaves the
// constructor and no service is left running.
TEST(Tls, UnusableCertificateStopsTheStart)
{
    ScratchDir scratch;
    const auto cert = makeTestCertificate(scratch.path);
    ScratchDir other;
    const auto stranger = makeTestCertificate(other.path);
    // In the third pair both files are good by themselves, which shows that the key is matched
    // against the certificate and not just loaded.
    const std::pair<std::string, std::string> pairs[] = {
        {cert.certFile, ""},                   // half a pair
        {cert.certFile, cert.certFile},        // not a key
        {cert.certFile, stranger.keyFile},     // another certificate's key
        {(scratch.path / "missing.pem").string(), cert.keyFile},
    };
    for (const auto& [certFile, keyFile] : pairs) {
        SCOPED_TRACE(certFile + " + " + keyFile);
        EXPECT_THROW(LiveService([&](ServiceOptions& o) {
                         o.tlsCert = certFile;
                         o.tlsKey = keyFile;
                     }),
                     std::runtime_error);
    }
}

// Copies the database while a writer thread keeps posting, then checks that the copy holds the
// drafts acknowledged before it began. Drafts written during the copy may be in it or not, so they
// are left out of the check.
TEST(Backup, UnderLoadKeepsEveryAcknowledgedRecord)
{
    LiveService svc;
    auto reg = svc.post(LiveService::api("auth.php?action=register"),
                        json{{"email", "ana@example.ro"}, {"password", "parola-buna"}}.dump());
    ASSERT_EQ(reg.status, 200);
    const std::string token = reg.body["token"];
    const int64_t user = reg.body["user"]["id"];

    // One writer puts a draft per request; `acknowledged` counts the answered ones.
    std::atomic<int> acknowledged{0};
    // failed lets waitFor give up once the writer has ended; without it one refused request would
    // leave the main thread waiting for a count that no longer grows.
    std::atomic<bool> stop{false}, failed{false};
    std::thread writer([&] {
        auto c = svc.client();
        // One reused connection without Nagle's delay keeps the posts close together, so that the
        // copy is likely to meet writes in progress.
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        httplib::Headers auth{{"Authorization", "Bearer " + token}};
        // n grows by one per post and a failed post ends the thread, so a count of k means that r0
        // to r(k-1) were answered with 200. The check at the end relies on this unbroken run of
        // names.
        for (int n = 0; !stop; ++n) {
            json rec{{"uid", "r" + std::to_string(n)}, {"updated", formatIsoTime(nowMicros())},
                     {"title", std::string(200, 'x')}};
            auto r = c.Post(LiveService::api("drafts.php").c_str(), auth,
                            json{{"put", {rec}}}.dump(), "application/json");
            if (!r || r->status != 200) {
                failed = true;
                return;
            }
            // Raised after the 200 has arrived, so the count can lag behind what is stored but
            // cannot run ahead of it.
            ++acknowledged;
        }
    });
    auto waitFor = [&](int count) {
        while (acknowledged < count && !failed)
            std::this_thread::yield();
    };
    waitFor(100);
    // Must be read before the copy starts: a draft acknowledged later may be missing from a
    // correct copy.
    const int before = acknowledged;
    ScratchDir scratch;
    const fs::path copy = scratch.path / "copy.db";
    backupDatabase(svc.service().db.path(), copy.string());
    waitFor(before + 50);  // the service kept taking writes after the copy
    stop = true;
    writer.join();
    // Comes after the join, because a fatal assertion returns from the test and destroying a
    // thread that is still joinable ends the process.
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(copy.string() + ".partial"));

    Connection db(copy.string(), true);
    Stmt q(db, "SELECT uid FROM records WHERE user_id = ? AND kind = 'drafts'");
    q.bind(1, user);
    std::set<std::string> uids;
    while (q.step())
        uids.insert(q.text(0));
    // With before at 100 this looks for r0 to r99; further drafts in the copy are ignored.
    for (int n = 0; n < before; ++n)
        ASSERT_TRUE(uids.count("r" + std::to_string(n))) << "r" << n << " of " << before;
    Stmt check(db, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
}

TEST(Backup, RefusesAMissingDatabase)
{
    ScratchDir scratch;
    EXPECT_THROW(backupDatabase((scratch.path / "none.db").string(),
                                (scratch.path / "copy.db").string()),
                 std::runtime_error);
    // SQLite by default creates a missing file when it opens one, which would turn a mistyped path
    // into an empty backup. So the test also checks that neither path has come into being.
    EXPECT_FALSE(fs::exists(scratch.path / "none.db"));
    EXPECT_FALSE(fs::exists(scratch.path / "copy.db"));
}
