/*
 * Reads and edits a study's tree of parent links, its fold marks, positions and cross links, and
 * computes where nodes go. The tree queries rest on parentOf, which turns a missing parent or a
 * closed loop into the centre, so walks over the tree come to an end even on damaged data. layout
 * first hangs items on their verses, then builds the index and child lists once, counts leaves and
 * divides the circle by those counts. Hanging, linking and folding check their ids before they
 * write into the study.
 */
#include "study_map.h"

#include <QJsonObject>
#include <QtMath>

#include <cmath>
#include <functional>

namespace lumora {

// Stands in for an item id in child lists and parent answers, while the study's map object stores
// the centre's position under the separate key "root".
const QString StudyMap::kRoot = QStringLiteral("#root");

namespace {

const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");
const QString kParent = QStringLiteral("parent");
const QString kCollapsed = QStringLiteral("collapsed");
const QString kRootKey = QStringLiteral("root");

// Positions are whole numbers kept as floating-point values.
QJsonObject point(QPointF position)
{
    return {{kX, static_cast<double>(std::round(position.x()))},
            {kY, static_cast<double>(std::round(position.y()))}};
}

} // namespace

StudyMap::StudyMap(Study &study)
    : m_study(study)
{}

QPointF StudyMap::rootPos() const
{
    const QJsonValue root = m_study.map.value(kRootKey);
    if (!root.isObject())
        return kDefaultCentre;
    const QJsonObject o = root.toObject();
    if (!o.value(kX).isDouble() || !o.value(kY).isDouble())
        return kDefaultCentre;
    return {o.value(kX).toDouble(), o.value(kY).toDouble()};
}

void StudyMap::setRootPos(QPointF position)
{
    m_study.map.insert(kRootKey, point(position));
}

bool StudyMap::hasPos(const StudyItem &item)
{
    return item.pos.value(kX).isDouble() && item.pos.value(kY).isDouble();
}

QPointF StudyMap::posOf(const StudyItem &item)
{
    return {item.pos.value(kX).toDouble(), item.pos.value(kY).toDouble()};
}

// Only x and y are replaced, so the parent and collapsed keys in the same object survive a move.
void StudyMap::setPos(StudyItem &item, QPointF position)
{
    const QJsonObject p = point(position);
    item.pos.insert(kX, p.value(kX));
    item.pos.insert(kY, p.value(kY));
}

StudyItem *StudyMap::item(const QString &id)
{
    for (StudyItem &i : m_study.items)
        if (i.id == id)
            return &i;
    return nullptr;
}

const StudyItem *StudyMap::item(const QString &id) const
{
    for (const StudyItem &i : m_study.items)
        if (i.id == id)
            return &i;
    return nullptr;
}

// The first of several items with one id wins, as in item(). The pointers lead into the study's
// list and hold only until an item is added or removed.
StudyMap::Index StudyMap::index() const
{
    Index out;
    out.reserve(m_study.items.size());
    for (const StudyItem &i : m_study.items)
        if (!out.contains(i.id))
            out.insert(i.id, &i);
    return out;
}

QString StudyMap::parentOf(const StudyItem &item) const
{
    return parentOf(item, index());
}

QString StudyMap::parentOf(const StudyItem &item, const Index &index) const
{
    const QJsonValue first = item.pos.value(kParent);
    if (!first.isString())
        return kRoot;
    const QString p = first.toString();
    if (p == item.id || !index.contains(p))
        return kRoot;
    QString at = p;
    // Walks up from the parent to see whether the chain comes back to the item. With A under B and
    // B under A, both hang from the centre. The step limit catches an item whose chain runs into a
    // loop it is not part of.
    const qsizetype limit = m_study.items.size() + 1;
    for (qsizetype step = 0; step < limit; ++step) {
        const QJsonValue up = index.value(at)->pos.value(kParent);
        if (!up.isString() || !index.contains(up.toString()))
            return p;
        if (up.toString() == item.id)
            return kRoot; // the link would close a loop
        at = up.toString();
    }
    return kRoot;
}

QHash<QString, QStringList> StudyMap::children() const
{
    return children(index());
}

QHash<QString, QStringList> StudyMap::children(const Index &index) const
{
    QHash<QString, QStringList> out;
    out.insert(kRoot, {});
    for (const StudyItem &i : m_study.items)
        out[parentOf(i, index)].append(i.id);
    return out;
}

bool StudyMap::collapsed(const QString &id) const
{
    const StudyItem *found = item(id);
    return found && found->pos.value(kCollapsed).toBool(false)
           && found->pos.value(kCollapsed).isBool();
}

QSet<QString> StudyMap::hidden() const
{
    return hidden(children());
}

// Starts from the children of folded items and works downwards with a stack; ids already in the
// set are skipped, so a fold inside a folded branch is not walked twice.
QSet<QString> StudyMap::hidden(const QHash<QString, QStringList> &children) const
{
    QSet<QString> out;
    QStringList pending;
    for (const StudyItem &i : m_study.items) {
        const QJsonValue c = i.pos.value(kCollapsed);
        if (c.isBool() && c.toBool())
            pending.append(children.value(i.id));
    }
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        if (out.contains(id))
            continue;
        out.insert(id);
        pending.append(children.value(id));
    }
    return out;
}

