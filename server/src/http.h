#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace httplib {
struct Request;
class Server;
}  // namespace httplib

namespace lumora::server {

using nlohmann::json;

// A refusal that reaches the client as {"ok": false, "error": code, "message": ...}.
struct ApiError : std::runtime_error {
    ApiError(int status, std::string code, std::string message = {})
        : std::runtime_error(code), status(status), code(std::move(code)),
          message(std::move(message))
    {
    }
    int status;
    std::string code;
    std::string message;
    int64_t retryAfter = 0;  // seconds, sent as Retry-After when above 0
};

// One request as a handler sees it: parameters (query or form), JSON body, headers.
class Call {
public:
    explicit Call(const httplib::Request& req) : req_(req) {}

    std::optional<std::string> param(const std::string& name) const;
    std::string required(const std::string& name) const;  // missing or empty: bad_request
    int integer(const std::string& name, int fallback, int min, int max) const;
    const json& body() const;  // the JSON object of the body, or bad_json
    std::optional<std::string> header(const std::string& name) const;
    std::string host() const;
    std::string remoteAddress() const;

private:
    const httplib::Request& req_;
    mutable std::optional<json> body_;
};

// A file served with Range support.
struct FileAnswer {
    std::string path;
    uint64_t size = 0;
    std::string contentType = "application/octet-stream";
    std::string downloadName;
};

// Request bodies above this are refused; only uploads may be larger.
constexpr size_t kMaxRequestBody = 8 * 1024 * 1024;
constexpr size_t kMaxUploadBody = 12 * 1024 * 1024;

using Handler = std::function<json(Call&)>;
using UploadHandler = std::function<json(Call&, const httplib::Request&)>;
using FileHandler = std::function<std::optional<FileAnswer>(Call&, const std::string& name)>;

// Mounts handlers on the HTTP server with the common envelope, error mapping and logging.
class Router {
public:
    explicit Router(httplib::Server& srv) : srv_(srv) {}

    static constexpr const char* kApiBase = "/Lumora/api/";

    void get(const std::string& path, Handler h);
    void post(const std::string& path, Handler h);
    void getPost(const std::string& path, Handler get, Handler post);
    // A POST that may carry up to kMaxUploadBody (a multipart file or a JSON body).
    void upload(const std::string& path, UploadHandler h);
    void files(const std::string& prefix, FileHandler h);

private:
    httplib::Server& srv_;
};

json okJson(json body = json::object());

}  // namespace lumora::server
