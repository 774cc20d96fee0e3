/*
 * Measures and paints push buttons and tool buttons. A push button's variant is looked up from its
 * property on every call, and that value picks both its metrics and its colours, so the size, the
 * label area, the background and the label agree as long as they go through the same two tables.
 * Colours come from the current theme at paint time and are not kept. The font weight is the
 * exception: it is stored on the widget when it is polished.
 */
#include "lumora_style.h"

#include "theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace lumora {

namespace {

using Variant = LumoraStyle::Variant;
using R = Theme::Role;

// Lengths are in pixels. The size calculation and the label area both read these, so one change
// moves both.
struct ButtonShape
{
    int padding;   // left and right
    int border;    // width of the outline at rest
    int minHeight; // the whole button
    // A QFont::Weight held as an int; polishButton casts it back.
    int weight;
};

// Filled, tonal and inverse-text break out to the shared metrics after the switch. With no default
// label, a compiler can warn about a variant that has no case.
ButtonShape shapeOf(Variant variant)
{
    switch (variant) {
    case Variant::Text: return {12, 0, 40, QFont::DemiBold};
    case Variant::Chip: return {12, 1, 34, QFont::Medium};
    case Variant::SegmentLeft:
    case Variant::Segment:
    case Variant::SegmentRight: return {16, 1, 34, QFont::Medium};
    // Icon buttons are square: pushButtonSize uses the 48 for the width as well, so no padding is
    // needed.
    case Variant::Icon: return {0, 0, 48, QFont::Normal};
    case Variant::Filled:
    case Variant::Tonal:
    case Variant::InverseText: break;
    }
    return {24, 0, 40, QFont::DemiBold};
}

// A segment followed by another leaves the border between them to the next one.
int rightBorder(Variant variant, const ButtonShape &shape)
{
    return variant == Variant::SegmentLeft || variant == Variant::Segment ? 0 : shape.border;
}

// An invalid QColor means "paint nothing", which is what the empty braces in colorsOf produce.
// When focus is valid it is drawn instead of the outline, not on top of it.
struct ButtonColors
{
    QColor fill; // invalid: none
    QColor text;
    QColor outline; // invalid: none
    QColor focus;   // invalid: no focus border
};

// Works from the state flags in the option, except for chips, whose active state is a property of
// the widget; a null widget therefore gives an inactive chip.
ButtonColors colorsOf(Variant variant, const QStyleOption *option, const QWidget *widget)
{
    const bool enabled = option->state & QStyle::State_Enabled;
    // Includes enabled, so the cases below can test hover alone without lighting up a disabled
    // button.
    const bool hover = enabled && (option->state & QStyle::State_MouseOver);
    const bool focus = option->state & QStyle::State_HasFocus;
    const bool checked = option->state & QStyle::State_On;
    const QColor focusRing = focus ? themeColor(R::OnSurface) : QColor();
    // Chips and segments: keyboard focus only, as they keep their focus after a click.
    const QColor keyboardRing = option->state & QStyle::State_KeyboardFocusChange ? focusRing : QColor();
    // For the variants with a solid ground. Text buttons, inactive chips and unchecked segments
    // only change their text to the outline colour when disabled.
    const ButtonColors disabled{themeColor(R::SurfaceContainerHighest), themeColor(R::Outline), {}, {}};
    switch (variant) {
    case Variant::Text:
        return {hover ? themeColor(R::SecondaryContainer) : QColor(),
                themeColor(enabled ? R::Primary : R::Outline), {}, focusRing};
    case Variant::Tonal:
        if (!enabled)
            return disabled;
        // Hover moves the ground 8% of the way to the text colour: a channel of 200 heading for 0
        // becomes 184.
        return {hover ? mixColors(themeColor(R::SecondaryContainer), themeColor(R::OnSecondaryContainer), 0.08)
                      : themeColor(R::SecondaryContainer),
                themeColor(R::OnSecondaryContainer), {}, focusRing};
    case Variant::Chip:
        if (widget && widget->property("active").toBool())
            return {withAlpha(themeColor(R::Primary), 0.12), themeColor(R::Primary), themeColor(R::Primary),
                    keyboardRing};
        return {hover ? themeColor(R::SurfaceContainerHigh) : QColor(),
                themeColor(enabled ? R::OnSurfaceVariant : R::Outline), themeColor(R::Outline),
                keyboardRing};
    case Variant::SegmentLeft:
    case Variant::Segment:
    case Variant::SegmentRight:
        if (checked)
            return {themeColor(R::SecondaryContainer), themeColor(R::OnSecondaryContainer),
                    themeColor(R::Outline), keyboardRing};
        return {{}, themeColor(enabled ? R::OnSurfaceVariant : R::Outline), themeColor(R::Outline),
                keyboardRing};
    case Variant::InverseText:
        // Meant for an InverseSurface ground such as the snackbar's, so it takes Primary from the
        // opposite theme. In the light theme that ground has tone 20 and the text gets the dark
        // theme's tone 80.
        return {{}, Theme::color(R::Primary, !Theme::instance().isDark()), {}, {}};
    case Variant::Filled:
    case Variant::Icon:
        break;
    }
    if (!enabled)
        return disabled;
    // 112 means 12% brighter; 100 would leave the colour as it is.
    return {hover ? themeColor(R::Primary).lighter(112) : themeColor(R::Primary), themeColor(R::OnPrimary),
            {}, focusRing};
}

// A rectangle whose corners each have their own radius (top left, top right, bottom right,
// bottom left).
QPainterPath cornersPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl)
{
    // Runs clockwise from just after the top left corner, each line ending where the next arc
    // begins. The radii must fit the sides they share, as nothing here limits them.
    QPainterPath p;
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    // Qt measures arc angles anticlockwise from three o'clock, so 90 with a sweep of -90 goes
    // clockwise from the top to the right. A zero radius needs no arc, as the line already ends in
    // the corner.
    if (tr > 0)
        p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

// The outline of a button: a pill for most, a rounded box for chips, half pills for segments.
QPainterPath outlineOf(Variant variant, const QRectF &rect)
{
    // Half the height makes each end a semicircle: 20 for a button 40 high. Segments stop at 16,
    // so one 34 high uses 16 rather than 17.
    const qreal pill = rect.height() / 2;
    const qreal segment = qMin<qreal>(16, pill);
    switch (variant) {
    case Variant::Chip: return cornersPath(rect, 8, 8, 8, 8);
    case Variant::Segment: return cornersPath(rect, 0, 0, 0, 0);
    // The rounded side is the outer one; the inner side is square.
    case Variant::SegmentLeft: return cornersPath(rect, segment, 0, 0, segment);
    case Variant::SegmentRight: return cornersPath(rect, 0, segment, segment, 0);
    // A 48 by 48 icon button gets a radius of 24 and so becomes a circle.
    default: return cornersPath(rect, pill, pill, pill, pill);
    }
}

} // namespace

