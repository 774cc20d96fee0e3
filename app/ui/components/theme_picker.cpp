/*
 * Lets the user pick one theme or several from a tree, and add, rename or remove themes on the
 * way. rebuild() is the centre: it joins the store's paths with those chosen or made here, then
 * loads the model as a tree or, under a filter, as a flat list. Taps change m_sel and redraw just
 * the ticks and chips where the set of rows stays the same. Renames and removals go to DraftStore,
 * whose change notice comes back through a zero timer to rebuild(). The result leaves by the
 * chosen signal, which showThemePicker() turns into the sheet's closing value.
 */
#include "theme_picker.h"

#include "app_sheet.h"
#include "ask_dialog.h"
#include "models/theme_path.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/draft_store.h"
#include "theme/theme.h"
#include "theme_tree.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace lumora {

namespace {

// Keeps the order in which paths arrive, which a set would lose; the chips and the emitted result
// follow it.
void appendUnique(QStringList &list, const QString &path)
{
    if (!list.contains(path))
        list.append(path);
}

} // namespace

ThemePicker::ThemePicker(bool multi, const QStringList &selected, QWidget *parent)
    : QWidget(parent)
    , m_multi(multi)
{
    setObjectName(QStringLiteral("ThemePicker"));
    for (const QString &path : selected)
        appendUnique(m_sel, path);
    // The order matters: build() makes the widgets, restyle() gives icons to the delegate, tree
    // and button, and rebuild() fills the model. The timer must exist before the store is
    // connected, since storeChanged() starts it without a check.
    build();
    restyle();
    rebuild();
    m_rebuildTimer = new QTimer(this);
    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(0);
    connect(m_rebuildTimer, &QTimer::timeout, this, &ThemePicker::rebuild);
    // Renames and removals made elsewhere (another sheet, a synchronisation) show on the next
    // turn of the event loop, once for a burst of notices.
    connect(&DraftStore::instance(), &DraftStore::changed, this, &ThemePicker::storeChanged);
    connect(&Theme::instance(), &Theme::changed, this, &ThemePicker::restyle);
}

ThemePicker::~ThemePicker()
{
    // The base class would cut the connection too, but only after this class's members are gone.
    // Cutting it here means no notice reaches a half-destroyed picker.
    disconnect(&DraftStore::instance(), nullptr, this, nullptr);
}

QStringList ThemePicker::all() const
{
    return withOwn(DraftStore::instance().themeTree());
}

QStringList ThemePicker::withOwn(QStringList out) const
{
    // Stored paths keep their order and come first; the picker's own follow. Ancestors are added
    // as well, so a chosen path whose parent is not in the store still gets a parent row to hang
    // from. The set keeps a path shared by both lists from appearing twice.
    QSet<QString> seen(out.cbegin(), out.cend());
    for (const QStringList *paths : {&m_added, &m_sel}) {
        for (const QString &path : *paths) {
            for (const QString &prefix : ThemePath::withAncestors(path)) {
                if (!seen.contains(prefix)) {
                    seen.insert(prefix);
                    out.append(prefix);
                }
            }
        }
    }
    return out;
}

QTreeView *ThemePicker::tree() const
{
    return m_tree;
}

QModelIndex ThemePicker::indexOf(const QString &path) const
{
    return m_model->indexOf(path);
}

QStringList ThemePicker::shownPaths() const
{
    QStringList out;
    // A std::function because the lambda calls itself. It goes down only into expanded nodes, so
    // the result lists the rows in the order they stand on screen, without those folded away; the
    // invalid index is the root.
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex at = m_model->index(row, 0, parent);
            out.append(m_model->pathOf(at));
            if (m_tree->isExpanded(at))
                walk(at);
        }
    };
    walk({});
    return out;
}

