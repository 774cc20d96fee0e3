/*
 * Builds the reader's bottom sheets for bookmarks, reading history and text settings, and turns a
 * choice in them into a move of the reader. Each entry coroutine hands a builder for its content
 * widget to the sheet and waits for it to close. A bookmark row closes the sheet with a uid and a
 * history row with an index, which the coroutine resolves to a place and passes to the caller's
 * callback. Adding, renaming, moving and deleting bookmarks, like the text settings, act at once
 * on the shared store or controller while the sheet stays open. The bookmark and text widgets
 * listen to those objects' change signals and redraw from them, so they hold no list or setting of
 * their own.
 */
#include "reader_sheets.h"

#include "components/app_sheet.h"
#include "components/ask_dialog.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/draft_store.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/list_row.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lumora {

namespace {

ReaderController &reader()
{
    return ReaderController::instance();
}

QLabel *sheetTitle(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheet_title"));
    title->setProperty("role", QStringLiteral("title"));
    title->setWordWrap(true);
    return title;
}

// Font and colour are read from the theme once, when the label is made, so an existing label keeps
// them.
QLabel *helpText(const QString &text, QWidget *parent)
{
    auto *help = new QLabel(text, parent);
    help->setObjectName(QStringLiteral("sheet_help"));
    help->setWordWrap(true);
    help->setFont(Theme::instance().font(13));
    help->setStyleSheet(
        QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    return help;
}

// Empties a layout but keeps the layout itself for reuse. Taking an item passes its ownership
// here, and deleting a widget's item does not delete the widget, so the widget needs its own
// deletion. A nested layout is its own item: it is emptied first, then deleted as the item.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of sight at once: the deletion waits for the event loop.
            w->hide();
            // A rebuild can start inside a click handler of the very row being removed, for
            // instance from its menu. Deleting at once would destroy the sender while its signal
            // is still running.
            w->deleteLater();
        }
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// A name from the user: trimmed, none for a cancel or a blank answer.
QCoro::Task<std::optional<QString>> askName(QWidget *context, QString title, QString initial)
{
    // A cancel gives no answer and a blank one trims to nothing, so both end as no name. An answer
    // of "  Psalms " comes back as "Psalms".
    auto asked = askLine(context, std::move(title), std::move(initial), LKEY("bm_name_hint"));
    const std::optional<QString> answer = co_await std::move(asked);
    if (!answer || answer->trimmed().isEmpty())
        co_return std::nullopt;
    co_return answer->trimmed();
}

// The bookmarks sheet: rebuilt whenever the store or the reader changes.
class BookmarksContent : public QWidget
{
public:
    // The rows get a layout of their own above the add button, so a rebuild can empty it without
    // touching the title, help text or button. That layout must exist before the first rebuild at
    // the end.
    BookmarksContent(AppSheet *sheet, BookCatalog catalog, ReaderPos here,
                     std::function<void()> added)
        : m_sheet(sheet)
        , m_catalog(std::move(catalog))
        , m_here(std::move(here))
        , m_added(std::move(added))
    {
        setObjectName(QStringLiteral("BookmarksSheet"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 4, 16, 20);
        layout->setSpacing(8);
        layout->addWidget(sheetTitle(loc(QStringLiteral("bm_title")), this));
        layout->addWidget(helpText(loc(QStringLiteral("bm_help")), this));
        m_rows = new QVBoxLayout;
        m_rows->setSpacing(4);
        layout->addLayout(m_rows);
        m_add = new QPushButton(this);
        m_add->setObjectName(QStringLiteral("bm_add_here"));
        m_add->setText(loc(QStringLiteral("bm_add_here"), {hereLabel()}));
        m_add->setAccessibleName(m_add->text());
        m_add->setIcon(Icons::icon(QStringLiteral("bookmark_add"), themeColor(Theme::Role::OnPrimary)));
        m_add->setProperty("variant", QStringLiteral("filled"));
        m_add->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_add);
        connect(m_add, &QPushButton::clicked, this,
                [this] { fireAndForget(addHere(), "BookmarksSheet"); });
        // Two sources feed the rows: the store holds the bookmarks, while the controller knows
        // which one is followed. Missing either signal would leave stale names or a stale mark.
        connect(&DraftStore::instance(), &DraftStore::changed, this, &BookmarksContent::rebuild);
        connect(&reader(), &ReaderController::changed, this, &BookmarksContent::rebuild);
        rebuild();
    }

private:
    QString hereLabel() const { return ReaderSheets::placeLabel(m_catalog, m_here); }

