/*
 * Paints text field frames, menu items, named surfaces, scroll bars and progress bars in theme
 * colours. Most of it depends only on the style option and the widget it is given. Busy progress
 * bars are the exception, as they need to move: painting one adds it to a list and starts a timer,
 * each tick asks the listed bars to repaint, and the timer stops once none is left. Menu items are
 * measured and painted by separate methods that must use the same spacing.
 */
#include "lumora_style.h"

#include "theme.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyleOption>
#include <QTextEdit>
#include <QTimerEvent>

namespace lumora {

namespace {

using R = Theme::Role;

constexpr int kMenuItemHeight = 48;
constexpr int kMenuLeft = 12;    // before the text of a menu without icons
constexpr int kMenuIconGap = 8;  // before the icon, and between icon and text
constexpr int kMenuRight = 24;   // after the text
// With a period of 1500 ms this gives 50 steps for each run across the bar.
constexpr int kBusyFrameMs = 30;
constexpr int kBusyPeriodMs = 1500;

} // namespace

// Covers subclasses such as QTextBrowser too. A null widget gives false, as qobject_cast passes
// null through.
bool LumoraStyle::isTextArea(const QWidget *widget)
{
    return qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget);
}

bool LumoraStyle::isTextField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || isTextArea(widget);
}

void LumoraStyle::drawTextFieldFrame(const QStyleOption *option, QPainter *painter) const
{
    const bool focus = option->state & State_HasFocus;
    // The inset below is half of this, so the frame's outer edge stays in place when focus
    // thickens the line from 1 to 2 pixels, and the line only grows inwards.
    const qreal width = focus ? 2 : 1;
    const QRectF rect = QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(themeColor(focus ? R::Primary : R::Outline), width));
    painter->setBrush(themeColor(R::SurfaceContainerHighest));
    painter->drawRoundedRect(rect, 8, 8);
    painter->restore();
}

// Must reserve the same gaps that drawMenuItem steps over, or texts get cut off.
QSize LumoraStyle::menuItemSize(const QStyleOption *option, const QSize &contents, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item)
        return QProxyStyle::sizeFromContents(CT_MenuItem, option, contents, widget);
    // drawMenuItem puts its line in the middle, which leaves 4 pixels above and below it.
    if (item->menuItemType == QStyleOptionMenuItem::Separator)
        return {contents.width(), 9};
    QFont font = item->font;
    font.setWeight(QFont::DemiBold); // the chosen item is bold; every item has room for it
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(item->text) + kMenuRight;
    // For a text 100 wide with icons 20 wide: 100 + 24 + 16 + 20 = 160. Without icons: 100 + 24 +
    // 12 = 136.
    width += item->maxIconWidth > 0 ? 2 * kMenuIconGap + item->maxIconWidth : kMenuLeft;
    // 48 is only a minimum; a large text scale makes the item taller.
    return {width, qMax(kMenuItemHeight, metrics.height() + 8)};
}

void LumoraStyle::drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item) {
        QProxyStyle::drawControl(CE_MenuItem, option, painter, widget);
        return;
    }
    const QRect rect = option->rect;
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->fillRect(QRect(rect.left(), rect.center().y(), rect.width(), 1),
                          themeColor(R::OutlineVariant));
        return;
    }
    const bool enabled = item->state & State_Enabled;
    const bool chosen = item->checked;
    // The highlight under the pointer needs an enabled item, while the chosen one keeps its ground
    // either way. Other items paint none.
    if ((item->state & State_Selected && enabled) || chosen)
        painter->fillRect(rect, themeColor(R::SecondaryContainer));
    int x = rect.left() + (item->maxIconWidth > 0 ? kMenuIconGap : kMenuLeft);
    // maxIconWidth belongs to the whole menu, so items without an icon are indented too and the
    // texts line up.
    if (item->maxIconWidth > 0) {
        if (!item->icon.isNull()) {
            const int size = pixelMetric(PM_SmallIconSize, option, widget);
            const QPixmap pixmap = item->icon.pixmap(QSize(size, size), painter->device()->devicePixelRatioF(),
                                                     enabled ? QIcon::Normal : QIcon::Disabled);
            // QRect::center() rounds down, hence the 1: in a row 48 high the centre is 23, and an
            // icon of 20 starts at 23 - 10 + 1 = 14, with 14 pixels on either side.
            painter->drawPixmap(x, rect.center().y() - size / 2 + 1, pixmap);
        }
        x += item->maxIconWidth + kMenuIconGap;
    }
    // Without the shortcut after the tab; menus here have none to show.
    const QString text = item->text.section(QLatin1Char('\t'), 0, 0);
    QFont font = item->font;
    if (chosen)
        font.setWeight(QFont::DemiBold);
    painter->save();
    painter->setFont(font);
    painter->setPen(themeColor(enabled ? R::OnSurface : R::Outline));
    painter->drawText(QRect(x, rect.top(), rect.right() - kMenuRight - x, rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextSingleLine, text);
    painter->restore();
}

// Returns false with nothing painted for a null widget or a name not listed here, so the caller
// can tell that the surface is still to be drawn.
bool LumoraStyle::drawSurface(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (!widget)
        return false;
    const QString name = widget->objectName();
    const QRect rect = option->rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    bool drawn = true;
    if (name == QLatin1String("TitleBar")) {
        painter->fillRect(rect, themeColor(R::Surface));
        // QRect::bottom() is the last row inside the rectangle, so the line lies within the bar.
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), themeColor(R::OutlineVariant));
    } else if (name == QLatin1String("TabBar")) {
        painter->fillRect(rect, themeColor(R::SurfaceContainer));
    } else if (name == QLatin1String("AppSheetPanel")) {
        // Rounded at the top only: the bottom runs off the window's edge.
        QPainterPath path;
        // The path reaches 28 pixels further down than the panel, exactly the corner radius, so
        // the lower corners begin to curve where the clip ends.
        path.addRoundedRect(QRectF(rect).adjusted(0, 0, 0, 28), 28, 28);
        painter->setClipRect(rect);
        painter->fillPath(path, themeColor(R::SurfaceContainerLow));
    } else if (name == QLatin1String("Snackbar")) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), 6, 6);
        painter->fillPath(path, themeColor(R::InverseSurface));
    } else {
        drawn = false;
    }
    painter->restore();
    return drawn;
}

