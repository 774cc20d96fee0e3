#pragma once

#include "platform/key_value_store.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>

#include <functional>

namespace lumora {

// Writes one personal store to the key-value store in the background. A change while no write
// is running starts one at once with the store's current state (reads see it at once); changes
// made while one runs are gathered into the next, so a burst of thousands of changes (a
// synchronisation pass) costs two writes, and the interface thread only gathers the texts.
class StoreWriter : public QObject
{
    Q_OBJECT
public:
    using Snapshot = std::function<QHash<QString, KeyValueStore::Value>()>;

    explicit StoreWriter(Snapshot snapshot, QObject *parent = nullptr);
    ~StoreWriter() override;

    // Writes soon and returns at once.
    void request();
    // Writes soon and waits until a write holding this change is on disk.
    QCoro::Task<bool> requestAndWait();
    // Forgets changes not yet written (the store was reset).
    void cancel();
    // Writes what is still waiting, at once and on this thread (the program is ending).
    void writeNow();
    // The same for every store (before a restart in tests, at the end of the program).
    static void writeAllNow();

signals:
    void batchDone(quint64 batch, bool ok);

private:
    void start();
    QCoro::Task<> run(quint64 batch, int generation);

    Snapshot m_snapshot;
    bool m_running = false;
    bool m_dirty = false;
    quint64 m_started = 0;
    quint64 m_done = 0;
    bool m_lastOk = true;
    int m_generation = 0;
};

} // namespace lumora
