/*
 * Builds the sheets used around a study thread: naming it, editing a note, confirming a delete,
 * listing citing verses, showing the map of steps and picking some of them. Each show function
 * gives showAppSheet a builder that makes the content and connects its controls to close the sheet
 * with a value. The coroutine then waits for that value and returns it, with an empty optional or
 * false standing for a dismissed sheet. Handlers reach the sheet through a QPointer, as it may be
 * gone when they run. The map differs from the rest: it moves the thread itself and returns
 * nothing.
 */
#include "thread_sheets.h"

#include "app_sheet.h"
#include "models/thread_outline.h"
#include "platform/localization.h"
#include "relevance_dot.h"
#include "services/bible_api.h"
#include "theme/theme.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"
#include "widgets/wrap_label.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

constexpr int kNameMax = 120;
constexpr int kNoteMax = 4000;

// Plain text format matters because titles can contain a verse label or other text from outside,
// which a QLabel might otherwise take for rich text and show as markup.
QLabel *titleLabel(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new WrapLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("title"));
    return label;
}

// The key serves twice, as the translation key and as the object name, so changing it also changes
// the name the button is found by. A null variant leaves the property unset.
QPushButton *button(const QString &key, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(loc(key), parent);
    b->setObjectName(key);
    b->setAccessibleName(b->text());
    if (variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A dialog's frame inside a sheet: the title, then the body, then the buttons at the end.
QVBoxLayout *dialogLayout(QWidget *content, const QString &title)
{
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(titleLabel(title, content, QStringLiteral("dialog_title")));
    return layout;
}

// The stretch is the first item, so buttons added later gather at the right edge. A widget
// inserted at position 0 comes before the stretch and sits alone at the left, which the note
// editor uses for its delete button.
QHBoxLayout *buttonRow(QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

// A plain text field where Enter makes a new line, limited to `max` characters.
class NoteField : public QPlainTextEdit
{
public:
    NoteField(const QString &text, int max, QWidget *parent)
        : QPlainTextEdit(parent)
        , m_max(max)
    {
        // The text is cut and set before textChanged is connected, so filling the field does not
        // run the length check.
        setPlainText(text.left(max));
        // Tab moves on to the buttons instead of typing a tab character, which keeps the dialog
        // usable from the keyboard.
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString now = toPlainText();
            if (now.size() <= m_max)
                return;
            // Setting the text emits textChanged again, so signals are blocked while the cut is
            // made. With a limit of 4000, a paste that brings the text to 4010 leaves the first
            // 4000. The cursor is then put at the end because replacing the text sends it to the
            // start.
            const QSignalBlocker block(this);
            setPlainText(now.left(m_max));
            moveCursor(QTextCursor::End);
        });
        const int line = fontMetrics().lineSpacing();
        // The field grows from three to four lines and scrolls beyond that. With a line spacing of
        // 20 it is between 76 and 96 pixels high.
        setMinimumHeight(line * 3 + 16);
        setMaximumHeight(line * 4 + 16);
        moveCursor(QTextCursor::End);
    }

private:
    int m_max;
};

// A row of a sheet's list that can be tapped or pressed from the keyboard.
class TapRow : public QFrame
{
public:
    TapRow(std::function<void()> tapped, QWidget *parent)
        : QFrame(parent)
        , m_tapped(std::move(tapped))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Hover makes the widget repaint when the pointer enters or leaves, which paintEvent()
        // needs to show and clear its tint.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The widget that took the press also gets the release, even when the pointer has left it.
        // Checking the position lets the user slide off the row to call the tap off.
        if (rect().contains(event->position().toPoint()) && m_tapped)
            m_tapped();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
             || event->key() == Qt::Key_Space)
            && m_tapped) {
            m_tapped();
            return;
        }
        // Keys not used here go to the base class, which leaves them unaccepted so that parent
        // widgets can still act on them.
        QFrame::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(themeColor(Theme::Role::OnSurface), 0.06));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 8, 8);
    }

private:
    std::function<void()> m_tapped;
};

