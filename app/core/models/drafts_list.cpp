/*
 * Builds the list of drafts and thread notes sorted by time, then answers filters and searches
 * over it. A rebuild keeps its own list of drafts, makes entries that point into it, sorts them
 * and, once a search has taken place, remakes the lower-cased texts, reusing the old ones where
 * nothing searchable changed. Texts and entries are matched by position, so texts may only be made
 * after sorting. Filtering returns positions too, which hold until the next rebuild.
 */
#include "drafts_list.h"

#include "study_thread.h"
#include "theme_path.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace lumora {

// The leading '#' is what separates these kinds from theme paths, as both travel in the same
// filter string.
const QString DraftsList::kNotes = QStringLiteral("#notes");
const QString DraftsList::kMarks = QStringLiteral("#marks");
const QString DraftsList::kThreads = QStringLiteral("#threads");

// For a thread note the title stored in the entry wins; the thread is asked only when that title
// is empty.
QString DraftsEntry::text() const
{
    const QChar blank(QLatin1Char(' '));
    if (draft)
        return draft->source.label + blank + draft->quote + blank + draft->note + blank
               + draft->themes.join(blank);
    const QString threadTitle = title.isEmpty() && thread ? thread->title() : title;
    return threadTitle + blank + label + blank + note;
}

void DraftsList::rebuild(const QList<Draft> &drafts,
                         const QList<std::shared_ptr<StudyThread>> &threads)
{
    // The list before, until the texts of its unchanged drafts are taken over.
    const QList<Draft> beforeDrafts = std::exchange(m_drafts, drafts);
    // The old entries point into beforeDrafts, so that list has to live until makeTexts() has
    // compared them with the new ones.
    const QList<DraftsEntry> before = std::exchange(m_entries, {});
    const QList<QString> beforeTexts = std::exchange(m_texts, {});

    QList<QList<std::pair<ThreadNode, StepNote>>> notes;
    notes.reserve(threads.size());
    qsizetype count = 0;
    for (const auto &thread : threads) {
        // A null thread still adds an empty list, which keeps notes and threads at the same
        // indices. The loop below therefore never reaches the title of a null thread.
        notes.append(thread ? thread->notedSteps() : QList<std::pair<ThreadNode, StepNote>>());
        count += notes.constLast().size();
    }
    // This is an upper bound: steps whose note is empty are counted here but skipped later.
    for (const Draft &draft : std::as_const(m_drafts))
        count += draft.isBookmark() ? 0 : 1;
    // Reserved whole: growing would move thousands of entries into new memory.
    m_entries.reserve(count);
    // The list may share its storage with the caller's, and as_const keeps the loop from detaching
    // it and copying every draft. The pointers taken here stay valid only while m_drafts is
    // neither changed nor replaced.
    for (const Draft &draft : std::as_const(m_drafts)) {
        if (draft.isBookmark())
            continue;
        DraftsEntry entry;
        entry.draft = &draft;
        entry.time = draft.updatedAt;
        m_entries.append(std::move(entry));
    }
    for (qsizetype t = 0; t < threads.size(); ++t) {
        for (const auto &[node, note] : std::as_const(notes[t])) {
            if (note.text.isEmpty())
                continue;
            DraftsEntry entry;
            entry.thread = threads[t];
            entry.label = node.ref.label();
            entry.note = note.text;
            entry.time = note.at;
            entry.title = threads[t]->title();
            entry.step = node.id;
            m_entries.append(std::move(entry));
        }
    }
    // Stable, so that drafts changed at the same instant keep the store's order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const DraftsEntry &a, const DraftsEntry &b) { return a.time > b.time; });
    // A search under way filters again at once; otherwise the texts wait for one.
    if (m_searched)
        makeTexts(before, beforeTexts);
}

void DraftsList::prepareSearch() const
{
    if (!m_searched)
        makeTexts({}, {});
}

