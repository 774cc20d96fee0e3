/*
 * Shows drafts and thread notes as a list of cards, with search, filter chips, sharing and actions
 * on each card. A store change only marks the entries stale; they are rebuilt by a zero-delay
 * timer while the screen is visible, or else when it is next shown. New rows reach the view
 * through refilter(), which applies the filter and the query to m_entries, gives the resulting row
 * numbers to the model and switches between the list and the empty label. Card actions arrive from
 * the delegate, the menu or the keyboard as row numbers and are looked up in the model when they
 * run.
 */
#include "drafts_screen.h"

#include "components/draft_editor.h"
#include "components/study_picker.h"
#include "components/theme_picker.h"
#include "draft_card_delegate.h"
#include "drafts_model.h"
#include "models/theme_path.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/doc_reader_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/draft_store.h"
#include "services/reader_controller.h"
#include "services/thread_store.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/share.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Laid out a few cards per turn of the event loop: the first screenful is drawn before the
// thousands below it are measured.
constexpr int kBatch = 40;

QToolButton *iconButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// `active` is fixed when the button is made: refreshChips() replaces the chips instead of updating
// them.
QPushButton *chip(const QString &name, const QString &text, bool active, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("variant", QStringLiteral("chip"));
    b->setProperty("active", active);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

DraftsScreen::DraftsScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DraftsScreen"));
    // The controls come first, because retranslate() and restyle() write through the widget
    // pointers without checking them.
    buildControls();
    retranslate();
    restyle();
    m_rebuildTimer = new QTimer(this);
    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(0);
    connect(m_rebuildTimer, &QTimer::timeout, this, [this] {
        // Both conditions may have changed since the timer was started: refilter() may already
        // have renewed the entries, and a screen hidden in the meantime keeps its flag for
        // showEvent().
        if (m_stale && isVisible())
            rebuild();
    });
    connect(&DraftStore::instance(), &DraftStore::changed, this, &DraftsScreen::storesChanged);
    connect(&ThreadStore::instance(), &ThreadStore::changed, this, &DraftsScreen::storesChanged);
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        retranslate();
        // The remembered layouts go before refilter() resets the model, so that the view measures
        // the cards afresh in the new language.
        m_delegate->forget();
        refilter();
    });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        restyle();
        m_delegate->forget();
        m_list->viewport()->update();
    });
}

DraftsScreen::~DraftsScreen()
{
    // Cut while the object is still whole. QObject would drop the connections only in its own
    // destructor, after m_entries and the other members are gone, and a notice in between would
    // reach storesChanged() on a half-destroyed screen.
    disconnect(&DraftStore::instance(), nullptr, this, nullptr);
    disconnect(&ThreadStore::instance(), nullptr, this, nullptr);
}

void DraftsScreen::buildControls()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new TitleBar(this);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("drafts_search_field"));
    m_search->setClearButtonEnabled(true);
    m_search->hide();
    m_bar->setLeading(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &DraftsScreen::setQuery);
    m_searchButton = iconButton(QStringLiteral("drafts_search"), m_bar);
    connect(m_searchButton, &QToolButton::clicked, this, [this] { setSearching(!m_searching); });
    m_bar->addAction(m_searchButton);
    m_shareButton = iconButton(QStringLiteral("act_share"), m_bar);
    connect(m_shareButton, &QToolButton::clicked, this, [this] {
        if (m_model->rowCount() > 0)
            Share::text(this, shareText(), loc(QStringLiteral("tab_drafts_title")));
    });
    m_bar->addAction(m_shareButton);
    column->addWidget(m_bar);

    auto *strip = new QScrollArea(this);
    strip->setObjectName(QStringLiteral("drafts_filters"));
    strip->setWidgetResizable(true);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->viewport()->setAutoFillBackground(false);
    // Chips that do not fit scroll sideways, and the fixed height keeps the list below from moving
    // when refreshChips() swaps them.
    strip->setFixedHeight(52);
    m_chips = new QWidget(strip);
    m_chips->setAutoFillBackground(false);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(16, 6, 16, 6);
    m_chipRow->setSpacing(8);
    strip->setWidget(m_chips);
    column->addWidget(strip);

    m_body = new QStackedWidget(this);
    // A view does not take ownership of its model or its delegate, so both are parented to the
    // screen.
    m_model = new DraftsModel(this);
    m_delegate = new DraftCardDelegate(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("drafts_list"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Card texts wrap to the width, so a resize has to lay the cards out again.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(kBatch);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    // This turns off only Qt's in-place editors; the delegate's editorEvent() still gets the mouse
    // events from which its signals come.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    connect(m_delegate, &DraftCardDelegate::openRequested, this,
            [this](const QModelIndex &index) { openPlace(index.row()); });
    connect(m_delegate, &DraftCardDelegate::addToStudyRequested, this,
            [this](const QModelIndex &index) { addToStudy(index.row()); });
    connect(m_delegate, &DraftCardDelegate::editRequested, this,
            [this](const QModelIndex &index) { fireAndForget(edit(index.row()), "drafts"); });
    // Enter on a card edits it, as a tap does.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) {
        fireAndForget(edit(index.row()), "drafts");
    });
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // From the keyboard the point is the current card's; from the mouse, the card under it.
        QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid())
            index = m_list->currentIndex();
        // A scroll area reports this point in viewport coordinates, hence the mapping through the
        // viewport and not through the list.
        showCardMenu(index, m_list->viewport()->mapToGlobal(pos));
    });
    m_body->addWidget(m_list);
    m_empty = new QLabel(m_body);
    m_empty->setObjectName(QStringLiteral("drafts_empty"));
    m_empty->setProperty("role", QStringLiteral("body"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setMargin(32);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);
}

