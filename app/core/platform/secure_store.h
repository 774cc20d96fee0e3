#pragma once

#include <QCoro/QCoroTask>

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace lumora {

// What the secure store asks of a keychain: the system's through QtKeychain, or one a test
// scripts.
class Keychain
{
public:
    enum class Outcome { done, notFound, failed };
    struct Answer
    {
        Outcome outcome = Outcome::failed;
        QString text;  // what was read
        QString error; // why it failed
    };

    virtual ~Keychain() = default;
    virtual QCoro::Task<Answer> read(QString key) = 0;
    virtual QCoro::Task<Answer> write(QString key, QString value) = 0;
    virtual QCoro::Task<Answer> remove(QString key) = 0;
};

// Protected storage for secrets (the refresh token, the user record). The system keychain
// where one answers; otherwise the values live in memory for this run only and are never
// written anywhere in clear.
class SecureStore
{
public:
    static SecureStore &instance();

    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<bool> write(QString key, QString value);
    // Forgets the value here and in the keychain, even after the keychain failed once and the
    // store went on in memory: a token the user asked to forget must not come back at the next
    // start. Tries the keychain a few times; false when it still holds the value.
    QCoro::Task<bool> remove(QString key);

    static constexpr int kRemoveTries = 3;

    bool usesKeychain() const { return m_keychain; }

    // Forgets every value and takes the configured backend again (tests).
    static void reset();

    // Whether a keychain could answer at all. On Linux and the BSDs every keychain (Secret
    // Service, KWallet) is a D-Bus service of the session: reachable with a session bus, or
    // with an X display, dbus-launch to start a bus on it and a keychain that bus can start.
    // Otherwise asking would only try library after library and a bus launch, and then fail.
    static bool keychainReachable(const QProcessEnvironment &environment);

private:
    SecureStore();
    void takeBackend();
    void fallBackToMemory(const QString &why);

    // The keychain of this run, kept after a failure so that removals still reach it.
    std::shared_ptr<Keychain> m_chain;
    // Whether reads and writes still go to the keychain.
    bool m_keychain = false;
    QHash<QString, QString> m_memory;
};

} // namespace lumora
