/*
 * Runs a real server inside a test process and sends it HTTP requests over loopback. Construction
 * copies the fixture database into a new temporary folder, starts the server there and keeps the
 * port that the request helpers connect to. Each helper opens its own client and reduces the reply
 * to a status and parsed JSON.
 */
#include "service_harness.h"

#include <random>

namespace lumora::server::testing {

namespace fs = std::filesystem;

LiveService::LiveService(const std::function<void(ServiceOptions&)>& adjust)
{
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("lumora-test-" + std::to_string(rd()));
    fs::create_directories(dir_ / "updates");
    try {
        fs::copy_file(LUMORA_FIXTURE_DB, dir_ / "service.db");
        ServiceOptions options{(dir_ / "service.db").string(), (dir_ / "updates").string()};
        // Runs after the paths are set, so the callback sees them and can replace them.
        if (adjust)
            adjust(options);
        server_ = std::make_unique<Server>(std::move(options));
        port_ = server_->start("127.0.0.1", 0);
    } catch (...) {
        // No destructor runs for a service that did not start: its copy of the database
        // would stay behind in the temporary folder, run after run.
        release();
        throw;
    }
}

LiveService::~LiveService()
{
    release();
}

void LiveService::release()
{
    // The server goes first, so nothing is still using the database when its folder is deleted.
    // Filesystem errors land in ec instead of being thrown out of the destructor.
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

httplib::Client LiveService::client()
{
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
}

std::string codePointSlice(const std::string& text, size_t start, size_t end)
{
    std::string out;
    size_t cp = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx and stay with their lead byte: in "aéb" the
        // four bytes count as 0, 1, 1, 2, so slice [1, 2) returns both bytes of "é".
        const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (lead && i > 0)
            ++cp;
        if (cp >= start && cp < end)
            out += text[i];
    }
    return out;
}

namespace {
Answer answer(const httplib::Result& r)
{
    // Status 0 means that no HTTP response arrived.
    if (!r)
        return {0, json()};
    // With exceptions off, a body that is not JSON yields a discarded value, and the status
    // survives.
    return {r->status, json::parse(r->body, nullptr, false)};
}
}  // namespace

Answer LiveService::get(const std::string& pathAndQuery, const std::string& token)
{
    httplib::Headers h;
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    auto c = client();
    return answer(c.Get(pathAndQuery.c_str(), h));
}

Answer LiveService::post(const std::string& pathAndQuery, const std::string& body,
                         const std::string& token, const std::string& contentType)
{
    httplib::Headers h;
    if (!token.empty())
        h.emplace("Authorization", "Bearer " + token);
    auto c = client();
    return answer(c.Post(pathAndQuery.c_str(), h, body, contentType.c_str()));
}

Answer LiveService::postForm(const std::string& path, const httplib::Params& form)
{
    auto c = client();
    return answer(c.Post(path.c_str(), form));
}

}  // namespace lumora::server::testing
