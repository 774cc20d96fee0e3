#pragma once

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QString>

#include <optional>

class QVBoxLayout;

namespace lumora {

// A small dialog over the window, awaited like a sheet. Closing the window or a request for
// the reader answers it as a cancel.

// The frame of these dialogs, for a question of its own: a title over a column of fields and
// a row of buttons. It answers exactly once: on a button, Escape, or when torn down with its
// window. It is not deleted on close: the answer resumes when the event loop turns, and the
// fields are read then.
class AskDialog : public QDialog
{
    Q_OBJECT
public:
    enum Answer { Cancelled = QDialog::Rejected, Confirmed = QDialog::Accepted, Extra };

    AskDialog(QWidget *context, const QString &title);
    ~AskDialog() override;

    QVBoxLayout *column() const { return m_column; }
    // "cancel" and the confirming button (`confirmKey`, saying `label` if given, drawn in the
    // error colour when `destructive`); with `extraKey`, a button in the error colour before
    // them that answers Extra (a "delete" of what the dialog edits).
    void addButtons(const QString &confirmKey, bool destructive, const QString &label = {},
                    const QString &extraKey = {});

signals:
    void answered(int answer);

private:
    void answer(int result);

    QVBoxLayout *m_column;
    bool m_answered = false;
};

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

// What a text question with one more action came to.
struct TextAnswer
{
    enum class Action { Cancel, Extra, Confirm };
    Action action = Action::Cancel;
    QString text; // as typed, when confirmed
};

// askText with one more button, `extraKey` (a "delete" of what the text belongs to), in the
// error colour before "cancel".
QCoro::Task<TextAnswer> askTextOr(QWidget *context, QString extraKey, QString title,
                                  QString initial = {}, QString hintKey = {},
                                  bool multiline = false, QString okLabel = {});

} // namespace lumora
