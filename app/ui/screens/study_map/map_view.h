#pragma once

#include <QGraphicsView>

#include <functional>

namespace lumora {

// The map's viewport over its 8,000 by 8,000 canvas: a drag on the empty canvas pans, the
// mouse wheel or a pinch zooms about the pointer, a touchpad's two-finger scroll pans, and
// the keyboard does both (arrows, + and −, 0 to fit).
class MapView : public QGraphicsView
{
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.15;
    static constexpr double kMaxScale = 2.5;

    explicit MapView(QGraphicsScene *scene, QWidget *parent = nullptr);

    double zoom() const { return transform().m11(); }
    // Multiplies the scale, kept within kMinScale..kMaxScale, keeping `anchor` (viewport
    // coordinates) where it is.
    void zoomBy(double factor, QPointF anchor);
    void zoomBy(double factor);
    // Sets the scale exactly (fitting may go outside the user's range) and centres `point`.
    void showAt(double scale, QPointF point);
    // The canvas point in the middle of the viewport.
    QPointF centrePoint() const;

    std::function<void()> emptyTapped;
    std::function<void()> fitRequested;
    std::function<void(double zoom)> zoomed;

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    QPoint m_pressAt;
    bool m_pressOnCanvas = false;
};

} // namespace lumora