void ThemePicker::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(8);

    auto *head = new QHBoxLayout;
    auto *title = new QLabel(loc(m_multi ? LKEY("draft_themes") : LKEY("theme_filter")), this);
    title->setObjectName(QStringLiteral("theme_heading"));
    title->setProperty("role", QStringLiteral("title"));
    head->addWidget(title, 1);
    // Choosing several needs a button to end it. With a single choice the tap itself is the
    // answer, so there is none.
    if (m_multi) {
        auto *ok = new QPushButton(loc(QStringLiteral("ok")), this);
        ok->setObjectName(QStringLiteral("ok"));
        ok->setCursor(Qt::PointingHandCursor);
        connect(ok, &QPushButton::clicked, this, [this] { emit chosen(m_sel); });
        head->addWidget(ok);
    }
    column->addLayout(head);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("theme_search"));
    m_search->setPlaceholderText(loc(QStringLiteral("theme_search")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &ThemePicker::setFilter);
    column->addWidget(m_search);

    m_chips = new QWidget(this);
    m_chipsLayout = new FlowLayout(m_chips);
    column->addWidget(m_chips);

    m_model = new ThemeTreeModel(this);
    m_delegate = new ThemeRowDelegate(m_multi, this);
    m_tree = new ThemeTreeView(this);
    m_tree->setObjectName(QStringLiteral("theme_list"));
    m_tree->setAccessibleName(title->text());
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(m_delegate);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_delegate, &ThemeRowDelegate::tapped, this,
            [this](const QModelIndex &index) { tap(m_model->pathOf(index)); });
    connect(m_delegate, &ThemeRowDelegate::menuRequested, this, [this](const QModelIndex &index, const QRect &button) {
        showMenu(m_model->pathOf(index), button);
    });
    // Enter taps the row the keyboard is at; the menu key opens its menu.
    connect(m_tree, &QTreeView::activated, this, [this](const QModelIndex &index) { tap(m_model->pathOf(index)); });
    // The position is in viewport coordinates, as indexAt(), visualRect() and showMenu() use them.
    // A request from the keyboard may not lie on a row, and then the current row is taken.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QModelIndex index = m_tree->indexAt(at);
        if (!index.isValid())
            index = m_tree->currentIndex();
        if (index.isValid())
            showMenu(m_model->pathOf(index), ThemeRowDelegate::menuRect(m_tree->visualRect(index)));
    });
    // m_open mirrors what the view shows as open, by path rather than by index, so that rebuild()
    // can open the same nodes after the model is loaded anew.
    connect(m_tree, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { m_open.insert(m_model->pathOf(index)); });
    connect(m_tree, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { m_open.remove(m_model->pathOf(index)); });
    column->addWidget(m_tree, 1);

    m_empty = new QLabel(loc(QStringLiteral("theme_empty")), this);
    m_empty->setObjectName(QStringLiteral("theme_empty"));
    m_empty->setProperty("role", QStringLiteral("body"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(0, 24, 0, 0);
    m_empty->hide();
    // Has the same stretch as the tree because it takes the tree's place: rebuild() shows one and
    // hides the other.
    column->addWidget(m_empty, 1);

    m_add = new QPushButton(loc(QStringLiteral("draft_new_theme")), this);
    m_add->setObjectName(QStringLiteral("draft_new_theme"));
    m_add->setProperty("variant", QStringLiteral("tonal"));
    m_add->setCursor(Qt::PointingHandCursor);
    // No parent means a theme at the top level; the row menu passes its own path instead.
    connect(m_add, &QPushButton::clicked, this,
            [this] { fireAndForget(newTheme(std::nullopt), "theme_picker"); });
    column->addWidget(m_add, 0, Qt::AlignLeft);
}

void ThemePicker::restyle()
{
    const QColor muted = themeColor(Theme::Role::OnSurfaceVariant);
    // The icons are tinted when made, so each change of look needs new ones. The values are
    // matched to the struct's fields by position, and their order here must follow its
    // declaration.
    const ThemeRowIcons icons{Icons::icon(QStringLiteral("expand_more"), muted, 20),
                              Icons::icon(QStringLiteral("chevron_right"), muted, 20),
                              Icons::icon(QStringLiteral("check_box"), themeColor(Theme::Role::Primary), 20),
                              Icons::icon(QStringLiteral("check_box_outline_blank"), muted, 20),
                              Icons::icon(QStringLiteral("more_vert"), muted, 20),
                              Icons::icon(QStringLiteral("label"), themeColor(Theme::Role::Primary), 20)};
    m_delegate->setIcons(icons);
    m_tree->setIcons(icons);
    // The search's leading mark is added once; later looks change its icon.
    if (!m_searchMark)
        m_searchMark = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_searchMark->setIcon(Icons::icon(QStringLiteral("search"), muted, 18));
    m_add->setIcon(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::OnSecondaryContainer), 18));
    // The chips carry a tinted icon too, so they are made again with the new colours.
    refreshChips();
}

