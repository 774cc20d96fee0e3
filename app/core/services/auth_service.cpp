/*
 * Keeps the sign-in: a refresh token and user record mirrored in SecureStore, and an access token
 * with its expiry in memory. load() restores the stored part, accept() takes over the answers to
 * login, registration and renewal, and signOutHere() clears it all. Clients ask accessToken(),
 * which renews a token that has run out. One renewal runs at a time while other askers wait for
 * it. m_session rises with each sign-in and sign-out, which lets a load or renewal begun earlier
 * see that its answer is out of date.
 */
#include "auth_service.h"

#include "models/json_read.h"
#include "platform/platform.h"
#include "platform/response_rules.h"
#include "platform/secure_store.h"

#include <QJsonDocument>

#include <QTimer>

#include <exception>

namespace lumora {

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
// In seconds; used when the answer names no readable lifetime.
constexpr double kDefaultLifetime = 3600;
// Renewed a minute before the server would refuse it.
constexpr qint64 kEarlySeconds = 60;

// Missing, null and empty text all count as no token, so callers need only test whether there is a
// value.
std::optional<QString> tokenText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    QString text = JsonRead::text(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Takes a number or a number written as text: 900 and " 900 " both give 900, while null or "15m"
// gives the default of 3600.
double lifetimeOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double seconds = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return seconds;
    }
    return kDefaultLifetime;
}

} // namespace

const QString AuthService::kRefreshKey = QStringLiteral("lumora_refresh");
const QString AuthService::kUserKey = QStringLiteral("lumora_user");

