// Retrieval quality on the team's question set (bench/eval_questions.txt): hit@10, MRR@10 and
// recall@30 for each way of answering, English and Romanian side by side.
//   bench_eval [DB] [-v] [--questions FILE]
// Without DB the whole Bible is imported first. --questions reads another set in the same format,
// e.g. bench/eval_questions_heldout.txt, the set that ranking changes are not tuned on.
#include "bench_common.h"
#include "server.h"
#include "text.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

using namespace lumora::server;
using nlohmann::json;

namespace {

// One line of the question file. The references are kept in a set, so one written twice counts
// once in the divisor of recall.
struct Case {
    std::string en, ro;
    std::set<std::string> expected;  // API references, BOOK.C:V
};

// Reads one question per line as three fields cut at the bar: English, Romanian, and references
// parted by blanks. Empty lines, lines starting with # and lines without exactly three fields are
// passed over without a message. A file that cannot be opened gives an empty list, which main
// reports.
std::vector<Case> readCases(const std::string& path)
{
    std::vector<Case> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto parts = split(line, '|');
        if (parts.size() != 3)
            continue;
        Case c{trimmed(parts[0]), trimmed(parts[1]), {}};
        // Two blanks in a row give an empty piece. It must stay out of the set: no result could
        // match it, and recall would drop.
        for (const auto& r : split(trimmed(parts[2]), ' '))
            if (!r.empty())
                c.expected.insert(r);
        out.push_back(std::move(c));
    }
    return out;
}

// Sums over the questions for one way and one language; they become means only when the row is
// printed.
struct Scores {
    double hit = 0, mrr = 0, recall = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string db;
    std::string questions = LUMORA_EVAL_QUESTIONS;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-v") {
            verbose = true;
        } else if (arg == "--questions") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "--questions needs a file\n");
                return 2;
            }
            questions = argv[++i];
        } else {
            db = arg;
        }
    }
    const auto cases = readCases(questions);
    if (cases.empty()) {
        std::fprintf(stderr, "no questions in %s\n", questions.c_str());
        return 1;
    }
    bool own = false;
    if (db.empty()) {
        double seconds = 0;
        db = bench::buildDatabase(seconds);
        own = true;
        std::printf("import: %.1f s\n", seconds);
    }
    Server srv(ServiceOptions{db, {}});
    // Port 0 lets the system pick a free port, so a running service is not disturbed.
    const int port = srv.start("127.0.0.1", 0);
    std::freopen("/dev/null", "w", stderr);  // the request log
    httplib::Client client("127.0.0.1", port);

    const char* ways[] = {"words", "lexical", "semantic", "hybrid"};
    std::printf("%zu questions\n%-9s %-3s %7s %7s %9s\n", cases.size(), "way", "lang", "hit@10",
                "MRR@10", "recall@30");
    for (const char* way : ways) {
        for (int ro = 0; ro < 2; ++ro) {
            Scores sum;
            for (const auto& c : cases) {
                const std::string& q = ro ? c.ro : c.en;
                auto r = client.Get("/Lumora/api/search.php",
                                    httplib::Params{{"q", q}, {"limit", "30"}, {"way", way}},
                                    httplib::Headers{});
                // stderr is silenced by now, so the message goes to stdout. One failed request
                // ends the run, since means over fewer questions could not be compared.
                if (!r || r->status != 200) {
                    std::fprintf(stdout, "request failed: %s\n", q.c_str());
                    return 1;
                }
                const auto results = json::parse(r->body)["results"];
                // The rank of the best expected verse, counted from 1 with 0 for none, and the
                // number of expected verses in the whole list.
                int first = 0, found = 0;
                std::vector<std::string> top;
                for (size_t i = 0; i < results.size(); ++i) {
                    const auto& x = results[i];
                    // Built in the form the question file uses, such as JHN.3:16, because the
                    // match is on the whole string.
                    const std::string ref = x["book"].get<std::string>() + "." +
                                            std::to_string(x["chapter"].get<int>()) + ":" +
                                            std::to_string(x["verse"].get<int>());
                    if (i < 5)
                        top.push_back(ref);
                    if (!c.expected.contains(ref))
                        continue;
                    ++found;
                    if (!first)
                        first = static_cast<int>(i) + 1;
                }
                // With two expected verses at ranks 3 and 14, hit gains 1, mrr gains 1/3 and
                // recall gains 2/2. With the first at rank 12, hit and mrr gain nothing while
                // recall still counts it.
                if (first && first <= 10) {
                    sum.hit += 1;
                    sum.mrr += 1.0 / first;
                }
                sum.recall += static_cast<double>(found) / static_cast<double>(c.expected.size());
                if (verbose && std::string(way) == "hybrid" && (!first || first > 10)) {
                    std::printf("  miss [%s] %s:", ro ? "ro" : "en", q.c_str());
                    for (const auto& t : top)
                        std::printf(" %s", t.c_str());
                    std::printf("\n");
                }
            }
            const double n = static_cast<double>(cases.size());
            std::printf("%-9s %-3s %7.3f %7.3f %9.3f\n", way, ro ? "ro" : "en", sum.hit / n,
                        sum.mrr / n, sum.recall / n);
        }
    }
    srv.stop();
    if (own)
        std::filesystem::remove(db);
    return 0;
}
