/*
 * Keeps the switch that says whether searches are logged, supplies the logging parameters a search
 * carries, and posts follow-up events to searchlog.php. The switch, the HTTP client and the
 * version text live in one static State that a platform reset puts back to its defaults. load()
 * brings in the stored switch; until then it reads as on. Events run in the background, each
 * holding its own share of the client.
 */
#include "search_log.h"

#include "device_id.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "platform/response_rules.h"

#include <QCoreApplication>

#include <memory>

namespace lumora {

namespace {

const QString kKey = QStringLiteral("search_log_enabled");

struct State
{
    Observable<bool> enabled{true};
    // Shared with the requests in flight, so that a reset cannot pull the pool from under
    // them; deleted later because the last owner may be a reply's own finish.
    std::shared_ptr<HttpClient> http;
    std::optional<QString> version;

    std::shared_ptr<HttpClient> client()
    {
        // Made on first use, and again after a reset has dropped the previous one.
        if (!http)
            http.reset(new HttpClient, [](HttpClient *c) { c->deleteLater(); });
        return http;
    }
};

State &state()
{
    static State s;
    // The static initialiser runs once, so the reset hook is registered a single time however
    // often state() is called.
    static const bool hooked = [] {
        Platform::addResetHook([] {
            s.enabled.set(true);
            s.http.reset();
            s.version.reset();
        });
        return true;
    }();
    Q_UNUSED(hooked);
    return s;
}

QCoro::Task<> post(std::shared_ptr<HttpClient> http, QueryItems fields)
{
    co_await ResponseRules::quiet(
        http->postForm(HttpClient::apiUrl(QStringLiteral("searchlog.php")), std::move(fields),
                       SearchLog::kTimeout));
}

} // namespace

Observable<bool> &SearchLog::enabled()
{
    return state().enabled;
}

QCoro::Task<> SearchLog::load()
{
    const std::optional<bool> stored = KeyValueStore::instance().boolean(kKey);
    // set() would stay silent when the value does not change; listeners wait for the load.
    enabled().replace(stored.value_or(true));
    co_return;
}

QCoro::Task<> SearchLog::set(bool on)
{
    enabled().set(on);
    KeyValueStore::instance().setBoolean(kKey, on);
    co_return;
}

QCoro::Task<QueryItems> SearchLog::params(bool noLog)
{
    const QString v = co_await version();
    // Both must agree: with the switch on and noLog true the search still carries all three
    // parameters, but with "log" set to "0".
    const bool log = enabled().value() && !noLog;
    co_return QueryItems{{QStringLiteral("log"), log ? QStringLiteral("1") : QStringLiteral("0")},
                         {QStringLiteral("v"), v},
                         {QStringLiteral("platform"), Platform::systemName()}};
}

QCoro::Task<QString> SearchLog::version()
{
    State &s = state();
    if (!s.version)
        s.version = QCoreApplication::applicationVersion();
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    co_return std::as_const(*s.version);
}

void SearchLog::event(std::optional<qint64> logId, const QString &event,
                      const std::optional<QString> &detail, const std::optional<QString> &ref)
{
    if (!logId || !enabled().value())
        return;
    // Captured by value because event() may return before the device id arrives, when the caller's
    // strings could be gone. The switch is not looked at again, so turning it off does not stop an
    // event already begun.
    fireAndForget(
        [http = state().client(), id = *logId, event, detail, ref]() -> QCoro::Task<> {
            const QString device = co_await DeviceId::get();
            QueryItems fields{{QStringLiteral("log_id"), QString::number(id)},
                              {QStringLiteral("device"), device},
                              {QStringLiteral("event"), event}};
            if (ref)
                fields.append({QStringLiteral("ref"), *ref});
            if (detail)
                fields.append({QStringLiteral("detail"), *detail});
            co_await post(http, std::move(fields));
        },
        "SearchLog");
}

} // namespace lumora