// A null button, a missing property and an unknown name all give Filled. Names are matched
// exactly, including case.
LumoraStyle::Variant LumoraStyle::variantOf(const QWidget *button)
{
    if (!button)
        return Variant::Filled;
    const QString name = button->property("variant").toString();
    if (name.isEmpty())
        return Variant::Filled;
    // Built once, on the first call that finds a name, and only read afterwards.
    static const QHash<QString, Variant> kByName = {
        {QStringLiteral("text"), Variant::Text},
        {QStringLiteral("tonal"), Variant::Tonal},
        {QStringLiteral("chip"), Variant::Chip},
        {QStringLiteral("segment-left"), Variant::SegmentLeft},
        {QStringLiteral("segment"), Variant::Segment},
        {QStringLiteral("segment-right"), Variant::SegmentRight},
        {QStringLiteral("icon"), Variant::Icon},
        {QStringLiteral("inverse-text"), Variant::InverseText},
    };
    return kByName.value(name, Variant::Filled);
}

void LumoraStyle::polishButton(QWidget *button) const
{
    // Has Qt repaint the button as the pointer enters and leaves, which the hover colours rely on.
    button->setAttribute(Qt::WA_Hover);
    // Only the weight: the size and family keep following the application's font.
    QFont font = button->font();
    font.setWeight(static_cast<QFont::Weight>(shapeOf(variantOf(button)).weight));
    button->setFont(font);
}

