/*
 * Draws one level of relevance as a small dot and gives the same level in words for the tooltip
 * and accessible name. setRelevance keeps visibility, words and paint in step with m_relevance,
 * while language and theme changes come in through signals. The static color and text work without
 * a dot, and the widget itself goes through them as well.
 */
#include "relevance_dot.h"

#include "platform/localization.h"
#include "theme/theme.h"

#include <QPainter>

namespace lumora {

namespace {

constexpr qreal kBorder = 1.5;

} // namespace

RelevanceDot::RelevanceDot(Relevance relevance, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_relevance(relevance)
    , m_diameter(diameter)
{
    setObjectName(QStringLiteral("relevance_dot"));
    setFixedSize(m_diameter, m_diameter);
    // An explicit hide also holds when the parent is shown later, so an unknown level leaves no
    // gap in a layout.
    if (m_relevance == Relevance::necunoscut)
        hide();
    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &RelevanceDot::retranslate);
    // Colours are looked up at paint time, so a theme change needs only a repaint.
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void RelevanceDot::setRelevance(Relevance relevance)
{
    if (relevance == m_relevance)
        return;
    // Moving between two known levels never calls show, so a dot hidden by its owner stays hidden.
    const bool wasHidden = m_relevance == Relevance::necunoscut;
    m_relevance = relevance;
    // Only undo our own hiding: showing a widget that has no parent yet would open a window.
    if (m_relevance == Relevance::necunoscut)
        hide();
    else if (wasHidden)
        show();
    retranslate();
    update();
}

QColor RelevanceDot::color(const QWidget *context, Relevance relevance)
{
    Q_UNUSED(context); // one theme for the whole window
    const bool dark = Theme::instance().isDark();
    switch (relevance) {
    case Relevance::aproape:
        return QColor::fromRgba(dark ? 0xFF81C784 : 0xFF2E7D32);
    case Relevance::peLanga:
        return QColor::fromRgba(dark ? 0xFFFFD54F : 0xFFB7791F);
    case Relevance::departe:
        return Theme::instance().color(Theme::Role::Outline);
    case Relevance::necunoscut:
        break;
    }
    return Qt::transparent;
}

QSize RelevanceDot::sizeHint() const
{
    return {m_diameter, m_diameter};
}

QString RelevanceDot::text(Relevance relevance)
{
    switch (relevance) {
    case Relevance::aproape:
        return loc(QStringLiteral("rel_aproape"));
    case Relevance::peLanga:
        return loc(QStringLiteral("rel_pe_langa"));
    case Relevance::departe:
        return loc(QStringLiteral("rel_departe"));
    case Relevance::necunoscut:
        break;
    }
    return {};
}

void RelevanceDot::retranslate()
{
    const QString words = text(m_relevance);
    setToolTip(words);
    setAccessibleName(words);
}

void RelevanceDot::paintEvent(QPaintEvent *)
{
    if (m_relevance == Relevance::necunoscut)
        return;
    const QColor c = color(this, m_relevance);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, kBorder));
    p.setBrush(m_relevance == Relevance::departe ? QBrush(Qt::NoBrush) : QBrush(c));
    // The pen is centred on the ellipse's edge, so half its width falls outside. With a diameter
    // of 10 the ellipse is 8.5 wide and the 1.5 pen brings it back to 10.
    const qreal inset = kBorder / 2;
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

} // namespace lumora