// Climbs from id by parentOf. A node counts as lying under itself, and the climb ends with false
// once it passes the centre or meets an unknown id.
bool StudyMap::isUnder(const QString &id, const QString &ancestor) const
{
    const Index idx = index();
    QString at = id;
    const qsizetype limit = m_study.items.size() + 1;
    for (qsizetype step = 0; step <= limit; ++step) {
        if (at == ancestor)
            return true;
        const StudyItem *node = idx.value(at);
        if (!node)
            return false;
        at = parentOf(*node, idx);
    }
    return false;
}

QPointF StudyMap::placeNear(const QString &id) const
{
    const QPointF centre = rootPos();
    const StudyItem *parent = id == kRoot ? nullptr : item(id);
    const QPointF base = parent && hasPos(*parent) ? posOf(*parent) : centre;
    const auto n = children().value(id).size();
    QPointF direction(0, 1);
    // The centre's first child goes towards smaller y. Another node's children continue the line
    // from the centre through that node, or go towards larger y when the two nearly coincide.
    if (id == kRoot) {
        direction = QPointF(0, -1);
    } else {
        const QPointF d = base - centre;
        const double length = std::hypot(d.x(), d.y());
        if (length >= 1)
            direction = d / length;
    }
    // With n = 0, 1, 2, 3 existing children the turn is 0, +0.45, -0.45 and +0.90 radians, since
    // (n + 1) / 2 is whole-number division and the side alternates.
    const double side = n % 2 == 1 ? 1.0 : -1.0;
    const double angle = std::atan2(direction.y(), direction.x())
                         + side * kFanAngle * static_cast<double>((n + 1) / 2);
    return base + kPlacementStep * QPointF(std::cos(angle), std::sin(angle));
}

void StudyMap::attachToVerses()
{
    // Anchor verses of the verse items, worked out once: a study has hundreds of items.
    QList<std::pair<const StudyItem *, QString>> verses;
    for (const StudyItem &v : m_study.items)
        if (v.kind == QLatin1String("verse") && v.ref)
            verses.append({&v, v.ref->anchorVerse().apiRef()});
    for (StudyItem &i : m_study.items) {
        // An item that already has a position or a parent key is left alone, so an earlier
        // arrangement is kept.
        if (hasPos(i) || i.pos.contains(kParent) || i.kind == QLatin1String("verse")
            || i.kind == QLatin1String("note") || !i.ref)
            continue;
        const QString anchor = i.ref->anchorVerse().apiRef();
        for (const auto &[verse, key] : verses) {
            if (verse != &i && key == anchor) {
                i.pos.insert(kParent, verse->id);
                break;
            }
        }
    }
}