AuthService &AuthService::instance()
{
    static AuthService service;
    // A static local is initialised once, so the hook is added a single time however often
    // instance() is called.
    static const bool hooked = [] {
        Platform::addResetHook([] { service.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return service;
}

AuthService::AuthService()
    : m_http(std::make_unique<HttpClient>())
{}

void AuthService::reset()
{
    m_http = std::make_unique<HttpClient>();
    m_user.reset();
    m_access.reset();
    m_expiry = {};
    m_refresh.reset();
    m_loaded = false;
    m_loading = false;
    m_renewing = false;
    // Coroutines waiting for a renewal would otherwise stay suspended.
    resumeRenewalWaiters();
    // Counted up, not set back to 0: a request begun before the reset could otherwise find its old
    // number valid again.
    ++m_session;
}

// Suspends while a renewal is in flight.
struct AuthService::RenewalWait
{
    AuthService *service;
    bool await_ready() const noexcept { return !service->m_renewing; }
    void await_suspend(std::coroutine_handle<> handle) { service->m_renewalWaiters.append(handle); }
    void await_resume() const noexcept {}
};

void AuthService::resumeRenewalWaiters()
{
    // Emptied before the timers fire, so each handle is resumed once and a coroutine that waits
    // again joins a new list.
    const QList<std::coroutine_handle<>> waiters = std::exchange(m_renewalWaiters, {});
    // Resumed from the event loop, never from inside the renewal that is ending.
    for (const std::coroutine_handle<> handle : waiters)
        QTimer::singleShot(0, this, [handle] { handle.resume(); });
}

QCoro::Task<> AuthService::load()
{
    if (m_loaded || m_loading)
        co_return;
    m_loading = true;
    // Compared after the reads, which suspend and so leave room for a sign-in or sign-out.
    const quint64 session = m_session;
    std::optional<QString> refresh;
    std::optional<LumoraUser> user;
    try {
        auto awaited = SecureStore::instance().read(kRefreshKey);
        refresh = co_await std::move(awaited);
        if (refresh && refresh->isEmpty())
            refresh.reset();
        // The user record is of use only with a refresh token, so without one it is not even read.
        if (refresh) {
            auto awaited2 = SecureStore::instance().read(kUserKey);
            const std::optional<QString> text = co_await std::move(awaited2);
            if (text) {
                // A record that cannot be read leaves the user empty but keeps the token;
                // isSignedIn() is then false until a renewal brings the user.
                if (const auto object = ResponseRules::jsonObject(text->toUtf8()))
                    user = LumoraUser::fromJson(*object);
            }
        }
    } catch (const std::exception &) {
        // What was read stays; protected storage failures are silent.
    }
    if (session != m_session) {
        // A sign-in or sign-out happened while reading: it is newer than what was stored.
        m_loading = false;
        m_loaded = true;
        co_return;
    }
    m_refresh = refresh;
    m_user = refresh ? user : std::nullopt;
    m_loading = false;
    m_loaded = true;
    emit changed();
}

QCoro::Task<QJsonObject> AuthService::send(QString action, QJsonObject body)
{
    const QUrl url =
        HttpClient::apiUrl(QStringLiteral("auth.php"), {{QStringLiteral("action"), action}});
    const Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    co_return co_await ResponseRules::auth(m_http->postJson(url, body, headers, kTimeout));
}

// Memory is updated before the first suspension, so an asker that comes during the storage writes
// already gets the new token.
QCoro::Task<> AuthService::accept(QJsonObject response)
{
    m_access = tokenText(response.value(QLatin1String("token")));
    m_refresh = tokenText(response.value(QLatin1String("refresh_token")));
    const double lifetime = lifetimeOf(response.value(QLatin1String("expires_in")));
    // With a lifetime of 3600 the token is used for 3540 seconds. One of 60 or less gives an
    // expiry already reached, so the next asker renews at once.
    m_expiry = QDateTime::currentDateTimeUtc().addMSecs(
        static_cast<qint64>(lifetime * 1000) - kEarlySeconds * 1000);
    const QJsonValue user = response.value(QLatin1String("user"));
    // An answer without a user object keeps the record held so far.
    if (user.isObject())
        m_user = LumoraUser::fromJson(user.toObject());

    const QString userText = m_user ? QString::fromUtf8(QJsonDocument(m_user->toJson())
                                                             .toJson(QJsonDocument::Compact))
                                    : QStringLiteral("null");
    // A copy, so that the text being written does not hang on m_refresh, which a sign-out can
    // empty meanwhile.
    const std::optional<QString> refresh = m_refresh;
    try {
        if (refresh)
            co_await SecureStore::instance().write(kRefreshKey, *refresh);
        else
            co_await SecureStore::instance().remove(kRefreshKey);
        co_await SecureStore::instance().write(kUserKey, userText);
    } catch (const std::exception &) {
        // A failed write only costs the sign-in at the next start.
    }
    emit changed();
}

QCoro::Task<> AuthService::login(QString email, QString password, QString provider)
{
    // Built outside the co_await: GCC cannot keep an initializer list across a suspension.
    QJsonObject body{{QStringLiteral("email"), email.trimmed()},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("provider"), provider}};
    auto awaited3 = send(QStringLiteral("login"), std::move(body));
    const QJsonObject response = co_await std::move(awaited3);
    // Raised only once the server has agreed: a refused login throws before this and leaves the
    // present sign-in as it was. A renewal still in flight for the earlier sign-in will then drop
    // its answer.
    ++m_session;
    co_await accept(response);
}

QCoro::Task<> AuthService::registerAccount(QString email, QString password, QString name)
{
    // The password goes as typed, since spaces at its ends may belong to it; only the other two
    // are trimmed.
    QJsonObject body{{QStringLiteral("email"), email.trimmed()},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("name"), name.trimmed()}};
    auto awaited4 = send(QStringLiteral("register"), std::move(body));
    const QJsonObject response = co_await std::move(awaited4);
    ++m_session;
    co_await accept(response);
}

QCoro::Task<bool> AuthService::renew()
{
    if (m_renewing) {
        // The server rotates the refresh token: a second "refresh" with the same token would
        // look like a stolen copy and end the sign-in.
        co_await RenewalWait{this};
        // The wait carries no result, so the waiter looks at whether a usable token is held now.
        // An error is rethrown only to the asker that sent the request.
        co_return m_access.has_value() && QDateTime::currentDateTimeUtc() < m_expiry;
    }
    if (!m_refresh)
        co_return false;
    // Set before the first suspension, so that no second asker gets past the test above.
    m_renewing = true;
    const quint64 session = m_session;
    bool renewed = false;
    bool refused = false;
    std::exception_ptr failure;
    try {
        QJsonObject body{{QStringLiteral("refresh_token"), *m_refresh}};
        auto awaited5 = send(QStringLiteral("refresh"), std::move(body));
        const QJsonObject response = co_await std::move(awaited5);
        // An answer for a sign-in that has ended meanwhile is dropped.
        if (session == m_session) {
            co_await accept(response);
            renewed = m_access.has_value();
        }
    } catch (const AuthException &error) {
        // Just this code, for the same session, ends the sign-in; after other AuthExceptions the
        // refresh token is kept for a later try. The sign-out itself has to wait, because co_await
        // cannot stand in a catch block.
        refused = error.code() == QLatin1String("invalid_refresh") && session == m_session;
    } catch (...) {
        // Held back so that the waiters are released before it is thrown on.
        failure = std::current_exception();
    }
    // The server has already dropped a refused token; telling it again is pointless.
    if (refused)
        co_await signOutHere();
    m_renewing = false;
    resumeRenewalWaiters();
    if (failure)
        std::rethrow_exception(failure);
    co_return renewed;
}

QCoro::Task<std::optional<QString>> AuthService::accessToken()
{
    // The refresh token decides: without it no access token is given out, even if one is held.
    if (!m_refresh)
        co_return std::nullopt;
    // QCoro moves from an lvalue given to co_return: hand it a copy, never the member.
    if (m_access && QDateTime::currentDateTimeUtc() < m_expiry)
        co_return std::optional<QString>(m_access);
    const bool renewed = co_await renew();
    if (!renewed)
        co_return std::nullopt;
    co_return std::optional<QString>(m_access);
}

QCoro::Task<> AuthService::refreshProfile()
{
    if (!m_refresh)
        co_return;
    // Asked even while the access token is still good, because the user record comes with the
    // answer. A renewal already in flight is joined.
    co_await renew();
}

QCoro::Task<std::optional<QString>> AuthService::signOutHere()
{
    // Taken before the members are cleared, as logout() still needs it for the server. The
    // clearing comes before the first suspension, so the signed-out state shows while storage is
    // being emptied.
    std::optional<QString> refresh = m_refresh;
    m_user.reset();
    m_access.reset();
    m_expiry = {};
    m_refresh.reset();
    ++m_session;
    try {
        co_await SecureStore::instance().remove(kRefreshKey);
        co_await SecureStore::instance().remove(kUserKey);
    } catch (const std::exception &) {
    }
    emit changed();
    co_return refresh;
}

QCoro::Task<> AuthService::logout()
{
    const std::optional<QString> refresh = co_await signOutHere();
    if (!refresh)
        co_return;
    // A failed request is not passed on, since the sign-out here is already done.
    try {
        QJsonObject body{{QStringLiteral("refresh_token"), *refresh}};
        co_await send(QStringLiteral("logout"), std::move(body));
    } catch (...) {
        // The server forgets the token on its own in time.
    }
}

} // namespace lumora
