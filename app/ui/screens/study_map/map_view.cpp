/*
 * Pans and zooms a fixed area of a graphics scene and hands other requests to its owner through
 * callbacks. Wheel zoom, pinch and the plus and minus keys end in zoomBy, which keeps the scale in
 * range and the anchor in place, while showAt sets a scale as given. Both call zoomed once the
 * transform has changed. A press is only remembered; the release decides whether it was a tap on
 * the canvas.
 */
#include "map_view.h"

#include "theme/theme.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

constexpr double kCanvas = 8000;
// The view may be panned this far beyond the canvas, so that a node near its edge can still
// be brought to the middle of the window.
constexpr double kMargin = 2000;

} // namespace

MapView::MapView(QGraphicsScene *scene, QWidget *parent)
    : QGraphicsView(scene, parent)
{
    setObjectName(QStringLiteral("map_view"));
    // A fixed rectangle, -2000 to 10000 on both axes, so the scrolling range does not grow or
    // shrink as cards move.
    scene->setSceneRect(-kMargin, -kMargin, kCanvas + 2 * kMargin, kCanvas + 2 * kMargin);
    setFrameShape(QFrame::NoFrame);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                   | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::ScrollHandDrag);
    // zoomBy does its own scrolling to hold the anchor; an anchor kept by the view as well would
    // shift the map twice.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlags(QGraphicsView::DontSavePainterState);
    setFocusPolicy(Qt::StrongFocus);
}

void MapView::zoomBy(double factor, QPointF anchor)
{
    const double now = zoom();
    const double next = std::clamp(now * factor, kMinScale, kMaxScale);
    // At a limit nothing changes, so zoomed is not called: from 2.5, a factor of 1.25 is clamped
    // back to 2.5.
    if (std::abs(next - now) < 1e-9)
        return;
    const QPointF fixed = mapToScene(anchor.toPoint());
    setTransform(QTransform::fromScale(next, next));
    if (zoomed)
        zoomed(next);
    // Keep the canvas point under the anchor where it was.
    const QPointF moved = mapFromScene(fixed);
    const QPointF shift = moved - anchor;
    // If the fixed point has moved from x 100 to x 140, the bar goes up by 40, which brings the
    // content back left by 40.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + qRound(shift.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(shift.y()));
}

void MapView::zoomBy(double factor)
{
    zoomBy(factor, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void MapView::showAt(double scale, QPointF point)
{
    setTransform(QTransform::fromScale(scale, scale));
    if (zoomed)
        zoomed(scale);
    centerOn(point);
}

QPointF MapView::centrePoint() const
{
    return mapToScene(viewport()->rect().center());
}

void MapView::wheelEvent(QWheelEvent *event)
{
    const bool touchpad = !event->pixelDelta().isNull();
    if (touchpad && !(event->modifiers() & Qt::ControlModifier)) {
        // Two fingers on a touchpad pan; a pinch arrives as a gesture.
        const QPoint d = event->pixelDelta();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
        event->accept();
        return;
    }
    // One wheel notch is 120 units, so one step and a factor of 1.15; two notches give 1.15
    // squared, about 1.32.
    const double steps = (touchpad ? event->pixelDelta().y() / 2.0 : event->angleDelta().y()) / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.15, steps), event->position());
    event->accept();
}

bool MapView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture value is a change in scale, so 0.05 becomes a factor of 1.05.
            zoomBy(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1.25);
        return;
    case Qt::Key_Minus:
        zoomBy(1 / 1.25);
        return;
    case Qt::Key_0:
        if (fitRequested)
            fitRequested();
        return;
    default:
        // A focused card takes Enter and Space; arrows scroll the view.
        QGraphicsView::keyPressEvent(event);
    }
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    // Lines take no presses: a tap on one is a tap on the canvas.
    const QGraphicsItem *hit = itemAt(m_pressAt);
    // A press on a card that takes the left button is the card's own, and its release must not
    // count as a canvas tap.
    m_pressOnCanvas = event->button() == Qt::LeftButton
                      && (!hit || !(hit->acceptedMouseButtons() & Qt::LeftButton));
    QGraphicsView::mousePressEvent(event);
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class ends its hand drag first, before the callback can change the scene.
    QGraphicsView::mouseReleaseEvent(event);
    const bool tap = m_pressOnCanvas
                     && (event->position().toPoint() - m_pressAt).manhattanLength()
                            < QApplication::startDragDistance();
    m_pressOnCanvas = false;
    if (tap && emptyTapped)
        emptyTapped();
}

void MapView::drawBackground(QPainter *painter, const QRectF &rect)
{
    // The margin colour goes under the whole exposed area, then the canvas is painted over its own
    // part.
    painter->fillRect(rect, themeColor(Theme::Role::SurfaceContainerLow));
    painter->fillRect(rect.intersected(QRectF(0, 0, kCanvas, kCanvas)),
                      themeColor(Theme::Role::Surface));
}

} // namespace lumora
