/*
 * Turns a verse with markup into coloured runs for the base view to draw. setVerse() stores the
 * text, the highlights and the lead, and redraw() rebuilds the runs from them, also after a theme
 * change. runsFor() does the splitting: partsOf() cuts the text at the marked spans, then each
 * part is cut again where a highlight starts or ends.
 */
#include "verse_text.h"

#include "theme/theme.h"

#include <QRegularExpression>

namespace lumora {

namespace {

// The lazy group ends at the first closing tag, so two spans in one verse stay separate. The class
// must be the span's only attribute. Being static, the pattern is compiled once.
const QRegularExpression &jesusSpan()
{
    static const QRegularExpression re(
        QStringLiteral(R"(<span\s+class=["']Isus["']\s*>(.*?)</span>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

struct Part
{
    QString text;
    bool jesus;
};

// Splits the raw text into stretches outside and inside the spans, in order, with the tags removed
// from each. Joined again, the parts give the plain text that highlight offsets count in.
QList<Part> partsOf(const QString &raw)
{
    QList<Part> parts;
    qsizetype at = 0;
    auto addNormal = [&parts](const QString &stretch) {
        const QString text = VerseText::plain(stretch);
        if (!text.isEmpty())
            parts.append({text, false});
    };
    for (auto it = jesusSpan().globalMatch(raw); it.hasNext();) {
        const auto m = it.next();
        addNormal(raw.mid(at, m.capturedStart() - at));
        parts.append({VerseText::plain(m.captured(1)), true});
        at = m.capturedEnd();
    }
    addNormal(raw.mid(at));
    return parts;
}

} // namespace

VerseText::VerseText(QWidget *parent)
    : RichRunsView(parent)
{
    // The runs hold finished colours, so a new theme needs them built again.
    connect(&Theme::instance(), &Theme::changed, this, &VerseText::redraw);
}

QString VerseText::plain(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString out = text;
    out.remove(tag);
    return out;
}

QColor VerseText::jesusColor(bool dark)
{
    return QColor::fromRgba(dark ? 0xFFFF8A80 : 0xFFC62828);
}

QColor VerseText::jesusColor()
{
    return jesusColor(Theme::instance().isDark());
}

QList<TextRun> VerseText::runsFor(const QString &text, const QList<Range> &highlights)
{
    QList<TextRun> runs;
    QColor highlight = themeColor(Theme::Role::TertiaryContainer);
    highlight.setAlphaF(0.7f);
    auto inside = [&highlights](int k) {
        // Ranges include their start but not their end, and they may overlap or come in any order.
        for (const auto &[start, end] : highlights)
            if (start <= k && k < end)
                return true;
        return false;
    };
    // Position of the current part in the plain text of the whole verse, since the highlights do
    // not restart at each part.
    int offset = 0;
    for (const Part &part : partsOf(text)) {
        const QColor color = part.jesus ? jesusColor() : QColor();
        if (highlights.isEmpty()) {
            TextRun run;
            run.text = part.text;
            run.color = color;
            runs.append(run);
        } else {
            qsizetype from = 0;
            while (from < part.text.size()) {
                const bool on = inside(offset + int(from));
                qsizetype to = from + 1;
                // Extends the run while the highlight state stays the same. For "ab<i>cd</i>" with
                // the range 1 to 3, the plain text "abcd" becomes "a", "bc" highlighted, and "d".
                while (to < part.text.size() && inside(offset + int(to)) == on)
                    ++to;
                TextRun run;
                run.text = part.text.mid(from, to - from);
                run.color = color;
                if (on) {
                    run.background = highlight;
                    run.weight = 700;
                }
                runs.append(run);
                from = to;
            }
        }
        offset += int(part.text.size());
    }
    return runs;
}

void VerseText::setVerse(const QString &text, const QFont &font, const QList<Range> &highlights,
                         const QList<TextRun> &lead)
{
    m_text = text;
    m_highlights = highlights;
    m_lead = lead;
    // The font is in place before redraw() hands over the runs.
    setBaseFont(font);
    redraw();
}

void VerseText::redraw()
{
    QList<TextRun> runs = m_lead;
    runs += runsFor(m_text, m_highlights);
    setRuns(runs);
    // The label is the verse itself, without the lead.
    setAccessibleName(plain(m_text));
}

} // namespace lumora
