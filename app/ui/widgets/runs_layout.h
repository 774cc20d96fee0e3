#pragma once

#include "rich_runs_view.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <memory>

class QPainter;
class QPointF;
class QTextLayout;

namespace lumora {

// Styled runs wrapped into lines without a widget or a document of their own, for views that
// draw many texts: the text is shaped once and only broken into lines again for a new width.
class RunsLayout
{
public:
    // A width no text here reaches: the text stays on one line.
    static constexpr int kUnwrapped = 1 << 20;

    RunsLayout();
    ~RunsLayout();
    RunsLayout(const RunsLayout &) = delete;
    RunsLayout &operator=(const RunsLayout &) = delete;

    // Runs without a colour take `color`.
    void setText(const QList<TextRun> &runs, const QFont &font, const QColor &color);
    // A new font for the same runs: the text is shaped again, not parsed or styled again.
    void setFont(const QFont &font);
    // Distance from one line to the next, as a multiple of the line's own height.
    void setLineHeight(double factor);
    // Room kept free at the start of the first line for what the owner draws there.
    void setFirstLineIndent(qreal indent);

    const QString &plainText() const { return m_plain; }
    int heightForWidth(int width) const;
    // The width of the whole text on one line.
    qreal naturalWidth() const;
    // The last width the text was broken for, or -1.
    int laidOutWidth() const { return m_width; }
    void draw(QPainter *painter, const QPointF &topLeft, int width) const;

private:
    void layOut(int width) const;
    void invalidate();

    std::unique_ptr<QTextLayout> m_layout;
    QString m_plain;
    double m_lineHeight = 1.0;
    qreal m_indent = 0;
    mutable int m_width = -1;
    mutable int m_height = 0;
    mutable HeightCache m_heights{4};
};

} // namespace lumora
