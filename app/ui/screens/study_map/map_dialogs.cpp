/*
 * Asks for the three texts of a map's centre in one dialog, as a coroutine. askCentre stacks
 * captions and fields in the dialog's column, opens it without blocking and suspends until the
 * dialog reports an answer. Only a confirmed answer is read back from the fields; otherwise the
 * result is empty.
 */
#include "map_dialogs.h"

#include "components/ask_dialog.h"
#include "platform/localization.h"

#include <QCoro/QCoroSignal>

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace lumora {

namespace {

// A caption over the field it names.
void addCaption(AskDialog *dialog, const QString &key)
{
    auto *label = new QLabel(loc(key), dialog);
    label->setProperty("role", QStringLiteral("caption"));
    dialog->column()->addWidget(label);
}

// The key serves both as the object name, untranslated, and as the source of the accessible name.
QPlainTextEdit *addLines(AskDialog *dialog, const QString &key, const QString &text,
                         int minLines, int maxLines, const QString &hintKey = {})
{
    auto *field = new QPlainTextEdit(text, dialog);
    field->setObjectName(key);
    field->setAccessibleName(loc(key));
    // Tab would otherwise be typed into the text and keep the keyboard user in this field.
    field->setTabChangesFocus(true);
    if (!hintKey.isEmpty())
        field->setPlaceholderText(loc(hintKey));
    const int line = field->fontMetrics().lineSpacing();
    // The field may grow between the two limits: with a line of 17, 2 to 4 lines give 50 to 84
    // pixels.
    field->setMinimumHeight(minLines * line + 16);
    field->setMaximumHeight(maxLines * line + 16);
    dialog->column()->addWidget(field);
    return field;
}

} // namespace

QCoro::Task<std::optional<CentreText>> askCentre(QWidget *context, CentreText current)
{
    // The dialog can be destroyed while the coroutine is suspended; the QPointer then turns null,
    // which is checked before each use after the wait.
    QPointer<AskDialog> dialog = new AskDialog(context, loc(QStringLiteral("map_center")));
    dialog->setMinimumWidth(420);
    addCaption(dialog, QStringLiteral("map_center_title"));
    auto *title = new QLineEdit(current.title, dialog);
    title->setObjectName(QStringLiteral("map_center_title"));
    title->setAccessibleName(loc(QStringLiteral("map_center_title")));
    QObject::connect(title, &QLineEdit::returnPressed, dialog.data(), &QDialog::accept);
    dialog->column()->addWidget(title);
    addCaption(dialog, QStringLiteral("map_center_query"));
    QPlainTextEdit *query = addLines(dialog, QStringLiteral("map_center_query"), current.query, 1, 2);
    addCaption(dialog, QStringLiteral("study_note"));
    QPlainTextEdit *note = addLines(dialog, QStringLiteral("study_note"), current.note, 2, 4,
                                    QStringLiteral("study_note_hint"));
    dialog->addButtons(QStringLiteral("ok"), false);
    // Ctrl+Enter confirms from the fields of several lines too.
    auto *confirm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), dialog);
    QObject::connect(confirm, &QShortcut::activated, dialog.data(), &QDialog::accept);
    dialog->open();
    title->setFocus();
    title->selectAll();
    const int answer = co_await qCoro(dialog.data(), &AskDialog::answered);
    std::optional<CentreText> typed;
    // The fields are children of the dialog, so their plain pointers are good only while it
    // exists.
    if (answer == AskDialog::Confirmed && dialog)
        typed = CentreText{title->text(), query->toPlainText(), note->toPlainText()};
    if (dialog)
        dialog->deleteLater();
    co_return typed;
}

} // namespace lumora
