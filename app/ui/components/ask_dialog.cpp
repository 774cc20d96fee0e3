/*
 * Asks confirm and text questions in a modal dialog and hands the answer to a waiting coroutine.
 * The buttons, Escape and Enter all end in QDialog's `finished`, which the frame turns into one
 * `answered`; the coroutines wait for that code and map it to a bool, a text or an action. The
 * public text questions share one coroutine and differ in the arguments they give it and in how
 * much of its result they pass on. Fields and buttons are built before the dialog opens, and the
 * text is read from the field after the answer has come.
 */
#include "ask_dialog.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroSignal>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractTextDocumentLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>
#include <QPointer>
#include <QTextCursor>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora {

// `context` must not be null: its window becomes the parent, so the dialog is destroyed along with
// that window.
AskDialog::AskDialog(QWidget *context, const QString &title)
    : QDialog(context->window())
{
    setObjectName(QStringLiteral("AskDialog"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(340);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(24, 20, 24, 16);
    m_column->setSpacing(12);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("ask_title"));
    heading->setProperty("role", QStringLiteral("title"));
    heading->setWordWrap(true);
    m_column->addWidget(heading);
    // `accept` and `reject` both go through `done`, so one connection catches them and the extra
    // button alike: 0 for cancel, 1 for confirm, 2 for Extra.
    connect(this, &QDialog::finished, this, [this](int result) { answer(result); });
    AppNavigator::registerOverlay(this, [this] { reject(); });
}

AskDialog::~AskDialog()
{
    // Covers a dialog destroyed while still open, for which `finished` is not sent. After a normal
    // close the answer has been given and this does nothing.
    answer(Cancelled);
}

// Appends the row to the end of the column, so the fields must be added before this is called. The
// buttons take their keys as object names, which stay the same whatever the language or `label`
// says.
void AskDialog::addButtons(const QString &confirmKey, bool destructive, const QString &label,
                           const QString &extraKey)
{
    auto *row = new QHBoxLayout;
    if (!extraKey.isEmpty()) {
        auto *extra = new QPushButton(loc(extraKey), this);
        extra->setObjectName(extraKey);
        extra->setProperty("variant", QStringLiteral("text"));
        extra->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                 .arg(themeColor(Theme::Role::Error).name()));
        // `done` with a code of its own closes the dialog as `accept` would, yet lets the waiting
        // side tell this button from the confirming one.
        connect(extra, &QPushButton::clicked, this, [this] { done(Extra); });
        row->addWidget(extra);
    }
    row->addStretch(1);
    auto *cancel = new QPushButton(loc(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    auto *ok = new QPushButton(label.isEmpty() ? loc(confirmKey) : label, this);
    ok->setObjectName(confirmKey);
    if (destructive)
        ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                              .arg(themeColor(Theme::Role::Error).name(),
                                   themeColor(Theme::Role::OnError).name()));
    // Enter presses this button when the focused widget leaves the key unused.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    m_column->addLayout(row);
}

void AskDialog::answer(int result)
{
    if (m_answered)
        return;
    // Set before the signal goes out, so a call made while its receivers run, or later from the
    // destructor, finds the question answered and sends nothing.
    m_answered = true;
    emit answered(result);
}

QCoro::Task<bool> askConfirm(QWidget *context, QString title, QString body, QString confirmKey,
                             bool destructive)
{
    QPointer<AskDialog> dialog = new AskDialog(context, title);
    // The dialog may delete itself on closing here, because nothing is read from it after the
    // await: the answer arrives as a plain number.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!body.isEmpty()) {
        auto *text = new QLabel(body, dialog);
        text->setObjectName(QStringLiteral("ask_body"));
        text->setProperty("role", QStringLiteral("body"));
        text->setWordWrap(true);
        dialog->column()->addWidget(text);
    }
    dialog->addButtons(confirmKey, destructive);
    dialog->open();
    const int answer = co_await qCoro(dialog.data(), &AskDialog::answered);
    co_return answer == AskDialog::Confirmed;
}

