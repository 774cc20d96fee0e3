/*
 * Turns commentary segments into one flat list of styled text runs and hands it to the base view.
 * setSegments and setIntensity store their input in members and end in redraw, which rebuilds the
 * whole list through the static runsFor; a theme change takes the same path because colours are
 * baked into the runs. Each link run carries its segment's index as its action, and a tap uses
 * that index to find the references in m_segments for the callback.
 */
#include "segments_text.h"

#include "theme/theme.h"

#include <QStringList>

namespace lumora {

namespace {

struct MarkAt
{
    int level = 0;
    bool keyWord = false;
    bool operator==(const MarkAt &) const = default;
};

// Offsets count through the text of all segments joined, and ranges are half-open: a mark from 5
// to 9 covers 5, 6, 7 and 8. Where marks overlap, the first one in the list gives the level.
MarkAt markAt(const ChunkMarks &marks, int offset)
{
    MarkAt at;
    for (const auto &m : marks.marks) {
        if (m.start <= offset && offset < m.end) {
            at.level = m.level;
            break;
        }
    }
    for (const auto &w : marks.words) {
        if (w.start <= offset && offset < w.end) {
            at.keyWord = true;
            break;
        }
    }
    return at;
}

// The background fades with the intensity while the weight switches at 0.3: at 0.2 a level 1 mark
// gets an alpha of 0.18 and keeps its normal weight. A key word's 700 wins over the 500 of level
// 1.
void applyMark(TextRun &run, const MarkAt &at, double intensity)
{
    if (at.level == 0 && !at.keyWord)
        return;
    const QColor marker = SegmentsText::markerColor();
    if (at.level == 1)
        run.background = withAlpha(marker, intensity * 0.9);
    else if (at.level != 0)
        run.background = withAlpha(marker, intensity * 0.4);
    if (at.keyWord && intensity > 0.3)
        run.weight = 700;
    else if (at.level == 1 && intensity > 0.3)
        run.weight = 500;
}

} // namespace

SegmentsText::SegmentsText(QWidget *parent)
    : RichRunsView(parent)
{
    connect(&Theme::instance(), &Theme::changed, this, &SegmentsText::redraw);
    setOnAction([this](int index) {
        if (m_onRefs && index >= 0 && index < m_segments.size())
            m_onRefs(m_segments.at(index).refs());
    });
}

QColor SegmentsText::markerColor(bool dark)
{
    return QColor::fromRgba(dark ? 0xFF7A6420 : 0xFFFFE680);
}

QColor SegmentsText::markerColor()
{
    return markerColor(Theme::instance().isDark());
}

void SegmentsText::setSegments(QList<Segment> segments, const QFont &font, OnRefs onRefs,
                               IsVisited isVisited, ChunkMarks marks, double intensity)
{
    m_segments = std::move(segments);
    m_onRefs = std::move(onRefs);
    m_isVisited = std::move(isVisited);
    m_marks = std::move(marks);
    m_intensity = std::clamp(intensity, 0.0, 1.0);
    setBaseFont(font);
    redraw();
}

void SegmentsText::setIntensity(double intensity)
{
    m_intensity = std::clamp(intensity, 0.0, 1.0);
    redraw();
}

QList<TextRun> SegmentsText::runsFor(const QList<Segment> &segments, const IsVisited &isVisited,
                                     const ChunkMarks &marks, double intensity)
{
    const QColor primary = themeColor(Theme::Role::Primary);
    const QColor tertiary = themeColor(Theme::Role::Tertiary);
    QList<TextRun> runs;
    int offset = 0;
    for (int i = 0; i < segments.size(); ++i) {
        const Segment &segment = segments.at(i);
        const QString &text = segment.t();
        TextRun style;
        bool visited = false;
        if (!segment.refs().isEmpty()) {
            // A link counts as visited only when all its references are. Starting from false when
            // no callback was given also keeps the loop from calling an empty std::function, which
            // would throw.
            visited = bool(isVisited);
            for (const auto &ref : segment.refs())
                visited = visited && isVisited(ref);
            style.color = visited ? tertiary : primary;
            style.underline = true;
            style.underlineColor = withAlpha(style.color, visited ? 0.4 : 0.5);
            style.action = i;
        }
        // Cut the segment where the mark level or the key-word flag changes.
        qsizetype from = 0;
        bool first = true;
        while (from < text.size()) {
            const MarkAt at = marks.isEmpty() ? MarkAt{} : markAt(marks, offset + int(from));
            qsizetype to = from + 1;
            // A text "abcdef" starting at offset 10 with a mark from 12 to 14 is cut into "ab",
            // "cd" and "ef".
            while (to < text.size()
                   && (marks.isEmpty() || markAt(marks, offset + int(to)) == at))
                ++to;
            TextRun run = style;
            run.text = text.mid(from, to - from);
            applyMark(run, at, intensity);
            // Only the first run of a split link gets the label, which names all its references.
            if (first && style.action >= 0) {
                QStringList labels;
                for (const auto &ref : segment.refs())
                    labels << ref.label();
                run.accessibleLabel = QStringLiteral("Trimitere: ") + labels.join(QStringLiteral(", "))
                                      + (visited ? QStringLiteral(", vizitată") : QString());
            }
            first = false;
            runs.append(run);
            from = to;
        }
        // The tick belongs to the link's tap area but is left out of offset, so later marks stay
        // aligned with the segment text.
        if (visited) {
            TextRun check = style;
            check.text = QStringLiteral(" ✓");
            runs.append(check);
        }
        offset += int(text.size());
    }
    return runs;
}

void SegmentsText::redraw()
{
    setRuns(runsFor(m_segments, m_isVisited, m_marks, m_intensity));
}

} // namespace lumora