// The list of citing verses, filled when the service answers.
class CitedByList : public QWidget
{
public:
    CitedByList(AppSheet *sheet, RefTarget ref, std::function<bool(const RefTarget &)> visited)
        : m_sheet(sheet)
        , m_ref(std::move(ref))
        , m_visited(std::move(visited))
        , m_layout(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("CitedBySheet"));
        m_layout->setContentsMargins(8, 0, 8, 24);
        m_layout->setSpacing(0);
        m_layout->addWidget(new BusyIndicator(this, 28), 0, Qt::AlignCenter);
        m_layout->addStretch(1);
        // Comes last because a QCoro task runs at once up to its first wait. Should the answer be
        // ready already, show() would run within this call and needs the layout complete. The
        // returned task may be dropped, as the coroutine goes on without it.
        load();
    }

private:
    QCoro::Task<> load()
    {
        // The sheet can be closed while the request is under way, which destroys this widget.
        // After the wait no member may be touched until this pointer has been checked.
        QPointer<CitedByList> self(this);
        std::optional<QList<RefTarget>> refs;
        try {
            auto asked = BibleApi::instance().citedBy(m_ref, this);
            refs = co_await std::move(asked);
        } catch (...) {
            // A failed request leaves the optional empty, which show() turns into the error text.
            // An empty list is a real answer and gives a header with the number 0 and no rows.
            refs.reset();
        }
        if (!self)
            co_return;
        show(refs);
    }

    void show(const std::optional<QList<RefTarget>> &refs)
    {
        // Deleting a layout item does not delete its widget, so both are dealt with. The widgets
        // are hidden at once because deleteLater() waits for the event loop, and the old busy
        // indicator would otherwise stay visible over the new content.
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        if (!refs) {
            auto *error = new WrapLabel(loc(QStringLiteral("load_error")), this);
            error->setObjectName(QStringLiteral("load_error"));
            error->setAlignment(Qt::AlignCenter);
            m_layout->addWidget(error);
            m_layout->addStretch(1);
            return;
        }
        auto *header = titleLabel(loc(QStringLiteral("cited_by_title"),
                                      {m_ref.label(), QString::number(refs->size())}),
                                  this, QStringLiteral("cited_by_title"));
        header->setContentsMargins(12, 0, 12, 8);
        m_layout->addWidget(header);
        const QColor tertiary = themeColor(Theme::Role::Tertiary);
        const QColor accent = themeColor(Theme::Role::Primary);
        for (const RefTarget &citing : *refs) {
            // The callback may be empty, and calling an empty std::function throws, so it is
            // tested first. Without one, no verse counts as visited.
            const bool seen = m_visited && m_visited(citing);
            QPointer<AppSheet> sheet(m_sheet);
            // The verse is copied into the handler because the list it comes from ends with
            // load(), long before the row is tapped.
            auto *row = new TapRow(
                [sheet, citing] {
                    // The variant must hold a RefTarget, the type showCitedBy() asks showAppSheet
                    // for.
                    if (sheet)
                        sheet->closeWith(QVariant::fromValue(citing));
                },
                this);
            row->setObjectName(QStringLiteral("cited_row"));
            row->setAccessibleName(seen ? citing.label() + QStringLiteral(", ")
                                              + loc(QStringLiteral("visited"))
                                        : citing.label());
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 6, 12, 6);
            line->setSpacing(12);
            auto *icon = new QLabel(row);
            icon->setPixmap(Icons::pixmap(seen ? QStringLiteral("check_circle")
                                               : QStringLiteral("menu_book"),
                                          20, seen ? tertiary : accent));
            line->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            auto *label = new QLabel(citing.label(), row);
            label->setTextFormat(Qt::PlainText);
            texts->addWidget(label);
            if (seen) {
                auto *sub = new QLabel(loc(QStringLiteral("visited")), row);
                sub->setObjectName(QStringLiteral("visited"));
                sub->setFont(Theme::instance().font(12));
                sub->setStyleSheet(QStringLiteral("color: %1;").arg(tertiary.name()));
                texts->addWidget(sub);
            }
            line->addLayout(texts, 1);
            m_layout->addWidget(row);
        }
        m_layout->addStretch(1);
    }

    QPointer<AppSheet> m_sheet;
    RefTarget m_ref;
    std::function<bool(const RefTarget &)> m_visited;
    QVBoxLayout *m_layout;
};

