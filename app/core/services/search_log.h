#pragma once

#include "platform/http_client.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

namespace lumora {

// Whether searches are logged (a user setting, on by default, stored under
// "search_log_enabled"), the logging parameters of a search, and the events that follow a
// logged search. Nothing here reports a failure.
class SearchLog
{
public:
    static Observable<bool> &enabled();

    // Reads the stored switch; absent means on.
    static QCoro::Task<> load();
    // Switches at once, then stores.
    static QCoro::Task<> set(bool on);
    // "log", "v", "platform", in this order.
    static QCoro::Task<QueryItems> params(bool noLog);
    // The application's version text, "" when there is none; read once.
    static QCoro::Task<QString> version();
    // Sends one event about the search `logId` in the background; nothing without a log id or
    // with the switch off.
    static void event(std::optional<qint64> logId, const QString &event,
                      const std::optional<QString> &detail = std::nullopt,
                      const std::optional<QString> &ref = std::nullopt);

    static constexpr std::chrono::milliseconds kTimeout{15000};

    SearchLog() = delete;
};

} // namespace lumora
