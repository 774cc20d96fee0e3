#include "map_dialogs.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroSignal>

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

namespace lumora {

namespace {

enum Answer { Cancelled = 0, Confirmed = 1, Deleted = 2 };

// Answers exactly once: on a button, Escape, or when torn down with its window. It is not
// deleted on close: the answer is resumed when the event loop turns, and the fields are read
// then.
class MapDialog : public QDialog
{
    Q_OBJECT
public:
    MapDialog(QWidget *context, const QString &title)
        : QDialog(context->window())
    {
        setObjectName(QStringLiteral("MapDialog"));
        setWindowTitle(title);
        setModal(true);
        setMinimumWidth(380);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(24, 20, 24, 16);
        m_column->setSpacing(10);
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("ask_title"));
        heading->setProperty("role", QStringLiteral("title"));
        heading->setWordWrap(true);
        m_column->addWidget(heading);
        connect(this, &QDialog::finished, this, [this](int result) { answer(result); });
        AppNavigator::registerOverlay(this, [this] { reject(); });
        // Ctrl+Enter confirms from a field of several lines too.
        auto *confirm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
        connect(confirm, &QShortcut::activated, this, &QDialog::accept);
    }

    ~MapDialog() override { answer(Cancelled); }

    QLabel *addLabel(const QString &key)
    {
        auto *label = new QLabel(loc(key), this);
        label->setProperty("role", QStringLiteral("caption"));
        m_column->addWidget(label);
        return label;
    }

    QLineEdit *addLine(const QString &name, const QString &text, const QString &accessible,
                       const QString &hintKey = {})
    {
        auto *field = new QLineEdit(text, this);
        field->setObjectName(name);
        field->setAccessibleName(accessible);
        if (!hintKey.isEmpty())
            field->setPlaceholderText(loc(hintKey));
        connect(field, &QLineEdit::returnPressed, this, &QDialog::accept);
        m_column->addWidget(field);
        return field;
    }

    QPlainTextEdit *addLines(const QString &name, const QString &text, const QString &accessible,
                             int minLines, int maxLines, const QString &hintKey = {})
    {
        auto *field = new QPlainTextEdit(text, this);
        field->setObjectName(name);
        field->setAccessibleName(accessible);
        field->setTabChangesFocus(true);
        if (!hintKey.isEmpty())
            field->setPlaceholderText(loc(hintKey));
        const int line = field->fontMetrics().lineSpacing();
        field->setMinimumHeight(minLines * line + 16);
        field->setMaximumHeight(maxLines * line + 16);
        m_column->addWidget(field);
        return field;
    }

    // Buttons from left to right; `code` is what each answers.
    void addButtons(const QList<std::pair<QString, int>> &buttons)
    {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (const auto &[key, code] : buttons) {
            auto *button = new QPushButton(loc(key), this);
            button->setObjectName(key);
            if (code != Confirmed)
                button->setProperty("variant", QStringLiteral("text"));
            if (code == Deleted)
                button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                          .arg(themeColor(Theme::Role::Error).name()));
            button->setDefault(code == Confirmed);
            button->setAutoDefault(code == Confirmed);
            connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
            row->addWidget(button);
        }
        m_column->addLayout(row);
    }

signals:
    void answered(int code);

private:
    void answer(int result)
    {
        if (m_answered)
            return;
        m_answered = true;
        emit answered(result);
    }

    QVBoxLayout *m_column;
    bool m_answered = false;
};

} // namespace

QCoro::Task<std::optional<CentreText>> askCentre(QWidget *context, CentreText current)
{
    QPointer<MapDialog> dialog = new MapDialog(context, loc(QStringLiteral("map_center")));
    dialog->addLabel(QStringLiteral("map_center_title"));
    QLineEdit *title = dialog->addLine(QStringLiteral("map_center_title"), current.title,
                                       loc(QStringLiteral("map_center_title")));
    dialog->addLabel(QStringLiteral("map_center_query"));
    QPlainTextEdit *query = dialog->addLines(QStringLiteral("map_center_query"), current.query,
                                             loc(QStringLiteral("map_center_query")), 1, 2);
    dialog->addLabel(QStringLiteral("study_note"));
    QPlainTextEdit *note = dialog->addLines(QStringLiteral("study_note"), current.note,
                                            loc(QStringLiteral("study_note")), 2, 4,
                                            QStringLiteral("study_note_hint"));
    dialog->addButtons({{QStringLiteral("cancel"), Cancelled}, {QStringLiteral("ok"), Confirmed}});
    dialog->open();
    title->setFocus();
    title->selectAll();
    const int code = co_await qCoro(dialog.data(), &MapDialog::answered);
    std::optional<CentreText> typed;
    if (code == Confirmed && dialog)
        typed = CentreText{title->text(), query->toPlainText(), note->toPlainText()};
    if (dialog)
        dialog->deleteLater();
    co_return typed;
}

QCoro::Task<LinkAnswer> askLinkEdit(QWidget *context, QString label)
{
    QPointer<MapDialog> dialog = new MapDialog(context, loc(QStringLiteral("map_link_label")));
    QLineEdit *field = dialog->addLine(QStringLiteral("map_link_hint"), label,
                                       loc(QStringLiteral("map_link_label")),
                                       QStringLiteral("map_link_hint"));
    dialog->addButtons({{QStringLiteral("map_link_delete"), Deleted},
                        {QStringLiteral("cancel"), Cancelled},
                        {QStringLiteral("ok"), Confirmed}});
    dialog->open();
    field->setFocus();
    field->selectAll();
    const int code = co_await qCoro(dialog.data(), &MapDialog::answered);
    LinkAnswer answer;
    if (code == Deleted)
        answer.action = LinkAnswer::Action::Delete;
    if (code == Confirmed && dialog) {
        answer.action = LinkAnswer::Action::Save;
        answer.label = field->text();
    }
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

QCoro::Task<std::optional<QString>> askMapText(QWidget *context, QString title, QString initial,
                                               QString hintKey, bool multiline, QString okKey)
{
    QPointer<MapDialog> dialog = new MapDialog(context, title);
    QLineEdit *line = nullptr;
    QPlainTextEdit *lines = nullptr;
    if (multiline)
        lines = dialog->addLines(hintKey, initial, title, 3, 8, hintKey);
    else
        line = dialog->addLine(hintKey, initial, title, hintKey);
    dialog->addButtons({{QStringLiteral("cancel"), Cancelled}, {okKey, Confirmed}});
    dialog->open();
    if (lines) {
        lines->setFocus();
        lines->moveCursor(QTextCursor::End);
    } else {
        line->setFocus();
        line->selectAll();
    }
    const int code = co_await qCoro(dialog.data(), &MapDialog::answered);
    std::optional<QString> typed;
    if (code == Confirmed && dialog)
        typed = lines ? lines->toPlainText() : line->text();
    if (dialog)
        dialog->deleteLater();
    co_return typed;
}

} // namespace lumora

#include "map_dialogs.moc"
