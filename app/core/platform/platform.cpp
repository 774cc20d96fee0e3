/*
 * Holds one process-wide configuration and a list of reset hooks, each in a function-local static,
 * and decides which service origin is acceptable. chooseOrigin settles the origin's text,
 * originProblem judges a parsed URL, and configure stores the caller's choice. config() fills in
 * an empty data folder when it is read, so configure has to run before anything keeps what it
 * read. Nothing here takes a lock.
 */
#include "platform.h"

#include "key_value_store.h"
#include "secure_store.h"

#include <QDir>
#include <QStandardPaths>

#include <vector>

#ifndef LUMORA_SERVICE_ORIGIN
#define LUMORA_SERVICE_ORIGIN "http://127.0.0.1:8787"
#endif

namespace lumora {

namespace {

PlatformConfig &current()
{
    // An empty data folder means "not chosen yet"; config() replaces it.
    static PlatformConfig config{
        QString(), QUrl(QStringLiteral(LUMORA_SERVICE_ORIGIN)), SecureBackend::Keychain};
    return config;
}

std::vector<std::function<void()>> &resetHooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

// A dotted quad in 127.0.0.0/8; other spellings of an address are not taken as loopback.
bool isIpv4Loopback(QStringView host)
{
    // Empty parts are kept, so "127.0.0.1." splits into five and is refused, as is "127.1" with
    // two.
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        // toUInt gives 0 for text such as "12a", which would pass the range test; `ok` is what
        // refuses it.
        bool ok = false;
        if (part.isEmpty() || part.size() > 3 || part.toUInt(&ok) > 255 || !ok)
            return false;
    }
    return parts.first().toUInt() == 127;
}

// Decided here rather than with the network library, which the program loads only with its
// first request. The URL parser has already written an IPv6 address in its short form.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || isIpv4Loopback(host))
        return true;
    const QString lower = host.toLower();
    if (lower == QLatin1String("::1"))
        return true;
    return lower.startsWith(QLatin1String("::ffff:")) && isIpv4Loopback(QStringView(lower).mid(7));
}

} // namespace

void Platform::addResetHook(std::function<void()> hook)
{
    resetHooks().push_back(std::move(hook));
}

// With `keepSecrets` the secure store keeps its backend too, so a newly configured one is not
// taken up.
void Platform::resetForTests(bool keepSecrets)
{
    KeyValueStore::reopen();
    if (!keepSecrets)
        SecureStore::reset();
    // Hooks run in the order they were added. A hook must not add another, since growing the
    // vector would invalidate this loop.
    for (const auto &hook : resetHooks())
        hook();
}

const PlatformConfig &Platform::config()
{
    auto &config = current();
    if (config.dataDir.isEmpty())
        config.dataDir = defaultDataDir();
    return config;
}

// Replaces the whole record: a field the caller left out returns to its default.
void Platform::configure(PlatformConfig config)
{
    current() = std::move(config);
}

QString Platform::chooseOrigin(const QStringList &args, const QString &environment)
{
    QString origin = QStringLiteral(LUMORA_SERVICE_ORIGIN);
    if (!environment.isEmpty())
        origin = environment;
    // The last option wins. A final "--origin" with no value is ignored, while "--origin=" gives
    // an empty origin, which originProblem refuses.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--origin") && i + 1 < args.size())
            origin = args.at(i + 1);
        else if (arg.startsWith(QLatin1String("--origin=")))
            origin = arg.mid(9);
    }
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

std::optional<QString> Platform::originProblem(const QUrl &origin)
{
    if (!origin.isValid() || origin.host().isEmpty())
        return QStringLiteral("the service origin \"%1\" is not a valid URL")
            .arg(origin.toString());
    const QString scheme = origin.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme != QLatin1String("http"))
        return QStringLiteral("the service origin must use https, not \"%1\"").arg(scheme);
    const QString host = origin.host();
    if (!isLoopbackHost(host))
        return QStringLiteral("plain http is allowed only for this computer (loopback); use "
                              "https for \"%1\"")
            .arg(host);
    return std::nullopt;
}

QString Platform::systemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    // The BSDs and other systems report this name too.
    return QStringLiteral("linux");
#endif
}

QString Platform::defaultDataDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.lumora");
    return dir;
}

} // namespace lumora
