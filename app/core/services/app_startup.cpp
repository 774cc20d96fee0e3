/*
 * Gathers the loads of the shared services, runs them under a time limit and hooks the services
 * together afterwards. run() fills a StartupLoads through addServiceLoads() and passes on its
 * result; wireServices() is a separate step for the caller.
 */
#include "app_startup.h"

#include "auth_service.h"
#include "draft_store.h"
#include "reader_controller.h"
#include "search_log.h"
#include "startup_loads.h"
#include "sync_service.h"
#include "study_store.h"
#include "thread_store.h"

#include <memory>
#include <vector>

namespace lumora {

void AppStartup::addServiceLoads(StartupLoads &loads)
{
    // Each lambda reaches its service only when it is called, so listing the loads here creates no
    // service by itself.
    loads.add(QStringLiteral("ThreadStore"), [] { return ThreadStore::instance().load(); });
    loads.add(QStringLiteral("AuthService"), [] { return AuthService::instance().load(); });
    loads.add(QStringLiteral("ReaderController"), [] { return ReaderController::instance().load(); });
    loads.add(QStringLiteral("DraftStore"), [] { return DraftStore::instance().load(); });
    loads.add(QStringLiteral("StudyStore"), [] { return StudyStore::instance().load(); });
    loads.add(QStringLiteral("SearchLog"), [] { return SearchLog::load(); });
}

QCoro::Task<bool> AppStartup::run(std::chrono::milliseconds limit)
{
    // Kept for the run: loads that outlast the limit still report to it.
    static std::vector<std::unique_ptr<StartupLoads>> runs;
    // Held by pointer, so the reference below stays valid when a later run makes the vector
    // reallocate.
    runs.push_back(std::make_unique<StartupLoads>());
    StartupLoads &loads = *runs.back();
    addServiceLoads(loads);
    co_return co_await loads.run(limit);
}

void AppStartup::wireServices()
{
    SyncService::instance().init();
}

} // namespace lumora
