/*
 * Lays a dimmed overlay over a whole window and slides a panel up from its bottom edge, with a
 * drag handle above scrollable content. open() builds, places and shows the sheet; closeWith() and
 * dismiss() end it through finish(), while a tap outside, Escape or a long drag goes through
 * userDismiss(), where a handler may step in. The finished signal is emitted once, before the
 * panel slides out, or from the destructor if nothing closed the sheet earlier. AppSheetResult
 * turns that signal into something a coroutine can await. panelTarget() holds the resting geometry
 * that opening, dragging and resizing all rely on.
 */
#include "app_sheet.h"

#include "theme/theme.h"
#include "widgets/app_navigator.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lumora {

namespace {

constexpr int kMaxWidth = 640;
// Also the unit for the smallest panel: panelTarget() never goes below three handles, 84 pixels.
constexpr int kHandleHeight = 28;
constexpr int kSlideMs = 220;

// Only draws the grip and sets the cursor. The dragging itself is handled in
// AppSheet::eventFilter(), which the sheet installs on this widget.
class DragHandle : public QWidget
{
public:
    explicit DragHandle(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(kHandleHeight);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(themeColor(Theme::Role::OnSurfaceVariant));
        p.setOpacity(0.4);
        // A bar of 32 by 4, centred both ways: in a handle 640 wide it starts at 304, and 12
        // pixels lie above and below it in the height of 28.
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 12, 32, 4), 2, 2);
    }
};

} // namespace

AppSheet *AppSheet::open(QWidget *context, const Builder &builder, bool isScrollControlled)
{
    QWidget *window = context->window();
    auto *sheet = new AppSheet(window, isScrollControlled);
    // The builder runs before anything is measured, so an extent it sets on the sheet already
    // counts for the first panelTarget().
    sheet->setContent(builder(sheet));
    AppNavigator::registerOverlay(sheet, [sheet] { sheet->dismiss(); });
    // Has to come before panelTarget(), which computes from the sheet's own width and height.
    sheet->setGeometry(window->rect());
    sheet->show();
    sheet->raise();
    const QRect target = sheet->panelTarget();
    // Starts one panel height lower, just out of sight. In a window 800 high, a panel 300 high
    // rests at 500 and begins at 800.
    sheet->m_panel->setGeometry(target.translated(0, target.height()));
    sheet->slideTo(target.y(), {});
    // The next widget in the focus chain may lie outside the content when that has no children,
    // hence the ancestor check. Focus then goes to the sheet itself, so that Escape still reaches
    // keyPressEvent().
    if (QWidget *first = sheet->m_content->nextInFocusChain();
        first && sheet->m_content->isAncestorOf(first))
        first->setFocus(Qt::PopupFocusReason);
    else
        sheet->setFocus();
    return sheet;
}

