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
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Answers exactly once: on a button, Escape, or when torn down with its window.
class AskDialog : public QDialog
{
    Q_OBJECT
public:
    AskDialog(QWidget *context, const QString &title)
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
        connect(this, &QDialog::finished, this, [this](int result) { answer(result); });
        AppNavigator::registerOverlay(this, [this] { reject(); });
    }

    ~AskDialog() override { answer(QDialog::Rejected); }

    QVBoxLayout *column() const { return m_column; }

    void addButtons(const QString &confirmKey, bool destructive, const QString &label = {})
    {
        auto *row = new QHBoxLayout;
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
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        row->addWidget(ok);
        m_column->addLayout(row);
    }

signals:
    void answered(bool accepted);

private:
    void answer(int result)
    {
        if (m_answered)
            return;
        m_answered = true;
        emit answered(result == QDialog::Accepted);
    }

    QVBoxLayout *m_column;
    bool m_answered = false;
};

} // namespace

QCoro::Task<bool> askConfirm(QWidget *context, QString title, QString body, QString confirmKey,
                             bool destructive)
{
    QPointer<AskDialog> dialog = new AskDialog(context, title);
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
    const bool accepted = co_await qCoro(dialog.data(), &AskDialog::answered);
    co_return accepted;
}

namespace {

QCoro::Task<std::optional<QString>> askLineWith(QWidget *context, QString title, QString initial,
                                                QString hintKey, QString okLabel)
{
    QPointer<AskDialog> dialog = new AskDialog(context, title);
    auto *field = new QLineEdit(initial, dialog);
    field->setObjectName(hintKey.isEmpty() ? QStringLiteral("ask_field") : hintKey);
    if (!hintKey.isEmpty())
        field->setPlaceholderText(loc(hintKey));
    field->setAccessibleName(title);
    dialog->column()->addWidget(field);
    dialog->addButtons(QStringLiteral("ok"), false, okLabel);
    QObject::connect(field, &QLineEdit::returnPressed, dialog.data(), &QDialog::accept);
    dialog->open();
    field->setFocus();
    field->selectAll();
    const bool accepted = co_await qCoro(dialog.data(), &AskDialog::answered);
    std::optional<QString> text;
    if (accepted && dialog)
        text = field->text();
    if (dialog)
        dialog->deleteLater();
    co_return text;
}

} // namespace

QCoro::Task<std::optional<QString>> askLine(QWidget *context, QString title, QString initial,
                                            QString hintKey)
{
    auto asking = askLineWith(context, std::move(title), std::move(initial), std::move(hintKey),
                              QString());
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString initial,
                                            QString hintKey, bool multiline, QString okLabel)
{
    if (!multiline) {
        auto asking = askLineWith(context, title, initial, hintKey, okLabel);
        co_return co_await std::move(asking);
    }
    QPointer<AskDialog> dialog = new AskDialog(context, title);
    dialog->setMinimumWidth(420);
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(hintKey.isEmpty() ? QStringLiteral("ask_field") : hintKey);
    field->setPlainText(initial);
    if (!hintKey.isEmpty())
        field->setPlaceholderText(loc(hintKey));
    field->setAccessibleName(title);
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin()));
    field->setMinimumHeight(3 * line + frame);
    field->setMaximumHeight(10 * line + frame);
    // Grows with the text from 3 up to 10 lines, then scrolls.
    const auto fit = [field, line, frame] {
        const int lines = qBound(3, int(field->document()->size().height()), 10);
        field->setFixedHeight(lines * line + frame);
    };
    QObject::connect(field->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, field, fit);
    fit();
    dialog->column()->addWidget(field);
    dialog->addButtons(QStringLiteral("ok"), false, okLabel);
    // Ctrl+Enter confirms, as Enter does in a single line.
    auto *confirm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), dialog);
    QObject::connect(confirm, &QShortcut::activated, dialog.data(), &QDialog::accept);
    dialog->open();
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    const bool accepted = co_await qCoro(dialog.data(), &AskDialog::answered);
    std::optional<QString> text;
    if (accepted && dialog)
        text = field->toPlainText();
    if (dialog)
        dialog->deleteLater();
    co_return text;
}

} // namespace lumora

#include "ask_dialog.moc"
