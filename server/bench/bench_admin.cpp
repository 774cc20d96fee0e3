// admin.php over a question log of 100,000 logged searches: a filtered page, the figures and
// the groups.
#include "auth.h"
#include "server.h"
#include "text.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <random>

using namespace lumora::server;

namespace {

constexpr int kLogged = 100000;
// Both are set in main() before the benchmarks run; the registrations further down happen earlier,
// at static initialisation, and must not read them.
int port = 0;
std::string token;

// Searches spread over 60 days from 400 devices: a tenth web, a fifth with nothing found,
// one in twenty with "more", a few with themes, feedback on some.
void fillLog(Service& s)
{
    static const char* const words[] = {"love", "faith", "grace", "light", "world", "sin",
                                        "forgive", "hope", "peace", "dragoste", "credinta", "har"};
    // The fixed seed gives the same words, devices and outcomes on each run, so timings can be
    // compared. Only the times move, as they count back from now. Adding or reordering a draw
    // changes everything drawn after it.
    std::mt19937 rng(7);
    const int64_t now = nowMicros();
    // The five tables' worth of work shares one write callback, with each statement prepared once
    // and reset after use so that the next row can bind it again.
    s.db.write([&](Connection& w) {
        Stmt log(w, "INSERT INTO search_log(at, query, device, scope, version, platform, results, ms) "
                    "VALUES(?,?,?,?,?,?,?,?)");
        Stmt answer(w, "INSERT INTO search_answers(log_id, qkey, top_score, shown, themes, periods, results) "
                       "VALUES(?,?,?,?,?,'[]',?)");
        Stmt event(w, "INSERT INTO search_events(log_id, at, device, event, ref, detail) VALUES(?,?,?,?,NULL,?)");
        Stmt feedback(w, "INSERT INTO feedback(at, query, ref, signal, device, from_ref) VALUES(?,?,?,?,?,NULL)");
        const std::string results = R"([{"pos":1,"ref":"JHN.3.16","label":"Ioan 3:16","score":0.7,"text":"For God so loved the world","dense":0.5,"overlap":0.3,"via":["lexical","semantic"]}])";
        for (int i = 0; i < kLogged; ++i) {
            const std::string q = std::string(words[rng() % 12]) + " " + words[rng() % 12];
            const std::string device = "d" + std::to_string(rng() % 400);
            // Rows stand 50 seconds apart, oldest first: row 0 lies 100,000 * 50 s, about 58 days,
            // back, and the last row 50 seconds back.
            const int64_t at = now - static_cast<int64_t>(kLogged - i) * 50'000'000;
            // Drawn once and used for both tables, so a search without results has a count of 0, a
            // null score, nothing shown and an empty list together.
            const bool none = rng() % 5 == 0;
            log.bind(1, at).bind(2, q).bind(3, device).bind(4, "all").bind(5, "1.0.0")
                .bind(6, rng() % 10 == 0 ? "web" : "windows").bind(7, none ? 0 : 1 + static_cast<int>(rng() % 40))
                .bind(8, 20);
            log.run();
            log.reset();
            // Read before the inserts below, which add rows of their own; the answer and the event
            // both refer to the search by this id.
            const int64_t id = w.lastInsertId();
            answer.bind(1, id).bind(2, q);
            if (none)
                answer.bindNull(3);
            else
                answer.bind(3, static_cast<double>(rng() % 1000) / 1000.0);
            answer.bind(4, none ? 0 : 8).bind(5, rng() % 50 == 0 ? R"([{"id":"har","score":0.8}])" : "[]")
                .bind(6, none ? "[]" : results);
            answer.run();
            answer.reset();
            if (rng() % 20 == 0) {
                // Times are in microseconds, so the event follows its search by one millisecond
                // and the feedback below by two.
                event.bind(1, id).bind(2, at + 1000).bind(3, device).bind(4, "more").bind(5, "40");
                event.run();
                event.reset();
            }
            if (rng() % 10 == 0) {
                feedback.bind(1, at + 2000).bind(2, q).bind(3, "JHN.3.16").bind(4, "mark").bind(5, device);
                feedback.run();
                feedback.reset();
            }
        }
    });
}

// Times one GET of admin.php per iteration. The client is made outside the loop and keeps its
// connection, so opening one is not part of every request. An answer other than 200 ends the
// benchmark with an error, as a quick refusal would otherwise count as a fast result.
void adminGet(benchmark::State& state, const std::string& query)
{
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    for (auto _ : state) {
        auto r = c.Get("/Lumora/api/admin.php?" + query, headers);
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(r->body.size());
    }
}

// Builds the query from the captured arguments: "weak" and 20 give action=log&filter=weak&page=20.
void BM_LogPage(benchmark::State& s, const char* filter, int page)
{
    adminGet(s, std::string("action=log&filter=") + filter + "&page=" + std::to_string(page));
}

}  // namespace

