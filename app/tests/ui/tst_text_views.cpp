/*
 * Checks how verse and commentary texts are split into styled runs, and how the widgets showing
 * them answer taps, keys, swipes and new data. The run tests call static functions and compare
 * text, colour and weight without showing a window. The widget tests show real widgets and send
 * them input, waiting for focus or exposure where Qt needs it. Explanations come from a fake
 * service whose origin is handed to the TestEnv, so the service has to be created first.
 */
#include "components/commentary_view.h"
#include "components/explained_segments.h"
#include "components/segments_text.h"
#include "components/verse_swipe.h"
#include "components/verse_text.h"
#include "fake_service.h"
#include "platform/localization.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/wrap_label.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace lumora;

namespace {

// The chapter is fixed at 3, so jhn(16) stands for "Ioan 3:16".
RefTarget jhn(int verse)
{
    return RefTarget::verse("JHN", 3, verse, QStringLiteral("Ioan 3:%1").arg(verse));
}

// One plain segment without references, so a chunk built here contains no links.
CommentaryChunk chunk(int index, QString text, std::optional<QString> heading = {})
{
    CommentaryChunk c;
    c.index = index;
    c.segments = {Segment(std::move(text), {})};
    c.heading = std::move(heading);
    return c;
}

} // namespace

class TestTextViews : public QObject
{
    Q_OBJECT

private slots:
    // The texts must be loaded first, since tests below compare spoken labels such as "Trimitere:
    // Ioan 3:16".
    void init() { Localization::instance().load(); }

    void jesusWordsAreColouredAndTagsRemoved()
    {
        const QString raw = "Isus i-a zis: <i>Urmează-Mă</i> <span class='Isus'>Vino după</span>";
        const auto runs = VerseText::runsFor(raw, {});
        // The italic tags are dropped without starting a new run. Only the span does that, so the
        // blank before it stays at the end of the first run.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].text, QStringLiteral("Isus i-a zis: Urmează-Mă "));
        QVERIFY(!runs[0].color.isValid());
        QCOMPARE(runs[1].text, QStringLiteral("Vino după"));
        QCOMPARE(runs[1].color, VerseText::jesusColor());
        QCOMPARE(VerseText::plain(raw), QStringLiteral("Isus i-a zis: Urmează-Mă Vino după"));

        VerseText view;
        view.setVerse(raw, QFont());
        QVERIFY(!view.plainText().contains('<'));
        // A screen reader gets the same text as the eye, with no markup in it.
        QCOMPARE(view.accessibleName(), VerseText::plain(raw));
    }

    void highlightAcrossNormalAndJesusParts()
    {
        // "ab" normal, "cd" Jesus; the range 1..3 covers "b" and "c".
        const auto runs = VerseText::runsFor("ab<span class=\"Isus\">cd</span>", {{1, 3}});
        // Offsets count visible characters and the end is exclusive. Cuts at 1 and 3 come from the
        // highlight and the cut at 2 from the span, which leaves four runs of one letter.
        QStringList texts;
        for (const auto &r : runs)
            texts << r.text;
        QCOMPARE(texts, QStringList({"a", "b", "c", "d"}));
        QVERIFY(!runs[0].background.isValid());
        QVERIFY(runs[1].background.isValid());
        QCOMPARE(runs[1].weight, 700);
        // The highlight sets background and weight but no text colour, so normal words keep the
        // default and the words of Jesus their own.
        QVERIFY(!runs[1].color.isValid());
        QVERIFY(runs[2].background.isValid());
        QCOMPARE(runs[2].color, VerseText::jesusColor());
        QVERIFY(!runs[3].background.isValid());
        QCOMPARE(runs[3].color, VerseText::jesusColor());
    }

