#pragma once

#include "models/bible_ref.h"
#include "models/verse_preview.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>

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
};

} // namespace lumora