// Fills m_texts in the order of m_entries. With empty arguments each text is made afresh; after a
// rebuild, old texts are found through the two hashes and copied if the searchable fields are
// equal.
void DraftsList::makeTexts(const QList<DraftsEntry> &before, const QList<QString> &beforeTexts) const
{
    m_searched = true;
    // Where each entry of the list before stands, when its texts were made: drafts by uid,
    // thread notes by their thread (the same object while it lives) and step.
    QHash<QString, qsizetype> draftAt;
    // An address is a sound key here: the old entries still hold their threads, so no new thread
    // can have taken the address of one of them.
    QHash<std::pair<quintptr, int>, qsizetype> noteAt;
    const auto noteKey = [](const DraftsEntry &entry) {
        return std::pair<quintptr, int>(quintptr(entry.thread.get()), entry.step);
    };
    // A position in before is used to read beforeTexts, so lists of different length must not be
    // matched.
    if (beforeTexts.size() == before.size()) {
        draftAt.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i].draft)
                draftAt.insert(before[i].draft->uid, i);
            else
                noteAt.insert(noteKey(before[i]), i);
        }
    }
    // Lower-casing costs far more than comparing, and most entries are unchanged.
    const auto previous = [&](const DraftsEntry &now) -> const QString * {
        if (now.draft) {
            const auto at = draftAt.constFind(now.draft->uid);
            if (at == draftAt.cend())
                return nullptr;
            const Draft &a = *before[*at].draft;
            const Draft &b = *now.draft;
            // Only the fields that text() joins are compared. A draft with a new colour or time
            // keeps its text, and one that shares its uid with another cannot receive a wrong one.
            const bool same = a.source.label == b.source.label && a.quote == b.quote
                              && a.note == b.note && a.themes == b.themes;
            return same ? &beforeTexts[*at] : nullptr;
        }
        const auto at = noteAt.constFind(noteKey(now));
        if (at == noteAt.cend())
            return nullptr;
        const DraftsEntry &was = before[*at];
        // Compares the titles stored in the entries: both may hold the same thread object, which
        // would give its present title for either and hide a renaming.
        const bool same = was.title == now.title && was.label == now.label && was.note == now.note;
        return same ? &beforeTexts[*at] : nullptr;
    };
    m_texts.clear();
    m_texts.reserve(m_entries.size());
    for (const DraftsEntry &entry : std::as_const(m_entries)) {
        const QString *text = previous(entry);
        m_texts.append(text ? *text : entry.text().toLower());
    }
}

bool DraftsList::isThemeFilter(const QString &filter)
{
    return !filter.isEmpty() && !filter.startsWith(QLatin1Char('#'));
}

// Thread notes are settled first because they have no draft to look into. They pass the empty
// filter, "#threads" and "#notes", but not "#marks" or a theme.
bool DraftsList::passes(const DraftsEntry &entry, const QString &filter)
{
    if (entry.isThreadNote())
        return filter.isEmpty() || filter == kThreads || filter == kNotes;
    if (filter == kThreads)
        return false;
    if (filter == kNotes)
        return !entry.draft->isHighlightOnly();
    if (filter == kMarks)
        return entry.draft->isHighlightOnly();
    if (isThemeFilter(filter))
        return std::any_of(entry.draft->themes.cbegin(), entry.draft->themes.cend(),
                           [&filter](const QString &t) { return ThemePath::isUnder(t, filter); });
    // Reached with an empty filter, and also with an unknown one that starts with '#', which lets
    // every draft through.
    return true;
}

QList<int> DraftsList::filtered(const QString &filter, const QString &query) const
{
    // The query is lower-cased in the same way as the texts. If only white space was typed,
    // nothing is searched and no texts are made.
    const QString needle = query.trimmed().toLower();
    if (!needle.isEmpty())
        prepareSearch();
    QList<int> out;
    out.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (!passes(m_entries[i], filter))
            continue;
        if (!needle.isEmpty() && !m_texts[i].contains(needle))
            continue;
        out.append(int(i));
    }
    return out;
}

QString DraftsList::shareText(const QList<const DraftsEntry *> &entries)
{
    const QString indent = QStringLiteral("  ");
    QStringList blocks;
    for (const DraftsEntry *entry : entries) {
        if (!entry->draft) {
            blocks << QStringLiteral("• ") + (entry->thread ? entry->thread->title() : QString())
                          + QStringLiteral(" — ") + entry->label + QLatin1Char('\n') + indent
                          + entry->note;
            continue;
        }
        const Draft &d = *entry->draft;
        QStringList lines{QStringLiteral("• ") + d.source.label};
        if (!d.quote.isEmpty())
            lines << indent + QStringLiteral("„") + d.quote + QStringLiteral("”");
        if (!d.note.isEmpty())
            lines << indent + d.note;
        // join() puts " #" only between themes, so the first '#' is added apart: themes a and b
        // give "#a #b".
        if (!d.themes.isEmpty())
            lines << indent + QLatin1Char('#') + d.themes.join(QStringLiteral(" #"));
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace lumora
