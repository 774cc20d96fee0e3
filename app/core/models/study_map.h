#pragma once

#include "study.h"

#include <QHash>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lumora {

// The map view of one study: a centre node and one node per item, joined by a tree of parent
// links kept in the items' "pos" objects. It holds no state of its own; every change is
// written into the study, which the caller then stores.
class StudyMap
{
public:
    static const QString kRoot; // "#root", the centre node
    static constexpr QPointF kDefaultCentre{4000, 4000};
    static constexpr double kMinRadius = 360;
    static constexpr double kLeafArc = 250;
    static constexpr double kRingSpacing = 320;
    static constexpr double kPlacementStep = 300;
    static constexpr double kFanAngle = 0.45;

    explicit StudyMap(Study &study);

    QPointF rootPos() const;
    void setRootPos(QPointF position);
    static bool hasPos(const StudyItem &item);
    static QPointF posOf(const StudyItem &item);
    static void setPos(StudyItem &item, QPointF position);

    StudyItem *item(const QString &id);
    const StudyItem *item(const QString &id) const;
    // The node the item hangs from; a missing parent or a loop makes it hang from the centre.
    QString parentOf(const StudyItem &item) const;
    // Child item ids of every node that has children, in item order; always holds the centre.
    QHash<QString, QStringList> children() const;
    // Items below a collapsed item (not the collapsed items themselves).
    QSet<QString> hidden() const;
    bool collapsed(const QString &id) const;
    bool isUnder(const QString &id, const QString &ancestor) const;

    // Where a new child of node `id` goes: successive children fan out to either side.
    QPointF placeNear(const QString &id) const;
    // Commentary, draft and document items about a verse hang from that verse's item.
    void attachToVerses();
    // Places nodes in rings around the centre; with `onlyMissing` false every node and the
    // centre are placed anew.
    void layout(bool onlyMissing = true);

    // Why the map refused a branch or a link the user asked for.
    enum class Refusal {
        None,   // done
        Same,   // a node and itself
        Loop,   // the new parent lies under the item
        Root,   // links join items, never the centre
        Exists, // the two are already linked, in either direction
        Missing // no such item
    };
    // Hangs item `id` under node `parent`; "#root" removes its parent key. Refused when the
    // new parent is the item or lies under it, so that no branch closes into a loop.
    Refusal hang(const QString &id, const QString &parent);
    // Whether a link from `from` to `to` may be added.
    Refusal canLink(const QString &from, const QString &to) const;
    // Appends the link when `canLink` allows it.
    Refusal link(const QString &from, const QString &to, const QString &label);
    // Folds or unfolds the item's branch; false when there is no such item.
    bool toggleCollapsed(const QString &id);

private:
    using Index = QHash<QString, const StudyItem *>;
    Index index() const;
    QString parentOf(const StudyItem &item, const Index &index) const;
    QHash<QString, QStringList> children(const Index &index) const;
    QSet<QString> hidden(const QHash<QString, QStringList> &children) const;

    Study &m_study;
};

} // namespace lumora
