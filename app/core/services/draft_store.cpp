/*
 * Holds drafts and bookmarks in memory by uid, each with the JSON text it was last stored as,
 * together with the times of deletions. load() fills the maps, and the queries find nothing of
 * what was stored until it has run. A change updates the entry, drops its text so that it is
 * encoded anew, and asks m_writer for a write. Local changes also stamp the draft and call
 * m_onChanged; changes from the server do neither. Theme changes, which can touch very many
 * drafts, go through writeManyChanges() instead of persist().
 */
#include "draft_store.h"

#include "models/record_json.h"
#include "models/theme_path.h"
#include "platform/key_value_store.h"
#include "platform/platform.h"

#include <QCoro/QCoroTimer>

#include <QHash>
#include <QSet>

#include <chrono>

#include <algorithm>

namespace lumora {

const QString DraftStore::kItemsKey = QStringLiteral("drafts_v1");
const QString DraftStore::kDeletedKey = QStringLiteral("drafts_deleted_v1");

namespace {

// Drafts with equal times keep the order in which they came in.
QList<Draft> newestFirst(QList<Draft> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const Draft &a, const Draft &b) { return a.updatedAt > b.updatedAt; });
    return list;
}

} // namespace

DraftStore &DraftStore::instance()
{
    static DraftStore store;
    static const bool hooked = [] {
        Platform::addResetHook([] { store.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return store;
}

void DraftStore::reset()
{
    // Tells a writeManyChanges() waiting between slices that its drafts are gone. The writer is
    // cancelled before the maps are cleared, because from then on snapshot() describes an empty
    // store.
    ++m_resets;
    m_writer.cancel();
    m_items.clear();
    m_loadedText = {};
    m_deleted.clear();
    m_loaded = false;
    m_onChanged = nullptr;
}

QCoro::Task<> DraftStore::load()
{
    if (m_loaded)
        co_return;
    // Nothing below waits, so a second caller finds the records in place and returns without
    // another changed().
    m_loaded = true;
    const KeyValueStore &kv = KeyValueStore::instance();
    m_loadedText = kv.listText(kItemsKey).value_or(KeyValueStore::ListText{});
    const auto stored = RecordJson::readStored(m_loadedText.literals,
                                               &Draft::fromJson);
    for (const auto &[draft, literal] : stored) {
        // The stored text is what this record writes again until it changes; a later entry
        // with the same uid replaces an earlier one.
        m_items.insert(draft.uid, Entry{draft, literal});
    }
    m_deleted = RecordJson::readDeletions(kv.string(kDeletedKey));
    emit changed();
}

// Builds both stored values from the current maps. An entry whose text is still held writes that
// text again, which is why every change to a draft has to clear it.
QHash<QString, KeyValueStore::Value> DraftStore::snapshot()
{
    const KeyValueStore::EncodedList texts{
        RecordJson::literalsOf(m_items, [](const Entry &entry) { return entry.draft.toJson(); })};
    return QHash<QString, KeyValueStore::Value>({{kItemsKey, texts},
                                     {kDeletedKey, RecordJson::writeDeletions(m_deleted)}});
}

// `notify` is false for changes that came from the server, so m_onChanged hears of local ones
// alone. The write is requested, not awaited; callers that need it finished follow with
// requestAndWait().
void DraftStore::persist(bool notify)
{
    // Records and deletions land together in one write, so a crash never leaves one without
    // the other.
    m_writer.request();
    if (notify && m_onChanged)
        m_onChanged();
}

// The entry starts without stored text, so the draft is encoded at the next write. Time stamp,
// deletion time and writing are left to the caller. The uid is copied first because the draft is
// moved in the same call that needs it.
void DraftStore::store(Draft draft)
{
    const QString uid = draft.uid;
    m_items.insert(uid, Entry{std::move(draft), {}});
}

QList<Draft> DraftStore::all() const
{
    QList<Draft> out;
    out.reserve(m_items.size());
    for (const auto &[uid, entry] : m_items)
        out.append(entry.draft);
    return out;
}

QList<Draft> DraftStore::drafts() const
{
    QList<Draft> out;
    for (const auto &[uid, entry] : m_items)
        if (!entry.draft.isBookmark())
            out.append(entry.draft);
    return newestFirst(std::move(out));
}

QList<Draft> DraftStore::bookmarks() const
{
    QList<Draft> out;
    for (const auto &[uid, entry] : m_items)
        if (entry.draft.isBookmark())
            out.append(entry.draft);
    return newestFirst(std::move(out));
}

std::optional<Draft> DraftStore::byUid(const QString &uid) const
{
    if (const Entry *entry = m_items.find(uid))
        return entry->draft;
    return std::nullopt;
}

QCoro::Task<> DraftStore::put(Draft draft)
{
    // Saving an emptied draft means deleting it, with a deletion time if it was stored.
    if (draft.isEmpty()) {
        co_await remove(draft.uid);
        co_return;
    }
    draft.updatedAt = Timestamp::now();
    // A draft put back must not stay listed as deleted as well. This comes before store(), which
    // takes the draft away by move.
    m_deleted.remove(draft.uid);
    store(std::move(draft));
    persist();
    co_await m_writer.requestAndWait();
    emit changed();
}

QCoro::Task<> DraftStore::remove(QString uid)
{
    // An unknown uid leaves no deletion time and no signal, so putting an empty draft that was
    // never stored has no effect.
    if (!m_items.take(uid))
        co_return;
    m_deleted.insert(uid, Timestamp::now());
    persist();
    co_await m_writer.requestAndWait();
    emit changed();
}

QList<Draft> DraftStore::forVerse(const QString &book, int chapter, int verse) const
{
    QList<Draft> out;
    for (const auto &[uid, entry] : m_items)
        if (entry.draft.source.covers(book, chapter, verse))
            out.append(entry.draft);
    return out;
}

bool DraftStore::hasNote(const QString &book, int chapter, int verse) const
{
    return std::any_of(m_items.begin(), m_items.end(), [&](const auto &pair) {
        const Draft &d = pair.second.draft;
        return d.isWritten() && d.source.covers(book, chapter, verse);
    });
}

// The newest coloured verse draft covering the verse wins, and 0 means no colour. If a draft on
// verses 1 to 5 has colour 1 and a later one on verse 3 has colour 2, verse 3 gives 2 and verse 4
// gives 1.
int DraftStore::colorOf(const QString &book, int chapter, int verse) const
{
    const Draft *best = nullptr;
    for (const auto &[uid, entry] : m_items) {
        const Draft &d = entry.draft;
        if (d.color < 1 || d.source.kind != QLatin1String("verse")
            || !d.source.covers(book, chapter, verse))
            continue;
        if (!best || d.updatedAt > best->updatedAt)
            best = &d;
    }
    return best ? best->color : 0;
}

// Works on one draft per verse: an existing one is recoloured, a missing one is created, and
// colour 0 takes the colour away. All verses share one write and one changed() after the loop.
QCoro::Task<> DraftStore::setColor(QString book, int chapter, QList<int> verses, int color,
                                   std::function<QString(int)> labelFor,
                                   std::function<QString(int)> quoteFor)
{
    for (const int verse : verses) {
        Entry *found = nullptr;
        for (auto &[uid, entry] : m_items) {
            const DraftSource &s = entry.draft.source;
            // Drafts over several verses are passed over, so colouring verse 3 leaves a draft on
            // verses 1 to 5 as it is.
            if (s.kind == QLatin1String("verse") && s.vs == s.ve
                && s.covers(book, chapter, verse)) {
                found = &entry;
                break;
            }
        }
        if (!found) {
            // Nothing to take away, and creating a draft without a colour would store an empty
            // record.
            if (color == 0)
                continue;
            DraftSource source;
            source.kind = QStringLiteral("verse");
            source.book = book;
            source.chapter = chapter;
            source.vs = verse;
            source.ve = verse;
            source.label = labelFor ? labelFor(verse) : QString();
            Draft draft(std::move(source));
            draft.quote = quoteFor ? quoteFor(verse) : QString();
            draft.color = color;
            store(std::move(draft));
            continue;
        }
        found->draft.color = color;
        // With the old text kept, the next write would store the previous colour again.
        found->json.clear();
        if (found->draft.isEmpty()) {
            // Copied because take() removes the entry that `found` points to. The search over
            // m_items has ended by now, so the removal disturbs no iteration.
            const QString uid = found->draft.uid;
            m_items.take(uid);
            m_deleted.insert(uid, Timestamp::now());
        } else {
            found->draft.updatedAt = Timestamp::now();
        }
    }
    persist();
    co_await m_writer.requestAndWait();
    emit changed();
    co_return;
}

QCoro::Task<Draft> DraftStore::addBookmark(QString name, QString book, int chapter, int verse,
                                           QString label)
{
    DraftSource source;
    source.kind = QStringLiteral("bookmark");
    source.book = std::move(book);
    source.chapter = chapter;
    source.vs = verse;
    source.ve = verse;
    source.label = std::move(label);
    Draft draft(std::move(source));
    draft.meta.insert(QStringLiteral("name"), name);
    co_await put(draft);
    // put() stamps its own copy, so the stored draft is read back to return the new time. The
    // local one serves if the bookmark was removed during the wait.
    co_return byUid(draft.uid).value_or(draft);
}

QCoro::Task<> DraftStore::moveBookmark(Draft draft, QString book, int chapter, int verse,
                                       QString label)
{
    // At the same place nothing is written or stamped, and a differing label is ignored.
    if (draft.source.book == book && draft.source.chapter == chapter && draft.source.vs == verse)
        co_return;
    DraftSource source;
    source.kind = QStringLiteral("bookmark");
    source.book = std::move(book);
    source.chapter = chapter;
    source.vs = verse;
    source.ve = verse;
    source.label = std::move(label);
    // Only the source is replaced: uid and name stay, so put() overwrites the same bookmark.
    draft.source = std::move(source);
    co_await put(std::move(draft));
}

QCoro::Task<> DraftStore::renameBookmark(Draft draft, QString name)
{
    draft.meta.insert(QStringLiteral("name"), name);
    co_await put(std::move(draft));
}

// Most used first; themes used equally often keep the order in which they were first met. Themes
// met as A, B, B are listed as A, B with counts 1 and 2, and come out as B, A.
QStringList DraftStore::themes() const
{
    QHash<QString, int> counts;
    QStringList order;
    for (const auto &[uid, entry] : m_items) {
        for (const QString &theme : entry.draft.themes) {
            int &count = counts[theme];
            if (count == 0)
                order.append(theme);
            ++count;
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) {
        return counts.value(a) > counts.value(b);
    });
    return order;
}

bool DraftStore::hasThemes() const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const auto &pair) { return !pair.second.draft.themes.isEmpty(); });
}

