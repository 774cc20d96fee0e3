#pragma once

#include "segments_text.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;

namespace lumora {

// A commentary chunk whose explanation marks for a question are fetched and faded in.
class ExplainedSegments : public QWidget
{
    Q_OBJECT
public:
    struct Params
    {
        QString question;
        RefTarget target;
        std::optional<int> chunk; // sent with the request
        int index = 0;            // whose marks are shown
        QList<Segment> segments;
        QFont font;
        SegmentsText::OnRefs onRefs;
        SegmentsText::IsVisited isVisited;
        bool legend = false;
    };

    explicit ExplainedSegments(QWidget *parent = nullptr);
    void setParams(Params params);
    SegmentsText *text() const { return m_text; }
    bool hasMarks() const { return !m_marks.isEmpty(); }

private:
    QCoro::Task<> fetch(Params params);
    void showMarks(ChunkMarks marks);

    Params m_params;
    bool m_asked = false;
    int m_generation = 0;
    ChunkMarks m_marks;
    SegmentsText *m_text;
    QWidget *m_legend;
    QVariantAnimation *m_fade;
};

} // namespace lumora
