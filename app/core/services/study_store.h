#pragma once

#include "models/ordered_map.h"
#include "models/study.h"
#include "models/timestamp.h"
#include "platform/key_value_store.h"
#include "store_writer.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumora {

// Every study of the user. Screens change a study object taken from here in place and hand
// it back with `put`; each change is written at once, records and deletions in one
// transaction. A study's stored form is refreshed when it is handed back, so a change that
// is never put is not written. Nothing here reports a failure.
class StudyStore : public QObject
{
    Q_OBJECT
public:
    static const QString kItemsKey;
    static const QString kDeletedKey;
    static const QString kLastKey;

    static StudyStore &instance();

    QCoro::Task<> load();
    bool isLoaded() const { return m_loaded; }
    void setOnChanged(std::function<void()> callback) { m_onChanged = std::move(callback); }

    // Newest change first.
    QList<std::shared_ptr<Study>> studies() const;
    std::shared_ptr<Study> byUid(const QString &uid) const;
    const QMap<QString, Timestamp> &deleted() const { return m_deleted; }
    // The study that last received items.
    const std::optional<QString> &lastUid() const { return m_lastUid; }

    QCoro::Task<> put(std::shared_ptr<Study> study);
    // The same change, told to the listeners at once and written when the event loop turns
    // again (or when the program ends), so that a page moving an item draws its next frame
    // before the whole list is written. Still one write.
    void putSoon(std::shared_ptr<Study> study);
    QCoro::Task<> remove(QString uid);
    QCoro::Task<std::shared_ptr<Study>> create(QString title, QList<StudyItem> items = {},
                                               QString query = {});
    // Appends the items, leaving out a bare verse the study already holds; returns how many
    // were added.
    QCoro::Task<int> addItems(std::shared_ptr<Study> study, QList<StudyItem> items);

    // For the sync service: no change time, no deletion record, no sync callback.
    QCoro::Task<> putFromServer(std::shared_ptr<Study> study);
    QCoro::Task<> removeFromServer(QString uid);
    QCoro::Task<> forgetDeleted(QStringList uids);

    StudyStore(const StudyStore &) = delete;
    StudyStore &operator=(const StudyStore &) = delete;

signals:
    void changed();

private:
    // The study with its stored text, made again when the study is handed to `put`.
    struct Entry
    {
        std::shared_ptr<Study> study;
        QByteArray json;
    };

    StudyStore() = default;
    void reset();
    // Schedules the write of the whole store (see StoreWriter) and tells the callback.
    void persist(bool notify = true);
    QHash<QString, KeyValueStore::Value> snapshot();
    void store(std::shared_ptr<Study> study, QByteArray json = {});

    // The stored text the entries' literals point into, until each is rewritten; declared
    // before them so that it outlives them.
    KeyValueStore::ListText m_loadedText;
    OrderedMap<Entry> m_items;
    QMap<QString, Timestamp> m_deleted;
    std::optional<QString> m_lastUid;
    bool m_loaded = false;
    std::function<void()> m_onChanged;
    StoreWriter m_writer{[this] { return snapshot(); }};
};

} // namespace lumora
