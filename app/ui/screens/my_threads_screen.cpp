/*
 * Lists the stored study threads as painted cards, with an account tile above and a text in place
 * of the list when there are none. ThreadStore is the source: its changed signal leads to
 * refresh(), which reloads the model and chooses between list and empty text. The delegate
 * measures and paints the cards and, like the list view, reports menu requests through a callback,
 * so both open the menu made by buildMenu(). Adding to a study and deleting run as coroutines that
 * hold the thread itself, not its row, because rows can shift under an open menu or dialog.
 */
#include "my_threads_screen.h"

#include "components/account_tile.h"
#include "components/study_picker.h"
#include "components/thread_sheets.h"
#include "models/thread_outline.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/login_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/thread_store.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

namespace lumora {

namespace {

// The strip at the right of a card kept free of text for the menu button. sizeHint(), paint() and
// menuRect() all count on it.
constexpr int kMenuWidth = 40;

// Asked of the theme on each call, so a theme change needs no cache to be cleared. Measuring and
// painting must both use this font, or the heights will not fit the text.
QFont titleFont()
{
    return Theme::instance().font(15, QFont::DemiBold);
}

QFont lineFont()
{
    return Theme::instance().font(13);
}

// At most `maxLines` lines of `text` in `width`, the last cut with an ellipsis.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until it gets a width, so this must come before textStart() and
        // textLength() are used.
        line.setLineWidth(width);
        // The last line allowed takes all the text that is left and elides it. With maxLines 2,
        // the first pass adds a normal line; the second finds one line in the list and ends here.
        // If the rest fits, it stays uncut.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight,
                                                   width);
            break;
        }
        // A line broken at a space keeps that space, so it is trimmed off.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A thread's card: title (two lines at most), the path, the size and date, a menu button.
class ThreadCardDelegate : public QStyledItemDelegate
{
public:
    using Menu = std::function<void(const QModelIndex &, const QPoint &)>;
    using Open = std::function<void(const QModelIndex &)>;

    ThreadCardDelegate(Menu menu, Open open, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_menu(std::move(menu))
        , m_open(std::move(open))
    {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Asked before the row has a place: the width is the list's.
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const int rowWidth = view ? view->viewport()->width() : option.rect.width();
        // Must equal the width paint() uses: 24 for the card's side margins of 12 each, 16 for the
        // left inset, and the menu strip. A row of 360 leaves 360 - 24 - 16 - 40 = 280. The floor
        // of 80 below keeps the wrapping sensible while the view is still very narrow.
        const int textWidth = rowWidth - 24 - 16 - kMenuWidth;
        const int titleLines = int(wrapped(index.data(ThreadListModel::TitleRole).toString(),
                                           titleFont(), qMax(80, textWidth), 2)
                                       .size());
        // Follows the steps of paint(), so a change there has to be made here too. With two title
        // lines of 20 and small lines of 17 it gives 14 + 40 + 4 + 34 + 14 + 8 = 114.
        const int h = 14 + titleLines * QFontMetrics(titleFont()).lineSpacing() + 4
                      + 2 * QFontMetrics(lineFont()).lineSpacing() + 14 + 8;
        return {rowWidth, h};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The view uses one painter for many rows, so its pen, font and hints are put back at the
        // end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(12, 4, -12, -4);
        QPainterPath path;
        // Moved in by half a pixel so that the outline, one pixel wide, falls on whole pixels and
        // is not smeared over two.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill = themeColor(Theme::Role::SurfaceContainerLow);
        if (option.state & QStyle::State_MouseOver)
            fill = mixColors(fill, themeColor(Theme::Role::SurfaceContainerHigh), 0.7);
        p->fillPath(path, fill);
        p->setPen(QPen(option.state & QStyle::State_HasFocus ? themeColor(Theme::Role::Primary)
                                                              : themeColor(Theme::Role::OutlineVariant),
                       1));
        p->drawPath(path);

        const int x = card.left() + 16;
        const int width = card.width() - 16 - kMenuWidth;
        // The text starts 10 below the card, which itself starts 4 below the row: the 14 that
        // sizeHint() begins with.
        int y = card.top() + 10;
        p->setPen(themeColor(Theme::Role::OnSurface));
        p->setFont(titleFont());
        const QFontMetrics tm(titleFont());
        for (const QString &line : wrapped(index.data(ThreadListModel::TitleRole).toString(),
                                           titleFont(), width, 2)) {
            // drawText() takes the baseline and y is the top of the line, hence the added ascent.
            p->drawText(x, y + tm.ascent(), line);
            y += tm.lineSpacing();
        }
        y += 4;
        const QFontMetrics lm(lineFont());
        p->setFont(lineFont());
        p->setPen(themeColor(Theme::Role::Primary));
        p->drawText(x, y + lm.ascent(),
                    lm.elidedText(index.data(ThreadListModel::PathRole).toString(),
                                  Qt::ElideRight, width));
        y += lm.lineSpacing();
        p->setPen(themeColor(Theme::Role::OnSurfaceVariant));
        p->drawText(x, y + lm.ascent(),
                    lm.elidedText(index.data(ThreadListModel::MetaRole).toString(),
                                  Qt::ElideRight, width));
        // The icon is 20 pixels in size, so stepping back 10 both ways centres it in the rectangle
        // that editorEvent() tests for clicks.
        p->drawPixmap(menuRect(option.rect).center() - QPoint(10, 10),
                      Icons::pixmap(QStringLiteral("more_vert"), 20,
                                    themeColor(Theme::Role::OnSurfaceVariant)));
        p->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Acts on the release of the left button alone; other events return false and are left to
        // the view.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The button is painted and not a widget, so a click on it is told from a click on the
        // card by position.
        if (menuRect(option.rect).contains(mouse->position().toPoint()))
            m_menu(index, mouse->globalPosition().toPoint());
        else
            m_open(index);
        return true;
    }

    // Shared by painting and hit testing, so the two cannot drift apart. For a row at 0, 0 that is
    // 360 wide, the card's right edge is 347 and the button starts at x = 307, y = 8, measuring 36
    // by 36.
    static QRect menuRect(const QRect &row)
    {
        const QRect card = row.adjusted(12, 4, -12, -4);
        return {card.right() - kMenuWidth, card.top() + 4, kMenuWidth - 4, 36};
    }

private:
    Menu m_menu;
    Open m_open;
};

// The list of threads, with a context menu on each card.
class ThreadListView : public QListView
{
public:
    using Menu = std::function<void(const QModelIndex &, const QPoint &)>;

