#include "theme_picker.h"

#include "app_sheet.h"
#include "ask_dialog.h"
#include "models/theme_path.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/draft_store.h"
#include "theme/theme.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/layout_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

constexpr int kIndentPerLevel = 22;
constexpr int kIndent = 8;

QToolButton *iconButton(const QString &name, const QIcon &icon, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(32, 32);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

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
    build();
    rebuild();
    // Renames and removals made elsewhere (another sheet, a synchronisation) show at once.
    connect(&DraftStore::instance(), &DraftStore::changed, this, &ThemePicker::rebuild);
}

ThemePicker::~ThemePicker()
{
    disconnect(&DraftStore::instance(), nullptr, this, nullptr);
}

QStringList ThemePicker::all() const
{
    QStringList out = DraftStore::instance().themeTree();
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
    m_search->addAction(Icons::icon(QStringLiteral("search"), themeColor(Theme::Role::OnSurfaceVariant), 18),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &ThemePicker::setFilter);
    column->addWidget(m_search);

    m_chips = new QWidget(this);
    m_chipsLayout = new FlowLayout(m_chips);
    column->addWidget(m_chips);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("theme_list"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto *add = new QPushButton(loc(QStringLiteral("draft_new_theme")), this);
    add->setObjectName(QStringLiteral("draft_new_theme"));
    add->setProperty("variant", QStringLiteral("tonal"));
    add->setIcon(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::OnSecondaryContainer), 18));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this,
            [this] { fireAndForget(newTheme(std::nullopt), "theme_picker"); });
    column->addWidget(add, 0, Qt::AlignLeft);
}

void ThemePicker::setFilter(const QString &text)
{
    m_filter = text.trimmed().toLower();
    rebuild();
}

void ThemePicker::toggleOpen(const QString &path)
{
    if (m_open.contains(path))
        m_open.remove(path);
    else
        m_open.insert(path);
    rebuild();
}

void ThemePicker::tap(const QString &path)
{
    if (!m_multi) {
        emit chosen({path});
        return;
    }
    if (m_sel.contains(path))
        m_sel.removeAll(path);
    else
        m_sel.append(path);
    rebuild();
}

void ThemePicker::unselect(const QString &path)
{
    m_sel.removeAll(path);
    rebuild();
}

QHash<QString, QStringList> ThemePicker::childrenOf(const QStringList &all)
{
    QHash<QString, QStringList> children;
    for (const QString &path : all)
        children[ThemePath::parent(path).value_or(QString())].append(path);
    for (QStringList &list : children) {
        std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
            return ThemePath::name(a).toLower() < ThemePath::name(b).toLower();
        });
    }
    return children;
}

void ThemePicker::addTree(const QHash<QString, QStringList> &children, const QString &parent,
                          const RowIcons &icons)
{
    for (const QString &path : children.value(parent)) {
        const bool hasChildren = children.contains(path);
        m_rows->addWidget(row(path, false, hasChildren, m_counts.value(path), icons));
        m_shown.append(path);
        if (hasChildren && m_open.contains(path))
            addTree(children, path, icons);
    }
}