// Data roles of a thread-map row.
enum MapRole {
    DepthRole = Qt::UserRole + 1,
    OnPathRole,
    CurrentRole,
    RelevanceRole,
    NoteRole,
    IdRole,
};

// Draws a map row: indent, branch arrow, relevance dot, label, note icon and the step id.
class MapRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The current row is taller through both its larger font and its padding: a font height of 22
    // gives 40, while another row with 19 gives 33. The width is a nominal 100, so a long label
    // does not widen the list; paint() works with the width the row really has and cuts the label
    // to fit.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool current = index.data(CurrentRole).toBool();
        const int h = QFontMetrics(rowFont(current, false)).height();
        Q_UNUSED(option);
        return {100, h + (current ? 18 : 14)};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const int depth = index.data(DepthRole).toInt();
        const bool onPath = index.data(OnPathRole).toBool();
        const bool current = index.data(CurrentRole).toBool();
        const auto relevance = static_cast<Relevance>(index.data(RelevanceRole).toInt());
        // The inset of one pixel above and below keeps the backgrounds of neighbouring rows two
        // pixels apart.
        QRect r = option.rect.adjusted(8, 1, -8, -1);
        if (current) {
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(themeColor(Theme::Role::PrimaryContainer), 0.6));
            p->drawRoundedRect(r, 10, 10);
        } else if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(themeColor(Theme::Role::OnSurface), 0.05));
            p->drawRoundedRect(r, 10, 10);
        }
        // From here x is the left edge of the room still free. It moves only past marks that are
        // drawn, so a row without an arrow or dot starts its label further left.
        int x = r.left() + int(Theme::instance().scaled(ThreadOutline::mapIndent(depth)));
        const int cy = r.center().y();
        if (depth > 0) {
            const QColor arrow = onPath ? themeColor(Theme::Role::Primary)
                                        : themeColor(Theme::Role::Outline);
            p->drawPixmap(x, cy - 8, Icons::pixmap(QStringLiteral("subdirectory_arrow_right"),
                                                   16, arrow));
            x += 20;
        }
        if (relevance != Relevance::necunoscut) {
            const QColor dot = RelevanceDot::color(option.widget, relevance);
            // This one relevance is drawn as a ring with no fill and the others as full dots, so
            // it can be told apart by shape as well as colour.
            p->setBrush(relevance == Relevance::departe ? QBrush(Qt::NoBrush) : QBrush(dot));
            p->setPen(QPen(dot, 1.5));
            p->drawEllipse(QRectF(x, cy - 5, 10, 10));
            x += 16;
        }
        const QString idText = QString::number(index.data(IdRole).toInt());
        const QFont small = Theme::instance().font(11);
        const int idWidth = QFontMetrics(small).horizontalAdvance(idText);
        // The right side is filled inwards from the edge. If the row ends at 291 and the id is 14
        // wide, the id starts at 267, and a note icon moves that limit to 245, 16 for the icon and
        // 6 as gap.
        int right = r.right() - 10 - idWidth;
        p->setFont(small);
        p->setPen(themeColor(Theme::Role::Outline));
        p->drawText(QRect(right, r.top(), idWidth + 2, r.height()), Qt::AlignVCenter, idText);
        if (index.data(NoteRole).toBool()) {
            right -= 22;
            p->drawPixmap(right, cy - 8,
                          Icons::pixmap(QStringLiteral("sticky_note_2"), 16,
                                        themeColor(Theme::Role::Secondary)));
        }
        const QFont font = rowFont(current, onPath);
        p->setFont(font);
        p->setPen(themeColor(Theme::Role::OnSurface));
        // The label ends 8 pixels before the marks on the right. The same width serves for cutting
        // and for drawing: with x at 50 and the limit at 245 it is 187.
        const QString label = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, right - 8 - x);
        p->drawText(QRect(x, r.top(), right - 8 - x, r.height()), Qt::AlignVCenter, label);
        p->restore();
    }

