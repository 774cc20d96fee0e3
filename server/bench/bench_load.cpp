// Load on loopback: 8 clients for 20 s mixing search, verse and record sync requests; checks
// that no request fails and no record is lost, and reports throughput and latency.
// `bench_load [SECONDS] [--https]`: --https serves with a certificate made for the run.
#include "bench_common.h"
#include "server.h"
#include "test_certificate.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <numeric>
#include <mutex>

using namespace lumora::server;
using nlohmann::json;

// Runs in phases that must keep their order: import, server start, one account per client, the
// timed load, then a count of the stored records. The exit code is 0 only when no request failed
// and no record is missing.
int main(int argc, char** argv)
{
    const int clients = 8;
    double seconds = 20.0;
    bool https = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--https")
            https = true;
        else
            seconds = std::atof(argv[i]);
    }
    double importSeconds = 0;
    const std::string db = bench::buildDatabase(importSeconds);
    ServiceOptions options{db, {}};
    const auto certDir = std::filesystem::path(db).parent_path() / "lumora-bench-tls";
    std::filesystem::create_directories(certDir);
    testing::TestCertificate cert;
    if (https) {
        cert = testing::makeTestCertificate(certDir);
        options.tlsCert = cert.certFile;
        options.tlsKey = cert.keyFile;
    }
    Server srv(options);
    const int port = srv.start("127.0.0.1", 0);
    std::freopen("/dev/null", "w", stderr);  // the request log
    const std::string origin = (https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
    // Makes a client for the chosen scheme. With --https the server's own certificate serves as
    // the CA file, so verification stays on although no public authority signed it.
    auto client = [&] {
        httplib::Client c(origin);
        if (https) {
            c.enable_server_certificate_verification(true);
            c.set_ca_cert_path(cert.certFile.c_str());
        }
        return c;
    };

    // Accounts are made before the clock starts, so registering is not part of the latencies. Each
    // client has its own, which lets the final count compare a client's records with its own
    // writes.
    std::vector<std::string> tokens;
    for (int i = 0; i < clients; ++i) {
        auto c = client();
        json body{{"email", "load" + std::to_string(i) + "@example.ro"}, {"password", "parola-de-test"}};
        auto r = c.Post("/Lumora/api/auth.php?action=register", body.dump(), "application/json");
        tokens.push_back(json::parse(r->body)["token"]);
    }
    // Already percent-encoded, because they are pasted straight into the URL.
    const char* questions[] = {"love%20enemies", "light%20darkness", "faith%20works", "grace%20peace",
                               "Ce%20spune%20Biblia%20despre%20iertare%3F"};
    const char* refs[] = {"JHN.3:16", "GEN.1", "PSA.23", "ROM.8:28-39", "MAT.5"};
    std::atomic<long> errors{0};
    // One inner vector per client. Thread i writes only to slot i and the outer size is fixed, so
    // these need no lock.
    std::vector<std::vector<double>> latencies(clients), searches(clients);
    // One vector per kind of request, filled by all clients at once and therefore guarded by
    // kindLock.
    std::vector<std::vector<double>> byKind(4);
    std::mutex kindLock;
    std::vector<int> written(clients, 0);
    // Tested only between requests: one begun just before the end still runs to its answer and is
    // counted.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // The index is captured by value, since the loop variable moves on while the thread runs.
        threads.emplace_back([&, i] {
            auto c = client();
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            httplib::Headers auth{{"Authorization", "Bearer " + tokens[static_cast<size_t>(i)]}};
            for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
                const auto t0 = std::chrono::steady_clock::now();
                // The kind cycles with n, and n / 4 picks the question or reference. For n = 21
                // the kind is 1 and 21 / 4 = 5, 5 % 5 = 0, so it asks for JHN.3:16; n = 22 then
                // puts the record r22.
                auto send = [&]() -> httplib::Result {
                    switch (n % 4) {
                    case 0:
                        return c.Get(("/Lumora/api/search.php?q=" + std::string(questions[n / 4 % 5])).c_str());
                    case 1:
                        return c.Get(("/Lumora/api/verse.php?ref=" + std::string(refs[n / 4 % 5])).c_str());
                    case 2: {
                        // n never repeats within a client, so each put makes a new uid and should
                        // add one record.
                        json rec{{"uid", "r" + std::to_string(n)}, {"updated", formatIsoTime(nowMicros())}, {"title", "t"}};
                        auto r = c.Post("/Lumora/api/drafts.php", auth, json{{"put", {rec}}}.dump(), "application/json");
                        // Only confirmed puts count as written; a refused one shows up as an
                        // error, not as a lost record.
                        if (r && r->status == 200)
                            ++written[static_cast<size_t>(i)];
                        return r;
                    }
                    default:
                        return c.Get("/Lumora/api/drafts.php", auth);
                    }
                };
                auto r = send();
                // Taken before the lock below, so waiting for other clients does not add to the
                // latency. Failed requests are timed too.
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                latencies[static_cast<size_t>(i)].push_back(ms);
                {
                    std::lock_guard lock(kindLock);
                    byKind[static_cast<size_t>(n % 4)].push_back(ms);
                }
                if (n % 4 == 0)
                    searches[static_cast<size_t>(i)].push_back(ms);
                if (!r || r->status != 200)
                    ++errors;
            }
        });
    }
    // The vectors and counters are read without locks from here on, which needs every thread to
    // have ended.
    for (auto& t : threads)
        t.join();

    long lost = 0;
    for (int i = 0; i < clients; ++i) {
        auto c = client();
        auto r = c.Get("/Lumora/api/drafts.php", {{"Authorization", "Bearer " + tokens[static_cast<size_t>(i)]}});
        // Confirmed puts minus the records the server gives back for this account: 40 written and
        // 39 returned adds 1.
        lost += written[static_cast<size_t>(i)] - static_cast<long>(json::parse(r->body)["drafts"].size());
    }
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    // Percentiles are read by index from the sorted list: of 200 values, p50 is at index 100 and
    // p99 at index 198.
    std::sort(all.begin(), all.end());
    std::printf("load (%s): %d clients, %.0f s, %zu requests, %.0f req/s, p50 %.2f ms, p99 %.2f ms, "
                "errors %ld, lost records %ld\n",
                https ? "https" : "http", clients, seconds, all.size(), static_cast<double>(all.size()) / seconds,
                all[all.size() / 2], all[all.size() * 99 / 100], errors.load(), lost);
    std::vector<double> search;
    for (auto& l : searches)
        search.insert(search.end(), l.begin(), l.end());
    std::sort(search.begin(), search.end());
    if (!search.empty())
        std::printf("search.php: %zu requests, p50 %.2f ms, p99 %.2f ms\n", search.size(),
                    search[search.size() / 2], search[search.size() * 99 / 100]);
    // Each kind apart: a search waits behind the others on two cores.
    const char* kinds[] = {"search", "verse", "drafts put", "drafts get"};
    for (size_t k = 0; k < byKind.size(); ++k) {
        auto& l = byKind[k];
        std::sort(l.begin(), l.end());
        if (!l.empty())
            std::printf("  %-10s %zu requests, p50 %.2f ms, mean %.2f ms\n", kinds[k], l.size(),
                        l[l.size() / 2], std::accumulate(l.begin(), l.end(), 0.0) / static_cast<double>(l.size()));
    }
    // The server is stopped before its database and certificate files are deleted.
    srv.stop();
    std::filesystem::remove(db);
    std::filesystem::remove_all(certDir);
    return errors == 0 && lost == 0 ? 0 : 1;
}