void ThemePicker::rebuild()
{
    m_counts = DraftStore::instance().themeCounts();
    m_shown.clear();
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    const QStringList paths = all();
    const QColor muted = themeColor(Theme::Role::OnSurfaceVariant);
    const RowIcons icons{Icons::icon(QStringLiteral("expand_more"), muted, 20),
                         Icons::icon(QStringLiteral("chevron_right"), muted, 20),
                         Icons::icon(QStringLiteral("check_box"), themeColor(Theme::Role::Primary), 20),
                         Icons::icon(QStringLiteral("check_box_outline_blank"), muted, 20),
                         Icons::icon(QStringLiteral("more_vert"), muted, 20),
                         Icons::pixmap(QStringLiteral("label"), 20, themeColor(Theme::Role::Primary))};
    if (paths.isEmpty()) {
        auto *empty = new QLabel(loc(QStringLiteral("theme_empty")), m_list);
        empty->setObjectName(QStringLiteral("theme_empty"));
        empty->setProperty("role", QStringLiteral("body"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        m_rows->addSpacing(24);
        m_rows->addWidget(empty);
    } else if (!m_filter.isEmpty()) {
        QStringList matches;
        for (const QString &path : paths)
            if (path.toLower().contains(m_filter))
                matches.append(path);
        std::sort(matches.begin(), matches.end());
        for (const QString &path : std::as_const(matches)) {
            m_rows->addWidget(row(path, true, false, m_counts.value(path), icons));
            m_shown.append(path);
        }
    } else {
        addTree(childrenOf(paths), QString(), icons);
    }
    m_rows->addStretch(1);
    // Later: the old list may hold the row whose click led here.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(m_list);
    refreshChips();
}

void ThemePicker::refreshChips()
{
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
        connect(chip, &QPushButton::clicked, this, [this, path] { unselect(path); });
        m_chipsLayout->addWidget(chip);
    }
    m_chips->updateGeometry();
}

QWidget *ThemePicker::row(const QString &path, bool flat, bool hasChildren, int count,
                          const RowIcons &icons)
{
    const bool chosen = m_sel.contains(path);
    auto *r = new LayoutButton(m_list);
    r->setObjectName(QStringLiteral("theme_row:") + path);
    r->setAccessibleName(ThemePath::label(path));
    r->setCursor(Qt::PointingHandCursor);
    // Drawn by the style like a text button: a tint under the pointer, no style sheet.
    r->setProperty("variant", QStringLiteral("text"));
    r->setMinimumHeight(40);
    auto *layout = new QHBoxLayout(r);
    layout->setContentsMargins(flat ? kIndent : kIndent + kIndentPerLevel * ThemePath::depth(path), 2, 0, 2);
    layout->setSpacing(6);
    if (!flat) {
        if (hasChildren) {
            auto *expand = iconButton(QStringLiteral("theme_expand"),
                                      m_open.contains(path) ? icons.open : icons.closed,
                                      ThemePath::label(path), r);
            connect(expand, &QToolButton::clicked, this, [this, path] { toggleOpen(path); });
            layout->addWidget(expand);
        } else {
            // The same room as the button, so that the ticks of one level line up.
            auto *room = new QWidget(r);
            room->setFixedSize(32, 32);
            room->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(room);
        }
    }
    if (m_multi) {
        auto *tick = iconButton(QStringLiteral("theme_tick"), chosen ? icons.ticked : icons.unticked,
                                ThemePath::label(path), r);
        tick->setCheckable(true);
        tick->setChecked(chosen);
        connect(tick, &QToolButton::clicked, this, [this, path] { tap(path); });
        layout->addWidget(tick);
    } else {
        auto *glyph = new QLabel(r);
        glyph->setPixmap(icons.label);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(glyph);
    }
    auto *text = new ElidedLabel(flat ? ThemePath::label(path) : ThemePath::name(path), 2, r);
    text->setFont(Theme::instance().font(15, chosen ? QFont::DemiBold : QFont::Normal));
    text->setColor(themeColor(Theme::Role::OnSurface));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    if (count > 0) {
        auto *number = new QLabel(QString::number(count), r);
        number->setObjectName(QStringLiteral("theme_count"));
        number->setProperty("role", QStringLiteral("label"));
        number->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(number);
    }
    auto *menu = iconButton(QStringLiteral("theme_menu"), icons.menu, ThemePath::label(path), r);
    connect(menu, &QToolButton::clicked, this, [this, path, menu] { showMenu(path, menu); });
    layout->addWidget(menu);
    connect(r, &QPushButton::clicked, this, [this, path] { tap(path); });
    return r;
}

void ThemePicker::showMenu(const QString &path, QWidget *anchor)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor c = themeColor(Theme::Role::OnSurfaceVariant);
    QPointer<ThemePicker> self(this);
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
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

QCoro::Task<> ThemePicker::newTheme(std::optional<QString> parent)
{
    QPointer<ThemePicker> self(this);
    const QString title = parent ? loc(QStringLiteral("theme_new_sub"), {ThemePath::label(*parent)})
                                 : loc(QStringLiteral("draft_new_theme"));
    auto asking = askLine(this, title, QString(), LKEY("draft_theme_hint"));
    const std::optional<QString> typed = co_await std::move(asking);
    if (!self || !typed)
        co_return;
    const std::optional<QString> name = ThemePath::cleanName(*typed);
    if (!name)
        co_return;
    const QString path = ThemePath::child(parent, *name);
    appendUnique(m_added, path);
    if (parent)
        m_open.insert(*parent);
    if (!m_multi) {
        emit chosen({path});
        co_return;
    }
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
    const QString to = ThemePath::child(ThemePath::parent(path), *name);
    if (to == path)
        co_return;
    // The sheet's own paths move first: the store's change notice then redraws it once.
    for (QStringList *paths : {&m_sel, &m_added}) {
        QStringList moved;
        for (const QString &p : std::as_const(*paths))
            appendUnique(moved, ThemePath::moved(p, path, to));
        *paths = moved;
    }
    QSet<QString> open;
    for (const QString &p : std::as_const(m_open))
        open.insert(ThemePath::moved(p, path, to));
    m_open = open;
    auto renaming = DraftStore::instance().renameTheme(path, to);
    co_await std::move(renaming);
}

QCoro::Task<> ThemePicker::remove(QString path)
{
    QPointer<ThemePicker> self(this);
    auto asking = askConfirm(this, loc(QStringLiteral("theme_remove_title"), {ThemePath::label(path)}),
                             loc(QStringLiteral("theme_remove_body")), LKEY("draft_delete"));
    const bool confirmed = co_await std::move(asking);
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
        auto *picker = new ThemePicker(multi, selected);
        if (QWidget *window = sheet->parentWidget())
            picker->setMinimumHeight(window->height() * 85 / 100 - 40);
        QObject::connect(picker, &ThemePicker::chosen, sheet,
                         [sheet](const QStringList &paths) { sheet->closeWith(paths); });
        return picker;
    };
    auto sheet = showAppSheet<QStringList>(context, builder, true);
    co_return co_await std::move(sheet);
}

} // namespace lumora