// The one source of scroll bar geometry. The slider and the two page areas divide the groove
// without gaps or overlaps; other parts get an empty rectangle.
QRect LumoraStyle::scrollBarRect(const QStyleOptionComplex *option, SubControl subControl) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar)
        return {};
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int margin = horizontal ? 1 : 2;
    // No arrow buttons: the groove is the whole bar less its margin.
    const QRect groove = bar->rect.adjusted(margin, margin, -margin, -margin);
    const int length = horizontal ? groove.width() : groove.height();
    const int range = bar->maximum - bar->minimum;
    int handle = length;
    if (range > 0) {
        // The handle takes the page's share of the whole content: with a length of 400, a range of
        // 300 and a page of 100 it is 400 * 100 / 400 = 100. The 64-bit product keeps long
        // documents from overflowing.
        const qint64 scaled = qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep);
        // At least 32 so it can be grabbed, or the full length on a shorter bar, which also keeps
        // the lower bound from exceeding the upper.
        handle = qBound(qMin(length, 32), int(scaled), length);
    }
    // The handle can travel only the length it does not fill: for a length of 200 and a handle of
    // 32 that is 168, so halfway is 84. The page areas are then 0 to 84 and 116 to 200.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - handle, bar->upsideDown);
    auto along = [&](int from, int size) {
        return horizontal ? QRect(groove.left() + from, groove.top(), size, groove.height())
                          : QRect(groove.left(), groove.top() + from, groove.width(), size);
    };
    switch (subControl) {
    case SC_ScrollBarGroove: return groove;
    case SC_ScrollBarSlider: return along(start, handle);
    case SC_ScrollBarSubPage: return along(0, start);
    case SC_ScrollBarAddPage: return along(start + handle, length - start - handle);
    case SC_ScrollBarSubLine:
    case SC_ScrollBarAddLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
    default: return {};
    }
}

void LumoraStyle::drawScrollBar(const QStyleOptionComplex *option, QPainter *painter) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    // With nothing to scroll no handle is shown. The groove is not painted in either case.
    if (!bar || bar->maximum <= bar->minimum)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(themeColor(R::OutlineVariant));
    painter->drawRoundedRect(QRectF(scrollBarRect(option, SC_ScrollBarSlider)), 3, 3);
    painter->restore();
}

void LumoraStyle::drawProgressContents(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    if (!bar)
        return;
    const QRect rect = option->rect;
    QRect chunk;
    // Both limits at 0 is how QProgressBar asks for a busy indicator.
    if (bar->minimum == 0 && bar->maximum == 0) {
        // Busy: a third of the bar runs across it, again and again.
        const int width = qMax(1, rect.width() / 3);
        // Runs from 0 up to just below 1. All bars read the same clock, so several busy ones move
        // in step.
        const double phase = double(m_clock.elapsed() % kBusyPeriodMs) / kBusyPeriodMs;
        // The piece starts wholly off the left edge and leaves on the right. For a bar 300 wide it
        // is 100 wide, and its left edge goes from -100 to 300, passing 100 at half time. The
        // intersection trims what sticks out.
        chunk = QRect(rect.left() - width + int(phase * (rect.width() + width)), rect.top(), width,
                      rect.height())
                    .intersected(rect);
        // Kept while it is drawn busy; the timer lets go of it when it stops.
        if (auto *busy = qobject_cast<QProgressBar *>(const_cast<QWidget *>(widget));
            busy && !m_busyBars.contains(busy))
            m_busyBars.append(busy);
        // Started only when idle, as a restart at every paint would keep pushing the next tick
        // back.
        if (!m_busyTimer.isActive())
            m_busyTimer.start(kBusyFrameMs, const_cast<LumoraStyle *>(this));
    } else if (bar->maximum > bar->minimum) {
        // A bar that has been reset reports a value below its minimum, and the clamp turns that
        // into an empty bar. Progress 50 of 0 to 200 gives 0.25, or 75 pixels of 300.
        const double done = double(bar->progress - bar->minimum) / (bar->maximum - bar->minimum);
        chunk = QRect(rect.left(), rect.top(), int(rect.width() * qBound(0.0, done, 1.0)), rect.height());
    }
    if (!chunk.isEmpty())
        painter->fillRect(chunk, themeColor(R::Primary));
}

void LumoraStyle::timerEvent(QTimerEvent *event)
{
    // Any other timer belongs to the base class.
    if (event->timerId() != m_busyTimer.timerId()) {
        QProxyStyle::timerEvent(event);
        return;
    }
    // Drops bars that were destroyed, hidden or given a real range. One that is shown busy again
    // comes back through its next paint.
    m_busyBars.removeIf([](const QPointer<QProgressBar> &bar) {
        return !bar || !bar->isVisible() || bar->minimum() != 0 || bar->maximum() != 0;
    });
    // update() only schedules a paint, so drawProgressContents cannot change the list during this
    // loop.
    for (QProgressBar *bar : std::as_const(m_busyBars))
        bar->update();
    if (m_busyBars.isEmpty())
        m_busyTimer.stop();
}

} // namespace lumora