AppSheet::AppSheet(QWidget *window, bool isScrollControlled)
    : QWidget(window)
    , m_scrollControlled(isScrollControlled)
{
    setObjectName(QStringLiteral("AppSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // A child widget does not follow its parent's size by itself; the filter passes on the
    // window's resizes.
    window->installEventFilter(this);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("AppSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_handle = new DragHandle(m_panel);
    m_handle->installEventFilter(this);
    layout->addWidget(m_handle);
    m_scroll = new QScrollArea(m_panel);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // Only the vertical position is animated; x is read anew at each step, so a change of width
    // during a slide is kept.
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &y) { m_panel->move(m_panel->x(), y.toInt()); });
}

AppSheetResult::AppSheetResult(AppSheet *sheet)
    : m_sheet(sheet)
{}

void AppSheetResult::await_suspend(std::coroutine_handle<> waiting)
{
    // The application, not the sheet, receives: a sheet being destroyed still reaches it.
    m_connection = QObject::connect(
        m_sheet.data(), &AppSheet::finished, QCoreApplication::instance(),
        [this, waiting](const QVariant &value, bool hasValue) {
            // Makes the connection single use, so the coroutine cannot be resumed twice.
            QObject::disconnect(m_connection);
            m_value = value;
            m_hasValue = hasValue;
            // With a live sheet the coroutine continues right here, inside the emit. It may end
            // and destroy this awaiter with its frame, so nothing of it is touched afterwards. If
            // the sheet is in its destructor or gone, resuming is left to the event loop, so the
            // coroutine does not run in the middle of the destruction.
            if (m_sheet && !m_sheet->isTornDown()) {
                waiting.resume();
                return;
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                                      Qt::QueuedConnection);
        });
}

AppSheet::~AppSheet()
{
    // A sheet torn down with its window still answers whoever awaits it.
    m_tornDown = true;
    // Already true when finish() has given the answer, so the usual deletion after the slide emits
    // nothing more.
    if (!m_emitted) {
        m_emitted = true;
        emit finished(QVariant(), false);
    }
}

// A null content becomes an empty widget. The scroll area takes ownership and deletes the content
// it held before.
void AppSheet::setContent(QWidget *content)
{
    m_content = content ? content : new QWidget;
    m_content->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
}

// The order matters: each bound is limited by the one settled before it, so min <= initial <= max
// holds at the end. For example, max 1.4, min 0.6 and initial 0.3 become 1.0, 0.6 and 0.6. The
// panel is not moved here; the values count from the next panelTarget().
void AppSheet::setExtent(Extent extent)
{
    extent.max = qBound(0.1, extent.max, 1.0);
    extent.min = qBound(0.05, extent.min, extent.max);
    extent.initial = qBound(extent.min, extent.initial, extent.max);
    m_extent = extent;
    m_fraction = extent.initial;
}

// Measured from the panel as it is now, not from m_fraction; 0 while the sheet has no height.
double AppSheet::heightFraction() const
{
    return height() > 0 ? double(m_panel->height()) / height() : 0.0;
}

// Where the panel rests, without any drag offset: centred, at most 640 wide, touching the bottom.
// With an extent the height is a share of the sheet: 0.5 of 1000 by 800 gives 640 by 400 at (180,
// 400). Otherwise the content decides, up to half the height, or all of it when scroll controlled:
// content of 200 gives 28 + 200 + 8 = 236, while 600 is cut to 400 and scrolls.
QRect AppSheet::panelTarget() const
{
    const int w = qMin(width(), kMaxWidth);
    if (m_extent) {
        const int h = qBound(kHandleHeight * 3, qRound(m_fraction * height()), qMax(height(), kHandleHeight * 3));
        return QRect((width() - w) / 2, height() - h, w, h);
    }
    const int available = m_scrollControlled ? height() : height() / 2;
    const int content = m_content ? m_content->sizeHint().expandedTo(m_content->minimumSize()).height() : 0;
    const int wanted = kHandleHeight + content + 8;
    // The upper limit is raised to 84 too, because qBound() needs its limits in order; half of a
    // window 100 high would be only 50.
    const int h = qBound(kHandleHeight * 3, wanted, qMax(available, kHandleHeight * 3));
    return QRect((width() - w) / 2, height() - h, w, h);
}

void AppSheet::layoutPanel()
{
    // A resize during closing must not pull the panel back up.
    if (m_closing)
        return;
    const QRect target = panelTarget();
    m_panel->setGeometry(target.translated(0, m_dragOffset));
}

// Starts from wherever the panel is, so a new slide can take over from a running one without a
// jump. The earlier callback is disconnected first; otherwise it would run at the end of this
// slide as well.
void AppSheet::slideTo(int y, std::function<void()> done)
{
    m_slide->stop();
    disconnect(m_slide, &QVariantAnimation::finished, this, nullptr);
    if (done)
        connect(m_slide, &QVariantAnimation::finished, this, std::move(done));
    m_slide->setStartValue(m_panel->y());
    m_slide->setEndValue(y);
    m_slide->start();
}

// Ends the sheet with an answer. The flag passed on tells an empty value given on purpose from a
// dismissal.
void AppSheet::closeWith(const QVariant &value)
{
    finish(value, true);
}

void AppSheet::dismiss()
{
    finish(QVariant(), false);
}

// Once a handler is set, the sheet stays open until something calls dismiss() or closeWith().
void AppSheet::userDismiss()
{
    if (m_closing)
        return;
    if (!m_dismissHandler) {
        dismiss();
        return;
    }
    // The panel goes back in place while the handler decides.
    m_dragOffset = 0;
    slideTo(panelTarget().y(), {});
    m_dismissHandler();
}

void AppSheet::finish(const QVariant &value, bool hasValue)
{
    if (m_closing)
        return;
    // Set before the emit, since a listener may call back into the sheet and would otherwise start
    // a second close.
    m_closing = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!m_emitted) {
        m_emitted = true;
        // Whoever waits gets the answer now and not after the 220 ms slide. The sheet is still
        // used below, so a listener must not delete it directly.
        emit finished(value, hasValue);
    }
    // An invisible sheet has nothing to animate and is simply removed.
    if (!isVisible()) {
        deleteLater();
        return;
    }
    // The sheet goes only when the panel's top edge has reached the bottom. deleteLater() is
    // needed because this runs inside a signal of the animation, which the sheet owns.
    slideTo(height(), [this] { deleteLater(); });
}

void AppSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = themeColor(Theme::Role::Scrim);
    scrim.setAlphaF(m_closing ? 0.0f : 0.32f);
    p.fillRect(rect(), scrim);
}

void AppSheet::mousePressEvent(QMouseEvent *event)
{
    // Presses that the panel's children ignore arrive here too, so the position is checked before
    // closing. The base class is not called, which keeps the press from passing on to the window
    // below.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        userDismiss();
}

void AppSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        userDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

int AppSheet::dragY(const QMouseEvent *event) const
{
    // In the overlay's own coordinates, which stay put while the panel follows the pointer.
    return m_handle->mapTo(this, event->position().toPoint()).y();
}

bool AppSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is not consumed, so the window still handles it itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    } else if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragStartY = dragY(static_cast<QMouseEvent *>(event));
            m_dragStartFraction = m_fraction;
            // Catches a panel that is still sliding; otherwise the animation would go on moving it
            // against the pointer.
            m_slide->stop();
            return true;
        case QEvent::MouseMove:
            if (m_dragStartY >= 0) {
                const int y = dragY(static_cast<QMouseEvent *>(event));
                if (m_extent && height() > 0) {
                    // Up to the largest height; below the smallest the sheet slides away.
                    const double wanted = m_dragStartFraction - double(y - m_dragStartY) / height();
                    m_fraction = qBound(m_extent->min, wanted, m_extent->max);
                    m_dragOffset = qMax(0, qRound((m_extent->min - wanted) * height()));
                } else {
                    // With no extent the height is fixed, so an upward drag has no effect.
                    m_dragOffset = qMax(0, y - m_dragStartY);
                }
                layoutPanel();
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (m_dragStartY >= 0) {
                m_dragStartY = -1;
                // More than a quarter of the panel's height counts as closing: for a panel of 200,
                // an offset of 80 closes it and one of 50 does not. Below that the panel slides
                // back to rest, keeping the height that the drag has set.
                if (m_dragOffset > m_panel->height() / 4) {
                    userDismiss();
                } else {
                    m_dragOffset = 0;
                    slideTo(panelTarget().y(), {});
                }
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumora
