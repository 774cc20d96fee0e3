#include "ask_dialog.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroSignal>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

    void addButtons(const QString &confirmKey, bool destructive)
    {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(loc(QStringLiteral("cancel")), this);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setProperty("variant", QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(cancel);
        auto *ok = new QPushButton(loc(confirmKey), this);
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

QCoro::Task<std::optional<QString>> askLine(QWidget *context, QString title, QString initial,
                                            QString hintKey)
{
    QPointer<AskDialog> dialog = new AskDialog(context, title);
    auto *field = new QLineEdit(initial, dialog);
    field->setObjectName(hintKey);
    field->setPlaceholderText(loc(hintKey));
    field->setAccessibleName(title);
    dialog->column()->addWidget(field);
    dialog->addButtons(QStringLiteral("ok"), false);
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

} // namespace lumora

#include "ask_dialog.moc"
