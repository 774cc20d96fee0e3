#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

namespace lumora {

// Wraps a view: a quick horizontal drag to the left steps to the next verse, to the right to
// the previous one. The same is reachable from the keyboard (Alt+Left / Alt+Right) and the
// context menu ("prev_verse", "next_verse").
class VerseSwipe : public QWidget
{
    Q_OBJECT
public:
    // Faster than this (units per second) counts as a swipe.
    static constexpr double kMinSpeed = 250.0;

    VerseSwipe(std::function<void()> onNext, std::function<void()> onPrev, QWidget *parent = nullptr);
    // The wrapped view, best created as a child of this one: moving a built view between
    // parents restyles every widget inside it.
    void setChild(QWidget *child);
    // Decides a finished drag: -1 previous, +1 next, 0 nothing.
    static int decide(double dx, double seconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void watch(QWidget *widget);

    std::function<void()> m_onNext;
    std::function<void()> m_onPrev;
    struct Sample
    {
        qint64 ms;
        QPointF pos;
    };
    QList<Sample> m_samples;
    QElapsedTimer m_clock;
    bool m_dragging = false;
};

} // namespace lumora