// The second argument becomes part of the reported name, as in BM_LogPage/weak_first. These ask
// for page 0 of each filter, over the same log.
BENCHMARK_CAPTURE(BM_LogPage, weak_first, "weak", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, none_first, "none", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, more_first, "more", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, themes_first, "themes", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, web_first, "web", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, app_first, "app", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, all_first, "all", 0)->Unit(benchmark::kMillisecond);
// Later pages of filters also measured at page 0, to show what depth adds to the cost.
BENCHMARK_CAPTURE(BM_LogPage, weak_page20, "weak", 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, themes_page10, "themes", 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogPage, all_page200, "all", 200)->Unit(benchmark::kMillisecond);
static void BM_Summary(benchmark::State& s) { adminGet(s, "action=summary"); }
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);
static void BM_GroupsWeak(benchmark::State& s) { adminGet(s, "action=groups&filter=weak"); }
BENCHMARK(BM_GroupsWeak)->Unit(benchmark::kMillisecond);

// The order matters: import a database, start the server, fill the log, create the administrator,
// log in, warm up, then measure. The warm-up sends 51 requests, one for each 2,000 logged searches
// and one more, so that the first-time work stays out of the timings.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path db = fs::temp_directory_path() / "lumora-bench-admin.db";
    // Clears what an interrupted run may have left, so the log holds only the rows added here.
    fs::remove(db);
    // The importer is looked for beside this program, whatever the working directory. The quotes
    // keep paths with spaces in one piece.
    const std::string cmd = "\"" + (here / "lumora-import").string() + "\" --out \"" + db.string() +
                            "\" --books JHN,ROM --no-semantic 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "lumora-import failed\n");
        return 1;
    }
    ServiceOptions options;
    options.dbPath = db.string();
    Server srv(options);
    // Port 0 lets the system pick a free one; start() returns the port the clients must use.
    port = srv.start("127.0.0.1", 0);
    fillLog(srv.service());
    std::string msg;
    addUser(srv.service(), "lumora", "admin@bench.ro", "parola-buna", "Admin", msg);
    // The role is given by e-mail address, so the account has to exist first.
    setRole(srv.service(), "admin@bench.ro", "admin", msg);
    httplib::Client c("127.0.0.1", port);
    // The address and password repeat those given to addUser() and have to change with them.
    auto login = c.Post("/Lumora/api/auth.php?action=login",
                        R"({"email":"admin@bench.ro","password":"parola-buna"})", "application/json");
    token = nlohmann::json::parse(login->body)["token"];
    // Every question sorted into its group once, as an administrator's first visits would.
    for (int i = 0; i * 2000 < kLogged + 2000; ++i)
        c.Get("/Lumora/api/admin.php?action=groups&filter=all",
              httplib::Headers{{"Authorization", "Bearer " + token}});
    std::printf("question log: %d logged searches\n", kLogged);
    // Takes the benchmark library's own flags, such as a name filter, from the command line.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped before the database file is removed from under it.
    srv.stop();
    fs::remove(db);
}
