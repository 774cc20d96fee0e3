#include "map_edges.h"

#include "widgets/icons.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumora {

namespace {

constexpr double kTreeWidth = 3;
constexpr double kLinkWidth = 2;
constexpr double kDash = 8;
constexpr double kDashEvery = 14;
constexpr double kLabelWidth = 140;
constexpr double kLabelHeight = 28;
constexpr double kLabelTop = 14; // above the middle of the line
// Curves are cut into pieces straight to within half a pixel at this scale, above the largest
// zoom.
constexpr double kFlattenFor = 4;

} // namespace

TreeEdge::TreeEdge(QString from, QString to, QColor color)
    : m_from(std::move(from))
    , m_to(std::move(to))
    , m_color(std::move(color))
{
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(0);
}

void TreeEdge::setEnds(QPointF a, QPointF b)
{
    prepareGeometryChange();
    const double m = (a.x() + b.x()) / 2;
    m_path = QPainterPath(a);
    m_path.cubicTo(QPointF(m, a.y()), QPointF(m, b.y()), b);
    // The same curve as straight pieces, fine enough for the largest zoom: a wide pen follows
    // a curve by offsetting it anew on every paint, which cost most of a frame while a card
    // was dragged across the map's lines.
    const QTransform up = QTransform::fromScale(kFlattenFor, kFlattenFor);
    m_points = up.inverted().map(m_path.toSubpathPolygons(up).value(0));
    m_bounds = m_path.controlPointRect().adjusted(-kTreeWidth, -kTreeWidth, kTreeWidth,
                                                  kTreeWidth);
}

QRectF TreeEdge::boundingRect() const
{
    return m_bounds;
}

void TreeEdge::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(m_color, kTreeWidth, Qt::SolidLine, Qt::RoundCap));
    p->setBrush(Qt::NoBrush);
    // A line at most a pixel wide takes the painter's fast way, which flattens the curve
    // more coarsely than the stored pieces.
    if (QStyleOptionGraphicsItem::levelOfDetailFromTransform(p->worldTransform()) * kTreeWidth
        <= 1)
        p->drawPath(m_path);
    else
        p->drawPolyline(m_points);
}

LinkLine::LinkLine(QString from, QString to, QColor color)
    : m_from(std::move(from))
    , m_to(std::move(to))
    , m_color(std::move(color))
{
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(1);
}

void LinkLine::setEnds(QPointF a, QPointF b)
{
    prepareGeometryChange();
    m_line = QLineF(a, b);
}

QRectF LinkLine::boundingRect() const
{
    return QRectF(m_line.p1(), m_line.p2()).normalized().adjusted(-kLinkWidth, -kLinkWidth,
                                                                  kLinkWidth, kLinkWidth);
}

void LinkLine::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_line.length() < 1)
        return;
    p->setRenderHint(QPainter::Antialiasing);
    // One dashed stroke (the pattern in units of the pen's width): a line drawn dash by dash
    // cost a stroke and a fill for each dash, most of a frame while a card was dragged.
    QPen pen(m_color, kLinkWidth, Qt::SolidLine, Qt::RoundCap);
    pen.setDashPattern({kDash / kLinkWidth, (kDashEvery - kDash) / kLinkWidth});
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawLine(m_line);
}

LinkLabel::LinkLabel(int index, Look look, std::function<void(int)> tapped)
    : m_index(index)
    , m_look(std::move(look))
    , m_tapped(std::move(tapped))
{
    setZValue(2);
    setCursor(Qt::PointingHandCursor);
    setAcceptedMouseButtons(Qt::LeftButton);
    setFlag(ItemIsFocusable);
    const QFontMetricsF metrics(m_look.font);
    double w = 32;
    if (!m_look.text.isEmpty()) {
        m_shown = metrics.elidedText(m_look.text.simplified(), Qt::ElideRight, kLabelWidth - 20);
        w = std::min(kLabelWidth, metrics.horizontalAdvance(m_shown) + 20);
    }
    const double h = std::min(kLabelHeight, metrics.height() + 8);
    m_pill = QRectF(-w / 2, -kLabelTop + (kLabelHeight - h) / 2, w, h);
}

void LinkLabel::setEnds(QPointF a, QPointF b)
{
    setPos((a + b) / 2);
}

QRectF LinkLabel::boundingRect() const
{
    return m_pill.adjusted(-1, -1, 1, 1);
}

void LinkLabel::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(m_look.border, hasFocus() ? 2 : 1));
    p->setBrush(m_look.fill);
    p->drawRoundedRect(m_pill, m_pill.height() / 2, m_pill.height() / 2);
    if (m_look.text.isEmpty()) {
        const int size = 16;
        QPainterPath icon = Icons::path(QStringLiteral("link"), size);
        const QRectF r = icon.boundingRect();
        icon.translate(m_pill.center() - r.center());
        p->fillPath(icon, m_look.ink);
        return;
    }
    p->setFont(m_look.font);
    p->setPen(m_look.ink);
    p->drawText(m_pill, Qt::AlignCenter, m_shown);
}

void LinkLabel::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_pill.contains(event->pos()) && m_tapped)
        m_tapped(m_index);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space) {
        if (m_tapped)
            m_tapped(m_index);
        return;
    }
    event->ignore();
}

} // namespace lumora
