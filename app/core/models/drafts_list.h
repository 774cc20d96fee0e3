#pragma once

#include "draft.h"
#include "timestamp.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lumora {

class StudyThread;

// One entry of the Drafts tab: a draft, or the note the user wrote on a step of a thread.
struct DraftsEntry
{
    std::optional<Draft> draft;
    std::shared_ptr<StudyThread> thread;
    QString label; // the step's reference, for a thread note
    QString note;  // the step's note, for a thread note
    Timestamp time;

    bool isThreadNote() const { return !draft.has_value(); }
    // What a search looks in: label, quote, note and themes, or title, label and note.
    QString text() const;
};

// The drafts and thread notes the tab can show, newest first, with their search texts
// lower-cased once, so that a keystroke in the search field only scans memory.
class DraftsList
{
public:
    static const QString kNotes;
    static const QString kMarks;
    static const QString kThreads;

    // The drafts in store order (bookmarks are left out) and each thread's noted steps;
    // sorted here by time, newest first, the store's order kept among equal times.
    void rebuild(const QList<Draft> &drafts, const QList<std::shared_ptr<StudyThread>> &threads);

    qsizetype size() const { return m_entries.size(); }
    const DraftsEntry &at(qsizetype index) const { return m_entries[index]; }

    // The indices of the entries that pass the filter ("", "#notes", "#marks", "#threads" or
    // a theme path) and contain the query (trimmed, ignoring case), newest first.
    QList<int> filtered(const QString &filter, const QString &query) const;

    // The filter names a theme path rather than a kind.
    static bool isThemeFilter(const QString &filter);
    static bool passes(const DraftsEntry &entry, const QString &filter);

    // The plain text shared for the given entries, in their order, one empty line apart.
    static QString shareText(const QList<const DraftsEntry *> &entries);

private:
    QList<DraftsEntry> m_entries;
    QList<QString> m_texts; // lower-cased search texts, by entry
};

} // namespace lumora
