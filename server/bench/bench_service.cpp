// Import time, search.php for a two-word question and a whole-Bible count of a common word.
#include "bench_common.h"
#include "server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

using namespace lumora::server;

namespace {
// Shared with the benchmark functions, which receive nothing but their State. main sets it before
// any benchmark runs.
int port = 0;

// Times GET requests for one path over a single kept-alive connection, so connecting is not paid
// for at each step. A failed request marks the benchmark as failed and leaves the loop, so a quick
// error answer is not reported as a good time.
void getOk(benchmark::State& state, const char* path)
{
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto r = c.Get(path);
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(r->body.size());
    }
}

void BM_SearchTwoWords(benchmark::State& s) { getOk(s, "/Lumora/api/search.php?q=love%20enemies&limit=8"); }
void BM_WordsCommonWordCount(benchmark::State& s) { getOk(s, "/Lumora/api/words.php?q=the&mode=exact&size=0"); }
void BM_WordsCommonWordPage(benchmark::State& s) { getOk(s, "/Lumora/api/words.php?q=the&mode=exact&size=50"); }
void BM_VerseChapter(benchmark::State& s) { getOk(s, "/Lumora/api/verse.php?ref=PSA.119"); }
}  // namespace

// The p50 here is taken over the results of the repetitions, not over single requests: of 5 sorted
// values it picks index 2. The values are copied because they arrive const.
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond)->ComputeStatistics("p50", [](const std::vector<double>& v) {
    auto c = v; std::sort(c.begin(), c.end()); return c[c.size() / 2]; })->Repetitions(5);
BENCHMARK(BM_WordsCommonWordCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordsCommonWordPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerseChapter)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    double importSeconds = 0;
    const std::string db = bench::buildDatabase(importSeconds);
    std::printf("full import: %.2f s\n", importSeconds);
    std::fflush(stdout);
    Server srv(ServiceOptions{db, {}});
    port = srv.start("127.0.0.1", 0);
    // Takes the library's own flags out of argv, so it must come before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    srv.stop();
    std::filesystem::remove(db);
}
