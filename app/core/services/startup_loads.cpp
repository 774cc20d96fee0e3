/*
 * Starts a list of named loads together and waits for them up to a time limit. runOne logs a
 * load's exception instead of passing it on and counts that load as done; the last one to finish
 * emits allDone, which ends the wait in run().
 */
#include "startup_loads.h"

#include <QCoro/QCoroSignal>

#include <QDebug>

namespace lumora {

void StartupLoads::add(QString name, Load load)
{
    m_names.push_back(std::move(name));
    m_loads.push_back(std::move(load));
}

QCoro::Task<> StartupLoads::runOne(QString name, Load load)
{
    try {
        co_await load();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[Startup] %1 failed: %2")
                                  .arg(name, QString::fromUtf8(e.what()));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[Startup] %1 failed").arg(name);
    }
    if (--m_pending == 0)
        emit allDone();
}

QCoro::Task<bool> StartupLoads::run(std::chrono::milliseconds limit)
{
    m_pending = static_cast<int>(m_loads.size());
    if (m_pending == 0)
        co_return true;
    for (size_t i = 0; i < m_loads.size(); ++i)
        runOne(m_names[i], m_loads[i]); // started now; each finishes on its own
    // Loads that finished without suspending have already emitted allDone; waiting now would miss
    // it and last the whole limit.
    if (m_pending == 0)
        co_return true;
    const auto done = co_await qCoro(this, &StartupLoads::allDone, limit);
    co_return done.has_value();
}

} // namespace lumora
