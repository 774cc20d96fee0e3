#pragma once

#include "server.h"
#include "text.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumora::server::testing {

using nlohmann::json;

// Part of a UTF-8 text between two code-point offsets, as the service counts them.
std::string codePointSlice(const std::string& text, size_t start, size_t end);

struct Answer {
    int status = 0;
    json body;
};

// A service on a fresh copy of the fixture database, on a free loopback port.
class LiveService {
public:
    // `adjust` may change the options (limits, clock, certificate) before the service starts.
    explicit LiveService(const std::function<void(ServiceOptions&)>& adjust = {});
    ~LiveService();

    Answer get(const std::string& pathAndQuery, const std::string& token = {});
    Answer post(const std::string& pathAndQuery, const std::string& body,
                const std::string& token = {},
                const std::string& contentType = "application/json");
    Answer postForm(const std::string& path, const httplib::Params& form);
    httplib::Client client();
    Service& service() { return server_->service(); }
    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }

    static std::string api(const std::string& file) { return "/Lumora/api/" + file; }

private:
    // Stops the service and removes its folder.
    void release();

    std::filesystem::path dir_;
    std::unique_ptr<Server> server_;
    int port_ = 0;
};

}  // namespace lumora::server::testing
