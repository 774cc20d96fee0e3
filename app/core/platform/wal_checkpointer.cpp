/*
 * Waits on a thread of its own and checkpoints the log each time it is woken for new writes.
 * notify and the destructor set flags under the mutex and wake the thread; run clears the pending
 * flag before working, so a write during a checkpoint leads to another.
 */
#include "wal_checkpointer.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace lumora {

WalCheckpointer::WalCheckpointer(const QString &databasePath)
{
    m_thread = std::thread([this, databasePath] { run(databasePath); });
}

WalCheckpointer::~WalCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WalCheckpointer::notify()
{
    {
        std::lock_guard lock(m_mutex);
        // A flag, not a count: ten writes during one checkpoint lead to one more.
        m_pending = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::run(QString path)
{
    static std::atomic<int> generation{0};
    // Connection names are shared by the whole process, so each checkpointer takes a new number.
    const QString name = QStringLiteral("lumora_kv_checkpoint_%1").arg(++generation);
    {
        // A connection belongs to the thread that made it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        const bool open = db.open();
        bool logged = !open;
        if (!open)
            qDebug().noquote() << "[KeyValueStore] no checkpoints:" << db.lastError().text();
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_pending || m_stopping; });
                // Stopping wins over a pending request, which is then dropped.
                if (m_stopping)
                    break;
                m_pending = false;
            }
            // Without a database the thread keeps waiting for the stop flag and does no work.
            if (!open)
                continue;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && !logged) {
                // The log keeps the data safe; it only grows until a checkpoint succeeds.
                logged = true;
                qDebug().noquote() << "[KeyValueStore] checkpoint failed:" << q.lastError().text();
            }
        }
        db.close();
    }
    // The inner scope has ended, so no query or connection object still uses the name, as Qt
    // requires.
    QSqlDatabase::removeDatabase(name);
}

} // namespace lumora