QStringList DraftStore::themeTree() const
{
    // Thousands of drafts share a few hundred themes: each theme is split once.
    QSet<QString> used;
    for (const auto &[uid, entry] : m_items)
        for (const QString &theme : entry.draft.themes)
            used.insert(theme);
    // Adds parents that no draft carries itself: "Faith/Hope" alone yields both "Faith" and
    // "Faith/Hope".
    QSet<QString> all;
    for (const QString &theme : std::as_const(used))
        for (const QString &prefix : ThemePath::withAncestors(theme))
            all.insert(prefix);
    QList<std::pair<QString, QString>> keyed; // lower-cased, as it stands
    keyed.reserve(all.size());
    for (const QString &path : std::as_const(all))
        keyed.append({path.toLower(), path});
    // Sorts without regard to case, then by the exact text. The second key matters because a QSet
    // has no fixed order: "faith" and "Faith" would otherwise change places between calls.
    std::sort(keyed.begin(), keyed.end());
    QStringList out;
    out.reserve(keyed.size());
    for (const auto &[lower, path] : std::as_const(keyed))
        out.append(path);
    return out;
}

// Counts drafts, not themes: one with "a/b" and "a/c" adds 1 under "a".
int DraftStore::countIn(const QString &theme) const
{
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [&](const auto &pair) {
        const QStringList &themes = pair.second.draft.themes;
        return std::any_of(themes.begin(), themes.end(),
                           [&](const QString &t) { return ThemePath::isUnder(t, theme); });
    }));
}

