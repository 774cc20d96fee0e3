#pragma once

#include "models/lumora_user.h"
#include "platform/http_client.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QList>

#include <coroutine>
#include <memory>
#include <optional>

namespace lumora {

// Who is signed in, and the access tokens of the clients that need one. The refresh token and
// the user record live only in protected storage; the access token only in memory.
class AuthService : public QObject
{
    Q_OBJECT
public:
    static const QString kRefreshKey;
    static const QString kUserKey;

    static AuthService &instance();

    // Reads the stored sign-in once per run.
    QCoro::Task<> load();
    bool isLoaded() const { return m_loaded; }

    // `provider` is "lumora" or "velmar". Fail with AuthException.
    QCoro::Task<> login(QString email, QString password, QString provider);
    // Passwords shorter than this are refused by the service when an account is made.
    static constexpr int kMinPasswordLength = 8;
    QCoro::Task<> registerAccount(QString email, QString password, QString name);

    // A valid access token, renewed when needed; none when signed out or the renewal failed.
    QCoro::Task<std::optional<QString>> accessToken();
    // Renews the token pair and the user record (role changes arrive this way).
    QCoro::Task<> refreshProfile();
    // Signs out here at once, then tells the server.
    QCoro::Task<> logout();

    const std::optional<LumoraUser> &user() const { return m_user; }
    const std::optional<QString> &refreshToken() const { return m_refresh; }
    // Both a user and a refresh token.
    bool isSignedIn() const { return m_user.has_value() && m_refresh.has_value(); }
    // When the held access token stops being used (invalid when none is held).
    QDateTime accessExpiry() const { return m_expiry; }

    AuthService(const AuthService &) = delete;
    AuthService &operator=(const AuthService &) = delete;

signals:
    void changed();

private:
    AuthService();
    void reset();

    QCoro::Task<QJsonObject> send(QString action, QJsonObject body);
    QCoro::Task<> accept(QJsonObject response);
    // Sends "refresh" once for all concurrent askers; false when it was refused or failed.
    QCoro::Task<bool> renew();
    // Forgets the sign-in here and notifies; gives the refresh token that was held.
    QCoro::Task<std::optional<QString>> signOutHere();

    std::unique_ptr<HttpClient> m_http;
    std::optional<LumoraUser> m_user;
    std::optional<QString> m_access;
    QDateTime m_expiry;
    std::optional<QString> m_refresh;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_renewing = false;
    // Askers waiting for the renewal in flight; resumed from the event loop when it ends.
    QList<std::coroutine_handle<>> m_renewalWaiters;
    struct RenewalWait;
    void resumeRenewalWaiters();
    // Counts sign-ins and sign-outs, so that an answer that arrives after one is dropped.
    quint64 m_session = 0;
};

} // namespace lumora
