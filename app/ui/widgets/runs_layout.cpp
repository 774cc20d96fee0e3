/*
 * Joins styled runs into one text, breaks it into lines for a requested width, then measures or
 * paints it. The setters drop the known measures, and the const readers lay the lines out again
 * through layOut() when they need them. Two memories work side by side: the width the lines are
 * broken for now, and heights stored by width. A stored height is returned without touching the
 * lines, so draw() asks for its own width first.
 */
#include "runs_layout.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace lumora {

RunsLayout::RunsLayout()
    : m_layout(std::make_unique<QTextLayout>())
{
}

RunsLayout::~RunsLayout() = default;

void RunsLayout::setText(const QList<TextRun> &runs, const QFont &font, const QColor &color)
{
    m_plain.clear();
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(runs.size());
    for (const TextRun &run : runs) {
        // Ranges count from the start of the joined text: runs "ab" and "cde" give 0 with length
        // 2, then 2 with length 3.
        formats.append({int(m_plain.size()), int(run.text.size()), run.format(color)});
        m_plain += run.text;
    }
    m_layout = std::make_unique<QTextLayout>(m_plain, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setFormats(formats);
    invalidate();
}

void RunsLayout::setFont(const QFont &font)
{
    if (font == m_layout->font())
        return;
    m_layout->setFont(font);
    invalidate();
}

void RunsLayout::setLineHeight(double factor)
{
    if (qFuzzyCompare(factor, m_lineHeight))
        return;
    m_lineHeight = factor;
    invalidate();
}

void RunsLayout::setFirstLineIndent(qreal indent)
{
    // qFuzzyCompare does not work against zero, the default indent, so both sides are shifted by
    // one.
    if (qFuzzyCompare(indent + 1, m_indent + 1))
        return;
    m_indent = indent;
    invalidate();
}

void RunsLayout::invalidate()
{
    // No caller asks for -1, as widths are at least 1, so the next layOut() cannot return early.
    m_width = -1;
    m_heights.clear();
}

void RunsLayout::layOut(int width) const
{
    if (width == m_width)
        return;
    qreal y = 0;
    bool first = true;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        const qreal indent = first ? m_indent : 0;
        line.setLineWidth(qMax<qreal>(1, width - indent));
        line.setPosition(QPointF(indent, y));
        // The extra space of a taller line stands below its text, as in the other text views.
        y += line.height() * m_lineHeight;
        first = false;
    }
    m_layout->endLayout();
    m_width = width;
    // Rounded up so that a fractional last line still fits: 50.4 becomes 51.
    m_height = m_heights.remember(width, qCeil(y));
}

int RunsLayout::heightForWidth(int width) const
{
    width = qMax(1, width);
    if (const std::optional<int> known = m_heights.find(width))
        return *known;
    layOut(width);
    return m_height;
}

qreal RunsLayout::naturalWidth() const
{
    // This leaves the lines broken for kUnwrapped; the next draw() at a real width breaks them
    // again.
    layOut(kUnwrapped);
    qreal widest = 0;
    for (int i = 0; i < m_layout->lineCount(); ++i)
        widest = qMax(widest, m_layout->lineAt(i).naturalTextWidth());
    return m_indent + widest;
}

void RunsLayout::draw(QPainter *painter, const QPointF &topLeft, int width) const
{
    layOut(qMax(1, width));
    m_layout->draw(painter, topLeft);
}

} // namespace lumora
