#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumora {

enum class SecureBackend { Keychain, Memory };

// Where this run keeps its data and which service it talks to. Set once, before the first
// shared instance is asked for; tests set a temporary folder, a memory secure store and the
// origin of their fake service.
struct PlatformConfig
{
    QString dataDir;
    QUrl origin;
    SecureBackend secure = SecureBackend::Keychain;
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

    // Shared instances that hold state register how to forget it; tests call resetForTests
    // after configure() so that each case starts from an empty data folder.
    static void addResetHook(std::function<void()> hook);
    // `keepSecrets` keeps the in-memory secure store, as a keychain would across a restart.
    static void resetForTests(bool keepSecrets = false);
};

} // namespace lumora