    void visitedNeedsEveryReference()
    {
        // The second segment carries two references. It counts as visited only if the test
        // function says yes to both.
        const QList<Segment> segments{Segment("Vezi ", {}), Segment("In 3:16; Rom 5:8", {jhn(16), RefTarget::verse("ROM", 5, 8)})};
        auto allVisited = [](const RefTarget &) { return true; };
        auto oneVisited = [](const RefTarget &t) { return t.book() == "JHN"; };

        const auto visited = SegmentsText::runsFor(segments, allVisited, {}, 1);
        // The tick is a run of its own, added at the end, so the link's text stays unchanged.
        QCOMPARE(visited.last().text, QStringLiteral(" ✓"));
        QCOMPARE(visited[1].color, themeColor(Theme::Role::Tertiary));
        QVERIFY(visited[1].accessibleLabel.endsWith(", vizitată"));

        // John is visited and Romans is not, so the segment keeps the look of an open link: no
        // tick, primary colour, underlined.
        const auto partly = SegmentsText::runsFor(segments, oneVisited, {}, 1);
        QVERIFY(partly.last().text != QStringLiteral(" ✓"));
        QCOMPARE(partly[1].color, themeColor(Theme::Role::Primary));
        QVERIFY(partly[1].underline);
        QVERIFY(partly[1].accessibleLabel.startsWith("Trimitere: Ioan 3:16"));
        QVERIFY(!partly[0].underline);
    }

    void markLevelsAndIntensity()
    {
        // A mark is start, end and level, a word start and end. The text falls into aaaa at level
        // 1, bbbb at level 2, cc as a key word and dd without any style.
        ChunkMarks marks;
        marks.marks = {{0, 4, 1}, {4, 8, 2}};
        marks.words = {{8, 10}};
        const auto runs = SegmentsText::runsFor({Segment("aaaabbbbccdd", {})}, {}, marks, 1.0);
        QCOMPARE(runs.size(), 4);
        QCOMPARE(runs[0].background.alphaF(), 0.9f);
        QCOMPARE(runs[0].weight, 500);
        // Rounded to whole percent, because a colour stores its alpha with limited precision and
        // need not return exactly 0.4.
        QCOMPARE(qRound(runs[1].background.alphaF() * 100), 40);
        // A weight of -1 means none is set: level 2 is shown by its background alone, while level
        // 1 also gets 500.
        QCOMPARE(runs[1].weight, -1);
        QCOMPARE(runs[2].weight, 700); // key word
        QVERIFY(!runs[2].background.isValid());
        QVERIFY(!runs[3].background.isValid());

        // At a low intensity the heavier weights are left out altogether, for level 1 as well as
        // for key words.
        const auto faint = SegmentsText::runsFor({Segment("aaaabbbbccdd", {})}, {}, marks, 0.2);
        QCOMPARE(faint[0].weight, -1);
        QCOMPARE(faint[2].weight, -1);
    }

