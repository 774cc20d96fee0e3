#pragma once

#include <QCoro/QCoroTask>

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace lumora {

// Protected storage for secrets (the refresh token, the user record). The system keychain
// where one answers; otherwise the values live in memory for this run only and are never
// written anywhere in clear.
class SecureStore
{
public:
    static SecureStore &instance();

    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<> remove(QString key);

    bool usesKeychain() const { return m_keychain; }

    // Forgets every value and takes the configured backend again (tests).
    static void reset();

    // Whether a keychain could answer at all. On Linux and the BSDs every keychain (Secret
    // Service, KWallet) is a D-Bus service of the session; without a session bus to reach,
    // asking would only try library after library and then fail.
    static bool keychainReachable(const QProcessEnvironment &environment);

private:
    SecureStore();
    void takeBackend();
    void fallBackToMemory(const QString &why);

    bool m_keychain = false;
    QHash<QString, QString> m_memory;
};

} // namespace lumora
