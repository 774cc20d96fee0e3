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
    // Points into the list the entry belongs to (or at whatever made the entry), which keeps
    // the drafts: thousands of entries copy no draft.
    const Draft *draft = nullptr;
    std::shared_ptr<StudyThread> thread;
    QString label; // the step's reference, for a thread note
    QString note;  // the step's note, for a thread note
    Timestamp time;
    QString title; // the thread's title when the entry was made, for a thread note
    int step = -1; // the step's id in its thread, for a thread note

    bool isThreadNote() const { return !draft; }
    // What a search looks in: label, quote, note and themes, or title, label and note.
    QString text() const;
};

// The drafts and thread notes the tab can show, newest first, with their search texts
// lower-cased once, so that a keystroke in the search field only scans memory. The texts are
// made when a search first needs them, not with the list: most redraws search nothing.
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
    // Makes the search texts now (a search is about to start); the first search would
    // otherwise.
    void prepareSearch() const;

    // The filter names a theme path rather than a kind.
    static bool isThemeFilter(const QString &filter);
    static bool passes(const DraftsEntry &entry, const QString &filter);

    // The plain text shared for the given entries, in their order, one empty line apart.
    static QString shareText(const QList<const DraftsEntry *> &entries);

private:
    QList<Draft> m_drafts; // what the entries point at
    QList<DraftsEntry> m_entries;
    // Lower-cased search texts, by entry, once a search has needed them.
    mutable QList<QString> m_texts;
    mutable bool m_searched = false;

    // `before` and `beforeTexts`: the list before a rebuild, whose drafts that did not change
    // keep their texts.
    void makeTexts(const QList<DraftsEntry> &before, const QList<QString> &beforeTexts) const;
};

} // namespace lumora
