#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace lumora {

class StartupLoads;

using namespace std::chrono_literals;

// Start-up's loads of the shared services, run together and awaited at most `limit`; those
// still running then finish in the background. True when all finished in time.
class AppStartup
{
public:
    static constexpr std::chrono::milliseconds kLimit = 3000ms;

    // Adds the loads in their start-up order (one line per service).
    static void addServiceLoads(StartupLoads &loads);
    static QCoro::Task<bool> run(std::chrono::milliseconds limit = kLimit);
    // After the loads (or their time limit): hooks the services to each other.
    static void wireServices();
};

} // namespace lumora