    ThreadListView(Menu menu, QWidget *parent)
        : QListView(parent)
        , m_menu(std::move(menu))
    {}

protected:
    // A request over the empty space below the cards, or from the keyboard without a current card,
    // finds no valid index and opens nothing.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // From the keyboard the menu is for the card that has the focus.
        const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
        const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
        // A keyboard request has no useful pointer position, so the menu opens at the middle of
        // the card.
        if (index.isValid())
            m_menu(index, keyboard ? viewport()->mapToGlobal(visualRect(index).center())
                                   : event->globalPos());
    }

private:
    Menu m_menu;
};

} // namespace

ThreadListModel::ThreadListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    reload();
}

int ThreadListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: the items have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_threads.size());
}

QVariant ThreadListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_threads.size())
        return {};
    const StudyThread &thread = *m_threads.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return thread.title();
    case PathRole:
        return ThreadOutline::pathSummary(thread);
    case MetaRole:
        return metaLine(thread);
    // The cards are painted, so assistive tools find no labels in them; this gives the card's
    // three parts as one text.
    case Qt::AccessibleTextRole:
        return thread.title() + QStringLiteral(", ") + ThreadOutline::pathSummary(thread)
               + QStringLiteral(", ") + metaLine(thread);
    default:
        return {};
    }
}

// Gives null for a row out of range, which callers must test. The shared pointer keeps the thread
// alive even after the model has been reloaded.
std::shared_ptr<StudyThread> ThreadListModel::threadAt(int row) const
{
    return row >= 0 && row < m_threads.size() ? m_threads.at(row) : nullptr;
}

// Takes the store's list as it is now. A full reset makes old indexes invalid and clears the
// view's current card and selection.
void ThreadListModel::reload()
{
    beginResetModel();
    m_threads = ThreadStore::instance().threads();
    endResetModel();
}

// Shows the given threads instead of the store's, until the next reload() replaces them.
void ThreadListModel::setThreads(QList<std::shared_ptr<StudyThread>> threads)
{
    beginResetModel();
    m_threads = std::move(threads);
    endResetModel();
}

QString ThreadListModel::metaLine(const StudyThread &thread)
{
    QString out = loc(QStringLiteral("thread_size"), {QString::number(thread.allNodes().size())});
    // Without notes this part is left out, so such a thread shows just its size and date.
    if (const int notes = thread.noteCount(); notes >= 1)
        out += QStringLiteral(" · ") + loc(QStringLiteral("notes_count"), {QString::number(notes)});
    const QLocale locale(Localization::instance().language());
    // Converted to local time before the date is taken, because near midnight the day can differ
    // between time zones. The month's name comes in the app's language.
    out += QStringLiteral(" · ")
           + locale.toString(thread.updated().toLocal().date(), QStringLiteral("yyyy MMM d"));
    return out;
}