    // Links are reached with Tab in order, activated with Enter, and announced by name.
    void linksAnswerTheKeyboardAndScreenReaders()
    {
        QWidget window;
        // The three widgets are created in the order in which Tab should visit them, as Qt's
        // default focus order follows creation.
        auto *before = new QPushButton("before", &window);
        auto *view = new SegmentsText(&window);
        auto *after = new QPushButton("after", &window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(view);
        column->addWidget(after);
        QList<RefTarget> got;
        view->setSegments({Segment("Vezi ", {}), Segment("Ioan 3:16", {jhn(16)}), Segment(" și ", {}),
                           Segment("Rom 5:8", {RefTarget::verse("ROM", 5, 8, "Romani 5:8")})},
                          QFont(), [&got](const QList<RefTarget> &refs) { got = refs; });
        window.resize(400, 300);
        window.show();
        // Keyboard focus needs an active window; without it the hasFocus checks below would fail.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(view);
        QVERIFY(access);
        // Only the segments with references become children. The two plain ones, "Vezi " and " și
        // ", are not counted.
        QCOMPARE(access->childCount(), 2);
        QVERIFY(access->child(0)->text(QAccessible::Name).startsWith("Trimitere: Ioan 3:16"));
        QCOMPARE(access->child(1)->role(), QAccessible::Link);
        QVERIFY(!access->child(1)->rect().isEmpty());

        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(view->hasFocus());
        QCOMPARE(view->focusedLink(), 0);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(got, QList<RefTarget>({jhn(16)}));
        // Tab first walks through the links inside the view. Focus moves on to the next widget
        // only after the last link.
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(view->focusedLink(), 1);
        QVERIFY(access->child(1)->state().focused);
        QTest::keyClick(view, Qt::Key_Space);
        // The link was built with the label "Romani 5:8" and this target without one. They compare
        // equal, so the label plays no part in equality.
        QCOMPARE(got, QList<RefTarget>({RefTarget::verse("ROM", 5, 8)}));
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        // Coming back from behind, the view starts at its last link and not at the first.
        QTest::keyClick(after, Qt::Key_Backtab);
        QCOMPARE(view->focusedLink(), 1);
    }

    void tappingALinkHandsOverItsReferences()
    {
        SegmentsText view;
        QList<RefTarget> got;
        view.setSegments({Segment("Citește ", {}), Segment("Ioan 3:16", {jhn(16)})}, QFont(),
                         [&got](const QList<RefTarget> &refs) { got = refs; });
        // The height is computed for the same width, so the text is laid out fully before points
        // in it are tested.
        view.resize(400, view.heightForWidth(400));
        view.show();
        QPoint link(-1, -1);
        // Where the link begins depends on the font, so the first row of text is searched in steps
        // of two pixels. If nothing is hit, x stays -1 and the check below fails.
        for (int x = 0; x < 400 && link.x() < 0; x += 2)
            if (view.actionAt(QPoint(x, 8)) >= 0)
                link = QPoint(x, 8);
        QVERIFY(link.x() > 0);
        // The left edge lies in the plain word "Citește", where no action is found.
        QCOMPARE(view.actionAt(QPoint(1, 8)), -1);
        QTest::mouseClick(&view, Qt::LeftButton, {}, link);
        QCOMPARE(got, QList<RefTarget>({jhn(16)}));
    }

    void failedExplanationLeavesPlainText()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        // Each request for an explanation gets a server error, so no attempt can bring marks.
        service.on("GET", "/Lumora/api/explain.php", test::ScriptedAnswer{500, "{}", "application/json", 0});
        ExplainedSegments view;
        view.setParams({"ce este dragostea", jhn(16), 0, 0, {Segment("Dragostea lui Dumnezeu", {})}, QFont(), {}, {}, true});
        // A failing request is made three times in all before the view gives up.
        QTRY_COMPARE(service.count("/Lumora/api/explain.php"), 3);
        // Leaves time for the last answer to be handled before the view is checked for marks.
        QTest::qWait(50);
        QVERIFY(!view.hasMarks());
        for (const auto &run : view.text()->runs())
            QVERIFY(!run.background.isValid());
    }

