/*
 * Turns quick horizontal drags, two shortcuts and a context menu into calls of the next and
 * previous callbacks. setChild() places the view and watch() filters the events of its whole
 * subtree. eventFilter() records timed pointer positions from press to release and hands the final
 * movement to decide(). The shortcuts and the menu share the two actions made in the constructor.
 */
#include "verse_swipe.h"

#include "platform/localization.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace lumora {

VerseSwipe::VerseSwipe(std::function<void()> onNext, std::function<void()> onPrev, QWidget *parent)
    : QWidget(parent)
    , m_onNext(std::move(onNext))
    , m_onPrev(std::move(onPrev))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *next = new QAction(loc(QStringLiteral("next_verse")), this);
    next->setObjectName(QStringLiteral("next_verse"));
    next->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    // The shortcut works only while the focus is in this widget or below it, so several such views
    // in one window do not compete for the same keys.
    next->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QAction::triggered, this, [this] { if (m_onNext) m_onNext(); });
    auto *prev = new QAction(loc(QStringLiteral("prev_verse")), this);
    prev->setObjectName(QStringLiteral("prev_verse"));
    prev->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    prev->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(prev, &QAction::triggered, this, [this] { if (m_onPrev) m_onPrev(); });
    addAction(prev);
    addAction(next);
    connect(&Localization::instance(), &Localization::languageChanged, this, [next, prev] {
        next->setText(loc(QStringLiteral("next_verse")));
        prev->setText(loc(QStringLiteral("prev_verse")));
    });
}

void VerseSwipe::setChild(QWidget *child)
{
    layout()->addWidget(child);
    watch(child);
}

void VerseSwipe::watch(QWidget *widget)
{
    // The whole subtree, including what is built into it later: the drag usually starts on a
    // text inside, and cards rebuild their content after they are drawn.
    widget->installEventFilter(this);
    for (QWidget *w : widget->findChildren<QWidget *>())
        w->installEventFilter(this);
}

// Moving left is negative and means next: -60 px in 0.1 s is -600 per second, beyond -250, so the
// result is +1. A speed of exactly 250 either way still gives 0.
int VerseSwipe::decide(double dx, double seconds)
{
    if (seconds <= 0)
        return 0;
    const double speed = dx / seconds;
    if (speed < -kMinSpeed)
        return +1;
    if (speed > kMinSpeed)
        return -1;
    return 0;
}

bool VerseSwipe::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type == QEvent::ChildAdded) {
        if (auto *added = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
            added && watched != added)
            watch(added);
        // Watching does not consume the event; the widget still handles its new child.
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return false;
    auto *e = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        if (e->button() == Qt::LeftButton) {
            m_dragging = true;
            m_clock.start();
            m_samples = {{0, e->globalPosition()}};
        }
        return false;
    }
    // The first release clears m_dragging, so the same release passed up to a watched parent does
    // not count as a second step.
    if (!m_dragging)
        return false;
    const qint64 now = m_clock.elapsed();
    m_samples.append({now, e->globalPosition()});
    // The speed that counts is the one at the end of the drag: the last 100 ms of it.
    while (m_samples.size() > 2 && now - m_samples.at(1).ms > 100)
        m_samples.removeFirst();
    if (type == QEvent::MouseMove)
        return false;
    m_dragging = false;
    const QPointF total = e->globalPosition() - m_samples.first().pos;
    const Sample &from = m_samples.first();
    const double dx = e->globalPosition().x() - from.pos.x();
    // At least 1 ms, because decide() answers 0 for a zero duration.
    const double seconds = qMax<qint64>(now - from.ms, 1) / 1000.0;
    // Movement under 24 px, or less than one and a half times as wide as it is high, is no swipe:
    // 60 across and 50 down fails, since 50 * 1.5 is 75.
    if (qAbs(dx) < 24 || qAbs(total.x()) < qAbs(total.y()) * 1.5)
        return false;
    const int step = decide(dx, seconds);
    if (step > 0 && m_onNext)
        m_onNext();
    else if (step < 0 && m_onPrev)
        m_onPrev();
    // A decided swipe swallows the release, so the widget under the pointer does not take it as a
    // click.
    return step != 0;
}

void VerseSwipe::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

} // namespace lumora
