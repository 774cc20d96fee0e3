/*
 * Qt Test cases that build search result cards and reference previews, act on them as a reader
 * would, and compare the child widgets, found by object name, with expected texts. Most cases
 * first start a fake service, point the test environment at its origin and install the scripted
 * Bible answers, and only then create the widget. Tasks such as a move are run to their end with
 * waitFor, while content that arrives later is polled with the QTRY macros. Requests recorded by
 * the service serve as evidence of what a widget sent or left out.
 */
#include "components/app_sheet.h"
#include "components/commentary_view.h"
#include "components/explained_segments.h"
#include "components/mark_answer_button.h"
#include "components/ref_preview_sheet.h"
#include "components/verse_text.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/search/result_card.h"
#include "services/feedback_api.h"
#include "services/reader_controller.h"
#include "test_env.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace lumora;

namespace {

const QString kQuery = QStringLiteral("dragostea lui Dumnezeu");

// The verse number changes the reference but not the text, and fields not set here keep their
// defaults until a test switches them on. wordModeCard depends on the exact verse text, because it
// passes character positions into it.
SearchResult hit(int verse = 16)
{
    SearchResult r;
    r.ref = QStringLiteral("Ioan 3:%1").arg(verse);
    r.book = QStringLiteral("JHN");
    r.chapter = 3;
    r.verse = verse;
    r.score = 0.9;
    r.verseText = QStringLiteral("Fiindcă atât de mult a iubit Dumnezeu lumea");
    return r;
}

// The Bible endpoints for John 3:14..18: verse.php with "step" answers the neighbour (nothing
// past the ends), without it the verse itself; commentary of one chunk; feedback answers.
void serveBible(test::FakeService &service, int verseDelayMs = 0, bool commentaryFails = false)
{
    // Captured by value because the handler runs when requests arrive, after serveBible has
    // returned and its parameters are gone.
    service.setHandler([=](const test::RecordedRequest &r) {
        if (r.path.endsWith("verse.php")) {
            const QString ref = r.queryValue("ref");
            // The verse is what follows the colon, so "JHN.3:16" gives 16. An empty step converts
            // to 0, which makes the target the verse itself; with step 1 the target becomes 17.
            const int verse = ref.section(':', 1).toInt();
            const int step = r.queryValue("step").toInt();
            const int target = verse + step;
            QJsonArray verses;
            // Outside 14..18 the answer still says ok and carries a label, but its verses array is
            // empty. That is how a card learns that there is no neighbour, and how a preview comes
            // to have no verse.
            if (target >= 14 && target <= 18)
                verses.append(QJsonObject{{"verse", target},
                                          {"text", QStringLiteral("Textul versetului %1").arg(target)},
                                          {"has_commentary", true},
                                          {"cited_by", 2}});
            auto answer = test::ScriptedAnswer::json(
                {{"ok", true}, {"label", QStringLiteral("Ioan 3:%1").arg(target)}, {"book", "JHN"},
                 {"chapter", 3}, {"verses", verses}});
            // Only neighbour requests are delayed, so a test can hold a move open without slowing
            // down plain verse loading.
            answer.delayMs = step != 0 ? verseDelayMs : 0;
            return answer;
        }
        if (r.path.endsWith("commentary.php")) {
            if (commentaryFails)
                return test::ScriptedAnswer{500, "{}", "application/json", 0};
            return test::ScriptedAnswer::json(
                {{"ok", true},
                 {"chunks", QJsonArray{QJsonObject{
                                {"index", 0},
                                {"segments", QJsonArray{QJsonObject{{"t", "Comentariul versetului"}}}}}}}});
        }
        if (r.path.endsWith("feedback.php"))
            return test::ScriptedAnswer::json({{"ok", true}, {"marked", false}});
        return test::ScriptedAnswer::json({{"ok", true}});
    });
}

// Sorted: each signal is a request of its own, and the requests race each other to the server.
QList<QString> contextSignals(const test::FakeService &service)
{
    QList<QString> refs;
    for (const auto &r : service.requests()) {
        // Verse and commentary requests are recorded in the same list, so the path and the method
        // pick out the feedback.
        if (r.method != "POST" || !r.path.endsWith("feedback.php"))
            continue;
        QHash<QString, QString> fields;
        for (const auto &[k, v] : r.form())
            fields.insert(k, v);
        // An entry reads "ref<from", for example "JHN.3:17<JHN.3:16". A signal sent without a from
        // field leaves nothing after the "<".
        if (fields.value("signal") == "context")
            refs << fields.value("ref") + "<" + fields.value("from");
    }
    std::sort(refs.begin(), refs.end());
    return refs;
}

// Returns the first match that is not hidden, or null. It asks isHidden() because isVisible() is
// false for children of a widget that was never shown, and targetPreviewParts never shows its
// preview.
template<typename T>
T *visible(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name)) {
        if (!w->isHidden())
            return w;
    }
    return nullptr;
}

} // namespace