namespace {

// Builds the one-line or the multi-line field, opens the dialog and turns its answer into a
// TextAnswer. Exactly one of `line` and `lines` is set, and the later steps choose by testing
// `line`. The strings are taken by value because a coroutine's reference parameters could dangle
// once it is suspended.
QCoro::Task<TextAnswer> askTextWith(QWidget *context, QString title, QString initial,
                                    QString hintKey, bool multiline, QString okLabel,
                                    QString extraKey)
{
    QPointer<AskDialog> dialog = new AskDialog(context, title);
    const QString name = hintKey.isEmpty() ? QStringLiteral("ask_field") : hintKey;
    QLineEdit *line = nullptr;
    QPlainTextEdit *lines = nullptr;
    if (!multiline) {
        line = new QLineEdit(initial, dialog);
        line->setObjectName(name);
        if (!hintKey.isEmpty())
            line->setPlaceholderText(loc(hintKey));
        line->setAccessibleName(title);
        dialog->column()->addWidget(line);
        QObject::connect(line, &QLineEdit::returnPressed, dialog.data(), &QDialog::accept);
    } else {
        dialog->setMinimumWidth(420);
        lines = new QPlainTextEdit(dialog);
        lines->setObjectName(name);
        lines->setPlainText(initial);
        if (!hintKey.isEmpty())
            lines->setPlaceholderText(loc(hintKey));
        lines->setAccessibleName(title);
        // Tab moves on to the buttons instead of typing a tab character, so the keyboard can leave
        // the field.
        lines->setTabChangesFocus(true);
        const int step = lines->fontMetrics().lineSpacing();
        // The space around the text, top and bottom. With a frame of 1, a margin of 4 and lines of
        // 16 pixels this is 10, so three lines need 58 pixels and ten need 170.
        const int frame = 2 * (lines->frameWidth() + int(lines->document()->documentMargin()));
        lines->setMinimumHeight(3 * step + frame);
        lines->setMaximumHeight(10 * step + frame);
        // Grows with the text from 3 up to 10 lines, then scrolls.
        const auto fit = [lines, step, frame] {
            // A plain text edit's document gives its height in lines, not pixels, wrapped lines
            // included. One line is raised to 3 and 14 are cut to 10.
            const int count = qBound(3, int(lines->document()->size().height()), 10);
            lines->setFixedHeight(count * step + frame);
        };
        QObject::connect(lines->document()->documentLayout(),
                         &QAbstractTextDocumentLayout::documentSizeChanged, lines, fit);
        // The initial text was set before the connection above, so its size has to be applied by
        // hand once.
        fit();
        dialog->column()->addWidget(lines);
        // Ctrl+Enter confirms, as Enter does in a single line.
        auto *confirm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), dialog);
        QObject::connect(confirm, &QShortcut::activated, dialog.data(), &QDialog::accept);
    }
    dialog->addButtons(QStringLiteral("ok"), false, okLabel, extraKey);
    dialog->open();
    // A single line is selected whole, so typing replaces it; a paragraph gets the cursor at its
    // end, so typing continues it.
    if (line) {
        line->setFocus();
        line->selectAll();
    } else {
        lines->setFocus();
        lines->moveCursor(QTextCursor::End);
    }
    const int answer = co_await qCoro(dialog.data(), &AskDialog::answered);
    TextAnswer out;
    if (answer == AskDialog::Extra) {
        out.action = TextAnswer::Action::Extra;
    } else if (answer == AskDialog::Confirmed && dialog) {
        // The dialog has to be alive still, as the text is in its field. If it has gone, the
        // result keeps its defaults: Cancel and an empty text.
        out.action = TextAnswer::Action::Confirm;
        out.text = line ? line->text() : lines->toPlainText();
    }
    // This dialog does not delete itself on close, since the field is read after closing; it is
    // released here once the text has been copied out.
    if (dialog)
        dialog->deleteLater();
    co_return out;
}

// Cancel and Extra both give none. A confirmed empty field gives an empty string, so callers can
// tell clearing the text from cancelling.
std::optional<QString> confirmedText(const TextAnswer &answer)
{
    if (answer.action != TextAnswer::Action::Confirm)
        return std::nullopt;
    return answer.text;
}

} // namespace

QCoro::Task<std::optional<QString>> askLine(QWidget *context, QString title, QString initial,
                                            QString hintKey)
{
    // A QCoro task starts running when it is created, so the dialog opens on this line and the
    // await below just collects the result. An empty label falls back to "ok", and an empty extra
    // key leaves out the third button.
    auto asking = askTextWith(context, std::move(title), std::move(initial), std::move(hintKey),
                              false, QString(), QString());
    co_return confirmedText(co_await std::move(asking));
}

QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString initial,
                                            QString hintKey, bool multiline, QString okLabel)
{
    auto asking = askTextWith(context, std::move(title), std::move(initial), std::move(hintKey),
                              multiline, std::move(okLabel), QString());
    co_return confirmedText(co_await std::move(asking));
}

QCoro::Task<TextAnswer> askTextOr(QWidget *context, QString extraKey, QString title,
                                  QString initial, QString hintKey, bool multiline,
                                  QString okLabel)
{
    auto asking = askTextWith(context, std::move(title), std::move(initial), std::move(hintKey),
                              multiline, std::move(okLabel), std::move(extraKey));
    // Passes the whole answer on, because reducing it to an optional text would make Extra look
    // like Cancel.
    co_return co_await std::move(asking);
}

} // namespace lumora
