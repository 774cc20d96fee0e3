#include "secure_store.h"

#include "platform.h"

#include <QCoro/QCoroSignal>

#include <QDebug>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

namespace lumora {

namespace {

const QString kService = QStringLiteral("Lumora");

template<typename Job>
QCoro::Task<QKeychain::Error> run(Job &job)
{
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}

} // namespace

SecureStore &SecureStore::instance()
{
    static SecureStore store;
    return store;
}

bool SecureStore::keychainReachable(const QProcessEnvironment &environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        return true;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return true;
    // With a display, D-Bus can still start a session bus of its own.
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty()
           || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
#else
    Q_UNUSED(environment);
    return true;
#endif
}

SecureStore::SecureStore()
{
    takeBackend();
}

void SecureStore::reset()
{
    auto &store = instance();
    store.m_memory.clear();
    store.takeBackend();
}

void SecureStore::takeBackend()
{
    m_keychain = Platform::config().secure == SecureBackend::Keychain;
    if (m_keychain && !keychainReachable(QProcessEnvironment::systemEnvironment()))
        fallBackToMemory(QStringLiteral("no D-Bus session bus"));
}

void SecureStore::fallBackToMemory(const QString &why)
{
    if (!m_keychain)
        return;
    m_keychain = false;
    qDebug().noquote() << "[SecureStore] no keychain (" + why
                              + "); sign-in is kept for this run only";
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    if (m_keychain) {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        auto awaited = run(job);
        const auto error = co_await std::move(awaited);
        if (error == QKeychain::NoError)
            co_return job.textData();
        if (error == QKeychain::EntryNotFound)
            co_return std::nullopt;
        fallBackToMemory(job.errorString());
    }
    const auto it = m_memory.constFind(key);
    if (it == m_memory.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> SecureStore::write(QString key, QString value)
{
    if (m_keychain) {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(value);
        auto awaited2 = run(job);
        const auto error = co_await std::move(awaited2);
        if (error == QKeychain::NoError)
            co_return true;
        fallBackToMemory(job.errorString());
    }
    m_memory.insert(key, value);
    co_return false;
}

QCoro::Task<> SecureStore::remove(QString key)
{
    m_memory.remove(key);
    if (m_keychain) {
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        auto awaited3 = run(job);
        const auto error = co_await std::move(awaited3);
        if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
            fallBackToMemory(job.errorString());
    }
}

} // namespace lumora