    // Throws away all rows and makes them again from the current store. Object names use the row
    // index, but the handlers carry the bookmark's uid, which still points to the right bookmark
    // if the order changes.
    void rebuild()
    {
        clearLayout(m_rows);
        const std::optional<QString> follow = reader().follow();
        const QList<Draft> marks = DraftStore::instance().bookmarks();
        for (int i = 0; i < marks.size(); ++i) {
            const Draft &mark = marks.at(i);
            const bool followed = follow && *follow == mark.uid;
            // The default name is only shown, not stored: renaming such a bookmark starts from its
            // empty name.
            const QString name = mark.bookmarkName().isEmpty() ? loc(QStringLiteral("bm_default"))
                                                                : mark.bookmarkName();
            QString subtitle = mark.source.label;
            if (followed)
                subtitle += QStringLiteral(" · ") + loc(QStringLiteral("bm_following"));
            auto *line = new QWidget(this);
            line->setObjectName(QStringLiteral("bookmark_%1").arg(i));
            auto *lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(4);
            QPushButton *row = listRow(QStringLiteral("bookmark_row"),
                                       followed ? QStringLiteral("bookmark")
                                                : QStringLiteral("bookmark_border"),
                                       name, subtitle, followed, QString(), line);
            lineLayout->addWidget(row, 1);
            // Copied for the handlers below, since the list that mark refers to ends with this
            // function while the handlers run later.
            const QString uid = mark.uid;
            // Closing with the uid is the whole effect of a click. Following the bookmark and
            // moving the reader happen in ReaderSheets::bookmarks once its wait ends.
            connect(row, &QPushButton::clicked, this, [this, uid] {
                if (m_sheet)
                    m_sheet->closeWith(uid);
            });
            auto *more = new QToolButton(line);
            more->setObjectName(QStringLiteral("bookmark_menu"));
            more->setAutoRaise(true);
            more->setIcon(Icons::icon(QStringLiteral("more_vert"), themeColor(Theme::Role::OnSurfaceVariant)));
            more->setIconSize(QSize(22, 22));
            more->setPopupMode(QToolButton::InstantPopup);
            more->setToolTip(loc(QStringLiteral("bm_actions"), {name}));
            more->setAccessibleName(more->toolTip());
            auto *menu = new QMenu(more);
            QAction *move = menu->addAction(loc(QStringLiteral("bm_move_here"), {hereLabel()}));
            move->setObjectName(QStringLiteral("bm_move_here"));
            QAction *rename = menu->addAction(loc(QStringLiteral("bm_rename")));
            rename->setObjectName(QStringLiteral("bm_rename"));
            QAction *remove = menu->addAction(loc(QStringLiteral("draft_delete")));
            remove->setObjectName(QStringLiteral("draft_delete"));
            // The record is looked up again at click time, so the move works on its present state
            // and does nothing if the bookmark is gone. The target is the place the sheet was
            // opened with.
            connect(move, &QAction::triggered, this, [this, uid] {
                if (const auto d = DraftStore::instance().byUid(uid))
                    fireAndForget(DraftStore::instance().moveBookmark(*d, m_here.book, m_here.chapter,
                                                                      m_here.verse, hereLabel()),
                                  "BookmarksSheet");
            });
            connect(rename, &QAction::triggered, this,
                    [this, uid] { fireAndForget(renameOne(uid), "BookmarksSheet"); });
            connect(remove, &QAction::triggered, this, [uid] {
                // Following is dropped before the removal, so the controller is not left with the
                // uid of a bookmark about to disappear. Deleting a bookmark that is not followed
                // leaves the followed one alone.
                if (reader().follow() == uid)
                    reader().setFollow(std::nullopt);
                fireAndForget(DraftStore::instance().remove(uid), "BookmarksSheet");
            });
            more->setMenu(menu);
            lineLayout->addWidget(more, 0, Qt::AlignVCenter);
            m_rows->addWidget(line);
        }
    }

