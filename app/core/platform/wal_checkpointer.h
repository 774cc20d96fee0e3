#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumora {

// Copies the key-value store's write-ahead log into the database file on a thread of its own,
// with its own connection. A write on the interface thread then costs only its append to the
// log; the copy and its flush (tens of milliseconds for the large personal stores) happen
// here. A passive checkpoint never blocks readers or writers.
class WalCheckpointer
{
public:
    explicit WalCheckpointer(const QString &databasePath);
    // Finishes a checkpoint in progress and closes the connection.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // A write landed: checkpoint soon. Returns at once.
    void notify();

private:
    void run(QString path);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace lumora
