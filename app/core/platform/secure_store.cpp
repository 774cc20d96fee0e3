/*
 * Keeps secrets in a keychain while it answers, and in a hash of this process once it fails.
 * takeBackend chooses at construction and on reset; read and write then follow m_keychain, which
 * the first failure clears until the next reset. m_chain outlives that switch so that remove can
 * still reach stored entries. Values are not copied between the two places, so an entry held by
 * the keychain alone is not found after the switch. The shared state has no lock.
 */
#include "secure_store.h"

#include "platform.h"

#include <QCoro/QCoroSignal>

#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

namespace lumora {

namespace {

// Entries are filed under this name; changing it would leave the ones already stored out of reach.
const QString kService = QStringLiteral("Lumora");

// Runs one job to its end and sorts its result into an Answer. The job is held by reference, so
// the caller has to keep it alive until this task finishes.
template<typename Job>
QCoro::Task<Keychain::Answer> run(Job &job)
{
    // The jobs are local variables of the calling coroutines, so the library must not delete them
    // itself.
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    Keychain::Answer answer;
    switch (job.error()) {
    case QKeychain::NoError:
        answer.outcome = Keychain::Outcome::done;
        break;
    case QKeychain::EntryNotFound:
        answer.outcome = Keychain::Outcome::notFound;
        break;
    default:
        // The outcome keeps its default, `failed`; only the reason is filled in.
        answer.error = job.errorString();
        break;
    }
    co_return answer;
}

// The system keychain: Credential Manager, the Keychain of macOS, Secret Service or KWallet.
class SystemKeychain : public Keychain
{
public:
    // The key is taken by value, so the coroutine has its own copy while it is suspended.
    QCoro::Task<Answer> read(QString key) override
    {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        auto awaited = run(job);
        Answer answer = co_await std::move(awaited);
        if (answer.outcome == Outcome::done)
            answer.text = job.textData();
        co_return answer;
    }

    QCoro::Task<Answer> write(QString key, QString value) override
    {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(value);
        auto awaited = run(job);
        co_return co_await std::move(awaited);
    }

