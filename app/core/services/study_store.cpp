/*
 * Holds the user's studies in memory, with the deletions still to be synchronised and the uid of
 * the study last added to, and writes them together as one snapshot. A local change stamps the
 * time, updates the maps, calls persist() and then emits changed(); put, remove and the methods
 * built on put also wait for the write. Changes from the server skip the time stamp and the sync
 * callback, so applying them does not ask for another pass.
 */
#include "study_store.h"

#include "models/record_json.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"

#include <algorithm>

namespace lumora {

const QString StudyStore::kItemsKey = QStringLiteral("studies_v1");
const QString StudyStore::kDeletedKey = QStringLiteral("studies_deleted_v1");
const QString StudyStore::kLastKey = QStringLiteral("studies_last");

StudyStore &StudyStore::instance()
{
    static StudyStore store;
    static const bool hooked = [] {
        Platform::addResetHook([] { store.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return store;
}

void StudyStore::reset()
{
    // Cancelled first, so that a write already posted cannot store the emptied lists over the
    // saved ones.
    m_writer.cancel();
    m_items.clear();
    m_loadedText = {};
    m_deleted.clear();
    m_lastUid.reset();
    m_loaded = false;
    m_onChanged = nullptr;
}

QCoro::Task<> StudyStore::load()
{
    if (m_loaded)
        co_return;
    m_loaded = true;
    const KeyValueStore &kv = KeyValueStore::instance();
    m_loadedText = kv.listText(kItemsKey).value_or(KeyValueStore::ListText{});
    const auto stored = RecordJson::readStored(m_loadedText.literals,
                                               &Study::fromJson);
    for (const auto &[study, literal] : stored)
        store(std::make_shared<Study>(study), literal);
    m_deleted = RecordJson::readDeletions(kv.string(kDeletedKey));
    m_lastUid = kv.string(kLastKey);
    emit changed();
}

QHash<QString, KeyValueStore::Value> StudyStore::snapshot()
{
    const KeyValueStore::EncodedList texts{
        RecordJson::literalsOf(m_items, [](const Entry &entry) { return entry.study->toJson(); })};
    QHash<QString, KeyValueStore::Value> values{
        {kItemsKey, texts}, {kDeletedKey, RecordJson::writeDeletions(m_deleted)}};
    if (m_lastUid)
        values.insert(kLastKey, *m_lastUid);
    return values;
}

void StudyStore::persist(bool notify)
{
    // Records and deletions land together in one write, so a crash never leaves one without
    // the other.
    m_writer.request();
    if (notify && m_onChanged)
        m_onChanged();
}

void StudyStore::store(std::shared_ptr<Study> study, QByteArray json)
{
    const QString uid = study->uid;
    m_items.insert(uid, Entry{std::move(study), std::move(json)});
}

QList<std::shared_ptr<Study>> StudyStore::studies() const
{
    QList<std::shared_ptr<Study>> out;
    out.reserve(m_items.size());
    for (const auto &[uid, entry] : m_items)
        out.append(entry.study);
    // Stable, so studies with equal times keep the order of the map.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return a->updatedAt > b->updatedAt;
    });
    return out;
}

std::shared_ptr<Study> StudyStore::byUid(const QString &uid) const
{
    const Entry *entry = m_items.find(uid);
    return entry ? entry->study : nullptr;
}

QCoro::Task<> StudyStore::put(std::shared_ptr<Study> study)
{
    study->updatedAt = Timestamp::now();
    // A study put back after a deletion must lose its deletion record, or the next sync would send
    // that deletion to the server.
    m_deleted.remove(study->uid);
    // Storing without text drops the literal kept from before, which no longer matches the changed
    // study.
    store(study);
    persist();
    // persist() has posted a write for later; this one goes out now and makes the posted one do
    // nothing, so the store is written once.
    co_await m_writer.requestAndWait();
    emit changed();
    co_return;
}

void StudyStore::putSoon(std::shared_ptr<Study> study)
{
    study->updatedAt = Timestamp::now();
    m_deleted.remove(study->uid);
    store(study);
    persist();
    emit changed();
}

QCoro::Task<> StudyStore::remove(QString uid)
{
    // An unknown uid leaves no deletion record and tells nobody.
    if (!m_items.take(uid))
        co_return;
    m_deleted.insert(uid, Timestamp::now());
    persist();
    co_await m_writer.requestAndWait();
    emit changed();
}

QCoro::Task<std::shared_ptr<Study>> StudyStore::create(QString title, QList<StudyItem> items,
                                                       QString query)
{
    auto study = std::make_shared<Study>(std::move(items), std::move(query), title.trimmed());
    co_await put(study);
    co_return study;
}

QCoro::Task<int> StudyStore::addItems(std::shared_ptr<Study> study, QList<StudyItem> items)
{
    int added = 0;
    for (StudyItem &item : items) {
        // A verse is a bare repeat only without segments and without a note; the same verse with a
        // note is added again, since the note would otherwise be lost.
        const bool bareRepeat = item.kind == QLatin1String("verse") && item.ref
                                && study->hasVerse(*item.ref) && item.segments.isEmpty()
                                && item.note.isEmpty();
        if (bareRepeat)
            continue;
        study->items.append(std::move(item));
        ++added;
    }
    // Written with the study in one transaction by `put`.
    m_lastUid = study->uid;
    co_await put(study);
    co_return added;
}

QCoro::Task<> StudyStore::putFromServer(std::shared_ptr<Study> study)
{
    store(std::move(study));
    persist(false);
    emit changed();
    co_return;
}

QCoro::Task<> StudyStore::removeFromServer(QString uid)
{
    if (!m_items.take(uid))
        co_return;
    persist(false);
    emit changed();
}

QCoro::Task<> StudyStore::forgetDeleted(QStringList uids)
{
    // The sync calls this after a request carrying these deletions has gone through; a record
    // dropped earlier would let the server's copy come back.
    for (const QString &uid : uids)
        m_deleted.remove(uid);
    persist(false);
    co_return;
}

} // namespace lumora
