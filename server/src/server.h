#pragma once

#include "service.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace lumora::server {

// 127.0.0.0/8, ::1 and "localhost": addresses nobody else can reach.
bool isLoopback(const std::string& address);

// The study service on one address: the modules mounted on an HTTP server.
class Server {
public:
    explicit Server(ServiceOptions options);
    ~Server();

    // Binds (port 0 picks a free port) and serves on a thread of its own. Both throw when
    // plain http would be served beyond this computer without ServiceOptions::insecureBind.
    int start(const std::string& bindAddress, int port);
    // Binds and serves on the calling thread until stop().
    bool run(const std::string& bindAddress, int port);
    void stop();
    bool https() const;
    // Throws with the reason when this bind address must not be served.
    void checkBind(const std::string& bindAddress) const;
    Service& service() { return *service_; }

private:

    std::unique_ptr<Service> service_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
};

}  // namespace lumora::server
