#pragma once

#include "models/bible_ref.h"
#include "models/draft.h"
#include "models/verse_preview.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace lumora {

// What the user can do with verses wherever they are shown. The verse lists belong to one
// chapter and are sorted by verse number.
class ReaderActions
{
public:
    // „body”, a line break, then "— label (VDC)". One verse is its plain text; several are
    // each number and text joined by single spaces.
    static QString quote(const QString &label, const QList<PreviewVerse> &verses);
    // The quote on the clipboard and "copied" for 2 seconds.
    static void copy(QWidget *context, const QString &label, const QList<PreviewVerse> &verses);
    static void share(QWidget *context, const QString &label, const QList<PreviewVerse> &verses);
    // The sheet of verses related by meaning. A chosen verse goes to `onOpen` when given,
    // otherwise the reader opens it with the active question.
    static QCoro::Task<> related(QWidget *context, RefTarget target,
                                 std::function<void(const RefTarget &)> onOpen = {});
    // The palette sheet, then one store write for every verse: the chosen index, or 0 for
    // no colour. The current colour is marked only when one verse is given.
    static QCoro::Task<> pickColor(QWidget *context, QString book, int chapter,
                                   QString chapterLabel, QList<PreviewVerse> verses);
    // The palette sheet alone: the chosen index, or none when dismissed.
    static QCoro::Task<std::optional<int>> askColor(QWidget *context, std::optional<int> current);
    // The draft editor on the verse's own draft when one verse has one, otherwise on a new
    // draft of the verses; waits until the editor closes.
    static QCoro::Task<> draftFromVerses(QWidget *context, QString book, int chapter,
                                         QString chapterLabel, QList<PreviewVerse> verses,
                                         std::optional<QString> query);
    // The new (not yet stored) draft `draftFromVerses` opens when no draft is there yet.
    static Draft newVerseDraft(const QString &book, int chapter, const QString &chapterLabel,
                               const QList<PreviewVerse> &verses,
                               const std::optional<QString> &query);
    // The draft editor on a new draft quoting a piece of commentary.
    static QCoro::Task<> draftFromCommentary(QWidget *context, RefTarget target, QString text,
                                             std::optional<QString> query);
    static Draft newCommentaryDraft(const RefTarget &target, const QString &text,
                                    const std::optional<QString> &query);
    // A new thread at the target with the reader's question, opened over the window.
    static void thread(QWidget *context, const RefTarget &target);
};

} // namespace lumora
