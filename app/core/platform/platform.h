#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lumora {

enum class SecureBackend { Keychain, Memory };

class Keychain;

// Where this run keeps its data and which service it talks to. Set once, before the first
// shared instance is asked for; tests set a temporary folder, a memory secure store and the
// origin of their fake service.
struct PlatformConfig
{
    QString dataDir;
    QUrl origin;
    SecureBackend secure = SecureBackend::Keychain;
    // The keychain asked when `secure` is Keychain; none means the system's (tests script one).
    std::shared_ptr<Keychain> keychain = nullptr;
};

class Platform
{
public:
    static const PlatformConfig &config();
    static void configure(PlatformConfig config);

    // The build's default origin, overridden by LUMORA_ORIGIN and then by --origin URL.
    static QString chooseOrigin(const QStringList &args, const QString &environment);

    // Plain http only for loopback hosts; anything else must be https. Gives the reason on
    // refusal.
    static std::optional<QString> originProblem(const QUrl &origin);

    // The folder Qt names for application data, created when missing.
    static QString defaultDataDir();
    // The operating system as the service knows it: "windows", "linux" or "macos".
    static QString systemName();

    // Shared instances that hold state register how to forget it; tests call resetForTests
    // after configure() so that each case starts from an empty data folder.
    static void addResetHook(std::function<void()> hook);
    // `keepSecrets` keeps the in-memory secure store, as a keychain would across a restart.
    static void resetForTests(bool keepSecrets = false);
};

} // namespace lumora