class TestResultCard : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so that the widgets and the loc() calls in
    // the checks read the same loaded strings.
    void init() { Localization::instance().load(); }

    void relevanceRounding_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<bool>("lexicalOnly");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("shown");
        QTest::newRow("0.876") << 0.876 << false << 88 << true;
        // 0.875 has an exact binary form, so this is a true half: 87.5 becomes 88. Its neighbours
        // fall on either side, 87.6 going up to 88 and 87.4 down to 87.
        QTest::newRow("half rounds away from zero") << 0.875 << false << 88 << true;
        QTest::newRow("0.874") << 0.874 << false << 87 << true;
        QTest::newRow("whole") << 1.0 << false << 100 << true;
        // The percentage is still 88 here, because relevancePercent knows nothing of the lexical
        // flag; only the label is missing.
        QTest::newRow("lexical answer hides it") << 0.876 << true << 88 << false;
    }
    void relevanceRounding()
    {
        QFETCH(double, score);
        QFETCH(bool, lexicalOnly);
        QFETCH(int, percent);
        QFETCH(bool, shown);
        QCOMPARE(ResultCard::relevancePercent(score), percent);
        test::TestEnv env;
        SearchResult r = hit();
        r.score = score;
        ResultCard card(r, kQuery, lexicalOnly);
        auto *label = card.findChild<QLabel *>("relevance");
        // The label must not exist at all in the lexical case; a hidden one would still be found
        // and fail the comparison.
        QCOMPARE(label != nullptr, shown);
        if (shown)
            QCOMPARE(label->text(), loc("relevance", {QString::number(percent)}));
    }

    void offsetText_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        // Forward offsets get an explicit plus, backward ones carry the minus of the number
        // itself, and zero has no sign.
        QTest::newRow("before") << -2 << "-2";
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("one after") << 1 << "+1";
        QTest::newRow("three after") << 3 << "+3";
    }
    void offsetText()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        QCOMPARE(ResultCard::offsetText(offset), text);
    }

    // The path is 16, 17, 18, 17 and back to 16. The offset is counted from the hit, not from the
    // verse shown before, so the step from 18 to 17 leaves it at +1.
    void movesAwayAndBackOntoTheHit()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        ResultCard card(hit(16), kQuery, false);

        lumora::waitFor(card.move(+1));
        QCOMPARE(card.moved()->apiRef(), QStringLiteral("JHN.3:17"));
        QCOMPARE(card.offset(), 1);
        lumora::waitFor(card.move(+1));
        lumora::waitFor(card.move(-1));
        QCOMPARE(card.moved()->apiRef(), QStringLiteral("JHN.3:17"));
        QCOMPARE(card.offset(), 1);
        auto *back = card.findChild<QPushButton *>("back_to");
        QVERIFY(back);
        // The button names the hit to return to and the present distance from it, not the verse
        // now shown.
        QCOMPARE(back->text(), loc("back_to", {"Ioan 3:16", "+1"}));
        QCOMPARE(card.findChild<QLabel *>("card_title")->text(), QStringLiteral("Ioan 3:17"));
        QVERIFY(card.findChild<QLabel *>("context"));
        // The relevance belongs to the hit, so a moved card drops it and shows the context label
        // instead; it returns with the hit below.
        QVERIFY(!card.findChild<QLabel *>("relevance"));
        QTRY_VERIFY(card.findChild<VerseText *>("moved_verse"));
        QCOMPARE(card.findChild<VerseText *>("moved_verse")->plainText(),
                 QStringLiteral("Textul versetului 17"));

        // Back onto the hit: no context bar and no signal for that move.
        lumora::waitFor(card.move(-1));
        QVERIFY(!card.moved());
        QCOMPARE(card.offset(), 0);
        QVERIFY(!card.findChild<QWidget *>("context_bar"));
        QVERIFY(card.findChild<QLabel *>("relevance"));
        // A marker signal sent directly, with no from reference. Waiting for it puts a full round
        // trip to the service between the last move and the check, which gives an unwanted signal
        // time to turn up.
        lumora::waitFor(FeedbackApi::instance().send(kQuery, RefTarget::verse("JHN", 3, 14),
                                             FeedbackSignal::context));
        QTRY_COMPARE(contextSignals(service).size(), 3);
        // Verse 17 was reached twice but is listed once, and the from part is the hit even for 18,
        // which was reached from 17. The marker sorts first because 14 precedes 17 and 18.
        QCOMPARE(contextSignals(service),
                 QList<QString>({"JHN.3:14<", "JHN.3:17<JHN.3:16", "JHN.3:18<JHN.3:16"}));
    }

    void backActionAndEndOfTheBible()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        ResultCard card(hit(17), kQuery, false);
        // Three steps go from 17 to 16, 15 and 14, the lowest verse the service knows, hence the
        // offset of -3.
        lumora::waitFor(card.move(-1));
        lumora::waitFor(card.move(-1));
        lumora::waitFor(card.move(-1));
        QCOMPARE(card.offset(), -3);
        // Nothing before 3:14: the card stays where it was.
        lumora::waitFor(card.move(-1));
        QCOMPARE(card.moved()->apiRef(), QStringLiteral("JHN.3:14"));
        QCOMPARE(card.offset(), -3);
        QCOMPARE(card.findChild<QPushButton *>("back_to")->text(), loc("back_to", {"Ioan 3:17", "-3"}));
        card.findChild<QPushButton *>("back_to")->click();
        // Checked straight after the click without waiting, so the return to the hit has to be
        // complete when click() returns.
        QVERIFY(!card.moved());
        QCOMPARE(card.offset(), 0);
    }

    void secondMoveWhileMovingIsIgnored()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        // The delay of 300 ms keeps the first neighbour request open while the second move is
        // tried.
        serveBible(service, 300);
        ResultCard card(hit(16), kQuery, false);
        // The task is kept, not awaited, so the card stays in the middle of its move. The next
        // check needs move() to have marked the card as moving before it returns.
        auto first = card.move(+1);
        QVERIFY(card.isMoving());
        // The ignored move must still finish, otherwise this wait would not end.
        lumora::waitFor(card.move(+1));
        lumora::waitFor(std::move(first));
        QCOMPARE(card.offset(), 1);
        // Counts verse requests that carry a step; requests for a verse itself have none and are
        // left out. An offset of 1 alone would not show whether the second move had asked the
        // service.
        int neighbourAsks = 0;
        for (const auto &r : service.requests())
            neighbourAsks += r.path.endsWith("verse.php") && !r.queryValue("step").isEmpty();
        QCOMPARE(neighbourAsks, 1);
        QVERIFY(!card.isMoving());
    }

    // A click gives the card the keys; Alt+arrows move that card and it keeps the focus.
    void theCardThatMovesKeepsTheKeys()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        // Both cards are children of the window, which deletes them. The first starts one verse
        // before the second, so its first move lands on the second card's hit, and the second card
        // must still not move.
        auto *first = new ResultCard(hit(15), kQuery, false, false, {}, 1, &window);
        auto *second = new ResultCard(hit(16), kQuery, false, false, {}, 2, &window);
        column->addWidget(first);
        column->addWidget(second);
        window.resize(480, 900);
        window.show();
        // Keyboard focus needs an active window; without this wait the focus checks could fail for
        // reasons unrelated to the card.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 4, first->height() - 4));
        QVERIFY(first->hasFocus());
        // The key goes to whichever widget holds the focus, not to the first card by name, so a
        // lost focus shows up as a failed move.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
        QTRY_VERIFY(first->moved());
        QCOMPARE(first->moved()->apiRef(), QStringLiteral("JHN.3:16"));
        // Focus may rest on the card or on a widget inside it; both count as keeping the keys.
        QTRY_VERIFY(first->isAncestorOf(QApplication::focusWidget()) || first->hasFocus());
        // A move asked for during another is ignored, so pressing the key before the first one has
        // ended would lose it and the offset would stay at 1.
        QTRY_VERIFY(!first->isMoving());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::AltModifier);
        QTRY_COMPARE(first->offset(), 2);
        QTRY_VERIFY(!first->isMoving());
        QVERIFY(!second->moved());
        QVERIFY(first->hasFocus() || first->isAncestorOf(QApplication::focusWidget()));
    }

    // The last column holds the object name of the widget that opening must produce. The swipe
    // hint is expected outside word mode when the hit carries no commentary fragment.
    void commentaryParts_data()
    {
        QTest::addColumn<bool>("hasCommentary");
        QTest::addColumn<bool>("fragment");
        QTest::addColumn<bool>("segments");
        QTest::addColumn<bool>("wordMode");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<bool>("swipeHint");
        QTest::addColumn<QString>("opened");
        QTest::newRow("nothing, meaning") << false << false << false << false << false << true << "";
        QTest::newRow("nothing, words") << false << false << false << true << false << false << "";
        QTest::newRow("full commentary") << true << false << false << false << true << true << "full_commentary";
        QTest::newRow("fragment with segments") << true << true << true << false << true << false << "fragment_explained";
        QTest::newRow("fragment as text") << true << true << false << false << true << false << "fragment_text";
    }
    void commentaryParts()
    {
        QFETCH(bool, hasCommentary);
        QFETCH(bool, fragment);
        QFETCH(bool, segments);
        QFETCH(bool, wordMode);
        QFETCH(bool, toggle);
        QFETCH(bool, swipeHint);
        QFETCH(QString, opened);
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        SearchResult r = hit();
        r.hasCommentary = hasCommentary;
        // A fragment is commentary text that came with the hit, here from chunk 0. With segments
        // the card shows the explained form, without them the plain text; a hit that only has the
        // commentary flag opens the full commentary.
        if (fragment) {
            r.commentary = QStringLiteral("Dragostea este darul");
            r.matchedOn = QStringLiteral("commentary");
            r.commentaryChunk = 0;
        }
        if (segments)
            r.commentarySegments = {Segment("Dragostea este darul", {})};
        ResultCard card(r, kQuery, false, wordMode);
        QCOMPARE(card.findChild<QPushButton *>("commentary_label") != nullptr, toggle);
        QCOMPARE(card.findChild<QLabel *>("swipe_hint") != nullptr, swipeHint);
        // Without a toggle there is nothing to open, and the click below would go through a null
        // pointer.
        if (!toggle)
            return;
        card.findChild<QPushButton *>("commentary_label")->click();
        QVERIFY(card.isExpanded());
        QVERIFY(!card.findChild<QLabel *>("swipe_hint"));
        // Polled because the full commentary comes from the service, whereas the loss of the swipe
        // hint is expected at once.
        QTRY_VERIFY(card.findChild<QWidget *>(opened));
        if (opened == "fragment_text")
            QCOMPARE(card.findChild<QLabel *>(opened)->text(), QStringLiteral("Dragostea este darul"));
        card.findChild<QPushButton *>("commentary_label")->click();
        // No waiting here, so the opened part must have left the card's child tree when click()
        // returns; one merely queued for deletion but still parented would be found.
        QVERIFY(!card.findChild<QWidget *>(opened));
    }

    void commentaryThatFailsShowsLoadError()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service, 0, true);
        SearchResult r = hit();
        r.hasCommentary = true;
        ResultCard card(r, kQuery, false);
        card.toggleCommentary();
        // Checked before the event loop can deliver the answer, so the progress bar has to be
        // created by the toggle itself. The status 500 then turns it into the error label.
        QVERIFY(card.findChild<QProgressBar *>("commentary_loading"));
        QTRY_VERIFY(card.findChild<QLabel *>("load_error"));
        QCOMPARE(card.findChild<QLabel *>("load_error")->text(), loc("load_error"));
    }

    void matchedAndLearned_data()
    {
        QTest::addColumn<QString>("matchedOn");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("matchedText");
        QTest::addColumn<QString>("learnedText");
        // The reader's own mark has its own wording only when it is the sole device. With two
        // devices the count is shown and includes the reader, and one device that is not the
        // reader's gives a count of 1.
        QTest::newRow("verse, nobody") << "verse" << 0 << false << loc("matched_verse") << "";
        QTest::newRow("commentary, own only") << "commentary" << 1 << true << loc("matched_commentary") << loc("learned_own");
        QTest::newRow("own among two") << "verse" << 2 << true << loc("matched_verse") << locCount("learned_readers", 2);
        QTest::newRow("one other reader") << "verse" << 1 << false << loc("matched_verse") << locCount("learned_readers", 1);
    }
    void matchedAndLearned()
    {
        QFETCH(QString, matchedOn);
        QFETCH(int, devices);
        QFETCH(bool, own);
        QFETCH(QString, matchedText);
        QFETCH(QString, learnedText);
        test::TestEnv env;
        SearchResult r = hit();
        r.matchedOn = matchedOn;
        r.learnedDevices = devices;
        r.learnedOwn = own;
        ResultCard card(r, kQuery, false);
        QCOMPARE(card.findChild<QLabel *>("matched_label")->text(), matchedText);
        auto *learned = card.findChild<QLabel *>("learned");
        // A missing label is read as empty text, which lets the row with no devices share this
        // comparison.
        QCOMPARE(learned ? learned->text() : QString(), learnedText);
    }

    void wordModeCard()
    {
        test::TestEnv env;
        SearchResult r = hit();
        // The range counts characters with the end excluded: "iubit" takes up positions 23 to 27
        // of the verse text in hit(), so 28 is the first one after it.
        ResultCard words(r, "iubit", true, true, {{23, 28}}, 7);
        QCOMPARE(words.findChild<QLabel *>("number_badge")->text(), QStringLiteral("7"));
        QVERIFY(!words.findChild<QLabel *>("relevance"));
        QVERIFY(!words.findChild<QLabel *>("matched_label"));
        QVERIFY(!words.findChild<MarkAnswerButton *>());
        QVERIFY(!words.findChild<QLabel *>("swipe_hint"));
        bool highlighted = false;
        // The run must hold the word alone; a highlight that reached into the neighbouring spaces
        // would not match.
        for (const TextRun &run : words.findChild<VerseText *>("hit_verse")->runs())
            highlighted |= run.background.isValid() && run.text == QStringLiteral("iubit");
        QVERIFY(highlighted);

        // The same number 7 is passed again, to show that the badge depends on word mode and not
        // on having a number.
        ResultCard meaning(r, kQuery, false, false, {}, 7);
        QVERIFY(!meaning.findChild<QLabel *>("number_badge"));
        QVERIFY(meaning.findChild<MarkAnswerButton *>());
        QVERIFY(meaning.findChild<QLabel *>("matched_label"));
    }

    void openInReader_data()
    {
        QTest::addColumn<bool>("wordMode");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("verse");
        QTest::addColumn<bool>("withQuery");
        // The expected verse is 16 plus the moves. A card in meaning mode hands the query on to
        // the reader, one in word mode does not, and moving changes neither.
        QTest::newRow("meaning hit") << false << 0 << 16 << true;
        QTest::newRow("meaning, moved") << false << 2 << 18 << true;
        QTest::newRow("word hit") << true << 0 << 16 << false;
        QTest::newRow("word, moved") << true << 1 << 17 << false;
    }
    void openInReader()
    {
        QFETCH(bool, wordMode);
        QFETCH(int, moves);
        QFETCH(int, verse);
        QFETCH(bool, withQuery);
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        ResultCard card(hit(16), kQuery, wordMode, wordMode, {}, 1);
        for (int i = 0; i < moves; ++i)
            lumora::waitFor(card.move(+1));
        card.findChild<QToolButton *>("open_in_reader")->click();
        // The controller is a single shared instance, so the request is read after this row's own
        // click has replaced what an earlier row left there.
        const auto request = ReaderController::instance().request().value();
        QVERIFY(request);
        QCOMPARE(request->pos, (ReaderPos{"JHN", 3, verse}));
        QCOMPARE(request->query, withQuery ? std::optional<QString>(kQuery) : std::nullopt);
    }

    void targetPreviewParts()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        TargetPreview preview(RefTarget::verse("JHN", 3, 16, "Ioan 3:16"), kQuery);
        QTRY_VERIFY(preview.findChild<QLabel *>("preview_title"));
        QCOMPARE(preview.findChild<QLabel *>("preview_title")->text(), QStringLiteral("Ioan 3:16"));
        QCOMPARE(preview.findChild<QLabel *>("cited_by")->text(), locCount("cited_by", 2));
        auto *toggle = preview.findChild<QPushButton *>("commentary_toggle");
        QCOMPARE(toggle->text(), loc("show_commentary"));
        toggle->click();
        QTRY_VERIFY(preview.findChild<CommentaryView *>("preview_commentary"));
        // Looked up again instead of reusing the earlier pointer, so the test does not rely on the
        // preview keeping the same button object after the commentary opens.
        QCOMPARE(visible<QPushButton>(&preview, "commentary_toggle")->text(), loc("hide_commentary"));
        visible<QPushButton>(&preview, "commentary_toggle")->click();
        QVERIFY(!preview.commentaryShown());
        QVERIFY(!preview.findChild<CommentaryView *>("preview_commentary"));

        QSignalSpy follow(&preview, &TargetPreview::follow);
        preview.findChild<QPushButton *>("go_here")->click();
        QCOMPARE(follow.size(), 1);
        // The expected target is built without the label the preview was given, and the two must
        // still compare equal.
        QCOMPARE(follow.first().first().value<QList<RefTarget>>(),
                 QList<RefTarget>({RefTarget::verse("JHN", 3, 16)}));
    }

    void previewWithoutVersesOrFailing()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        // Verse 30 is outside what the service knows: no verses come back.
        TargetPreview empty(RefTarget::verse("JHN", 3, 30, "Ioan 3:30"), kQuery);
        QTRY_VERIFY(empty.findChild<QLabel *>("preview_title"));
        QVERIFY(!empty.findChild<QPushButton *>("commentary_toggle"));
        QVERIFY(!empty.findChild<QLabel *>("cited_by"));
        // Without verses there is no commentary or citation count to offer, yet the reference can
        // still be followed.
        QVERIFY(empty.findChild<QPushButton *>("go_here"));

        // Created while the first environment is still in scope, so the preview built next talks
        // to an origin that refuses connections.
        test::TestEnv offline(test::FakeService::refusingOrigin());
        TargetPreview failing(RefTarget::verse("JHN", 3, 16, "Ioan 3:16"), kQuery);
        // Waits until a label exists, because the next line dereferences the result of findChild
        // on its first try.
        QTRY_VERIFY(failing.findChild<QLabel *>());
        QTRY_COMPARE(failing.findChild<QLabel *>()->text(), loc("load_error"));
    }

    void previewSheetYieldsTheChosenReference()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        serveBible(service);
        QWidget window;
        window.resize(480, 800);
        window.show();
        const QList<RefTarget> refs{RefTarget::verse("JHN", 3, 16, "Ioan 3:16"),
                                    RefTarget::verse("JHN", 3, 17, "Ioan 3:17")};
        // The sheet is open and the task pending; it yields a value once a reference is chosen or
        // the sheet is dismissed. The note is expected at once, the buttons only after both
        // previews have loaded.
        auto chosen = showRefPreview(&window, refs, kQuery, QStringLiteral("Vizitat deja"));
        QCOMPARE(window.findChild<QLabel *>("visited_note")->text(), QStringLiteral("Vizitat deja"));
        QTRY_COMPARE(window.findChildren<QPushButton *>("go_here").size(), 2);
        // The second preview is used so that a sheet which always answered with the first
        // reference would fail.
        window.findChildren<TargetPreview *>().at(1)->findChild<QPushButton *>("go_here")->click();
        const auto result = lumora::waitFor(std::move(chosen));
        QVERIFY(result);
        QCOMPARE(*result, QList<RefTarget>({refs.at(1)}));

        // The first sheet has to be gone before the second opens, otherwise the lookups below
        // could find the old sheet or its note.
        QTRY_VERIFY(!window.findChild<AppSheet *>());
        auto dismissed = showRefPreview(&window, refs, kQuery, std::nullopt);
        QVERIFY(!window.findChild<QLabel *>("visited_note"));
        QTest::keyClick(window.findChild<QWidget *>("AppSheet"), Qt::Key_Escape);
        // Dismissing with Escape still finishes the task, but with an empty result, which tells it
        // apart from a choice.
        QVERIFY(!lumora::waitFor(std::move(dismissed)));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestResultCard)
#include "tst_result_card.moc"