QHash<QString, int> DraftStore::themeCounts() const
{
    // Exactly the paths a theme is under: itself and its text before each "/". Worked out once
    // per theme, as thousands of drafts share a few hundred.
    QHash<QString, QStringList> pathsOf;
    // The returned reference points into the hash and may not survive the next insertion, so each
    // caller finishes its loop over the paths before asking for another theme.
    const auto pathsFor = [&pathsOf](const QString &theme) -> const QStringList & {
        auto it = pathsOf.find(theme);
        if (it == pathsOf.end()) {
            QStringList paths{theme};
            // For "a/b/c" the slashes at 1 and 3 add "a" and "a/b" to the theme itself.
            for (qsizetype at = theme.indexOf(QLatin1Char('/')); at >= 0;
                 at = theme.indexOf(QLatin1Char('/'), at + 1))
                paths.append(theme.left(at));
            it = pathsOf.insert(theme, paths);
        }
        return *it;
    };
    QHash<QString, int> counts;
    QStringList seen;
    for (const auto &[uid, entry] : m_items) {
        const QStringList &themes = entry.draft.themes;
        // The paths of a single theme all differ in length, so no check for repeats is needed.
        if (themes.size() == 1) {
            for (const QString &path : pathsFor(themes.first()))
                ++counts[path];
            continue;
        }
        // A draft counts once under a path that several of its themes share.
        seen.clear();
        // With "a/b" and "a/c", `seen` becomes "a/b", "a", "a/c", and "a" is counted once.
        for (const QString &theme : themes)
            for (const QString &path : pathsFor(theme))
                if (!seen.contains(path))
                    seen.append(path);
        for (const QString &path : std::as_const(seen))
            ++counts[path];
    }
    return counts;
}

