/*
 * Keeps the held threads and the deletion records in memory and mirrors both into the key-value
 * store. An edit to a held thread restarts a timer that writes the burst when it runs out, while
 * saving, removing and the two calls for sync ask for a write at once. All these paths go through
 * `persist`, and the writer takes its data from `snapshot`. Local changes also reach the sync
 * callback; server copies do not. `attach` and `detach` tie a thread's change signal to the store,
 * so a thread is detached before its entry is dropped or replaced.
 */
#include "thread_store.h"

#include "models/record_json.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace lumora {

const QString ThreadStore::kItemsKey = QStringLiteral("threads_v1");
const QString ThreadStore::kDeletedKey = QStringLiteral("threads_deleted_v1");

ThreadStore &ThreadStore::instance()
{
    static ThreadStore store;
    static const bool hooked = [] {
        // The initialiser of a static registers the hook once, on the first call. The lambdas need
        // no capture because `store` is static too.
        Platform::addResetHook([] { store.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return store;
}

ThreadStore::ThreadStore()
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        persist();
        // Already the end of a burst: nothing more to gather.
        m_writer.writeNow();
        emit changed();
    });
    // A burst still waiting for its write when the program ends is written before it ends.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // With no timer running, no burst is waiting. Otherwise the timer is stopped first, so
            // that the same burst is not written a second time.
            if (!m_saveTimer.isActive())
                return;
            m_saveTimer.stop();
            persist();
            m_writer.writeNow();
        });
}

// Others may still hold the thread objects, so each is disconnected; a later edit would otherwise
// start the timer again. The entries go before `m_loadedText`, because their literals point into
// it.
void ThreadStore::reset()
{
    m_writer.cancel();
    m_saveTimer.stop();
    for (const auto &[uid, entry] : m_threads)
        detach(entry.thread);
    m_threads.clear();
    m_loadedText = {};
    m_deleted.clear();
    m_loaded = false;
    m_onChanged = nullptr;
}

QCoro::Task<> ThreadStore::load()
{
    if (m_loaded)
        co_return;
    // Set before anything is read, so a second call returns at once and cannot lay stored records
    // over newer ones in memory.
    m_loaded = true;
    const KeyValueStore &kv = KeyValueStore::instance();
    m_loadedText = kv.listText(kItemsKey).value_or(KeyValueStore::ListText{});
    // Threads are read on any core and handed over to this object's thread, where their
    // signals are connected.
    QThread *const home = thread();
    const auto stored = RecordJson::readStored(
        m_loadedText.literals,
        [home](const QJsonObject &object) -> std::optional<std::shared_ptr<StudyThread>> {
            try {
                std::shared_ptr<StudyThread> read = StudyThread::fromJson(object);
                read->moveToThread(home);
                return read;
            } catch (const StudyThread::FormatError &) {
                // A record that cannot be parsed yields nothing, and the load goes on with the
                // others.
                return std::nullopt;
            }
        });
    // If two records share a uid, the later one takes the entry, and the earlier object is
    // disconnected so that it can no longer trigger saves.
    for (const auto &[loaded, literal] : stored) {
        if (const Entry *earlier = m_threads.find(loaded->uid()))
            detach(earlier->thread);
        attach(loaded, literal);
    }
    m_deleted = RecordJson::readDeletions(kv.string(kDeletedKey));
    emit changed();
}

QList<std::shared_ptr<StudyThread>> ThreadStore::threads() const
{
    QList<std::shared_ptr<StudyThread>> out;
    out.reserve(m_threads.size());
    for (const auto &[uid, entry] : m_threads)
        out.append(entry.thread);
    // Threads with equal times keep their order in the map: times 5, 9, 5 give 9, then the first
    // 5, then the second.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return a->updated() > b->updated();
    });
    return out;
}

std::shared_ptr<StudyThread> ThreadStore::byUid(const QString &uid) const
{
    const Entry *entry = m_threads.find(uid);
    return entry ? entry->thread : nullptr;
}

void ThreadStore::attach(const std::shared_ptr<StudyThread> &thread, QByteArray json)
{
    thread->setSaved(true);
    const QString uid = thread->uid();
    m_threads.insert(uid, Entry{thread, std::move(json)});
    // The lambda holds the uid and not the shared pointer, which would keep the thread alive
    // through its own connection. Clearing the text marks it as outdated before the write is
    // scheduled.
    connect(thread.get(), &StudyThread::changed, this, [this, uid] {
        if (Entry *entry = m_threads.find(uid))
            entry->json.clear();
        scheduleSave();
    });
}

void ThreadStore::detach(const std::shared_ptr<StudyThread> &thread)
{
    disconnect(thread.get(), nullptr, this, nullptr);
}

void ThreadStore::scheduleSave()
{
    // Starting a running timer begins its wait anew: edits at 0 and 400 ms lead to one write at
    // 1000 ms.
    m_saveTimer.start();
}

QHash<QString, KeyValueStore::Value> ThreadStore::snapshot()
{
    const KeyValueStore::EncodedList texts{
        RecordJson::literalsOf(m_threads, [](const Entry &entry) { return entry.thread->toJson(); })};
    return QHash<QString, KeyValueStore::Value>({{kItemsKey, texts},
                                     {kDeletedKey, RecordJson::writeDeletions(m_deleted)}});
}

void ThreadStore::persist(bool notify)
{
    // Records and deletions land together in one write, so a crash never leaves one without
    // the other.
    m_writer.request();
    if (notify && m_onChanged)
        m_onChanged();
}

QCoro::Task<> ThreadStore::save(std::shared_ptr<StudyThread> thread,
                                std::optional<QString> title)
{
    if (title)
        thread->setTitle(*title);
    if (!m_threads.contains(thread->uid()))
        attach(thread);
    // Clears the text even if no change signal came, so the thread is encoded afresh. The deletion
    // record goes too, since a saved thread no longer counts as deleted.
    if (Entry *entry = m_threads.find(thread->uid()))
        entry->json.clear();
    m_deleted.remove(thread->uid());
    persist();
    co_await m_writer.requestAndWait();
    emit changed();
    co_return;
}

QCoro::Task<> ThreadStore::remove(QString uid)
{
    if (std::optional<Entry> entry = m_threads.take(uid)) {
        detach(entry->thread);
        entry->thread->setSaved(false);
    }
    // The time lets a sync pass weigh this deletion against a server copy of the same thread.
    m_deleted.insert(uid, Timestamp::now());
    persist();
    co_await m_writer.requestAndWait();
    emit changed();
    co_return;
}

QCoro::Task<> ThreadStore::putFromServer(std::shared_ptr<StudyThread> thread)
{
    if (const Entry *old = m_threads.find(thread->uid()))
        detach(old->thread);
    attach(thread);
    // Telling the callback here would make each sync pass ask for another one.
    persist(false);
    emit changed();
    co_return;
}

// Drops the deletion records of the given uids; one without a record changes nothing. The threads
// stay as they are, so `changed` is not emitted.
QCoro::Task<> ThreadStore::forgetDeleted(QStringList uids)
{
    for (const QString &uid : uids)
        m_deleted.remove(uid);
    persist(false);
    co_return;
}

} // namespace lumora
