// docs.php: importing a 300-page text PDF, searching it, and serving its pages.
#include "bench_common.h"
#include "doc_fixtures.h"
#include "server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace lumora::server;
using nlohmann::json;

namespace {

// Filled in by main() before the benchmarks run: the port and token at the start, the uid by the
// last upload.
int port = 0;
std::string token;
std::string uid;

httplib::Headers auth()
{
    return {{"Authorization", "Bearer " + token}};
}

// 300 pages of 40 lines of ordinary words; one rare word on page 217.
std::string bookPdf()
{
    static const char* vocabulary[] = {
        "grace", "faith", "covenant", "law", "spirit", "kingdom", "promise", "people", "light",
        "truth", "mercy", "servant", "word", "life", "death", "king", "temple", "prophet",
        "exile", "return", "hope", "love", "father", "son", "city", "wilderness", "bread"};
    // A fixed seed, so each run uploads and searches the same 144,000 words plus the rare one.
    std::mt19937 rng(11);
    std::vector<std::vector<std::string>> pages;
    for (int p = 1; p <= 300; ++p) {
        std::vector<std::string> lines;
        for (int l = 0; l < 40; ++l) {
            std::string line;
            for (int w = 0; w < 12; ++w)
                line += std::string(vocabulary[rng() % std::size(vocabulary)]) + " ";
            // The word is not in the vocabulary, so it occurs once in the whole book. The space
            // after each ordinary word keeps it separate from the one before.
            if (p == 217 && l == 20)
                line += "tabernacle";
            lines.push_back(line);
        }
        pages.push_back(std::move(lines));
    }
    return lumora::server::testing::makePdf(pages);
}

// A connection that stays open between requests. The read timeout is two minutes because an upload
// is answered only after the whole book has been processed.
httplib::Client client()
{
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(120, 0);
    return c;
}

// Times one GET per iteration over a single client. Any failure stops the benchmark, so error
// answers never enter the figures.
void getOk(benchmark::State& state, const std::string& path)
{
    auto c = client();
    for (auto _ : state) {
        auto r = c.Get(path, auth());
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        benchmark::DoNotOptimize(r->body.size());
    }
}

// The path is put together when the benchmark runs, not when it is registered, because the uid is
// still empty at registration.
void BM_SearchWithinDocument(benchmark::State& s) { getOk(s, "/Lumora/api/docs.php?uid=" + uid + "&q=tabernacle"); }
// Both words come from the vocabulary, so they turn up throughout the book, in contrast to the
// single hit above.
void BM_SearchCommonWord(benchmark::State& s) { getOk(s, "/Lumora/api/docs.php?uid=" + uid + "&q=covenant%20grace"); }
void BM_OnePage(benchmark::State& s) { getOk(s, "/Lumora/api/docs.php?uid=" + uid + "&from=150&to=150"); }
// Both ends count: 151 to 160 is ten pages, just as 150 to 150 above is one.
void BM_BlockOfTenPages(benchmark::State& s) { getOk(s, "/Lumora/api/docs.php?uid=" + uid + "&from=151&to=160"); }

}  // namespace

BENCHMARK(BM_SearchWithinDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockOfTenPages)->Unit(benchmark::kMillisecond);

// Prepares a server with one imported book and a registered user, times the upload by hand in
// three rounds, then lets the benchmark library measure reads of the copy that the last round
// leaves.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path db = fs::temp_directory_path() / "lumora-bench-docs.db";
    // One book keeps the preparation short; the text measured here comes from the uploaded PDF.
    const std::string cmd = "\"" + (here / "lumora-import").string() + "\" --out \"" +
                            db.string() + "\" --books JHN 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "lumora-import failed\n");
        return 1;
    }
    Server srv(ServiceOptions{db.string(), {}});
    port = srv.start("127.0.0.1", 0);
    auto c = client();
    auto reg = c.Post("/Lumora/api/auth.php?action=register",
                      json{{"email", "bench@example.org"}, {"password", "parola-buna"}}.dump(),
                      "application/json");
    // From here on auth() sends this token, so the uploads and the later reads belong to the same
    // user.
    token = json::parse(reg->body)["token"];

    const std::string pdf = bookPdf();
    std::printf("300-page PDF: %.1f MB\n", static_cast<double>(pdf.size()) / 1048576.0);
    // The whole upload as a client sees it: sending, extraction, storage, index.
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = c.Post("/Lumora/api/docs.php", auth(),
                        httplib::MultipartFormDataItems{{"file", pdf, "book.pdf", "application/octet-stream"}});
        // Taken straight after the answer arrives, so parsing and printing it are not counted.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r || r->status != 200) {
            std::fprintf(stderr, "upload failed: %s\n", r ? r->body.c_str() : "no answer");
            return 1;
        }
        const auto answer = json::parse(r->body);
        std::printf("import of 300 pages, round %d: %.2f s (%d pages)\n", round + 1, s,
                    answer["doc"]["pages"].get<int>());
        // The shortest of the three rounds is reported, as it is the least disturbed by other work
        // on the machine.
        best = std::min(best, s);
        // The first two copies are deleted, outside the timed part, so no round starts with an
        // earlier copy in place. The third stays, and its uid is what the benchmarks read.
        if (round < 2)
            c.Post("/Lumora/api/docs.php", auth(),
                   json{{"action", "delete"}, {"uid", answer["doc"]["uid"]}}.dump(), "application/json");
        else
            uid = answer["doc"]["uid"];
    }
    std::printf("import best: %.2f s\n", best);
    // Pushes the import figures out before the benchmarks begin, also when the output goes to a
    // file and is buffered.
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    srv.stop();
    fs::remove(db);
    // The server's document directory has the database's path with ".docs" added, so removing the
    // database alone would leave it behind.
    fs::remove_all(fs::path(db.string() + ".docs"));
}