// The counterpart of pushButtonContents: what is added here must be taken off there, or labels get
// cut or sit off centre. For contents 60 wide, a filled button is 60 + 48 = 108, a middle segment
// 60 + 32 + 1 = 93 and a right segment 94.
QSize LumoraStyle::pushButtonSize(const QStyleOption *, const QSize &contents, const QWidget *widget) const
{
    const Variant variant = variantOf(widget);
    const ButtonShape shape = shapeOf(variant);
    if (variant == Variant::Icon)
        return {shape.minHeight, shape.minHeight};
    return {contents.width() + 2 * shape.padding + shape.border + rightBorder(variant, shape),
            qMax(shape.minHeight, contents.height() + 2 * shape.border)};
}

QRect LumoraStyle::pushButtonContents(const QStyleOption *option, const QWidget *widget) const
{
    const Variant variant = variantOf(widget);
    const ButtonShape shape = shapeOf(variant);
    // Undoes the widths added in pushButtonSize: a middle segment 93 wide loses 17 on the left and
    // 16 on the right, leaving 60. Height gained from the minimum stays in the rectangle.
    return option->rect.adjusted(shape.padding + shape.border, shape.border,
                                 -shape.padding - rightBorder(variant, shape), -shape.border);
}

void LumoraStyle::drawPushButtonBevel(const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    const Variant variant = variantOf(widget);
    const ButtonColors colors = colorsOf(variant, option, widget);
    const QRectF rect = QRectF(option->rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (colors.fill.isValid())
        painter->fillPath(outlineOf(variant, rect), colors.fill);
    // A pen is centred on its path, so the path moves in by half the pen's width to keep the whole
    // line inside the button.
    auto stroke = [&](const QColor &color, qreal width) {
        const qreal half = width / 2;
        QRectF inner = rect.adjusted(half, half, -half, -half);
        // The left segment leaves its inner edge to the next one.
        if (variant == Variant::SegmentLeft || variant == Variant::Segment)
            inner.setRight(rect.right() + width);
        painter->save();
        // Hides the right edge that was pushed out for left and middle segments: a 1 pixel pen
        // then covers 0.5 to 1.5 beyond the rectangle, all of it outside the clip.
        painter->setClipRect(rect);
        painter->setPen(QPen(color, width));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outlineOf(variant, inner));
        painter->restore();
    };
    // At most one line is drawn; the 2 pixel focus ring takes the outline's place.
    if (colors.focus.isValid())
        stroke(colors.focus, 2);
    else if (colors.outline.isValid())
        stroke(colors.outline, 1);
    painter->restore();
}

void LumoraStyle::drawPushButtonLabel(const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button) {
        QProxyStyle::drawControl(CE_PushButtonLabel, option, painter, widget);
        return;
    }
    QStyleOptionButton label = *button;
    const QColor text = colorsOf(variantOf(widget), option, widget).text;
    // Set in all three groups, so the colour holds whichever one the base style reads; colorsOf
    // has already allowed for the disabled state.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        label.palette.setColor(group, QPalette::ButtonText, text);
    // The qualified call goes to the base style's drawing and not back into this class's own
    // drawControl.
    QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
}

void LumoraStyle::drawToolButton(const QStyleOptionComplex *option, QPainter *painter,
                                 const QWidget *widget) const
{
    const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
    // Buttons with a separate menu part are left whole to the base style, as only a single area is
    // painted below.
    if (!tool || (tool->features & QStyleOptionToolButton::MenuButtonPopup)) {
        QProxyStyle::drawComplexControl(CC_ToolButton, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const QRectF rect = QRectF(option->rect);
    const qreal radius = qMin<qreal>(20, rect.height() / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Hovered and pressed look the same; at rest there is no ground at all.
    if (enabled && (option->state & (State_MouseOver | State_Sunken))) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(themeColor(Theme::Role::SurfaceContainerHighest));
        painter->drawRoundedRect(rect, radius, radius);
    }
    if (option->state & State_HasFocus) {
        painter->setPen(QPen(themeColor(Theme::Role::Primary), 2));
        painter->setBrush(Qt::NoBrush);
        // The inset and the smaller radius keep the 2 pixel ring's outer edge on the ground's
        // edge: with a radius of 20 its centre line has 19.
        painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    painter->restore();
    QStyleOptionToolButton label = *tool;
    label.rect = option->rect.adjusted(8, 8, -8, -8);
    // The label is drawn as at rest, so pressing or checking the button does not alter it.
    label.state &= ~(State_Sunken | State_On);
    // Through proxy(), so that overrides of drawControl take part, here or in a style wrapped
    // around this one.
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
}

} // namespace lumora
