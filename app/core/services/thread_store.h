#pragma once

#include "models/ordered_map.h"
#include "models/study_thread.h"
#include "models/timestamp.h"
#include "platform/key_value_store.h"
#include "store_writer.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumora {

// The saved reading threads. A held thread's own changes are written 600 ms after the last
// one of a burst; saving, deleting and server copies are written at once. Records and
// deletions land in one transaction. Nothing here reports a failure.
class ThreadStore : public QObject
{
    Q_OBJECT
public:
    static const QString kItemsKey;
    static const QString kDeletedKey;
    static constexpr std::chrono::milliseconds kSaveDelay{600};

    static ThreadStore &instance();

    QCoro::Task<> load();
    bool isLoaded() const { return m_loaded; }
    void setOnChanged(std::function<void()> callback) { m_onChanged = std::move(callback); }

    // Most recently updated first.
    QList<std::shared_ptr<StudyThread>> threads() const;
    const QMap<QString, Timestamp> &deleted() const { return m_deleted; }
    std::shared_ptr<StudyThread> byUid(const QString &uid) const;
    // Whether a write of the held threads' changes is waiting for the end of a burst.
    bool savePending() const { return m_saveTimer.isActive(); }

    // Holds the thread (renamed first when a title is given) and writes at once.
    QCoro::Task<> save(std::shared_ptr<StudyThread> thread,
                       std::optional<QString> title = std::nullopt);
    // Drops the thread and records the deletion, also for a uid not held.
    QCoro::Task<> remove(QString uid);
    // For the sync service: no sync callback.
    QCoro::Task<> putFromServer(std::shared_ptr<StudyThread> thread);
    QCoro::Task<> forgetDeleted(QStringList uids);

    ThreadStore(const ThreadStore &) = delete;
    ThreadStore &operator=(const ThreadStore &) = delete;

signals:
    void changed();

private:
    struct Entry
    {
        std::shared_ptr<StudyThread> thread;
        QByteArray json; // written text, cleared when the thread changes
    };

    ThreadStore();
    void reset();
    void attach(const std::shared_ptr<StudyThread> &thread, QByteArray json = {});
    void detach(const std::shared_ptr<StudyThread> &thread);
    void scheduleSave();
    // Schedules the write of the whole store (see StoreWriter) and tells the callback.
    void persist(bool notify = true);
    QHash<QString, KeyValueStore::Value> snapshot();

    // The stored text the entries' literals point into, until each is rewritten; declared
    // before them so that it outlives them.
    KeyValueStore::ListText m_loadedText;
    OrderedMap<Entry> m_threads;
    QMap<QString, Timestamp> m_deleted;
    bool m_loaded = false;
    QTimer m_saveTimer;
    std::function<void()> m_onChanged;
    StoreWriter m_writer{[this] { return snapshot(); }};
};

} // namespace lumora