    // Takes the uid by value because it is needed again after the dialog, when the menu handler
    // that passed it has long returned.
    QCoro::Task<> renameOne(QString uid)
    {
        const std::optional<Draft> mark = DraftStore::instance().byUid(uid);
        if (!mark)
            co_return;
        // The sheet can be destroyed while the dialog is open, and the coroutine would go on
        // without it. The guarded pointer is checked after the wait to detect that.
        QPointer<BookmarksContent> self(this);
        auto asked = askName(this, loc(QStringLiteral("bm_rename")), mark->bookmarkName());
        const std::optional<QString> name = co_await std::move(asked);
        if (!self || !name)
            co_return;
        // The bookmark may have changed while the dialog was open.
        if (const auto now = DraftStore::instance().byUid(uid)) {
            auto renamed = DraftStore::instance().renameBookmark(*now, *name);
            co_await std::move(renamed);
        }
    }

    // Asks for a name, stores the bookmark, makes it the followed one and then tells the caller. A
    // cancelled or blank name stops before anything is stored.
    QCoro::Task<> addHere()
    {
        QPointer<BookmarksContent> self(this);
        // Only the very first bookmark gets a suggested name; later ones start with an empty
        // field.
        const bool first = DraftStore::instance().bookmarks().isEmpty();
        auto asked = askName(this, loc(QStringLiteral("bm_new")),
                             first ? loc(QStringLiteral("bm_default")) : QString());
        const std::optional<QString> name = co_await std::move(asked);
        if (!self || !name)
            co_return;
        // Everything needed from the widget is copied before the second wait. After it no member
        // is touched, so closing the sheet while the bookmark is being stored does no harm and the
        // follow and callback still run.
        const ReaderPos here = m_here;
        const QString label = hereLabel();
        const std::function<void()> added = m_added;
        auto adding = DraftStore::instance().addBookmark(*name, here.book, here.chapter, here.verse,
                                                         label);
        const Draft mark = co_await std::move(adding);
        reader().setFollow(mark.uid);
        if (added)
            added();
    }