void ThemePicker::setFilter(const QString &text)
{
    // Lowered once here and compared with lowered paths in rebuild(). Typing "  Gr " filters by
    // "gr", and spaces alone give an empty filter, which brings the tree back.
    m_filter = text.trimmed().toLower();
    rebuild();
}

void ThemePicker::toggleOpen(const QString &path)
{
    const QModelIndex index = m_model->indexOf(path);
    if (!m_model->isFlat() && m_model->hasChildren(index)) {
        // The view's signal keeps the open paths.
        m_tree->setExpanded(index, !m_tree->isExpanded(index));
        return;
    }
    // In the flat list, or for a node without children, there is nothing to expand. The wish is
    // only noted, and takes effect once the path is shown as a node with children.
    if (m_open.contains(path))
        m_open.remove(path);
    else
        m_open.insert(path);
}

void ThemePicker::tap(const QString &path)
{
    if (path.isEmpty())
        return;
    // A single choice is sent out at once and m_sel stays as it was.
    if (!m_multi) {
        emit chosen({path});
        return;
    }
    if (m_sel.contains(path))
        unselect(path);
    else {
        // Added at the end, so chips and result keep the order of choosing. The tapped row is
        // already in the tree, so new ticks and chips are enough.
        m_sel.append(path);
        m_model->setChosen(m_sel);
        refreshChips();
    }
}

void ThemePicker::unselect(const QString &path)
{
    m_sel.removeAll(path);
    // A path that was only here because it was chosen leaves the tree.
    if (!m_stored.contains(path) && !m_added.contains(path)) {
        rebuild();
        return;
    }
    // The path stays in the tree for another reason, so the rows are the same and a full rebuild
    // is not needed.
    m_model->setChosen(m_sel);
    refreshChips();
}

void ThemePicker::storeChanged()
{
    // A timer rather than a posted call: input and painting get their turn before the redraw.
    m_rebuildTimer->start();
}

void ThemePicker::rebuild()
{
    const QHash<QString, int> counts = DraftStore::instance().themeCounts();
    const QStringList stored = DraftStore::instance().themeTree();
    m_stored = QSet<QString>(stored.cbegin(), stored.cend());
    // A chosen path stays listed even when the store no longer has it, so the user can still see
    // it and untick it.
    const QStringList paths = withOwn(stored);
    // Where the reader was stays where it was.
    const QString current = m_model->pathOf(m_tree->currentIndex());
    const int scrolled = m_tree->verticalScrollBar()->value();
    if (!m_filter.isEmpty()) {
        QStringList matches;
        // The whole path is compared, not just its last name, so text from a parent's name can
        // match as well.
        for (const QString &path : paths)
            if (path.toLower().contains(m_filter))
                matches.append(path);
        std::sort(matches.begin(), matches.end());
        // A flat list has no branches, so the space for the root's opening marks is given up until
        // the tree returns.
        m_tree->setRootIsDecorated(false);
        m_model->setFlat(matches, counts);
    } else {
        m_tree->setRootIsDecorated(true);
        m_model->setTree(paths, counts);
        // A copy: each node opened adds itself to the open paths again.
        const QSet<QString> open = m_open;
        for (const QString &path : open) {
            const QModelIndex index = m_model->indexOf(path);
            if (m_model->hasChildren(index))
                m_tree->setExpanded(index, true);
        }
    }
    m_model->setChosen(m_sel);
    // A row that was removed, renamed or filtered out is not found, and then no current row is
    // set.
    if (const QModelIndex index = m_model->indexOf(current); index.isValid())
        m_tree->setCurrentIndex(index);
    // Comes last because the scroll range depends on the open nodes, and setting the current row
    // can itself scroll. With fewer rows than before, the bar limits the value to its range.
    m_tree->verticalScrollBar()->setValue(scrolled);
    // Decided by the paths before filtering: a filter without matches shows an empty tree, not the
    // empty message.
    m_tree->setVisible(!paths.isEmpty());
    m_empty->setVisible(paths.isEmpty());
    refreshChips();
}

