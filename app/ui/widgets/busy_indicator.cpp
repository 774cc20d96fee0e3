/*
 * Draws a three-quarter arc whose start angle is driven by an endless animation, one turn a
 * second. Each animation step stores the angle and asks for a repaint, and the show and hide
 * events start and stop the animation.
 */
#include "busy_indicator.h"

#include "platform/localization.h"
#include "theme/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace lumora {

BusyIndicator::BusyIndicator(QWidget *parent, int size)
    : QWidget(parent)
    , m_size(size)
    , m_spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("BusyIndicator"));
    setAccessibleName(loc(QStringLiteral("loading")));
    setFixedSize(size, size);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toInt();
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return {m_size, m_size};
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    // Turning only while visible keeps hidden pages from waking the event loop.
    m_spin->start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_spin->stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the size but at least 3: 36 gives 3.6, 20 gives 3. Insetting by the
    // same width keeps it inside the widget.
    const qreal w = qMax(3.0, m_size / 10.0);
    QPen pen(themeColor(Theme::Role::Primary), w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock; the minus sign
    // makes it turn clockwise, so an angle of 90 starts at six o'clock.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

} // namespace lumora