    // Guarded because the row handlers reach the sheet through it, and it becomes null if the
    // sheet is destroyed first.
    QPointer<AppSheet> m_sheet;
    BookCatalog m_catalog;
    // Fixed for the life of the sheet: the button text, the menu text and the stored place all
    // come from this one position.
    ReaderPos m_here;
    std::function<void()> m_added;
    QVBoxLayout *m_rows;
    QPushButton *m_add;
};

// A list built once from the history and not refreshed. Each row reports only its index, so the
// rows must keep the same order as the copy held by ReaderSheets::history.
class HistoryContent : public QWidget
{
public:
    HistoryContent(AppSheet *sheet, const BookCatalog &catalog)
    {
        setObjectName(QStringLiteral("HistorySheet"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 4, 16, 20);
        layout->setSpacing(4);
        layout->addWidget(sheetTitle(loc(QStringLiteral("reader_history")), this));
        // This reference and the catalog are used only while the constructor runs. The row
        // handlers capture just the guarded sheet and the index.
        const QList<ReaderPos> &entries = reader().history();
        QPointer<AppSheet> guard(sheet);
        for (int i = 0; i < entries.size(); ++i) {
            const ReaderPos &e = entries.at(i);
            QString text = catalog.nameOf(e.book) + QLatin1Char(' ') + QString::number(e.chapter);
            // A verse below 1 stands for the whole chapter: chapter 3 with verse 16 ends in
            // "3:16", with verse 0 just in "3".
            if (e.verse >= 1)
                text += QLatin1Char(':') + QString::number(e.verse);
            QPushButton *row = listRow(QStringLiteral("history_%1").arg(i),
                                       QStringLiteral("history"), text, QString(), false,
                                       QString(), this);
            connect(row, &QPushButton::clicked, this, [guard, i] {
                if (guard)
                    guard->closeWith(i);
            });
            layout->addWidget(row);
        }
        if (entries.isEmpty())
            layout->addWidget(helpText(loc(QStringLiteral("reader_history_empty")), this));
    }
};

// Controls and controller are tied in a circle: a control writes its setting, the controller
// signals a change, and refresh puts the controller's values back into the controls. Refresh must
// therefore not set off the controls' own writes.
class TextSettingsContent : public QWidget
{
public:
    TextSettingsContent()
    {
        setObjectName(QStringLiteral("TextSettingsSheet"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 4, 20, 24);
        layout->setSpacing(10);
        layout->addWidget(sheetTitle(loc(QStringLiteral("text_settings")), this));

        m_sizeLabel = new QLabel(this);
        m_sizeLabel->setObjectName(QStringLiteral("text_size"));
        layout->addWidget(m_sizeLabel);
        m_size = new QSlider(Qt::Horizontal, this);
        m_size->setObjectName(QStringLiteral("text_size_slider"));
        m_size->setRange(ReaderSheets::kMinSize, ReaderSheets::kMaxSize);
        m_size->setSingleStep(1);
        m_size->setPageStep(2);
        m_size->setAccessibleName(loc(QStringLiteral("text_size_name")));
        layout->addWidget(m_size);
        // Connected after the range is set. Setting the range lifts the slider from 0 to the
        // minimum of 14, and an earlier connection would save 14 as the text size each time the
        // sheet opens.
        connect(m_size, &QSlider::valueChanged, this, [](int value) {
            // Compares with the exact size as well as the rounded one, so a stored 17.6 counts as
            // different from 18, while a stored 18 is not written again.
            if (qRound(reader().fontSize()) != value || reader().fontSize() != value)
                reader().setText(double(value));
        });

        auto *spacing = new QLabel(loc(QStringLiteral("text_spacing")), this);
        layout->addWidget(spacing);
        auto *choices = new QHBoxLayout;
        choices->setSpacing(8);
        m_heights = new QButtonGroup(this);
        m_heights->setExclusive(true);
        const QString icons[] = {QStringLiteral("density_small"), QStringLiteral("density_medium"),
                                 QStringLiteral("density_large")};
        const QString names[] = {QStringLiteral("spacing_compact"), QStringLiteral("spacing_medium"),
                                 QStringLiteral("spacing_large")};
        // The loop index ties together the icon, the name, the button id and the entry in
        // kLineHeights. Another spacing needs an entry in each of them, and the count of 3 changed
        // both here and in refresh.
        for (int i = 0; i < 3; ++i) {
            auto *choice = new QToolButton(this);
            choice->setObjectName(names[i]);
            choice->setCheckable(true);
            choice->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            choice->setIcon(Icons::icon(icons[i], themeColor(Theme::Role::OnSurface)));
            choice->setIconSize(QSize(22, 22));
            choice->setText(loc(names[i]));
            choice->setToolTip(choice->text());
            choice->setAccessibleName(choice->text());
            choice->setCursor(Qt::PointingHandCursor);
            choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            choice->setStyleSheet(QStringLiteral(
                "QToolButton { padding: 6px 10px; border-radius: 12px; border: 1px solid %1; }"
                "QToolButton:checked { background: %2; border-color: %3; }")
                                      .arg(themeColor(Theme::Role::OutlineVariant).name(),
                                           themeColor(Theme::Role::SecondaryContainer).name(),
                                           themeColor(Theme::Role::Primary).name()));
            m_heights->addButton(choice, i);
            choices->addWidget(choice);
        }
        layout->addLayout(choices);
        // This signal comes from clicks, not from setChecked, so refresh can mark a button without
        // writing a height back. The size is passed as empty because only the height is chosen
        // here.
        connect(m_heights, &QButtonGroup::idClicked, this,
                [](int id) { reader().setText(std::nullopt, ReaderSheets::kLineHeights[id]); });

        m_serif = new QCheckBox(loc(QStringLiteral("text_serif")), this);
        m_serif->setObjectName(QStringLiteral("text_serif"));
        m_serif->setAccessibleName(m_serif->text());
        m_serif->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_serif);
        // Unlike a click signal, toggled also fires when code changes the box, which is why
        // refresh blocks it.
        connect(m_serif, &QCheckBox::toggled, this,
                [](bool on) { reader().setText(std::nullopt, std::nullopt, on); });

        connect(&reader(), &ReaderController::changed, this, &TextSettingsContent::refresh);
        refresh();
    }

private:
    // Shows the controller's state in the controls, both on opening and after each change,
    // including those made by these controls.
    void refresh()
    {
        const ReaderController &c = reader();
        m_sizeLabel->setText(loc(QStringLiteral("text_size"), {QString::number(qRound(c.fontSize()))}));
        {
            // Without the blocker a stored 17.6 would set the slider to 18, and the slider would
            // then save 18 over it. The inner braces end the block as soon as the value is set.
            const QSignalBlocker quiet(m_size);
            m_size->setValue(qRound(c.fontSize()));
        }
        // The nearest of the three marks the current height.
        int nearest = 0;
        // Needed because the stored height may match none of the offered ones. For 1.6 the
        // distances are 0.25, 0.05 and 0.2, so the middle button is chosen; on a tie the more
        // compact one stays.
        for (int i = 1; i < 3; ++i)
            if (std::abs(ReaderSheets::kLineHeights[i] - c.lineHeight())
                < std::abs(ReaderSheets::kLineHeights[nearest] - c.lineHeight()))
                nearest = i;
        // The group is exclusive, so checking this button unchecks the previous one.
        m_heights->button(nearest)->setChecked(true);
        const QSignalBlocker quiet(m_serif);
        m_serif->setChecked(c.serif());
    }