private:
    // Being current sets the size and lying on the path sets the weight. sizeHint() must use the
    // same sizes as paint(), or the text would not fit its row.
    static QFont rowFont(bool current, bool onPath)
    {
        return Theme::instance().font(current ? 16 : 14, onPath ? QFont::Bold : QFont::Normal);
    }
};

} // namespace

// Gives the text as it stands in the field, untrimmed and possibly empty, so a caller has to tell
// an empty name from a dismissed dialog. The arguments are taken by value because the coroutine
// outlives the call that started it.
QCoro::Task<std::optional<QString>> showThreadNameDialog(QWidget *context, QString proposed)
{
    auto builder = [proposed](AppSheet *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("ThreadNameDialog"));
        auto *layout = dialogLayout(content, loc(QStringLiteral("thread_name_title")));
        // setMaxLength() limits what is typed, and the proposal is cut to the same length
        // beforehand.
        auto *field = new QLineEdit(proposed.left(kNameMax), content);
        field->setObjectName(QStringLiteral("thread_name_field"));
        field->setMaxLength(kNameMax);
        field->setPlaceholderText(loc(QStringLiteral("thread_name_hint")));
        field->setAccessibleName(loc(QStringLiteral("thread_name_title")));
        // With the proposal selected, the first key typed replaces it.
        field->selectAll();
        layout->addWidget(field);
        auto *row = buttonRow(layout);
        auto *cancel = button(QStringLiteral("cancel"), "text", content);
        auto *save = button(QStringLiteral("save"), nullptr, content);
        row->addWidget(cancel);
        row->addWidget(save);
        QPointer<AppSheet> guard(sheet);
        // The save button and Enter share this handler. It reads the field when it runs, so it
        // returns the latest text.
        const auto close = [guard, field] {
            if (guard)
                guard->closeWith(field->text());
        };
        QObject::connect(cancel, &QPushButton::clicked, sheet, [guard] {
            if (guard)
                guard->dismiss();
        });
        QObject::connect(save, &QPushButton::clicked, sheet, close);
        QObject::connect(field, &QLineEdit::returnPressed, sheet, close);
        // The content has no parent while the builder runs, so focus is asked for on the next turn
        // of the event loop, after the builder has returned. With the field as context, the call
        // is dropped if the field is destroyed first.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return content;
    };
    auto awaited = showAppSheet<QString>(context, builder, false);
    co_return co_await std::move(awaited);
}

// Three outcomes share the result: no value when the editor is dismissed, an empty string when the
// note is to be deleted, and otherwise the new text. Saving an emptied field therefore means the
// same as delete.
QCoro::Task<std::optional<QString>> showNoteEditor(QWidget *context, QString label, QString text)
{
    auto builder = [label, text](AppSheet *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("NoteEditor"));
        auto *layout = dialogLayout(content, loc(QStringLiteral("note_title"), {label}));
        auto *field = new NoteField(text, kNoteMax, content);
        field->setObjectName(QStringLiteral("note_field"));
        field->setPlaceholderText(loc(QStringLiteral("note_hint")));
        field->setAccessibleName(loc(QStringLiteral("note_title"), {label}));
        layout->addWidget(field);
        auto *row = buttonRow(layout);
        QPointer<AppSheet> guard(sheet);
        // A note that does not exist yet has nothing to delete, so the button is made only when
        // there is text.
        if (!text.isEmpty()) {
            auto *remove = button(QStringLiteral("delete"), "text", content);
            row->insertWidget(0, remove);
            QObject::connect(remove, &QPushButton::clicked, sheet, [guard] {
                if (guard)
                    guard->closeWith(QString());
            });
        }
        auto *cancel = button(QStringLiteral("cancel"), "text", content);
        auto *save = button(QStringLiteral("save"), nullptr, content);
        row->addWidget(cancel);
        row->addWidget(save);
        QObject::connect(cancel, &QPushButton::clicked, sheet, [guard] {
            if (guard)
                guard->dismiss();
        });
        QObject::connect(save, &QPushButton::clicked, sheet, [guard, field] {
            if (guard)
                guard->closeWith(field->toPlainText());
        });
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return content;
    };
    auto awaited = showAppSheet<QString>(context, builder, false);
    co_return co_await std::move(awaited);
}