    void explanationMarksFadeIn()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        // The mark covers characters 0 to 9, which is the word "Dragostea", at level 1. The chunk
        // index 0 matches the one passed to the view.
        service.onJson("GET", "/Lumora/api/explain.php",
                       {{"ok", true}, {"chunks", QJsonArray{QJsonObject{{"index", 0}, {"marks", QJsonArray{QJsonArray{0, 9, 1}}}, {"words", QJsonArray()}}}}});
        ExplainedSegments view;
        view.setParams({"dragostea", jhn(16), 0, 0, {Segment("Dragostea lui Dumnezeu", {})}, QFont(), {}, {}, true});
        QTRY_VERIFY(view.hasMarks());
        // Checked as soon as the marks are there, while the fade is still running. The next line
        // waits for its end.
        QVERIFY(view.text()->intensity() < 1.0);
        QTRY_COMPARE(view.text()->intensity(), 1.0);
        // At full intensity a level 1 mark has the same 0.9 alpha as in markLevelsAndIntensity.
        QCOMPARE(view.text()->runs().first().background.alphaF(), 0.9f);
    }

    void commentaryToggleAndHeadings()
    {
        CommentaryData one;
        // A heading of this form, with a dot between chapter and verses, must not appear in any
        // label.
        one.chunks = {chunk(0, "Text", QStringLiteral("Capitolul 3 · Versetele 1-8"))};
        CommentaryView view;
        view.setParams({one, 0, false, {}, {}, std::nullopt, jhn(16)});
        // With a single chunk there is nothing more to unfold, so neither button exists.
        QVERIFY(!view.findChild<QPushButton *>("comment_full"));
        QVERIFY(!view.findChild<QPushButton *>("comment_less"));
        for (auto *label : view.findChildren<QLabel *>())
            QVERIFY(!label->text().contains(" · "));

        CommentaryData two;
        two.chunks = {chunk(0, "Întâi", QStringLiteral("Nicodim")), chunk(1, "Nicodim vine noaptea")};
        // The second value names the chunk to show. At first only that one gets a widget, and
        // chunk 0 is built when the full view is asked for.
        view.setParams({two, 1, false, {}, {}, std::nullopt, jhn(16)});
        QVERIFY(!view.isFull());
        QVERIFY(!view.chunkWidget(0));
        QVERIFY(view.chunkWidget(1));
        auto *toggle = view.findChild<QPushButton *>("comment_full");
        QVERIFY(toggle);
        toggle->click();
        QVERIFY(view.isFull());
        QVERIFY(view.chunkWidget(0));
        QVERIFY(view.findChild<QPushButton *>("comment_less"));

        // New data: back to the start state.
        CommentaryData other = two;
        other.chunks.append(chunk(2, "Mai mult"));
        // The view was full before this call, so the check shows that new data resets it.
        view.setParams({other, 1, false, {}, {}, std::nullopt, jhn(16)});
        QVERIFY(!view.isFull());
    }

    // "comment_full" above a long commentary: the chunk the reader came for is scrolled in.
    void theFullCommentaryScrollsToItsChunk()
    {
        CommentaryData data;
        // Twelve long chunks make the full text much taller than the 300 pixel area, so chunk 9
        // can come into view only by scrolling.
        for (int i = 0; i < 12; ++i)
            data.chunks.append(chunk(i, QString("Bucata %1 ").arg(i).repeated(40)));
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *view = new CommentaryView;
        view->setParams({data, 9, false, {}, {}, std::nullopt, jhn(16)});
        // From here on the scroll area owns the view, which is why it was created with new and is
        // not deleted here.
        area.setWidget(view);
        area.resize(360, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        view->findChild<QPushButton *>("comment_full")->click();
        QVERIFY(view->isFull());
        QWidget *focused = view->chunkWidget(9);
        QVERIFY(focused);
        QTRY_VERIFY(area.verticalScrollBar()->value() > 0);
        // The chunk's rectangle is moved into viewport coordinates, where a partial overlap is
        // enough. Layout and scrolling may take a few turns of the event loop, hence the wait.
        QTRY_VERIFY(area.viewport()->rect().intersects(
            QRect(focused->mapTo(area.viewport(), QPoint(0, 0)), focused->size())));
    }

    void noCommentaryMessage()
    {
        CommentaryView view;
        // No chunks and no chunk to focus on: a message is shown in place of an empty space.
        view.setParams({CommentaryData{}, std::nullopt, false, {}, {}, std::nullopt, jhn(16)});
        QVERIFY(view.findChild<QLabel *>("no_commentary"));
    }

    // The kept measures must always be what a plain label would say for the current text and
    // font, whatever was asked before.
    void wrapLabelMeasuresFollowTextAndFont()
    {
        const QString shortText = QStringLiteral("Pace vouă.");
        const QString longText = QStringLiteral(
            "Întreabă orice despre Biblie. Primești versetele care răspund, cu comentariul potrivit.");
        // A plain QLabel serves as the yardstick. Both labels must get every change, or the
        // comparison would mean nothing.
        WrapLabel kept;
        QLabel plain;
        plain.setWordWrap(true);
        // Every measure twice: the second answers come from the memory.
        auto same = [&](const char *step) {
            // The measures are asked again after each change, so an answer kept from the former
            // text, font or margins would show up as a difference.
            for (int round = 0; round < 2; ++round) {
                QVERIFY2(kept.sizeHint() == plain.sizeHint(), step);
                QVERIFY2(kept.minimumSizeHint() == plain.minimumSizeHint(), step);
                for (int width : {80, 200, 460})
                    QVERIFY2(kept.heightForWidth(width) == plain.heightForWidth(width), step);
            }
        };
        kept.setText(longText);
        plain.setText(longText);
        same("first text");
        // Makes sure that the width matters for this text, since equal heights throughout would
        // make the comparison weak.
        QVERIFY(kept.heightForWidth(80) > kept.heightForWidth(460));

        kept.setText(shortText);
        plain.setText(shortText);
        same("shorter text");

        QFont big = kept.font();
        big.setPixelSize(28);
        kept.setFont(big);
        plain.setFont(big);
        same("larger font");

        kept.setContentsMargins(10, 10, 10, 10);
        plain.setContentsMargins(10, 10, 10, 10);
        same("margins");
    }

    // The speed is distance over time, and a swipe counts only above 250 pixels per second. A fast
    // move to the left gives 1 for the next verse, one to the right -1 for the previous.
    void swipeSpeed_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("step");
        QTest::newRow("slow left") << -200.0 << 1.0 << 0;
        // -120 pixels in 0.2 s are -600 per second: a shorter way than in the slow row, but fast
        // enough.
        QTest::newRow("fast left") << -120.0 << 0.2 << 1;
        QTest::newRow("fast right") << 300.0 << 0.5 << -1;
        // Exactly 250 per second is still no swipe, so the limit itself is excluded.
        QTest::newRow("exactly the limit") << -250.0 << 1.0 << 0;
    }

    void swipeSpeed()
    {
        QFETCH(double, dx);
        QFETCH(double, seconds);
        QFETCH(int, step);
        QCOMPARE(VerseSwipe::decide(dx, seconds), step);
    }

    // Cards rebuild their content after they are drawn; a swipe over the new content counts.
    void swipeOverContentBuiltLater()
    {
        int next = 0;
        // Only the callback for the next verse is given, as the swipe below goes to the left.
        VerseSwipe swipe([&next] { ++next; }, {});
        swipe.resize(400, 200);
        auto *content = new QWidget(&swipe);
        swipe.setChild(content);
        swipe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&swipe));
        // These widgets did not exist when setChild was called, so the swipe must also notice
        // input on children added afterwards.
        auto *holder = new QWidget(content);
        auto *late = new QLabel(QStringLiteral("built after"), holder);
        late->setGeometry(0, 0, 400, 200);
        holder->setGeometry(0, 0, 400, 200);
        // A child added to a visible parent stays hidden until it is shown. The label inside
        // appears together with its holder.
        holder->show();
        // The pointer goes from x 300 to 100, so 200 pixels to the left. Sent without pauses, that
        // is far above the limit tested in swipeSpeed.
        QTest::mousePress(late, Qt::LeftButton, {}, QPoint(300, 50));
        QTest::mouseMove(late, QPoint(200, 52));
        QTest::mouseRelease(late, Qt::LeftButton, {}, QPoint(100, 52));
        QCOMPARE(next, 1);
    }
};

QTEST_MAIN(TestTextViews)
#include "tst_text_views.moc"
