#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace lumora {

// A small dialog over the window, awaited like a sheet. Closing the window or a request for
// the reader answers it as a cancel.

// A question with "cancel" and a confirming button (`confirmKey`, drawn in the error colour
// when `destructive`): yes when confirmed.
QCoro::Task<bool> askConfirm(QWidget *context, QString title, QString body, QString confirmKey,
                             bool destructive = true);

// One line of text, starting with `initial` and focused; Enter confirms. The text as typed,
// or none on cancel.
QCoro::Task<std::optional<QString>> askLine(QWidget *context, QString title, QString initial,
                                            QString hintKey);

// A line or, with `multiline`, a paragraph (3 to 10 lines, Enter starts a new line) under
// `title`, starting with `initial`; the second button says `okLabel`, else "ok". The text as
// typed, not trimmed, or none on cancel.
QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString initial = {},
                                            QString hintKey = {}, bool multiline = false,
                                            QString okLabel = {});

} // namespace lumora
