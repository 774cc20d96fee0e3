#include "chapter_pager.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace lumora {

namespace {

constexpr int kDragStart = 12;          // pixels before a press becomes a swipe
constexpr double kFlingSpeed = 350.0;   // pixels per second that turn a short drag into a swipe
constexpr double kWheelStep = 120.0;    // one notch of a tilting wheel
constexpr double kPadSwipe = 90.0;      // pixels of touch-pad travel for one chapter
constexpr int kWheelGestureGapMs = 350; // a pause this long ends a wheel gesture without phases

} // namespace

ChapterPager::ChapterPager(QWidget *parent)
    : QWidget(parent)
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("ChapterPager"));
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setOffset(v.toDouble()); });
    connect(m_slide, &QVariantAnimation::finished, this, &ChapterPager::finishSlide);
    // Drags and swipes start on any page's child (a verse row, the scroll area), so the
    // pager watches them all before they reach their targets.
    qApp->installEventFilter(this);
}

ChapterPager::~ChapterPager()
{
    qApp->removeEventFilter(this);
}

void ChapterPager::setPages(int count, Factory factory, int current)
{
    m_slide->stop();
    qDeleteAll(m_pages);
    m_pages.clear();
    m_count = count;
    m_factory = std::move(factory);
    m_current = count > 0 ? qBound(0, current, count - 1) : 0;
    m_offset = 0;
    m_pendingDelta = 0;
    ensurePages();
}

void ChapterPager::jumpTo(int index)
{
    if (m_count == 0)
        return;
    index = qBound(0, index, m_count - 1);
    m_slide->stop();
    m_pendingDelta = 0;
    m_offset = 0;
    const bool changed = index != m_current;
    m_current = index;
    ensurePages();
    if (changed)
        emit pageChanged(m_current);
}

void ChapterPager::step(int delta)
{
    if (isSliding())
        finishSlide();
    slideTo(delta);
}

bool ChapterPager::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

void ChapterPager::slideTo(int delta)
{
    delta = qBound(-1, delta, 1);
    const int target = m_current + delta;
    if (target < 0 || target >= m_count)
        delta = 0;
    m_pendingDelta = delta;
    m_slide->stop();
    m_slide->setDuration(kAnimationMs);
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(double(-delta * width()));
    m_slide->start();
}

void ChapterPager::finishSlide()
{
    m_slide->stop();
    const int delta = m_pendingDelta;
    m_pendingDelta = 0;
    m_offset = 0;
    if (delta == 0) {
        placePages();
        return;
    }
    m_current = qBound(0, m_current + delta, m_count - 1);
    ensurePages();
    emit pageChanged(m_current);
}

void ChapterPager::ensurePages()
{
    // The page on screen and its neighbours; any other page goes.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (std::abs(it.key() - m_current) > 1) {
            it.value()->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    if (m_factory) {
        // The page on screen first, so its text is asked for before its neighbours'.
        for (int index : {m_current, m_current + 1, m_current - 1}) {
            if (index < 0 || index >= m_count || m_pages.contains(index))
                continue;
            QWidget *page = m_factory(index);
            page->setParent(this);
            m_pages.insert(index, page);
        }
    }
    placePages();
}

void ChapterPager::placePages()
{
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        const int x = (it.key() - m_current) * width() + qRound(m_offset);
        it.value()->setGeometry(x, 0, width(), height());
        // Neighbours stay laid out beside the screen, ready to slide in.
        it.value()->setVisible(x > -width() && x < width());
    }
}

void ChapterPager::setOffset(double offset)
{
    m_offset = offset;
    placePages();
}

void ChapterPager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isSliding())
        finishSlide();
    placePages();
}

bool ChapterPager::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease && type != QEvent::Wheel)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !widget->isWidgetType() || (widget != this && !isAncestorOf(widget))
        || !isVisible())
        return false;

    if (type == QEvent::Wheel)
        return handleWheel(static_cast<QWheelEvent *>(event));

    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF pos = mouse->globalPosition();
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (isSliding())
            finishSlide();
        m_pressed = true;
        m_dragging = false;
        m_pressPos = m_lastPos = pos;
        m_velocity = 0;
        m_lastMove.start();
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPointF d = pos - m_pressPos;
        if (!m_dragging) {
            if (std::abs(d.x()) < kDragStart || std::abs(d.x()) < std::abs(d.y()) * 1.5)
                return false;
            m_dragging = true;
            emit dragStarted();
        }
        const qint64 ms = qMax<qint64>(1, m_lastMove.restart());
        m_velocity = 0.6 * m_velocity + 0.4 * ((pos.x() - m_lastPos.x()) * 1000.0 / double(ms));
        m_lastPos = pos;
        double offset = d.x();
        // Resistance past either end of the Bible.
        if ((offset > 0 && m_current == 0) || (offset < 0 && m_current == m_count - 1))
            offset /= 3;
        setOffset(offset);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton || !m_pressed)
            return false;
        m_pressed = false;
        if (!m_dragging)
            return false;
        m_dragging = false;
        // A pause before letting go leaves no speed.
        const double velocity = m_lastMove.elapsed() > 120 ? 0.0 : m_velocity;
        endDrag(velocity);
        // The row under the finger must not take the end of a swipe as a tap.
        return true;
    }
    default:
        return false;
    }
}

void ChapterPager::endDrag(double velocity)
{
    int delta = 0;
    if (m_offset < -width() / 4.0 || velocity < -kFlingSpeed)
        delta = 1;
    else if (m_offset > width() / 4.0 || velocity > kFlingSpeed)
        delta = -1;
    slideTo(delta);
}

bool ChapterPager::handleWheel(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const bool pad = !pixels.isNull();
    const double dx = pad ? pixels.x() : angle.x();
    const double dy = pad ? pixels.y() : angle.y();
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollBegin
        || (phase == Qt::NoScrollPhase && m_wheelIdle.isValid()
            && m_wheelIdle.elapsed() > kWheelGestureGapMs)) {
        m_wheelAccum = 0;
        m_wheelSpent = false;
    }
    m_wheelIdle.start();
    if (phase == Qt::ScrollEnd || phase == Qt::ScrollMomentum) {
        // The end of a gesture, or its coasting after the finger left: one chapter at most.
        if (phase == Qt::ScrollEnd) {
            m_wheelAccum = 0;
            m_wheelSpent = false;
        }
        return std::abs(dx) > std::abs(dy);
    }
    if (std::abs(dx) <= std::abs(dy))
        return false; // vertical: the page scrolls its text
    if (m_wheelSpent)
        return true;
    m_wheelAccum += dx;
    const double needed = pad ? kPadSwipe : kWheelStep;
    if (std::abs(m_wheelAccum) >= needed) {
        // Content follows the fingers: moving them to the left brings the next chapter.
        const int delta = m_wheelAccum < 0 ? 1 : -1;
        m_wheelAccum = 0;
        // A touch pad moves one chapter per gesture; a tilting wheel one per notch.
        m_wheelSpent = pad;
        step(delta);
    }
    return true;
}

} // namespace lumora
