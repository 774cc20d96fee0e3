#pragma once

#include "models/bible_ref.h"
#include "models/explanation.h"
#include "widgets/rich_runs_view.h"

#include <functional>

namespace lumora {

// Commentary text made of segments: references are links (a tap hands over their targets),
// visited ones marked, explanation marks drawn at a given intensity.
class SegmentsText : public RichRunsView
{
    Q_OBJECT
public:
    using OnRefs = std::function<void(const QList<RefTarget> &)>;
    using IsVisited = std::function<bool(const RefTarget &)>;

    explicit SegmentsText(QWidget *parent = nullptr);
    void setSegments(QList<Segment> segments, const QFont &font, OnRefs onRefs = {},
                     IsVisited isVisited = {}, ChunkMarks marks = {}, double intensity = 1.0);
    void setIntensity(double intensity);
    double intensity() const { return m_intensity; }

    static QColor markerColor(bool dark);
    static QColor markerColor();
    static QList<TextRun> runsFor(const QList<Segment> &segments, const IsVisited &isVisited,
                                  const ChunkMarks &marks, double intensity);

private:
    void redraw();

    QList<Segment> m_segments;
    OnRefs m_onRefs;
    IsVisited m_isVisited;
    ChunkMarks m_marks;
    double m_intensity = 1.0;
};

} // namespace lumora
