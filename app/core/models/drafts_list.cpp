#include "drafts_list.h"

#include "study_thread.h"
#include "theme_path.h"

#include <algorithm>

namespace lumora {

const QString DraftsList::kNotes = QStringLiteral("#notes");
const QString DraftsList::kMarks = QStringLiteral("#marks");
const QString DraftsList::kThreads = QStringLiteral("#threads");

QString DraftsEntry::text() const
{
    const QChar blank(QLatin1Char(' '));
    if (draft)
        return draft->source.label + blank + draft->quote + blank + draft->note + blank
               + draft->themes.join(blank);
    return (thread ? thread->title() : QString()) + blank + label + blank + note;
}

void DraftsList::rebuild(const QList<Draft> &drafts,
                         const QList<std::shared_ptr<StudyThread>> &threads)
{
    m_entries.clear();
    m_entries.reserve(drafts.size());
    for (const Draft &draft : drafts) {
        if (draft.isBookmark())
            continue;
        DraftsEntry entry;
        entry.draft = draft;
        entry.time = draft.updatedAt;
        m_entries.append(std::move(entry));
    }
    for (const auto &thread : threads) {
        if (!thread)
            continue;
        for (const auto &[node, note] : thread->notedSteps()) {
            if (note.text.isEmpty())
                continue;
            DraftsEntry entry;
            entry.thread = thread;
            entry.label = node.ref.label();
            entry.note = note.text;
            entry.time = note.at;
            m_entries.append(std::move(entry));
        }
    }
    // Stable, so that drafts changed at the same instant keep the store's order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const DraftsEntry &a, const DraftsEntry &b) { return a.time > b.time; });
    // Made on this thread: spread over the cores it cost more in a new process (the pool's
    // threads start) than the lower-casing itself.
    m_texts.clear();
    m_texts.reserve(m_entries.size());
    for (const DraftsEntry &entry : std::as_const(m_entries))
        m_texts.append(entry.text().toLower());
}

bool DraftsList::isThemeFilter(const QString &filter)
{
    return !filter.isEmpty() && !filter.startsWith(QLatin1Char('#'));
}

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
    return true;
}

QList<int> DraftsList::filtered(const QString &filter, const QString &query) const
{
    const QString needle = query.trimmed().toLower();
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
        if (!d.themes.isEmpty())
            lines << indent + QLatin1Char('#') + d.themes.join(QStringLiteral(" #"));
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace lumora