MyThreadsScreen::MyThreadsScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MyThreadsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new TitleBar(this);
    m_titleLabel = bar->titleLabel();
    layout->addWidget(bar);

    auto *tileRow = new QVBoxLayout;
    tileRow->setContentsMargins(12, 8, 12, 8);
    m_tile = new AccountTile(this);
    connect(m_tile, &AccountTile::signInRequested, this,
            [this] { AppNavigator::push(this, new LoginScreen); });
    tileRow->addWidget(m_tile);
    layout->addLayout(tileRow);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("my_threads_empty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("my_threads_empty_text"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(2);
    layout->addWidget(m_empty, 1);

    m_model = new ThreadListModel(this);
    QPointer<MyThreadsScreen> self(this);
    // Used by both the list view and the delegate. popup() returns at once, so the menu lives on
    // the heap and deletes itself when it closes.
    const auto menu = [self](const QModelIndex &index, const QPoint &at) {
        if (!self)
            return;
        QMenu *built = self->buildMenu(index.row());
        built->setAttribute(Qt::WA_DeleteOnClose);
        built->popup(at);
    };
    m_list = new ThreadListView(menu, this);
    m_list->setObjectName(QStringLiteral("threads_list"));
    m_list->setModel(m_model);
    // The view does not take ownership of its delegate, so the list is passed as its parent.
    m_list->setItemDelegate(new ThreadCardDelegate(
        menu,
        [self](const QModelIndex &index) {
            if (self)
                self->openThread(index.row());
        },
        m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the cards out again when the view is resized, since the width decides whether a title
    // needs one line or two.
    m_list->setResizeMode(QListView::Adjust);
    // A thousand threads: the first screenful is laid out before the rest.
    m_list->setLayoutMode(QListView::Batched);
    // Rows laid out in one pass; 1000 threads take 25 passes, with the event loop running in
    // between.
    m_list->setBatchSize(40);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAccessibleName(loc(QStringLiteral("my_threads")));
    // Serves activation from the keyboard, such as Return on the current card, which does not pass
    // through the delegate's mouse handling.
    connect(m_list, &QListView::activated, this,
            [this](const QModelIndex &index) { openThread(index.row()); });
    layout->addWidget(m_list, 1);

    connect(&ThreadStore::instance(), &ThreadStore::changed, this, &MyThreadsScreen::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &MyThreadsScreen::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, &MyThreadsScreen::retranslate);
    retranslate();
    // Shows what the store already holds before load() is started; later changes come in through
    // the changed signal.
    refresh();
    fireAndForget(ThreadStore::instance().load(), "MyThreadsScreen");
}

void MyThreadsScreen::retranslate()
{
    m_titleLabel->setText(loc(QStringLiteral("my_threads")));
    m_emptyText->setText(loc(QStringLiteral("my_threads_empty")));
    m_emptyIcon->setPixmap(Icons::pixmap(QStringLiteral("bookmark_border"), 48,
                                         themeColor(Theme::Role::Outline)));
    m_list->setAccessibleName(loc(QStringLiteral("my_threads")));
    // Row heights depend on the theme's fonts, so after a change the cards are measured again,
    // without resetting the model.
    m_list->doItemsLayout();
}

void MyThreadsScreen::refresh()
{
    m_model->reload();
    showList();
}

// The list and the empty text share the same space in the layout, so exactly one of them is shown.
void MyThreadsScreen::showList()
{
    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

void MyThreadsScreen::openThread(int row)
{
    // A row that is no longer in the model gives null and the click is ignored.
    if (const auto thread = m_model->threadAt(row))
        ThreadScreen::open(this, thread, false);
}

QMenu *MyThreadsScreen::buildMenu(int row)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("thread_menu"));
    // The row is turned into the thread right away. The actions hold this pointer, so they still
    // mean the right thread if the list is reloaded while the menu is open.
    const std::shared_ptr<StudyThread> thread = m_model->threadAt(row);
    if (!thread)
        return menu;
    QAction *study = menu->addAction(Icons::icon(QStringLiteral("library_add"),
                                                 themeColor(Theme::Role::OnSurface), 20),
                                     loc(QStringLiteral("study_add_to")));
    study->setObjectName(QStringLiteral("study_add_to"));
    QPointer<MyThreadsScreen> owner(this);
    connect(study, &QAction::triggered, this, [owner, thread] {
        if (owner)
            fireAndForget(addThreadToStudy(owner, thread), "MyThreadsScreen");
    });
    QAction *remove = menu->addAction(Icons::icon(QStringLiteral("delete"),
                                                  themeColor(Theme::Role::OnSurface), 20),
                                      loc(QStringLiteral("delete")));
    remove->setObjectName(QStringLiteral("delete"));
    QPointer<MyThreadsScreen> self(this);
    connect(remove, &QAction::triggered, this, [self, thread] {
        if (self)
            fireAndForget(self->deleteThread(thread), "MyThreadsScreen");
    });
    return menu;
}

// The pointer is taken by value so that the coroutine owns it across both waits; a reference could
// outlive what it refers to.
QCoro::Task<> MyThreadsScreen::deleteThread(std::shared_ptr<StudyThread> thread)
{
    QPointer<MyThreadsScreen> self(this);
    auto asked = showThreadDeleteDialog(this, thread->title());
    const bool confirmed = co_await std::move(asked);
    // The screen may have been closed while the dialog was up; in that case nothing is deleted,
    // even after a yes.
    if (!self || !confirmed)
        co_return;
    // Removed by uid and not by row. The card is not taken out here: the list follows the store's
    // changed signal.
    auto removing = ThreadStore::instance().remove(thread->uid());
    co_await std::move(removing);
    // Tested again because the second wait gives the screen another chance to close; the removal
    // has been carried out by then, and just the message is left out.
    if (self)
        Snackbar::show(self, loc(QStringLiteral("thread_deleted")));
}

} // namespace lumora
