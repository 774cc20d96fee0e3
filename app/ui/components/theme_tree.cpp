/*
 * Keeps the themes in one array of nodes that point to each other by position, draws them as rows
 * and turns clicks into signals. Setting a tree or a flat list rebuilds the array inside a model
 * reset, and a model index carries its node's position as internal id, so going from index to node
 * needs no search. The delegate reads text, count and tick through data() and reports taps by
 * index, while the view adds the open and closed marks. The chosen paths are held apart from the
 * nodes, so they outlast a reset.
 */
#include "theme_tree.h"

#include "models/theme_path.h"
#include "theme/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumora {

namespace {

constexpr int kBox = 32;   // the room of a tick, a glyph or the menu button
constexpr int kIcon = 20;
constexpr int kGap = 6;

QRect boxAt(int left, const QRect &row)
{
    return {left, row.top() + (row.height() - kBox) / 2, kBox, kBox};
}

void paintIcon(QPainter *painter, const QIcon &icon, const QRect &box)
{
    // The centre of an even-sized QRect rounds down: a box from 0 to 31 has its centre at 15, so
    // taking 9 away puts the 20-pixel icon at 6 to 25, with 6 pixels free on both sides.
    icon.paint(painter, QRect(box.center() - QPoint(kIcon / 2 - 1, kIcon / 2 - 1), QSize(kIcon, kIcon)));
}

} // namespace

ThemeTreeModel::ThemeTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ThemeTreeModel::setTree(const QStringList &paths, const QHash<QString, int> &counts)
{
    reset(paths, counts, false);
}

void ThemeTreeModel::setFlat(const QStringList &paths, const QHash<QString, int> &counts)
{
    reset(paths, counts, true);
}

// The reset makes every index handed out before invalid, and a tree view forgets which rows were
// open, so whoever calls this has to open them again by path.
void ThemeTreeModel::reset(const QStringList &paths, const QHash<QString, int> &counts, bool flat)
{
    beginResetModel();
    m_flat = flat;
    m_nodes.clear();
    m_top.clear();
    m_byPath.clear();
    m_nodes.reserve(paths.size());
    m_byPath.reserve(paths.size());
    for (const QString &path : paths) {
        if (m_byPath.contains(path))
            continue;
        // The size before the append is the position the node is about to get. Skipping repeated
        // paths keeps this map and the array in step, and the first of two equal paths wins.
        m_byPath.insert(path, int(m_nodes.size()));
        m_nodes.append(Node{path, flat ? ThemePath::label(path) : ThemePath::name(path), -1, 0,
                            counts.value(path), {}});
    }
    // A flat list keeps the caller's order, and its nodes have no parent or children.
    if (flat) {
        for (int i = 0; i < m_nodes.size(); ++i) {
            m_nodes[i].row = i;
            m_top.append(i);
        }
        endResetModel();
        return;
    }
    // Each level by lower-cased name, the keys made once rather than in every comparison.
    QList<QString> keys(m_nodes.size());
    for (int i = 0; i < m_nodes.size(); ++i) {
        keys[i] = m_nodes[i].text.toLower();
        const std::optional<QString> parent = ThemePath::parent(m_nodes[i].path);
        // A path whose parent is not in the list lands at the top level instead of vanishing from
        // the tree.
        const int at = parent ? m_byPath.value(*parent, -1) : -1;
        m_nodes[i].parent = at;
        (at < 0 ? m_top : m_nodes[at].children).append(i);
    }
    const auto byName = [&keys](int a, int b) { return keys[a] < keys[b]; };
    const auto order = [&](QList<int> &list) {
        // Rows are numbered after sorting because indexOf() and parent() build their indexes from
        // them. Names that differ only in case keep the order they came in: "Hope", "faith",
        // "Faith" becomes faith 0, Faith 1, Hope 2.
        std::stable_sort(list.begin(), list.end(), byName);
        for (int row = 0; row < list.size(); ++row)
            m_nodes[list[row]].row = row;
    };
    order(m_top);
    for (Node &node : m_nodes)
        order(node.children);
    endResetModel();
}

void ThemeTreeModel::setChosen(const QStringList &chosen)
{
    QSet<QString> now(chosen.cbegin(), chosen.cend());
    if (now == m_chosen)
        return;
    // Only the rows whose tick changes are drawn again.
    QSet<QString> changed = now;
    // With a and b chosen now and b and c before, the union a, b, c less the shared b leaves a and
    // c to redraw.
    changed.unite(m_chosen).subtract(now & m_chosen);
    // The new set must be in place before the signals go out, since views answer dataChanged by
    // asking data() again. Chosen paths without a row stay in the set and show their tick once a
    // reset brings them in.
    m_chosen = std::move(now);
    for (const QString &path : std::as_const(changed)) {
        const QModelIndex at = indexOf(path);
        if (at.isValid())
            emit dataChanged(at, at, {ChosenRole});
    }
}

QModelIndex ThemeTreeModel::indexOf(const QString &path) const
{
    const int at = m_byPath.value(path, -1);
    return at < 0 ? QModelIndex() : createIndex(m_nodes[at].row, 0, quintptr(at));
}

