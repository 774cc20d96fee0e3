#pragma once

#include "platform/key_value_store.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>

#include <functional>

namespace lumora {

// Writes one personal store to the key-value store. Changes that do not wait (records from
// the server) are gathered until the event loop turns again and then written once, so a
// synchronisation pass storing thousands of records costs one write; a change that waits is
// written at once, together with whatever was gathered.
class StoreWriter : public QObject
{
    Q_OBJECT
public:
    using Snapshot = std::function<QHash<QString, KeyValueStore::Value>()>;

    explicit StoreWriter(Snapshot snapshot, QObject *parent = nullptr);
    ~StoreWriter() override;

    // Writes when the event loop turns again (on the store's writing thread) and returns at
    // once.
    void request();
    // What is gathered goes to the store's writing thread now; returns at once.
    void handOver();
    // Writes now; true when the values reached the disk.
    QCoro::Task<bool> requestAndWait();
    // Marks a change as not written without asking for a write: its owner writes it with
    // `requestAndWait` once it is ready, and any write before then, or the end of the
    // program, takes it along.
    void hold();
    // Some change has not been written yet.
    bool isPending() const { return m_pending; }
    // Forgets changes not yet written (the store was reset).
    void cancel();
    // Writes what is still gathered, at once (the program is ending).
    void writeNow();
    // The same for every store (before a restart in tests, at the end of the program).
    static void writeAllNow();

private:
    bool write();

    Snapshot m_snapshot;
    bool m_pending = false;
    bool m_posted = false;
    int m_generation = 0;
};

} // namespace lumora