void ThemePicker::refreshChips()
{
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem *item = m_chipsLayout->takeAt(0)) {
        // Out of the tree at once (a search by name finds only the new ones), deleted once
        // the click that may have led here is over.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // Hidden without a selection, so the strip takes no room in the column.
    m_chips->setVisible(m_multi && !m_sel.isEmpty());
    if (!m_multi)
        return;
    for (const QString &path : std::as_const(m_sel)) {
        auto *chip = new QPushButton(ThemePath::label(path), m_chips);
        chip->setObjectName(QStringLiteral("theme_chip:") + path);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setProperty("active", true);
        // The delete mark after the text.
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setIcon(Icons::icon(QStringLiteral("close"), themeColor(Theme::Role::OnSecondaryContainer), 16));
        chip->setCursor(Qt::PointingHandCursor);
        // The lambda holds its own copy of the path. A reference to the entry in m_sel would
        // dangle once unselect() removes that entry.
        connect(chip, &QPushButton::clicked, this, [this, path] { unselect(path); });
        m_chipsLayout->addWidget(chip);
    }
    // The height of the strip depends on how many chips it holds, so the column is told to ask for
    // it again.
    m_chips->updateGeometry();
}

void ThemePicker::showMenu(const QString &path, const QRect &anchor)
{
    if (path.isEmpty())
        return;
    auto *menu = new QMenu(this);
    // popup() below returns at once, so the menu must outlive this call; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    QPointer<ThemePicker> self(this);
    // Starts the chosen coroutine if the picker still exists. The small closures are gone while
    // the dialog is still open, which is harmless because newTheme(), rename() and remove() take
    // the path by value and keep it in their own frame.
    auto run = [self](auto make) {
        if (self)
            fireAndForget(make(), "theme_picker");
    };
    QAction *sub = menu->addAction(Icons::icon(QStringLiteral("subdirectory_arrow_right"), c),
                                   loc(QStringLiteral("theme_add_sub")));
    sub->setObjectName(QStringLiteral("theme_add_sub"));
    connect(sub, &QAction::triggered, this, [this, run, path] { run([this, path] { return newTheme(path); }); });
    QAction *ren = menu->addAction(Icons::icon(QStringLiteral("edit"), c), loc(QStringLiteral("theme_rename")));
    ren->setObjectName(QStringLiteral("theme_rename"));
    connect(ren, &QAction::triggered, this, [this, run, path] { run([this, path] { return rename(path); }); });
    QAction *rem = menu->addAction(Icons::icon(QStringLiteral("delete"), themeColor(Theme::Role::Error)),
                                   loc(QStringLiteral("theme_remove")));
    rem->setObjectName(QStringLiteral("theme_remove"));
    connect(rem, &QAction::triggered, this, [this, run, path] { run([this, path] { return remove(path); }); });
    // The rectangle is in viewport coordinates, so the viewport does the mapping; the menu opens
    // at the lower left corner of the row's button.
    menu->popup(m_tree->viewport()->mapToGlobal(anchor.bottomLeft()));
}

