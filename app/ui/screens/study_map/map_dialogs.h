#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace lumora {

// The centre node's title, question and note.
struct CentreText
{
    QString title;
    QString query;
    QString note;
};
// The three fields prefilled, in the frame of the other small dialogs (closing the window or
// a request for the reader answers it as a cancel); the texts as typed (untrimmed), or none
// on cancel.
QCoro::Task<std::optional<CentreText>> askCentre(QWidget *context, CentreText current);

} // namespace lumora