// Moves a theme with everything below it. The new name is normalized first; an empty or unchanged
// one ends the call without a write.
QCoro::Task<> DraftStore::renameTheme(QString from, QString to)
{
    to = ThemePath::normalize(to);
    if (to.isEmpty() || to == from)
        co_return;
    const Timestamp now = Timestamp::now();
    for (auto &[uid, entry] : m_items) {
        const QStringList &themes = entry.draft.themes;
        // Most drafts do not carry the theme: they keep their lists and their stored text.
        if (std::none_of(themes.cbegin(), themes.cend(),
                         [&from](const QString &t) { return ThemePath::isUnder(t, from); }))
            continue;
        QStringList renamed;
        renamed.reserve(themes.size());
        for (const QString &theme : themes)
            renamed.append(ThemePath::isUnder(theme, from) ? to + theme.mid(from.size()) : theme);
        // A draft that carried both the old and the new name would now list the new one twice.
        renamed.removeDuplicates();
        entry.draft.themes = renamed;
        entry.draft.updatedAt = now;
        entry.json.clear();
    }
    co_await writeManyChanges();
}

// Themes below the given one go too, so removing "Faith" also takes "Faith/Hope" off. The drafts
// themselves stay.
QCoro::Task<> DraftStore::removeTheme(QString theme)
{
    const Timestamp now = Timestamp::now();
    const auto under = [&theme](const QString &t) { return ThemePath::isUnder(t, theme); };
    for (auto &[uid, entry] : m_items) {
        // Only the drafts that carry the theme: the others' lists stay shared.
        if (std::none_of(entry.draft.themes.cbegin(), entry.draft.themes.cend(), under))
            continue;
        QStringList &themes = entry.draft.themes;
        const qsizetype before = themes.size();
        themes.removeIf(under);
        if (themes.size() < before) {
            entry.draft.updatedAt = now;
            entry.json.clear();
        }
    }
    co_await writeManyChanges();
}

QCoro::Task<> DraftStore::writeManyChanges()
{
    // Thousands of changed drafts: the records are encoded a few milliseconds per turn of the
    // event loop, input and painting in between, then handed to the writing thread once. Until then the change is
    // held, not posted: a write in between, or the end of the program, encodes and writes the
    // rest all the same, and then this one has nothing left to write.
    constexpr auto kSlice = std::chrono::milliseconds(6);
    m_writer.hold();
    if (m_onChanged)
        m_onChanged();
    // reset() raises m_resets, so a differing value after a wait shows that the store was emptied
    // meanwhile.
    const int resets = m_resets;
    const auto toJson = [](const Entry &entry) { return entry.draft.toJson(); };
    // Each pass encodes for about 6 ms and returns false while drafts are left; the zero sleep
    // then lets the event loop run. Some 20 ms of encoding is thus spread over about four passes.
    while (!RecordJson::encodeSome(m_items, toJson, QDeadlineTimer(kSlice))) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // A reset store (tests, another account) is not this change's any more.
        if (resets != m_resets)
            co_return;
    }
    // Handed over on a turn of its own, so a change made meanwhile goes in the same write.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (resets != m_resets)
        co_return;
    // Joined and written on the store's writing thread; nothing is left if a write in between
    // took it along.
    m_writer.handOver();
    // Unlike put(), this signals once the write is handed over, without waiting for it to finish.
    emit changed();
}

// Keeps the time the draft arrived with: stamping it here would make it look newer than the
// server's copy.
QCoro::Task<> DraftStore::putFromServer(Draft draft)
{
    store(std::move(draft));
    persist(false);
    emit changed();
    co_return;
}

QCoro::Task<> DraftStore::removeFromServer(QString uid)
{
    if (!m_items.take(uid))
        co_return;
    // No deletion time is recorded, as the deletion did not start here.
    persist(false);
    emit changed();
}

// Drops the deletion times of these uids from memory and, with the next write, from the store. No
// draft changes, so changed() is not emitted.
QCoro::Task<> DraftStore::forgetDeleted(QStringList uids)
{
    for (const QString &uid : uids)
        m_deleted.remove(uid);
    persist(false);
    co_return;
}

} // namespace lumora