// Only asks the question. The caller does the deleting when the answer is true.
QCoro::Task<bool> showThreadDeleteDialog(QWidget *context, QString title)
{
    auto builder = [title](AppSheet *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("ThreadDeleteDialog"));
        auto *layout = dialogLayout(content, loc(QStringLiteral("thread_delete_title")));
        auto *body = new WrapLabel(loc(QStringLiteral("thread_delete_body"), {title}), content);
        body->setObjectName(QStringLiteral("thread_delete_body"));
        body->setTextFormat(Qt::PlainText);
        layout->addWidget(body);
        auto *row = buttonRow(layout);
        auto *cancel = button(QStringLiteral("cancel"), "text", content);
        auto *remove = button(QStringLiteral("delete"), nullptr, content);
        row->addWidget(cancel);
        row->addWidget(remove);
        QPointer<AppSheet> guard(sheet);
        QObject::connect(cancel, &QPushButton::clicked, sheet, [guard] {
            if (guard)
                guard->dismiss();
        });
        QObject::connect(remove, &QPushButton::clicked, sheet, [guard] {
            if (guard)
                guard->closeWith(true);
        });
        return content;
    };
    auto awaited = showAppSheet<bool>(context, builder, false);
    const std::optional<bool> answer = co_await std::move(awaited);
    // Dismissing the sheet gives no value and counts as a no, so true comes from the delete button
    // alone.
    co_return answer.value_or(false);
}

QCoro::Task<std::optional<RefTarget>>
showCitedBy(QWidget *context, RefTarget ref, std::function<bool(const RefTarget &)> visited)
{
    auto builder = [ref, visited](AppSheet *sheet) -> QWidget * {
        auto *content = new CitedByList(sheet, ref, visited);
        // Gives the sheet its height while it holds just the busy indicator: at least 440 pixels
        // in a window 800 high.
        if (QWidget *window = sheet->parentWidget())
            content->setMinimumHeight(window->height() * 55 / 100);
        return content;
    };
    auto awaited = showAppSheet<RefTarget>(context, builder, true);
    co_return co_await std::move(awaited);
}

