#pragma once

#include "widgets/rich_runs_view.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <utility>

namespace lumora {

// One verse's text: the words of Jesus coloured, optional highlighted ranges (offsets into the
// plain text), an optional lead placed first.
class VerseText : public RichRunsView
{
    Q_OBJECT
public:
    using Range = std::pair<int, int>;

    explicit VerseText(QWidget *parent = nullptr);
    void setVerse(const QString &text, const QFont &font, const QList<Range> &highlights = {},
                  const QList<TextRun> &lead = {});

    // The text with every tag removed (copying, quoting, sharing).
    static QString plain(const QString &text);
    static QColor jesusColor(bool dark);
    static QColor jesusColor();
    // The runs the view draws, without the lead.
    static QList<TextRun> runsFor(const QString &text, const QList<Range> &highlights);

private:
    void redraw();

    QString m_text;
    QList<Range> m_highlights;
    QList<TextRun> m_lead;
};

} // namespace lumora
