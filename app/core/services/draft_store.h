#pragma once

#include "models/draft.h"
#include "models/ordered_map.h"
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
#include <optional>

namespace lumora {

// Every draft and bookmark of the user, kept in the key-value store with the deletions the
// server has not confirmed yet. Each change is written at once (records and deletions in one
// transaction), then `changed` is emitted; local changes also call the sync callback.
// Nothing here reports a failure.
class DraftStore : public QObject
{
    Q_OBJECT
public:
    static const QString kItemsKey;
    static const QString kDeletedKey;

    static DraftStore &instance();

    // Reads the stored records once; later calls return at once.
    QCoro::Task<> load();
    bool isLoaded() const { return m_loaded; }

    // Called after every local change has been written; never by the server operations.
    void setOnChanged(std::function<void()> callback) { m_onChanged = std::move(callback); }

    // Store order, bookmarks included.
    QList<Draft> all() const;
    // Not bookmarks, newest change first.
    QList<Draft> drafts() const;
    QList<Draft> bookmarks() const;
    const QMap<QString, Timestamp> &deleted() const { return m_deleted; }
    std::optional<Draft> byUid(const QString &uid) const;

    // Stores a new or changed draft with a fresh change time; an empty one is removed instead.
    QCoro::Task<> put(Draft draft);
    // Removes a draft and records the deletion; an unknown uid changes nothing.
    QCoro::Task<> remove(QString uid);

    QList<Draft> forVerse(const QString &book, int chapter, int verse) const;
    bool hasNote(const QString &book, int chapter, int verse) const;
    // The colour of the most recently changed verse highlight covering the verse; 0 for none.
    int colorOf(const QString &book, int chapter, int verse) const;
    // Colours single verses: changes the verse's own single-verse highlight or makes one;
    // ranges are left alone. One write for the whole batch.
    QCoro::Task<> setColor(QString book, int chapter, QList<int> verses, int color,
                           std::function<QString(int)> labelFor,
                           std::function<QString(int)> quoteFor);

    QCoro::Task<Draft> addBookmark(QString name, QString book, int chapter, int verse,
                                   QString label);
    QCoro::Task<> moveBookmark(Draft draft, QString book, int chapter, int verse, QString label);
    QCoro::Task<> renameBookmark(Draft draft, QString name);

    // Every theme used, most used first.
    QStringList themes() const;
    bool hasThemes() const;
    // Every theme used with all its ancestors, alphabetical ignoring case.
    QStringList themeTree() const;
    // Records with some theme at or below `theme`.
    int countIn(const QString &theme) const;
    // `countIn` of every theme that has records, in one pass over them (a tree of themes
    // shows hundreds of counts at once).
    QHash<QString, int> themeCounts() const;
    // Renames a theme and its subtree; duplicates that result are dropped. The changed drafts
    // are encoded over a few turns of the event loop and written once.
    QCoro::Task<> renameTheme(QString from, QString to);
    QCoro::Task<> removeTheme(QString theme);

    // For the sync service: no change time, no deletion record, no sync callback.
    QCoro::Task<> putFromServer(Draft draft);
    QCoro::Task<> removeFromServer(QString uid);
    QCoro::Task<> forgetDeleted(QStringList uids);

    DraftStore(const DraftStore &) = delete;
    DraftStore &operator=(const DraftStore &) = delete;

signals:
    void changed();

private:
    // The record with its JSON text, made when first written after a change.
    struct Entry
    {
        Draft draft;
        QByteArray json;
    };

    DraftStore() = default;
    void reset();
    // Schedules the write of the whole store (see StoreWriter) and tells the callback.
    void persist(bool notify = true);
    QHash<QString, KeyValueStore::Value> snapshot();
    // After a change to many records at once: encoded, written, then announced.
    QCoro::Task<> writeManyChanges();
    void store(Draft draft);

    // The stored text the entries' literals point into, until each is rewritten; declared
    // before them so that it outlives them.
    KeyValueStore::ListText m_loadedText;
    OrderedMap<Entry> m_items;
    QMap<QString, Timestamp> m_deleted;
    bool m_loaded = false;
    // Counts the resets, so that work resumed after one leaves the new store alone.
    int m_resets = 0;
    std::function<void()> m_onChanged;
    StoreWriter m_writer{[this] { return snapshot(); }};
};

} // namespace lumora