// The thread must not be null, since the builder dereferences it. The builder and the choice
// handler hold shared pointers, so it stays alive while the sheet is open.
QCoro::Task<> showThreadMap(QWidget *context, std::shared_ptr<StudyThread> thread)
{
    auto builder = [thread](AppSheet *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("ThreadMapSheet"));
        if (QWidget *window = sheet->parentWidget())
            content->setMinimumHeight(window->height() * 60 / 100);
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(8, 0, 8, 24);
        layout->setSpacing(8);
        // The rows are read once when the sheet is built; later changes to the thread do not reach
        // the open list.
        const QList<ThreadOutline::MapRow> rows = ThreadOutline::mapRows(*thread);
        auto *header = titleLabel(loc(QStringLiteral("thread_map_title"),
                                      {QString::number(thread->allNodes().size())}),
                                  content, QStringLiteral("thread_map_title"));
        header->setContentsMargins(12, 0, 12, 0);
        layout->addWidget(header);

        auto *list = new QListWidget(content);
        list->setObjectName(QStringLiteral("thread_map_list"));
        list->setFrameShape(QFrame::NoFrame);
        // The list does not take ownership of a delegate set on it, so the list is also made its
        // parent and deletes it.
        list->setItemDelegate(new MapRowDelegate(list));
        list->setMouseTracking(true);
        // Heights differ because the current step's row is taller, so the list must not use one
        // row's size for them all.
        list->setUniformItemSizes(false);
        list->viewport()->setAutoFillBackground(false);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QString stepWord = loc(QStringLiteral("step"));
        const QString levelWord = loc(QStringLiteral("level"));
        const QString noteWord = loc(QStringLiteral("has_note"));
        for (const ThreadOutline::MapRow &row : rows) {
            const Relevance relevance = thread->relevanceOf(row.node.ref);
            const bool hasNote = thread->noteOf(row.node.id).has_value();
            auto *item = new QListWidgetItem(row.node.ref.label(), list);
            item->setData(DepthRole, row.depth);
            item->setData(OnPathRole, row.onPath);
            item->setData(CurrentRole, row.node.id == thread->currentId());
            item->setData(RelevanceRole, int(relevance));
            item->setData(NoteRole, hasNote);
            // The id is what a tap on the row is resolved by; the row's position in the list plays
            // no part.
            item->setData(IdRole, row.node.id);
            // The delegate shows depth, relevance and notes by drawing alone, so they are put into
            // words for screen readers. Depth counts from 0 and the spoken level from 1: step 4 at
            // depth 1 is read as step 4, its label, level 2.
            QString spoken = stepWord + QLatin1Char(' ') + QString::number(row.node.id)
                             + QStringLiteral(": ") + row.node.ref.label() + QStringLiteral(", ")
                             + levelWord + QLatin1Char(' ') + QString::number(row.depth + 1);
            if (relevance != Relevance::necunoscut)
                spoken += QStringLiteral(", ") + RelevanceDot::text(relevance);
            if (hasNote)
                spoken += QStringLiteral(", ") + noteWord;
            item->setData(Qt::AccessibleTextRole, spoken);
        }
        QPointer<AppSheet> guard(sheet);
        const auto choose = [guard, thread](const QModelIndex &index) {
            if (!index.isValid())
                return;
            // The jump comes before the close, so the code waiting on the sheet finds the thread
            // already at the chosen step.
            thread->jumpTo(index.data(IdRole).toInt());
            if (guard)
                guard->closeWith(true);
        };
        QObject::connect(list, &QListWidget::clicked, sheet, choose);
        QObject::connect(list, &QListWidget::activated, sheet, choose);
        layout->addWidget(list, 1);
        return content;
    };
    auto awaited = showAppSheet<bool>(context, builder, true);
    // The value only serves to close the sheet and is dropped here. A caller who needs to know
    // whether a step was chosen has to look at the thread.
    co_await std::move(awaited);
}