void StudyMap::layout(bool onlyMissing)
{
    // Must come before the index and child lists, which are built from the parent keys it writes.
    attachToVerses();
    const Index idx = index();
    const QHash<QString, QStringList> kids = children(idx);
    const QSet<QString> hiddenIds = hidden(kids);

    const auto isCollapsed = [&](const QString &id) {
        const StudyItem *node = idx.value(id);
        const QJsonValue c = node ? node->pos.value(kCollapsed) : QJsonValue();
        return c.isBool() && c.toBool();
    };
    // Leaves below each node; a folded branch counts as one.
    QHash<QString, int> counts;
    const std::function<int(const QString &)> count = [&](const QString &id) {
        int total = 0;
        bool any = false;
        for (const QString &child : kids.value(id)) {
            if (hiddenIds.contains(child))
                continue;
            total += count(child);
            any = true;
        }
        const int result = !any ? 1 : (id == kRoot || !isCollapsed(id) ? total : 1);
        counts.insert(id, result);
        return result;
    };
    const int leaves = count(kRoot);

    const QPointF centre = onlyMissing ? rootPos() : kDefaultCentre;
    if (!onlyMissing || !m_study.map.contains(kRootKey))
        setRootPos(centre);
    // Each leaf asks for 250 units of arc: 9 leaves give a radius of about 358, so the minimum of
    // 360 holds, while 10 leaves give about 398.
    const double radius = std::max(kMinRadius, leaves * kLeafArc / (2 * M_PI));

    QHash<QString, StudyItem *> mutableIndex;
    for (StudyItem &i : m_study.items)
        if (!mutableIndex.contains(i.id))
            mutableIndex.insert(i.id, &i);

    // Shares the sector from a to b among the children by leaf count. Two children of the centre
    // with counts 2 and 1 get 240 and 120 degrees; each sits in the middle of its sector, and its
    // own children divide that sector one ring further out. Hidden nodes have no count and take 1,
    // so they get places too.
    const std::function<void(const QString &, int, double, double)> place =
        [&](const QString &id, int level, double a, double b) {
            const QStringList list = kids.value(id);
            if (list.isEmpty())
                return;
            double total = 0;
            for (const QString &child : list)
                total += counts.value(child, 1);
            total = std::max(total, 1.0);
            double start = a;
            for (const QString &child : list) {
                const double width = counts.value(child, 1) * (b - a) / total;
                const double middle = start + width / 2;
                StudyItem *node = mutableIndex.value(child);
                // A node that keeps its old place still uses up its sector, and its children are
                // placed by the sector, not by where it stands.
                if (node && (!onlyMissing || !hasPos(*node)))
                    setPos(*node, centre + (radius + level * kRingSpacing)
                                               * QPointF(std::cos(middle), std::sin(middle)));
                place(child, level + 1, start, start + width);
                start += width;
            }
        };
    place(kRoot, 0, -M_PI / 2, 3 * M_PI / 2);
}

StudyMap::Refusal StudyMap::hang(const QString &id, const QString &parent)
{
    StudyItem *source = item(id);
    if (!source || (parent != kRoot && !item(parent)))
        return Refusal::Missing;
    if (parent == id)
        return Refusal::Same;
    if (parent == kRoot) {
        source->pos.remove(kParent);
        return Refusal::None;
    }
    // With C under B and B under A, hanging A under C climbs C, B, A and is refused.
    if (isUnder(parent, id))
        return Refusal::Loop;
    source->pos.insert(kParent, parent);
    return Refusal::None;
}

StudyMap::Refusal StudyMap::canLink(const QString &from, const QString &to) const
{
    if (from == kRoot || to == kRoot)
        return Refusal::Root;
    if (!item(from) || !item(to))
        return Refusal::Missing;
    if (from == to)
        return Refusal::Same;
    for (const StudyLink &l : m_study.links)
        if ((l.from == from && l.to == to) || (l.from == to && l.to == from))
            return Refusal::Exists;
    return Refusal::None;
}

StudyMap::Refusal StudyMap::link(const QString &from, const QString &to, const QString &label)
{
    const Refusal refusal = canLink(from, to);
    if (refusal == Refusal::None)
        m_study.links.append(StudyLink{from, to, label});
    return refusal;
}

bool StudyMap::toggleCollapsed(const QString &id)
{
    StudyItem *node = item(id);
    if (!node)
        return false;
    // Unfolded is stored as a missing key. collapsed() accepts only a real boolean true, so a
    // value of another type is overwritten by the fold.
    if (collapsed(id))
        node->pos.remove(kCollapsed);
    else
        node->pos.insert(kCollapsed, true);
    return true;
}

} // namespace lumora
