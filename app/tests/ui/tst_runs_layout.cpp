/*
 * Checks that RunsLayout breaks styled text into lines and reports heights that follow the width,
 * the line height factor and the first line indent. Expected values come from font metrics or from
 * other RunsLayout objects, never from fixed pixel heights, so the tests don't depend on the
 * installed font. heightForWidth() and draw() both lay out lines, and the later tests mix them on
 * one object to show that an earlier width, text or factor leaves no stale height behind.
 */
#include "widgets/runs_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtMath>

using namespace lumora;

namespace {

const QString kWords = QStringLiteral("Ferice de cei fără prihană în calea lor, care umblă "
                                      "totdeauna după Legea Domnului!");

QFont textFont()
{
    QFont f;
    f.setPixelSize(19);
    return f;
}

QList<TextRun> runsOf(const QStringList &texts)
{
    QList<TextRun> runs;
    for (const QString &t : texts)
        runs.append(TextRun{t});
    return runs;
}

// One line of the font, as the layout breaks it.
int oneLine(double lineHeight)
{
    // kUnwrapped as the width keeps the text on a single line, so the height is exactly one line
    // with the factor applied.
    RunsLayout layout;
    layout.setText(runsOf({QStringLiteral("x")}), textFont(), Qt::black);
    layout.setLineHeight(lineHeight);
    return layout.heightForWidth(RunsLayout::kUnwrapped);
}

} // namespace

class TestRunsLayout : public QObject
{
    Q_OBJECT

private slots:
    void runsMakeOnePlainText()
    {
        RunsLayout layout;
        layout.setText(runsOf({"Isus a zis: ", "Vino după Mine"}), textFont(), Qt::black);
        QCOMPARE(layout.plainText(), QStringLiteral("Isus a zis: Vino după Mine"));
        // The runs are measured as one joined string. Two pixels of slack absorb the difference
        // between advances added run by run and the advance of the whole.
        const qreal wanted = QFontMetricsF(textFont()).horizontalAdvance(layout.plainText());
        QVERIFY(qAbs(layout.naturalWidth() - wanted) < 2);
    }

    void linesFollowTheWidthAndTheLineHeight_data()
    {
        QTest::addColumn<double>("lineHeight");
        QTest::newRow("single") << 1.0;
        QTest::newRow("reader default") << 1.55;
        QTest::newRow("double") << 2.0;
    }
    void linesFollowTheWidthAndTheLineHeight()
    {
        QFETCH(double, lineHeight);
        RunsLayout layout;
        layout.setText(runsOf({kWords}), textFont(), Qt::black);
        layout.setLineHeight(lineHeight);
        const int line = oneLine(lineHeight);
        QCOMPARE(layout.heightForWidth(RunsLayout::kUnwrapped), line);
        // Integer division rounds down: a natural width of 700.4 gives 701 / 3 = 233, and three
        // such lines hold 699, less than the text needs.
        const int third = qCeil(layout.naturalWidth()) / 3;
        // A third of the width takes at least three lines, each spaced by the factor.
        const int narrow = layout.heightForWidth(third);
        // One pixel per line is allowed for rounding.
        QVERIFY2(narrow >= 3 * line - 3, qPrintable(QString::number(narrow)));
        RunsLayout single;
        single.setText(runsOf({kWords}), textFont(), Qt::black);
        const int singleHeight = single.heightForWidth(third);
        // Both heights are whole numbers, and an error of one pixel in the single height grows by
        // the factor. At 1.55 the slack is 2.55 pixels.
        QVERIFY2(qAbs(narrow - singleHeight * lineHeight) <= 1 + lineHeight,
                 qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(singleHeight)));
    }

    void firstLineIndentLeavesRoomForTheLead()
    {
        RunsLayout layout;
        layout.setText(runsOf({kWords}), textFont(), Qt::black);
        // Two spare pixels let the text fit on one line without an indent but not with one of 40,
        // which pushes the last word down.
        const int width = qCeil(layout.naturalWidth()) + 2;
        const int line = layout.heightForWidth(width);
        layout.setFirstLineIndent(40);
        QCOMPARE(layout.heightForWidth(width), 2 * line);
        // width - 4 is the rounded natural width less 2, so this holds when naturalWidth() counts
        // the indent.
        QVERIFY(layout.naturalWidth() > 40 + width - 4);
        layout.setFirstLineIndent(0);
        QCOMPARE(layout.heightForWidth(width), line);
    }

    void heightsStayTrueAcrossWidthsAndDrawing()
    {
        // Layouts ask for a few widths in turn and drawing breaks the lines for its own: each
        // width must keep giving the height of its own lines.
        RunsLayout reference;
        reference.setText(runsOf({kWords}), textFont(), Qt::black);
        QList<int> widths;
        QList<int> heights;
        for (int w : {120, 200, 340, 90, 500, 260}) {
            widths << w;
            heights << reference.heightForWidth(w);
        }

        RunsLayout layout;
        layout.setText(runsOf({kWords}), textFont(), Qt::black);
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // The second round asks again for widths already measured, after drawing has broken the
        // lines for others.
        for (int round = 0; round < 2; ++round) {
            for (qsizetype i = 0; i < widths.size(); ++i) {
                QCOMPARE(layout.heightForWidth(widths[i]), heights[i]);
                // Draws at the next width in the list: measured at 120, drawn at 200, and so on
                // until 260 wraps round to 120.
                layout.draw(&painter, QPointF(0, 0), widths[(i + 1) % widths.size()]);
                QCOMPARE(layout.laidOutWidth(), widths[(i + 1) % widths.size()]);
            }
        }
    }

    void newTextOrLineHeightIsMeasuredAgain()
    {
        RunsLayout layout;
        layout.setText(runsOf({kWords}), textFont(), Qt::black);
        const int longText = layout.heightForWidth(150);
        // Same object and same width as before, so a height kept from the long text would show
        // here.
        layout.setText(runsOf({QStringLiteral("Amin.")}), textFont(), Qt::black);
        const int shortText = layout.heightForWidth(150);
        QVERIFY(shortText < longText);
        layout.setLineHeight(2.0);
        QVERIFY(layout.heightForWidth(150) > shortText);
    }
};

QTEST_MAIN(TestRunsLayout)
#include "tst_runs_layout.moc"
