/*
 * Breaks a text into a limited number of lines for a given width and paints them in the label's
 * own colour or the palette's. Both the height reported to the parent layout and the painting go
 * through linesAt, so the space asked for and the lines drawn agree at the same width. Changes of
 * text or font tell the layout to ask again; a change of colour only repaints.
 */
#include "elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace lumora {

// At least one line is kept, because linesAt stops at line maxLines - 1 and with 0 would never
// reach its limit.
ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_maxLines(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ElidedLabel::linesAt(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font());
    QString flat = m_text;
    // One character replaces one, so line positions from the layout index flat correctly.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With three lines allowed, the first two are taken as wrapped and the third gets all the
        // remaining text; elidedText leaves it whole if it fits.
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest, cut with an ellipsis.
            lines << fm.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ElidedLabel::heightForWidth(int width) const
{
    // An empty text still takes up one line's height.
    const int count = qMax(1, static_cast<int>(linesAt(width).size()));
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width wanted is that of the unwrapped text, up to 400. The height is worked out for at
    // least 200, so a label still very narrow does not ask for the height of many short lines.
    return {qMin(fm.horizontalAdvance(m_text), 400), heightForWidth(qMax(width(), 200))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {20, QFontMetrics(font()).lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    // drawText takes the baseline, so the first line starts one ascent below the top.
    int y = fm.ascent();
    for (const QString &line : linesAt(width())) {
        p.drawText(0, y, line);
        y += fm.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace lumora
