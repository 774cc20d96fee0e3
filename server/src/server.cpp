/*
 * Builds the HTTP or HTTPS front of the study service and runs it. The Server constructor opens
 * the Service, checks that it holds books, seeds the knowledge, sets the limits and fallback JSON
 * answers, then mounts the endpoint modules, so the routes exist before the first request is
 * accepted. The mounts receive a reference to the one Service; it is declared before the HTTP
 * server and so is destroyed after it. start() serves on its own thread and run() on the caller's,
 * both after checkBind(); stop() ends either.
 */
#include "server.h"

#include "know.h"

#include "schema.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>

namespace lumora::server {

namespace {

std::unique_ptr<httplib::Server> makeHttpServer(const ServiceOptions& o)
{
    if (o.tlsCert.empty() && o.tlsKey.empty())
        return std::make_unique<httplib::Server>();
    if (o.tlsCert.empty() || o.tlsKey.empty())
        throw std::runtime_error("https needs both --tls-cert and --tls-key");
    auto tls = std::make_unique<httplib::SSLServer>(o.tlsCert.c_str(), o.tlsKey.c_str());
    // A certificate or key that failed to load shows up here as an invalid server, so startup ends
    // with a reason instead of a service that cannot answer.
    if (!tls->is_valid())
        throw std::runtime_error("cannot use the certificate " + o.tlsCert + " with the key " +
                                 o.tlsKey + " (unreadable, not PEM, or not a pair)");
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    return tls;
}
}  // namespace

bool isLoopback(const std::string& address)
{
    unsigned char raw[16];
    if (address == "localhost")
        return true;
    if (inet_pton(AF_INET, address.c_str(), raw) == 1)
        return raw[0] == 127;
    return inet_pton(AF_INET6, address.c_str(), raw) == 1 &&
           IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const in6_addr*>(raw));
}

// The comma expression creates the service's tables before Catalog is constructed on the same
// connection. Members initialise in declaration order, so options must stay ahead of db, and db
// ahead of the indexes that read from it.
Service::Service(ServiceOptions o)
    : options(std::move(o)), db(options.dbPath),
      catalog((createServiceSchema(db.conn()), db.conn())), verses(db.conn()),
      commentary(db.conn()), semantic(db.conn())
{
}

Server::Server(ServiceOptions options)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    service_ = std::make_unique<Service>(std::move(options));
    if (service_->catalog.books().empty())
        throw std::runtime_error("the database holds no Bible; build it with lumora-import");
    seedKnowledge(*service_);
    http_ = makeHttpServer(service_->options);
    auto& h = *http_;
    h.new_task_queue = [] { return new httplib::ThreadPool(16); };
    h.set_payload_max_length(kMaxUploadBody);
    h.set_tcp_nodelay(true);  // small JSON answers must not wait for delayed ACKs
    h.set_read_timeout(30, 0);
    h.set_write_timeout(30, 0);
    h.set_keep_alive_max_count(1000);

    // One line per request: no query string (questions stay private), no headers, no bodies.
    h.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
    // An answer that already has a body keeps it, so an endpoint's own error code survives; an
    // empty one gets a code chosen by status, for example 404 becomes "not_found".
    h.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        const char* code = res.status == 413 ? "too_large"
                           : res.status == 404 ? "not_found"
                           : res.status == 416 ? "bad_range"
                           : res.status == 405 ? "bad_method"
                                               : "bad_request";
        nlohmann::json j{{"ok", false}, {"error", code}};
        res.set_content(j.dump(), "application/json; charset=utf-8");
    });
    // The exception's text stays out of the answer: the client sees just the code "server".
    h.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"ok":false,"error":"server"})", "application/json; charset=utf-8");
    });

    Router router(h);
    mountBible(router, *service_);
    mountStudyAids(router, *service_);
    mountSearch(router, *service_);
    mountAuth(router, *service_);
    mountRecords(router, *service_);
    mountFeedback(router, *service_);
    mountUpdates(router, *service_);
    mountKnowledge(router, *service_);
    mountAdmin(router, *service_);
    mountDocs(router, *service_);
}

Server::~Server()
{
    stop();
}

bool Server::https() const
{
    // The certificate alone decides, since makeHttpServer() has refused a certificate without a
    // key and the reverse.
    return !service_->options.tlsCert.empty();
}

void Server::checkBind(const std::string& bindAddress) const
{
    if (https() || service_->options.insecureBind || isLoopback(bindAddress))
        return;
    throw std::runtime_error(
        "refusing plain http on " + bindAddress +
        ": passwords and tokens would cross the network readable by anyone on the way. Give "
        "--tls-cert FILE --tls-key FILE to serve https, or --insecure-bind when a proxy in "
        "front of the service already encrypts the traffic");
}

int Server::start(const std::string& bindAddress, int port)
{
    checkBind(bindAddress);
    // The two bind calls report differently: one returns the port it picked or a negative number,
    // the other a bool, which is turned into the port or -1 here.
    int bound = port == 0 ? http_->bind_to_any_port(bindAddress.c_str())
                          : (http_->bind_to_port(bindAddress.c_str(), port) ? port : -1);
    if (bound < 0)
        return -1;
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // Return only once the server is running, so that a caller can connect, or call stop(),
    // straight away.
    while (!http_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

bool Server::run(const std::string& bindAddress, int port)
{
    checkBind(bindAddress);
    return http_->listen(bindAddress.c_str(), port);
}

void Server::stop()
{
    // The order matters: stopping makes listen_after_bind() return, which lets the join finish. A
    // second call finds no joinable thread, so the destructor may follow an explicit stop().
    if (http_)
        http_->stop();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace lumora::server