QString ThemeTreeModel::pathOf(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->path : QString();
}

const ThemeTreeModel::Node *ThemeTreeModel::nodeOf(const QModelIndex &index) const
{
    // Rejects indexes of another model and ids past the end of the array. The pointer returned
    // leads into m_nodes, so it must not be kept over a reset.
    if (!index.isValid() || index.model() != this || index.internalId() >= quintptr(m_nodes.size()))
        return nullptr;
    return &m_nodes[qsizetype(index.internalId())];
}

QModelIndex ThemeTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<int> *rows = &m_top;
    if (parent.isValid()) {
        const Node *node = nodeOf(parent);
        if (!node)
            return {};
        rows = &node->children;
    }
    return row < rows->size() ? createIndex(row, 0, quintptr(rows->at(row))) : QModelIndex();
}

QModelIndex ThemeTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    if (!node || node->parent < 0)
        return {};
    // The index has to carry the parent's own row, not the child's, to equal the one index() makes
    // for the same node.
    return createIndex(m_nodes[node->parent].row, 0, quintptr(node->parent));
}

int ThemeTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    const Node *node = nodeOf(parent);
    return node && parent.column() == 0 ? int(node->children.size()) : 0;
}

int ThemeTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ThemeTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant ThemeTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->text;
    case Qt::ToolTipRole:
        return ThemePath::label(node->path);
    case Qt::AccessibleTextRole:
        return node->count > 0 ? ThemePath::label(node->path) + QStringLiteral(", ") + QString::number(node->count)
                               : ThemePath::label(node->path);
    case PathRole:
        return node->path;
    case CountRole:
        return node->count;
    case ChosenRole:
        return m_chosen.contains(node->path);
    default:
        return {};
    }
}

ThemeRowDelegate::ThemeRowDelegate(bool multi, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_multi(multi)
{
}

QSize ThemeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

QRect ThemeRowDelegate::menuRect(const QRect &rect)
{
    // Both painting and click handling take the button's place from here, so they cannot drift
    // apart. As QRect::right() is the last pixel inside, a row from 0 to 299 puts the box at 267
    // to 298.
    return boxAt(rect.right() - kBox, rect);
}

void ThemeRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QRect rect = option.rect;
    const bool chosen = index.data(ThemeTreeModel::ChosenRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A tint under the pointer and on the row the keyboard is at, as a text button has.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect).adjusted(0, 1, 0, -1), 8, 8);
        painter->fillPath(shape, withAlpha(themeColor(Theme::Role::OnSurface),
                                           option.state & QStyle::State_HasFocus ? 0.12 : 0.08));
    }
    int x = rect.left();
    const QRect lead = boxAt(x, rect);
    if (m_multi)
        paintIcon(painter, chosen ? m_icons.ticked : m_icons.unticked, lead);
    else
        paintIcon(painter, m_icons.label, lead);
    x = lead.right() + 1 + kGap;
    const QRect menu = menuRect(rect);
    paintIcon(painter, m_icons.menu, menu);
    int right = menu.left() - kGap;
    const int count = index.data(ThemeTreeModel::CountRole).toInt();
    if (count > 0) {
        const QFont font = Theme::instance().font(14, QFont::DemiBold);
        const QString number = QString::number(count);
        const int width = QFontMetrics(font).horizontalAdvance(number);
        painter->setFont(font);
        painter->setPen(themeColor(Theme::Role::Primary));
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight,
                          number);
        // The edge moves only when a count was drawn, so a theme without records gives that room
        // to its name.
        right -= width + kGap;
    }
    const QFont font = Theme::instance().font(15, chosen ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(themeColor(Theme::Role::OnSurface));
    const QRect text(x, rect.top(), std::max(0, right - x), rect.height());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

bool ThemeRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // The second click of a double click taps nothing more.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(at))
        return false;
    const QRect menu = menuRect(option.rect);
    if (menu.contains(at))
        emit menuRequested(index, menu);
    else
        emit tapped(index);
    return true;
}

ThemeTreeView::ThemeTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    // The view measures one row and uses its height for the rest, which holds because the
    // delegate's sizeHint() gives the same kRowHeight throughout.
    setUniformRowHeights(true);
    setIndentation(28);
    setAnimated(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void ThemeTreeView::setIcons(const ThemeRowIcons &icons)
{
    m_icons = icons;
    viewport()->update();
}

void ThemeTreeView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Only the mark of a theme with sub-themes, in the room just before its row.
    if (!model() || !model()->hasChildren(index))
        return;
    // The area passed in spans all levels of indentation, so the mark goes in its last 28 pixels:
    // 0 to 27 for a top theme, 28 to 55 for one a level down.
    const QRect room(rect.right() + 1 - indentation(), rect.top(), indentation(), rect.height());
    const QIcon &icon = isExpanded(index) ? m_icons.open : m_icons.closed;
    icon.paint(painter, QRect(room.center() - QPoint(kIcon / 2 - 1, kIcon / 2 - 1), QSize(kIcon, kIcon)));
}

} // namespace lumora
