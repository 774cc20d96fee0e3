#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace lumora {

// One page per chapter of the whole Bible, side by side. Only the page on screen and its two
// neighbours exist; the user moves between them by dragging with the mouse, a horizontal
// touch-pad swipe or wheel tilt, or `step`.
class ChapterPager : public QWidget
{
    Q_OBJECT
public:
    using Factory = std::function<QWidget *(int index)>;

    static constexpr int kAnimationMs = 260;

    explicit ChapterPager(QWidget *parent = nullptr);
    ~ChapterPager() override;

    // Replaces every page; `factory` makes the page of an index when it is first needed.
    void setPages(int count, Factory factory, int current);
    int count() const { return m_count; }
    int current() const { return m_current; }
    // The page of an index when it exists.
    QWidget *page(int index) const { return m_pages.value(index); }
    QList<QWidget *> pages() const { return m_pages.values(); }

    // Shows a page at once; `pageChanged` when it is another one.
    void jumpTo(int index);
    // Slides to the next (+1) or previous (−1) page; nothing at either end.
    void step(int delta);
    bool isSliding() const;

signals:
    // A press became a horizontal drag: it is no tap and no long press.
    void dragStarted();
    void pageChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensurePages();
    void placePages();
    void setOffset(double offset);
    void slideTo(int delta);
    void finishSlide();
    void endDrag(double velocity);
    bool handleWheel(class QWheelEvent *event);

    int m_count = 0;
    int m_current = 0;
    Factory m_factory;
    QHash<int, QWidget *> m_pages;
    double m_offset = 0;
    int m_pendingDelta = 0;
    QVariantAnimation *m_slide;

    // Mouse drag.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    QElapsedTimer m_lastMove;
    double m_velocity = 0;

    // Horizontal wheel and touch pad.
    double m_wheelAccum = 0;
    bool m_wheelSpent = false;
    QElapsedTimer m_wheelIdle;
};

} // namespace lumora
