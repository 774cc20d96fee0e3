#pragma once

#include "key_value_store.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QSqlDatabase;

namespace lumora {

// The bytes a value is stored as.
QByteArray encodeStoredValue(const KeyValueStore::Value &value);
// Writes the values in one transaction; false (with the reason) when nothing was written.
bool commitStoredValues(QSqlDatabase &db, const QHash<QString, KeyValueStore::Value> &values,
                        QString &error);

// Writes batches of values on a thread of its own, with its own connection, in the order they
// were given. A store of megabytes then costs the interface thread only the gathering of its
// values; joining them into one text and the write itself happen here.
class KeyValueWriter
{
public:
    explicit KeyValueWriter(const QString &databasePath);
    // Writes what is still queued, then closes the connection.
    ~KeyValueWriter();
    KeyValueWriter(const KeyValueWriter &) = delete;
    KeyValueWriter &operator=(const KeyValueWriter &) = delete;

    // Queues one transaction and returns its number at once.
    quint64 enqueue(QHash<QString, KeyValueStore::Value> values);
    // The number of the last transaction that has been tried (written or failed).
    quint64 done() const { return m_done.load(std::memory_order_acquire); }
    // Waits until everything queued has been tried.
    void drain();
    // Called on this writer's thread after each committed transaction, and with the reason of
    // a failed one; set before the first enqueue.
    std::function<void()> onCommitted;
    std::function<void(QString)> onFailed;

private:
    void run(QString path);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<quint64, QHash<QString, KeyValueStore::Value>>> m_queue;
    quint64 m_next = 0;
    std::atomic<quint64> m_done{0};
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace lumora
