/*
 * Layers a custom look over Qt's Fusion style, with colours looked up by theme role. Qt calls
 * polish when it sets a widget up, and that step writes fonts, colours and flags into the widget
 * itself. Later Qt asks the metric, hint, size and rectangle methods for geometry, then calls the
 * draw methods to paint within it. Cases that the switches don't take over go to QProxyStyle and
 * so to Fusion. Sizes and rectangles are two halves of one layout: padding added in
 * sizeFromContents has to be removed again in subElementRect, so change them together.
 */
#include "lumora_style.h"

#include "theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace lumora {

namespace {

struct LabelRole
{
    const char *name;
    // Size before theme scaling; polishLabel scales and rounds it.
    int pixelSize;
    int weight;
    // When empty, the label keeps the text colour it already has.
    std::optional<Theme::Role> color;
};

constexpr LabelRole kLabelRoles[] = {
    {"headline", 24, QFont::Medium, std::nullopt},
    {"title", 18, QFont::DemiBold, std::nullopt},
    {"body", 15, QFont::Normal, Theme::Role::OnSurfaceVariant},
    {"label", 14, QFont::DemiBold, Theme::Role::Primary},
};

// Matches the label's dynamic "role" property against the table. An unset property reads as an
// empty string and an unknown name matches no row; both leave the label untouched. The property
// has to be set before the label is polished, because a later change has no effect until polish
// runs again.
void polishLabel(QLabel *label)
{
    const QString role = label->property("role").toString();
    if (role.isEmpty())
        return;
    for (const LabelRole &r : kLabelRoles) {
        if (role != QLatin1String(r.name))
            continue;
        // Only size and weight are set: the family still follows the application's font.
        QFont font = label->font();
        // Pixel sizes are whole numbers, so a scaled value of 22.5 becomes 23.
        font.setPixelSize(qRound(Theme::instance().scaled(r.pixelSize)));
        font.setWeight(static_cast<QFont::Weight>(r.weight));
        label->setFont(font);
        if (r.color) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, themeColor(*r.color));
            label->setPalette(palette);
        }
        return;
    }
}

} // namespace

// The proxy takes ownership of the Fusion style passed to it.
LumoraStyle::LumoraStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    m_clock.start();
}

void LumoraStyle::polish(QWidget *widget)
{
    // The base style goes first so that the settings below are applied on top of its own.
    QProxyStyle::polish(widget);
    if (qobject_cast<QPushButton *>(widget)) {
        polishButton(widget);
    } else if (qobject_cast<QToolButton *>(widget)) {
        // Makes Qt repaint the button when the mouse enters or leaves, so a hover state can show.
        widget->setAttribute(Qt::WA_Hover);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        polishLabel(label);
    }
    if (isTextField(widget)) {
        // The colour is copied into the widget's palette, so after a theme change it stays as it
        // was until the widget is polished again.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, themeColor(Theme::Role::SurfaceContainerHighest));
        widget->setPalette(palette);
        // The frame of a text area is drawn by the area, which does not repaint it on focus.
        if (isTextArea(widget))
            widget->installEventFilter(this);
    }
    if (auto *area = qobject_cast<QScrollArea *>(widget)) {
        area->setFrameShape(QFrame::NoFrame);
        // Without its own fill the viewport lets the background behind it show through.
        area->viewport()->setAutoFillBackground(false);
    }
}

// Requests a repaint when focus moves in or out of a text area. The event is then passed on to the
// base class rather than consumed, so the widget still handles its focus change.
bool LumoraStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && isTextArea(widget))
            widget->update();
    }
    return QProxyStyle::eventFilter(watched, event);
}

int LumoraStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        // The cast gives null for a missing option or one of another type, and the vertical width
        // of 10 is then used.
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option))
            return slider->orientation == Qt::Horizontal ? 8 : 10;
        return 10;
    case PM_ScrollBarSliderMin:
        return 32;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuVMargin:
        return 8;
    case PM_MenuHMargin:
        return 0;
    case PM_ToolTipLabelFrameWidth:
        return 4;
    // Keeps a button's contents from moving while it is pressed.
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int LumoraStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    switch (hint) {
    // Scroll bars stay visible and take up layout space instead of fading in over the content.
    case SH_ScrollBar_Transient:
    case SH_Menu_FadeOutOnHide:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize LumoraStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                    const QWidget *widget) const
{
    switch (type) {
    case CT_PushButton:
        return pushButtonSize(option, size, widget);
    case CT_ToolButton:
        // Padding 8 around the icon, and the 3 pixels tool buttons have always had beside it.
        return size + QSize(19, 19);
    // A 100 × 20 text becomes 126 × 38, and the insets of 13 and 9 in subElementRect bring it back
    // to 100 × 20.
    case CT_LineEdit:
        // Padding 8 × 12 inside a border of 1.
        return size + QSize(26, 18);
    case CT_MenuItem:
        return menuItemSize(option, size, widget);
    default:
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
}

QRect LumoraStyle::subElementRect(SubElement element, const QStyleOption *option,
                                  const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents:
        return pushButtonContents(option, widget);
    case SE_LineEditContents:
        return option->rect.adjusted(13, 9, -13, -9);
    // Text areas get the same insets as line edits; other frames keep Fusion's contents rectangle.
    case SE_ShapedFrameContents:
        if (isTextArea(widget))
            return option->rect.adjusted(13, 9, -13, -9);
        break;
    // Groove and contents share the full rectangle, so the bar has no inner margin.
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
        return option->rect;
    case SE_PushButtonFocusRect:
        return {};
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect LumoraStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                  SubControl subControl, const QWidget *widget) const
{
    // Qt also uses these rectangles to find which part of the bar is under the mouse, so they must
    // agree with what drawScrollBar paints.
    if (control == CC_ScrollBar)
        return scrollBarRect(option, subControl);
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void LumoraStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    switch (element) {
    case PE_Widget:
        // A false result means the surface was not handled here, and Fusion paints it.
        if (drawSurface(option, painter, widget))
            return;
        break;
    case PE_PanelLineEdit:
    case PE_FrameLineEdit:
        // A line width of 0 marks a field without a frame. Nothing is drawn for it, and the return
        // below also keeps Fusion from adding its own panel.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
            frame && frame->lineWidth > 0)
            drawTextFieldFrame(option, painter);
        return;
    case PE_FrameFocusRect:
        // Buttons show focus with their own border.
        if (qobject_cast<const QAbstractButton *>(widget))
            return;
        break;
    case PE_PanelTipLabel:
        painter->fillRect(option->rect, option->palette.toolTipBase());
        return;
    case PE_PanelMenu:
        // A popup is square; the rounded panel sits on the window's colour.
        painter->fillRect(option->rect, themeColor(Theme::Role::Surface));
        Q_FALLTHROUGH();
    case PE_FrameMenu: {
        // Saving the painter keeps the pen, brush and antialiasing from leaking into whatever is
        // painted next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(themeColor(Theme::Role::OutlineVariant));
        // The panel is filled, while a frame drawn by itself must stay hollow or it would cover
        // the menu's contents.
        painter->setBrush(element == PE_PanelMenu ? QBrush(themeColor(Theme::Role::SurfaceContainer))
                                                  : QBrush(Qt::NoBrush));
        // A pen 1 pixel wide is centred on its path, so the half-pixel inset makes the straight
        // edges cover whole pixels: a left edge at 0 is drawn along 0.5 and fills pixel 0.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void LumoraStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    switch (element) {
    case CE_PushButtonBevel:
        drawPushButtonBevel(option, painter, widget);
        return;
    case CE_PushButtonLabel:
        drawPushButtonLabel(option, painter, widget);
        return;
    case CE_ShapedFrame:
        // Gives multi-line fields the same frame as line edits; other frames go to Fusion.
        if (isTextArea(widget)) {
            drawTextFieldFrame(option, painter);
            return;
        }
        break;
    case CE_MenuItem:
        drawMenuItem(option, painter, widget);
        return;
    // Nothing to paint, since the menu panel already fills this area.
    case CE_MenuEmptyArea:
        return;
    case CE_ProgressBarGroove:
        painter->fillRect(option->rect, themeColor(Theme::Role::SecondaryContainer));
        return;
    case CE_ProgressBarContents:
        drawProgressContents(option, painter, widget);
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void LumoraStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     QPainter *painter, const QWidget *widget) const
{
    switch (control) {
    case CC_ScrollBar:
        drawScrollBar(option, painter);
        return;
    case CC_ToolButton:
        drawToolButton(option, painter, widget);
        return;
    default:
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
}

} // namespace lumora