void DraftsScreen::retranslate()
{
    m_bar->setTitle(loc(QStringLiteral("tab_drafts_title")));
    m_search->setPlaceholderText(loc(QStringLiteral("drafts_search")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_searchButton->setToolTip(loc(QStringLiteral("drafts_search")));
    m_searchButton->setAccessibleName(m_searchButton->toolTip());
    m_shareButton->setToolTip(loc(QStringLiteral("act_share")));
    m_shareButton->setAccessibleName(m_shareButton->toolTip());
    m_empty->setText(loc(QStringLiteral("drafts_empty")));
    // A chip carries its text and icon from creation, so a new language needs new chips, as does a
    // new theme in restyle().
    refreshChips();
}

void DraftsScreen::restyle()
{
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    m_searchButton->setIcon(Icons::icon(m_searching ? QStringLiteral("close") : QStringLiteral("search"), c));
    m_shareButton->setIcon(Icons::icon(QStringLiteral("share"), c));
    refreshChips();
}

void DraftsScreen::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    // Set before restyle() runs, which chooses between the search and the close icon by this flag.
    m_searching = searching;
    m_search->setVisible(searching);
    m_bar->titleLabel()->setVisible(!searching);
    restyle();
    if (searching) {
        // The search texts are made on opening the field, not on the first keystroke.
        m_entries.prepareSearch();
        m_search->setFocus();
    } else {
        // If the field held text, clear() already reaches setQuery() through textChanged; the
        // direct call then returns at once, since a null and an empty string compare equal.
        m_search->clear(); // empties the query
        setQuery(QString());
    }
}

// Serves both the search field and callers from outside. The query is stored before the field is
// written, so the textChanged set off by setText() finds nothing new and returns, and the list is
// filtered once, not twice.
void DraftsScreen::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    refilter();
}

// The filter is empty for the "drafts_all" chip, one of the DraftsList kinds for the next three,
// or a theme chosen in the picker. The chips are remade so that the active one, or the theme box,
// matches it.
void DraftsScreen::setFilter(const QString &filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    refreshChips();
    refilter();
}

void DraftsScreen::storesChanged()
{
    // Set on a hidden screen too, where no timer is started: showEvent() finds the flag and does
    // the work.
    m_stale = true;
    // Redrawn once on the next turn of the event loop: a burst of notices (a synchronisation,
    // both stores changing) costs one rebuild, and the store's own work is not lengthened. A
    // timer rather than a posted call: input and painting get their turn in between.
    if (isVisible())
        m_rebuildTimer->start();
}

// m_stale starts out true, so the first showing fills the list; later ones rebuild only if a store
// has changed in the meantime.
void DraftsScreen::showEvent(QShowEvent *event)
{
    if (m_stale)
        rebuild();
    QWidget::showEvent(event);
}

void DraftsScreen::rebuild()
{
    // Cleared before the calls below: refreshChips() leaves out the themes chip while the flag is
    // set, and refilter() would rebuild the entries a second time.
    m_stale = false;
    m_entries.rebuild(DraftStore::instance().all(), ThreadStore::instance().threads());
    refreshChips();
    refilter();
}

void DraftsScreen::refilter()
{
    // A hidden tab catches up when it is shown.
    if (m_stale) {
        if (!isVisible())
            return;
        // A keystroke or a chip click can come before the rebuild timer fires. The entries are
        // renewed here, and the timer then finds nothing stale.
        m_stale = false;
        m_entries.rebuild(DraftStore::instance().all(), ThreadStore::instance().threads());
    }
    // The row numbers hold only for the entries they were computed from, so each rebuild has to be
    // followed by a new filtering.
    m_model->setRows(&m_entries, m_entries.filtered(m_filter, m_query));
    refreshBody();
}

void DraftsScreen::refreshBody()
{
    const bool any = m_model->rowCount() > 0;
    // The cast gives both branches of the conditional a common type, as QListView and QLabel do
    // not convert to each other.
    m_body->setCurrentWidget(any ? static_cast<QWidget *>(m_list) : m_empty);
    m_shareButton->setEnabled(any);
}

void DraftsScreen::refreshChips()
{
    while (QLayoutItem *item = m_chipRow->takeAt(0)) {
        // Out of the tree at once (a search by name finds only the new ones), deleted once
        // the click that may have led here is over.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the layout item but leaves its widget alone, so the two are disposed
        // of separately.
        delete item;
    }
    const std::pair<QString, QString> kinds[] = {
        {LKEY("drafts_all"), QString()},
        {LKEY("drafts_notes"), DraftsList::kNotes},
        {LKEY("drafts_marks"), DraftsList::kMarks},
        {LKEY("drafts_threads"), DraftsList::kThreads},
    };
    for (const auto &[name, value] : kinds) {
        auto *c = chip(name, loc(name), m_filter == value, m_chips);
        // The click comes long after `kinds` is gone, so the lambda needs its own copy. That copy
        // also stays valid while setFilter() remakes the chips, because the clicked button is only
        // deleted later.
        const QString v = value;
        connect(c, &QPushButton::clicked, this, [this, v] { setFilter(v); });
        m_chipRow->addWidget(c);
    }
    const QColor tint = themeColor(Theme::Role::OnSecondaryContainer);
    // A theme filter equals none of the four kinds, so the active chip is the theme's own:
    // clicking it opens the picker again, and the cross beside it goes back to the empty filter.
    if (DraftsList::isThemeFilter(m_filter)) {
        auto *box = new QWidget(m_chips);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto *theme = chip(QStringLiteral("drafts_theme_filter"),
                           QLatin1Char('#') + ThemePath::label(m_filter), true, box);
        connect(theme, &QPushButton::clicked, this, [this] { fireAndForget(chooseTheme(), "drafts"); });
        row->addWidget(theme);
        auto *clear = new QToolButton(box);
        clear->setObjectName(QStringLiteral("drafts_theme_clear"));
        clear->setAutoRaise(true);
        clear->setIconSize(QSize(18, 18));
        clear->setIcon(Icons::icon(QStringLiteral("close"), tint, 18));
        clear->setFixedSize(32, 32);
        clear->setToolTip(loc(QStringLiteral("drafts_all")));
        clear->setAccessibleName(clear->toolTip());
        clear->setCursor(Qt::PointingHandCursor);
        connect(clear, &QToolButton::clicked, this, [this] { setFilter(QString()); });
        row->addWidget(clear);
        m_chipRow->addWidget(box);
    } else if (!m_stale && DraftStore::instance().hasThemes()) {
        // The store is not asked for themes while the entries are stale, as in the constructor's
        // calls; rebuild() clears the flag and then remakes the chips.
        auto *themes = chip(QStringLiteral("draft_themes"), loc(QStringLiteral("draft_themes")), false, m_chips);
        themes->setIcon(Icons::icon(QStringLiteral("account_tree"), themeColor(Theme::Role::Primary), 18));
        connect(themes, &QPushButton::clicked, this, [this] { fireAndForget(chooseTheme(), "drafts"); });
        m_chipRow->addWidget(themes);
    }
    // The stretch packs the chips to the left. On the next refresh it is the item that has no
    // widget.
    m_chipRow->addStretch(1);
}

// The pointers lead into m_entries, so a caller should use them at once and not keep them across a
// rebuild.
QList<const DraftsEntry *> DraftsScreen::shownEntries() const
{
    return m_model->entries();
}

QString DraftsScreen::shareText() const
{
    return DraftsList::shareText(shownEntries());
}

// Chooses the destination by the entry: a thread's note opens its thread, a draft of kind "doc"
// opens the document page with its quote, and other drafts become a request to ReaderController,
// which HomeShell answers by bringing the Read tab forward. A row without an entry does nothing.
void DraftsScreen::openPlace(int row)
{
    const DraftsEntry *entry = m_model->entry(row);
    if (entry && entry->isThreadNote() && entry->thread) {
        // A thread's note is read where it was written.
        ThreadScreen::open(this, entry->thread, false);
        return;
    }
    if (!entry || !entry->draft)
        return;
    const DraftSource &s = entry->draft->source;
    if (s.kind == QLatin1String("doc")) {
        DocReaderScreen::open(this, s.book, s.chapter, entry->draft->quote);
        return;
    }
    ReaderController::instance().open(ReaderPos{s.book, s.chapter, s.vs}, s.query);
}

void DraftsScreen::addToStudy(int row)
{
    const DraftsEntry *entry = m_model->entry(row);
    if (!entry || !entry->draft)
        return;
    const Draft &draft = *entry->draft;
    // A source without a query passes an empty string.
    startAddToStudy(this, {StudyItems::fromDraft(draft)}, draft.source.query.value_or(QString()));
}

// Installed on the list itself, so the menu keys are caught before QListView handles them, and
// returning true stops them there. Shift+F10 counts only with Shift as the sole modifier.
bool DraftsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Menu
            || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            // With no current card the index is invalid, and showCardMenu() returns without
            // opening anything.
            const QModelIndex current = m_list->currentIndex();
            showCardMenu(current, m_list->viewport()->mapToGlobal(m_list->visualRect(current).center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds a menu for one card. The actions keep the row number instead of the entry pointer,
// because a store change can rebuild the entries while the menu is open; the methods they call
// look the row up again.
void DraftsScreen::showCardMenu(const QModelIndex &index, const QPoint &globalPos)
{
    const DraftsEntry *entry = m_model->entry(index.row());
    if (!index.isValid() || !entry)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("drafts_card_menu"));
    // popup() returns at once and nobody holds on to the menu, so it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    const int row = index.row();
    // The key gives both the visible text and the action's object name. `add` is gone by the time
    // an action is triggered, but connect() copies `run`, which captures only `this` and the row
    // by value.
    const auto add = [&](const QString &key, const QString &icon, auto run) {
        QAction *action = menu->addAction(Icons::icon(icon, c), loc(key));
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, run);
    };
    // A thread's note has only its place to open.
    if (entry->draft)
        add(QStringLiteral("drafts_menu_edit"), QStringLiteral("edit"),
            [this, row] { fireAndForget(edit(row), "drafts"); });
    add(QStringLiteral("drafts_menu_open"), QStringLiteral("open_in_new"), [this, row] { openPlace(row); });
    if (entry->draft)
        add(QStringLiteral("study_add_to"), QStringLiteral("library_add"), [this, row] { addToStudy(row); });
    menu->popup(globalPos);
}

QCoro::Task<> DraftsScreen::edit(int row)
{
    // The entry is used only before the co_await, since a change made in the editor can rebuild
    // the list it points into.
    const DraftsEntry *entry = m_model->entry(row);
    if (entry && entry->isThreadNote()) {
        openPlace(row);
        co_return;
    }
    if (!entry || !entry->draft)
        co_return;
    // The store's change notice redraws the list; nothing here touches the screen afterwards.
    auto editing = showDraftEditor(this, *entry->draft);
    co_await std::move(editing);
}

QCoro::Task<> DraftsScreen::chooseTheme()
{
    // The screen may be destroyed while the picker is open. After the co_await `this` can be used
    // only if the guarded pointer is still set; no result or an empty one leaves the filter as it
    // was.
    QPointer<DraftsScreen> self(this);
    auto picking = showThemePicker(this, false);
    const std::optional<QStringList> picked = co_await std::move(picking);
    if (!self || !picked || picked->isEmpty())
        co_return;
    setFilter(picked->first());
}

} // namespace lumora