    QLabel *m_sizeLabel;
    QSlider *m_size;
    QButtonGroup *m_heights;
    QCheckBox *m_serif;
};

} // namespace

// This text is not only shown: adding or moving a bookmark also passes it to the store as the
// label of the place.
QString ReaderSheets::placeLabel(const BookCatalog &catalog, const ReaderPos &pos)
{
    QString label = catalog.chapterLabel(pos.book, pos.chapter);
    if (pos.verse >= 1)
        label += QLatin1Char(':') + QString::number(pos.verse);
    return label;
}

// The catalog, place and callbacks are taken by value, so they live in the coroutine while the
// sheet is open. The builder gets its own copies of what the content needs.
QCoro::Task<> ReaderSheets::bookmarks(QWidget *context, BookCatalog catalog, ReaderPos here,
                                      std::function<void(const ReaderPos &)> open,
                                      std::function<void()> added)
{
    AppSheet::Builder builder = [catalog, here, added](AppSheet *sheet) -> QWidget * {
        return new BookmarksContent(sheet, catalog, here, added);
    };
    auto awaited = showAppSheet<QString>(context, std::move(builder), true);
    const std::optional<QString> uid = co_await std::move(awaited);
    // No uid means the sheet was closed without choosing a row. Bookmarks added or edited
    // meanwhile are kept, and the reader stays where it is.
    if (!uid)
        co_return;
    // Read from the store again rather than carried by the row, so the reader goes to the place
    // the bookmark has now.
    const std::optional<Draft> mark = DraftStore::instance().byUid(*uid);
    if (!mark)
        co_return;
    // Following is set before the move, so the callback already runs with the chosen bookmark as
    // the followed one.
    reader().setFollow(mark->uid);
    if (open)
        open(ReaderPos{mark->source.book, mark->source.chapter, mark->source.vs});
}

QCoro::Task<> ReaderSheets::history(QWidget *context, BookCatalog catalog,
                                    std::function<void(const ReaderPos &)> open)
{
    // The entries as they were when the sheet opened: the index points into this copy.
    const QList<ReaderPos> entries = reader().history();
    AppSheet::Builder builder = [catalog](AppSheet *sheet) -> QWidget * {
        return new HistoryContent(sheet, catalog);
    };
    auto awaited = showAppSheet<int>(context, std::move(builder), true);
    const std::optional<int> chosen = co_await std::move(awaited);
    // Covers a sheet closed without a choice and keeps the index inside the copied list before it
    // is used.
    if (!chosen || *chosen < 0 || *chosen >= entries.size())
        co_return;
    if (open)
        open(entries.at(*chosen));
}

// The sheet's result is ignored, since the settings were applied while it was open and the content
// never closes it with a value. Waiting just keeps the coroutine running until the sheet closes.
QCoro::Task<> ReaderSheets::textSettings(QWidget *context)
{
    AppSheet::Builder builder = [](AppSheet *) -> QWidget * { return new TextSettingsContent; };
    auto awaited = showAppSheet<int>(context, std::move(builder));
    co_await std::move(awaited);
}

} // namespace lumora
