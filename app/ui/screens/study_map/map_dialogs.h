#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace lumora {

// The dialogs of the study map, awaited like the other small dialogs: closing the window or
// a request for the reader answers them as a cancel.

// The centre node's title, question and note.
struct CentreText
{
    QString title;
    QString query;
    QString note;
};
// The three fields prefilled; the texts as typed (untrimmed), or none on cancel.
QCoro::Task<std::optional<CentreText>> askCentre(QWidget *context, CentreText current);

// What became of a link's label.
struct LinkAnswer
{
    enum class Action { Cancel, Delete, Save };
    Action action = Action::Cancel;
    QString label;
};
QCoro::Task<LinkAnswer> askLinkEdit(QWidget *context, QString label);

// A text of several lines (a note, an idea) or of one line (a link's label); `okKey` names
// the confirming button. The text as typed, or none on cancel.
QCoro::Task<std::optional<QString>> askMapText(QWidget *context, QString title, QString initial,
                                               QString hintKey, bool multiline,
                                               QString okKey = QStringLiteral("ok"));

} // namespace lumora