ThreadStepsPicker::ThreadStepsPicker(std::shared_ptr<StudyThread> thread, QList<ThreadNode> steps,
                                     QWidget *parent)
    : QWidget(parent)
    , m_thread(std::move(thread))
    , m_steps(std::move(steps))
{
    setObjectName(QStringLiteral("ThreadStepsPicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->addWidget(titleLabel(loc(QStringLiteral("study_thread_steps")), this,
                               QStringLiteral("study_thread_steps")),
                    1);
    m_all = new QPushButton(this);
    m_all->setObjectName(QStringLiteral("steps_toggle_all"));
    m_all->setProperty("variant", QStringLiteral("text"));
    head->addWidget(m_all);
    layout->addLayout(head);

    for (const ThreadNode &step : m_steps) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("step_tick_%1").arg(step.id));
        // Ticked before the signal is connected. refresh() also uses the add button, which is made
        // after this loop, so an earlier toggle signal would reach it through a null pointer.
        box->setChecked(true);
        box->setAccessibleName(step.ref.label());
        row->addWidget(box, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new QLabel(step.ref.label(), this);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(box);
        texts->addWidget(label);
        if (const std::optional<StepNote> note = m_thread->noteOf(step.id)) {
            auto *sub = new WrapLabel(note->text, this);
            sub->setTextFormat(Qt::PlainText);
            sub->setFont(Theme::instance().font(12));
            sub->setStyleSheet(QStringLiteral("color: %1;")
                                   .arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
            // At most two lines.
            sub->setMaximumHeight(QFontMetrics(sub->font()).lineSpacing() * 2 + 2);
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        auto *badge = new QLabel(QString::number(step.id), this);
        // The badge scales with the text. At a scale of 1 it is 22 pixels with a radius of 11, a
        // circle for short ids; as only the minimum size is set, a long id can widen it.
        const int size = qRound(Theme::instance().scaled(22));
        badge->setMinimumSize(size, size);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFont(Theme::instance().font(11, QFont::DemiBold));
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;"
                                            " padding: 0 4px;")
                                 .arg(themeColor(Theme::Role::SecondaryContainer).name(),
                                      themeColor(Theme::Role::OnSecondaryContainer).name())
                                 .arg(size / 2));
        row->addWidget(badge, 0, Qt::AlignTop);
        layout->addLayout(row);
        // Boxes are appended in the order of m_steps, and ticked() pairs the two lists by
        // position, so they must stay equal in length and order.
        m_boxes.append(box);
        connect(box, &QCheckBox::toggled, this, &ThreadStepsPicker::refresh);
    }
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("steps_add"));
    layout->addSpacing(8);
    layout->addWidget(m_add);
    connect(m_all, &QPushButton::clicked, this, [this] {
        // Unticks the steps only when all are ticked; with 3 of 5 ticked, the click ticks the
        // other 2. Signals are blocked so that the buttons are refreshed once at the end and not
        // for each box.
        const bool all = ticked().size() == m_steps.size();
        for (QCheckBox *box : m_boxes) {
            const QSignalBlocker block(box);
            box->setChecked(!all);
        }
        refresh();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Keeps an empty list from being emitted, so a receiver can count on at least one step.
        if (!ticked().isEmpty())
            emit chosen(ticked());
    });
    // Both buttons were made without text; this first call gives them their labels and state.
    refresh();
}

// The result follows the order of the steps, whatever order they were ticked in.
QList<ThreadNode> ThreadStepsPicker::ticked() const
{
    QList<ThreadNode> out;
    for (qsizetype i = 0; i < m_steps.size(); ++i)
        if (m_boxes.at(i)->isChecked())
            out.append(m_steps.at(i));
    return out;
}

void ThreadStepsPicker::setTicked(int index, bool on)
{
    // An index out of range is ignored. A real change emits toggled, which refreshes the buttons,
    // while setting the same state again does nothing.
    if (index >= 0 && index < m_boxes.size())
        m_boxes.at(index)->setChecked(on);
}

void ThreadStepsPicker::refresh()
{
    const qsizetype count = ticked().size();
    // With no steps at all, 0 equals 0 and this is true, but the add button is still disabled
    // below because the count is 0. With 3 of 5 ticked, the button names the number 3.
    const bool all = count == m_steps.size();
    m_all->setText(loc(all ? LKEY("study_none") : LKEY("study_all")));
    m_all->setAccessibleName(m_all->text());
    m_add->setText(all ? loc(QStringLiteral("study_add_thread_all"))
                       : loc(QStringLiteral("study_add_steps"), {QString::number(count)}));
    m_add->setAccessibleName(m_add->text());
    m_add->setEnabled(count > 0);
}

QCoro::Task<std::optional<QList<ThreadNode>>>
showThreadStepsPicker(QWidget *context, std::shared_ptr<StudyThread> thread,
                      QList<ThreadNode> steps)
{
    auto builder = [thread, steps](AppSheet *sheet) -> QWidget * {
        auto *picker = new ThreadStepsPicker(thread, steps);
        // Caps the picker at 80 percent of the window's height, 640 pixels out of 800, however
        // many steps there are.
        if (QWidget *window = sheet->parentWidget())
            picker->setMaximumHeight(window->height() * 80 / 100);
        QPointer<AppSheet> guard(sheet);
        QObject::connect(picker, &ThreadStepsPicker::chosen, sheet,
                         [guard](const QList<ThreadNode> &chosen) {
                             if (guard)
                                 guard->closeWith(QVariant::fromValue(chosen));
                         });
        return picker;
    };
    auto awaited = showAppSheet<QList<ThreadNode>>(context, builder, true);
    co_return co_await std::move(awaited);
}

} // namespace lumora