    QCoro::Task<Answer> remove(QString key) override
    {
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        auto awaited = run(job);
        co_return co_await std::move(awaited);
    }
};

} // namespace

// The first call constructs the store, which reads the configuration, so Platform::configure has
// to come before it.
SecureStore &SecureStore::instance()
{
    static SecureStore store;
    return store;
}

bool SecureStore::keychainReachable(const QProcessEnvironment &environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // A named bus is enough; whether it answers shows only when a job runs.
    if (!environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        return true;
    // The usual place of a user's session bus: with /run/user/1000 the socket looked for is
    // /run/user/1000/bus.
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return true;
    // Without a bus, D-Bus starts one of its own through dbus-launch, which needs an X
    // display; that new bus can only start a keychain that installed a service file for it.
    // Anything less costs the start-up a failed launch and answers nothing.
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return false;
    const QStringList path
        = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The empty list is ruled out first because findExecutable would then search the process's own
    // PATH instead of the environment passed in.
    if (path.isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-launch"), path).isEmpty())
        return false;
    QStringList dataDirs = environment.value(QStringLiteral("XDG_DATA_DIRS"))
                               .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // These are the standard folders for an unset XDG_DATA_DIRS.
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty() && !environment.value(QStringLiteral("HOME")).isEmpty())
        dataHome = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/share");
    if (!dataHome.isEmpty())
        dataDirs.prepend(dataHome);
    // The Secret Service (GNOME Keyring, KeePassXC and others) and KWallet.
    static const QStringList services{QStringLiteral("org.freedesktop.secrets"),
                                      QStringLiteral("org.kde.kwalletd6"),
                                      QStringLiteral("org.kde.kwalletd5"),
                                      QStringLiteral("org.kde.kwalletd")};
    // One matching file is enough, for example
    // /usr/share/dbus-1/services/org.kde.kwalletd6.service.
    for (const QString &dir : std::as_const(dataDirs))
        for (const QString &service : services)
            if (QFileInfo::exists(dir + QStringLiteral("/dbus-1/services/") + service
                                  + QStringLiteral(".service")))
                return true;
    return false;
#else
    Q_UNUSED(environment);
    return true;
#endif
}

SecureStore::SecureStore()
{
    takeBackend();
}

// Clears the values held in memory; entries in a keychain stay there.
void SecureStore::reset()
{
    auto &store = instance();
    store.m_memory.clear();
    store.takeBackend();
}

void SecureStore::takeBackend()
{
    const PlatformConfig &config = Platform::config();
    // Dropped first, so that with the memory backend no earlier keychain remains for remove to
    // call.
    m_chain.reset();
    // Set before the choice below because fallBackToMemory does nothing while this is false.
    m_keychain = config.secure == SecureBackend::Keychain;
    if (!m_keychain)
        return;
    // A keychain supplied by the configuration skips the reachability test.
    if (config.keychain) {
        m_chain = config.keychain;
    } else if (keychainReachable(QProcessEnvironment::systemEnvironment())) {
        m_chain = std::make_shared<SystemKeychain>();
    } else {
        fallBackToMemory(QStringLiteral("no D-Bus session bus"));
    }
}

void SecureStore::fallBackToMemory(const QString &why)
{
    // Several calls may be waiting when the keychain fails; the first to return switches the store
    // and logs, the others find it done.
    if (!m_keychain)
        return;
    m_keychain = false;
    qDebug().noquote() << "[SecureStore] no keychain (" + why
                              + "); sign-in is kept for this run only";
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    if (m_keychain) {
        // This copy keeps the keychain alive while the coroutine is suspended, even if a reset
        // replaces m_chain meanwhile.
        std::shared_ptr<Keychain> chain = m_chain;
        auto awaited = chain->read(key);
        const Keychain::Answer answer = co_await std::move(awaited);
        if (answer.outcome == Keychain::Outcome::done)
            co_return answer.text;
        // A missing entry is a proper answer, so the store stays with the keychain.
        if (answer.outcome == Keychain::Outcome::notFound)
            co_return std::nullopt;
        // Execution goes on to the memory lookup, which finds just what was written there during
        // this run.
        fallBackToMemory(answer.error);
    }
    const auto it = m_memory.constFind(key);
    if (it == m_memory.cend())
        co_return std::nullopt;
    co_return *it;
}

// True means the keychain holds the value; false means it is kept in memory and is gone after this
// run.
QCoro::Task<bool> SecureStore::write(QString key, QString value)
{
    if (m_keychain) {
        std::shared_ptr<Keychain> chain = m_chain;
        auto awaited = chain->write(key, value);
        const Keychain::Answer answer = co_await std::move(awaited);
        if (answer.outcome == Keychain::Outcome::done)
            co_return true;
        fallBackToMemory(answer.error);
    }
    m_memory.insert(key, value);
    co_return false;
}

QCoro::Task<bool> SecureStore::remove(QString key)
{
    // Done before the first wait, so a read from memory during the keychain's attempts no longer
    // finds the value.
    m_memory.remove(key);
    // Looks at m_chain, not m_keychain, so a store that fell back to memory still asks the
    // keychain.
    std::shared_ptr<Keychain> chain = m_chain;
    if (!chain)
        co_return true;
    QString error;
    for (int attempt = 0; attempt < kRemoveTries; ++attempt) {
        auto awaited = chain->remove(key);
        const Keychain::Answer answer = co_await std::move(awaited);
        // An entry that is already absent counts as removed: failed, failed, notFound returns true
        // on the third try.
        if (answer.outcome != Keychain::Outcome::failed)
            co_return true;
        error = answer.error;
    }
    fallBackToMemory(error);
    qWarning().noquote() << "[SecureStore] the keychain kept an entry it was asked to remove:"
                         << error;
    co_return false;
}

} // namespace lumora