QCoro::Task<> ThemePicker::newTheme(std::optional<QString> parent)
{
    // The sheet may be closed while the name is being typed, so the guard is checked before any
    // member is touched after the wait.
    QPointer<ThemePicker> self(this);
    const QString title = parent ? loc(QStringLiteral("theme_new_sub"), {ThemePath::label(*parent)})
                                 : loc(QStringLiteral("draft_new_theme"));
    auto asking = askLine(this, title, QString(), LKEY("draft_theme_hint"));
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !typed)
        co_return;
    // A name that leaves nothing usable ends the call with no change and no message.
    const std::optional<QString> name = ThemePath::cleanName(*typed);
    if (!name)
        co_return;
    const QString path = ThemePath::child(parent, *name);
    // Nothing is written to the store here. Being in m_added is what keeps the new theme in the
    // tree, even if it is unticked later.
    appendUnique(m_added, path);
    // Opened in advance so that the next rebuild() shows the new child instead of hiding it under
    // a folded parent.
    if (parent)
        m_open.insert(*parent);
    if (!m_multi) {
        emit chosen({path});
        co_return;
    }
    // With several choices a new theme is ticked at once. If the name already existed and was
    // chosen, the list stays as it is.
    appendUnique(m_sel, path);
    rebuild();
}

QCoro::Task<> ThemePicker::rename(QString path)
{
    QPointer<ThemePicker> self(this);
    auto asking = askLine(this, loc(QStringLiteral("theme_rename")), ThemePath::name(path),
                          LKEY("draft_theme_hint"));
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !typed)
        co_return;
    const std::optional<QString> name = ThemePath::cleanName(*typed);
    if (!name)
        co_return;
    // Only the last name changes; the theme stays under the same parent.
    const QString to = ThemePath::child(ThemePath::parent(path), *name);
    if (to == path)
        co_return;
    // The sheet's own paths move first: the store's change notice then redraws it once.
    for (QStringList *paths : {&m_sel, &m_added}) {
        // Renaming onto a theme that is also chosen makes two entries equal: with X and Y chosen,
        // renaming X to Y must leave one Y. Hence a new list built with appendUnique() rather than
        // a change in place.
        QStringList moved;
        for (const QString &p : std::as_const(*paths))
            appendUnique(moved, ThemePath::moved(p, path, to));
        *paths = moved;
    }
    // Open nodes are renamed too, or the branch would fold up at the redraw. A set merges equal
    // paths by itself.
    QSet<QString> open;
    for (const QString &p : std::as_const(m_open))
        open.insert(ThemePath::moved(p, path, to));
    m_open = open;
    // No member is used after this wait, so the guard needs no second check.
    auto renaming = DraftStore::instance().renameTheme(path, to);
    co_await std::move(renaming);
}

QCoro::Task<> ThemePicker::remove(QString path)
{
    QPointer<ThemePicker> self(this);
    auto asking = askConfirm(this, loc(QStringLiteral("theme_remove_title"), {ThemePath::label(path)}),
                             loc(QStringLiteral("theme_remove_body")), LKEY("draft_delete"));
    const bool confirmed = co_await std::move(asking);
    // Anything but a clear yes leaves both the picker and the store as they were.
    if (!self || !confirmed)
        co_return;
    // As for a rename: the sheet's paths first, then one redraw on the store's notice.
    for (QStringList *paths : {&m_sel, &m_added})
        paths->removeIf([&path](const QString &p) { return ThemePath::isUnder(p, path); });
    auto removing = DraftStore::instance().removeTheme(path);
    co_await std::move(removing);
}

QCoro::Task<std::optional<QStringList>> showThemePicker(QWidget *context, bool multi,
                                                        QStringList selected)
{
    auto builder = [multi, selected](AppSheet *sheet) -> QWidget * {
        // Made without a parent and handed to the sheet through the builder's return value.
        auto *picker = new ThemePicker(multi, selected);
        // The picker claims 85 % of the window's height less 40: a window 1000 high gives 850 - 40
        // = 810. Multiplying before dividing keeps the integer result exact to the pixel. Without
        // a parent window the minimum is left alone.
        if (QWidget *window = sheet->parentWidget())
            picker->setMinimumHeight(window->height() * 85 / 100 - 40);
        // Both ways of finishing arrive here as a list, with one path after a single choice.
        QObject::connect(picker, &ThemePicker::chosen, sheet,
                         [sheet](const QStringList &paths) { sheet->closeWith(paths); });
        return picker;
    };
    // Pressing OK with nothing ticked closes with an empty list, which the caller can tell apart
    // from an optional without a value.
    auto sheet = showAppSheet<QStringList>(context, builder, true);
    co_return co_await std::move(sheet);
}

} // namespace lumora
