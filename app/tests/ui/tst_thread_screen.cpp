/*
 * Drives the thread page, its sheets, the threads tab and the search result card in real windows,
 * against a FakeService that serves a small Bible. A test starts a StudyThread, opens it through
 * Page and then checks the page, the thread and the posted feedback. The thread is shared with the
 * page, so steps taken on either side show on the other. Sheets are reached through openSheet()
 * and inSheet(), which pass over those already closing. Requests and sheets finish later, so
 * results are awaited with waitFor or polled with the QTRY macros.
 */
#include "components/app_sheet.h"
#include "components/commentary_view.h"
#include "components/thread_sheets.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/my_threads_screen.h"
#include "screens/search/result_card.h"
#include "screens/thread/step_view.h"
#include "screens/thread/thread_screen.h"
#include "services/thread_store.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace lumora;

namespace {

// The search a thread starts from; the save sheet also offers it as the thread's first name.
const QString kQuery = QStringLiteral("dragostea lui Dumnezeu");

// The label has the same form as the one serveBible() answers for John, so expected texts hold
// whether the page shows the label of the target or that of the answer.
RefTarget john(int verse)
{
    return RefTarget::verse("JHN", 3, verse, QStringLiteral("Ioan 3:%1").arg(verse));
}

// Verses of John 3:14..18 (verse.php with "step" answers the neighbour), a commentary of two
// chunks, Romans 5:8 and 1 John 4:9 as the verses citing any verse, and feedback answers.
void serveBible(test::FakeService &service)
{
    // The handler keeps no state: an answer depends on the request alone, so repeated or reordered
    // requests do no harm.
    service.setHandler([](const test::RecordedRequest &r) {
        if (r.path.endsWith("verse.php")) {
            // For "JHN.3:16-18" this gives book JHN, chapter 3 and verse 16, since a range is cut
            // at its dash. Without "step" the conversion yields 0 and the target is the verse
            // itself.
            const QString ref = r.queryValue("ref");
            const QString book = ref.section('.', 0, 0);
            const int chapter = ref.section('.', 1).section(':', 0, 0).toInt();
            const int verse = ref.section(':', 1).section('-', 0, 0).toInt();
            const int target = verse + r.queryValue("step").toInt();
            QJsonArray verses;
            // Past either end of John 3:14..18 the verse list is empty while the answer is still
            // ok: from verse 18 with step 1 the target is 19 and nothing is appended. Other books
            // have no such limits.
            if (book != "JHN" || (target >= 14 && target <= 18))
                verses.append(QJsonObject{{"verse", target},
                                          {"text", QStringLiteral("Textul %1 %2").arg(book).arg(target)},
                                          {"has_commentary", true},
                                          {"cited_by", 2}});
            return test::ScriptedAnswer::json(
                {{"ok", true},
                 {"label", book == "JHN" ? QStringLiteral("Ioan 3:%1").arg(target)
                                         : QStringLiteral("%1 %2:%3").arg(book).arg(chapter).arg(target)},
                 {"book", book},
                 {"chapter", chapter},
                 {"verses", verses}});
        }
        // The same two chunks are sent for every verse. Only chunk 1 carries a reference.
        if (r.path.endsWith("commentary.php"))
            return test::ScriptedAnswer::json(
                {{"ok", true},
                 {"cited_by", 2},
                 {"chunks",
                  QJsonArray{QJsonObject{{"index", 0},
                                         {"segments", QJsonArray{QJsonObject{{"t", "Primul fragment"}}}}},
                             QJsonObject{{"index", 1},
                                         {"segments", QJsonArray{QJsonObject{
                                                          {"t", "Vezi Romani 5:8"},
                                                          {"refs", QJsonArray{QJsonObject{
                                                                       {"book", "ROM"},
                                                                       {"chapter", 5},
                                                                       {"vs", 8},
                                                                       {"label", "Romani 5:8"}}}}}}}}}}});
        // Two entries, in step with the "cited_by" count of 2 that the verse and commentary
        // answers give. The order matters to citingVersesOpenAsSteps, which addresses the rows by
        // position.
        if (r.path.endsWith("xrefs.php"))
            return test::ScriptedAnswer::json(
                {{"ok", true},
                 {"cited_by", QJsonArray{QJsonObject{{"book", "ROM"}, {"chapter", 5}, {"vs", 8},
                                                     {"label", "Romani 5:8"}},
                                         QJsonObject{{"book", "1JN"}, {"chapter", 4}, {"vs", 9},
                                                     {"label", "1 Ioan 4:9"}}}}});
        if (r.path.endsWith("feedback.php"))
            return test::ScriptedAnswer::json({{"ok", true}, {"marked", false}});
        // Any other endpoint gets a plain success, so calls a test does not care about do not
        // fail.
        return test::ScriptedAnswer::json({{"ok", true}});
    });
}

// The newest sheet still open in the window.
AppSheet *openSheet(QWidget *window)
{
    // A dismissed sheet stays a child of the window until it is destroyed, so closing ones are
    // skipped. Of the others the last found wins, which lets a preview opened from a list sheet
    // take precedence over it. The result is null when no sheet is open.
    AppSheet *found = nullptr;
    for (AppSheet *sheet : window->findChildren<AppSheet *>())
        if (!sheet->isClosing())
            found = sheet;
    return found;
}

// Yields null both without an open sheet and when the sheet has no such child, so it can be polled
// while a sheet is still being built. Callers look the widget up again for each use, as the newest
// sheet may have changed.
template<typename T>
T *inSheet(QWidget *window, const QString &name)
{
    AppSheet *sheet = openSheet(window);
    return sheet ? sheet->findChild<T *>(name) : nullptr;
}

// Counts the feedback posts recorded so far whose "signal" field has the given value, so the
// number covers the whole test up to the call.
int feedbackCount(const test::FakeService &service, const QString &signal)
{
    int n = 0;
    for (const auto &r : service.requests()) {
        if (!r.path.endsWith("feedback.php"))
            continue;
        for (const auto &[k, v] : r.form())
            if (k == "signal" && v == signal)
                ++n;
    }
    return n;
}

// A window holding a thread page.
struct Page
{
    QWidget window;
    // Becomes null once the page deletes itself, which is how the tests notice that it has closed.
    QPointer<ThreadScreen> screen;

    Page(std::shared_ptr<StudyThread> thread, bool full = false)
    {
        // The window is sized and shown before the page opens inside it.
        window.resize(420, 800);
        window.show();
        screen = ThreadScreen::open(&window, std::move(thread), full);
    }
};

// Follows the first of `refs` from the page the way the preview sheet does.
void follow(Page &page, const QList<RefTarget> &refs)
{
    // The task is not waited for here, since the sheet it brings up still needs the click below.
    fireAndForget(page.screen->openRef(refs), "test");
    // A failure in this macro returns from this helper only, not from the test that called it.
    QTRY_VERIFY(inSheet<QPushButton>(&page.window, "go_here"));
    inSheet<QPushButton>(&page.window, "go_here")->click();
}

} // namespace

class TestThreadScreen : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so both calls have to bear being repeated in one
    // process.
    void init()
    {
        Localization::instance().load();
        ThreadScreen::registerOpener();
    }

    void followingAddsAStepAndBackClimbs()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        const auto thread = StudyThread::start(kQuery, john(16));
        Page page(thread);
        // A thread with only its root has nothing to map, so the button is hidden until a second
        // step exists.
        QVERIFY(page.screen->findChild<QToolButton *>("thread_map")->isHidden());

        follow(page, {RefTarget::verse("ROM", 5, 8, "Romani 5:8")});
        QTRY_COMPARE(thread->allNodes().size(), 2);
        QCOMPARE(thread->current().ref.apiRef(), QStringLiteral("ROM.5:8"));
        // Step ids count from 1, the root. The new step is number 2 and hangs under the step it
        // was followed from.
        QCOMPARE(thread->current().parent, std::optional<int>(1));
        QVERIFY(page.screen->findChild<QPushButton *>("step_chip_2"));
        QVERIFY(!page.screen->findChild<QToolButton *>("thread_map")->isHidden());
        // The thread moves first and the page's step view follows later, so it is polled on its
        // own.
        QTRY_COMPARE(page.screen->stepView()->ref().apiRef(), QStringLiteral("ROM.5:8"));

        // Back climbs to the root and the page stays; back on the root closes it.
        QTest::keyClick(page.screen, Qt::Key_Escape);
        QCOMPARE(thread->currentId(), 1);
        QVERIFY(page.screen && page.screen->isVisible());
        QTest::keyClick(page.screen, Qt::Key_Left, Qt::AltModifier);
        // Closing takes a moment, so the pointer is polled until it clears.
        QTRY_VERIFY(!page.screen);
        // The steps stay in the thread for another visit.
        QCOMPARE(thread->allNodes().size(), 2);
    }

    void followingTheSameVerseAgainTellsOfTheEarlierStep()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        const auto thread = StudyThread::start(kQuery, john(16));
        // Makes Romani 5:8 step 2 and returns to the root, so the verse is in the thread but is
        // not the current step.
        thread->goTo(RefTarget::verse("ROM", 5, 8, "Romani 5:8"));
        thread->jumpTo(1);
        Page page(thread);
        fireAndForget(page.screen->openRef({RefTarget::verse("ROM", 5, 8, "Romani 5:8")}), "test");
        QTRY_VERIFY(inSheet<QLabel>(&page.window, "visited_note"));
        // The note names the earlier step by its number, here 2.
        QCOMPARE(inSheet<QLabel>(&page.window, "visited_note")->text(), loc("visited_before", {"2"}));
        // Nothing in this test answers the sheet, so it is closed by hand.
        openSheet(&page.window)->dismiss();
    }

    void peekMovesAndComesBack()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        const auto thread = StudyThread::start(kQuery, john(16));
        Page page(thread);
        // move() shows the neighbouring verse as a peek and adds no step to the thread.
        lumora::waitFor(page.screen->move(+1));
        QCOMPARE(page.screen->peek()->apiRef(), QStringLiteral("JHN.3:17"));
        // The way back names the step's own verse and the signed distance from it, here one verse
        // forward.
        QCOMPARE(page.screen->findChild<QPushButton *>("back_to")->text(),
                 loc("back_to", {"Ioan 3:16", "+1"}));
        // Returning to the step's own verse ends the peek, and with it the bar that offers the way
        // back.
        lumora::waitFor(page.screen->move(-1));
        QVERIFY(!page.screen->peek());
        QVERIFY(!page.screen->findChild<QWidget *>("context_bar") ||
                page.screen->findChild<QWidget *>("context_bar")->isHidden());
        // Two moves, one forward and one back, have led to a single "context" signal.
        QTRY_COMPARE(feedbackCount(service, "context"), 1);

        // Adding the peeked verse makes it a step; back while peeking only ends the peek.
        lumora::waitFor(page.screen->move(+1));
        page.screen->findChild<QToolButton *>("add_to_thread")->click();
        QCOMPARE(thread->allNodes().size(), 2);
        QCOMPARE(thread->current().ref.apiRef(), QStringLiteral("JHN.3:17"));
        lumora::waitFor(page.screen->move(+1));
        // From step 3:17 the peek is at 3:18. goBack() answers false because it only drops that
        // peek; the thread does not climb to the root.
        QVERIFY(!page.screen->goBack());
        QVERIFY(!page.screen->peek());
        QCOMPARE(thread->current().ref.apiRef(), QStringLiteral("JHN.3:17"));
    }

    void compactVerseShowsWhileTheVerseIsScrolledAway()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        Page page(StudyThread::start(kQuery, john(16)));
        // A low window makes verse and commentary overflow, without which there would be nothing
        // to scroll.
        page.window.resize(420, 320);
        // Verse and commentary both have to be there before the scroll range means anything; until
        // then its maximum may still be 0.
        QTRY_VERIFY(page.screen->stepView()->verseCard());
        QTRY_VERIFY(page.screen->stepView()->commentaryView());
        auto *list = page.screen->findChild<QScrollArea *>("step_list");
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        QVERIFY(!page.screen->isMiniVerseShown());
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_VERIFY(page.screen->isMiniVerseShown());
        QVERIFY(page.screen->findChild<QLabel *>("mini_verse_text")->text().contains("Ioan 3:16"));
        list->verticalScrollBar()->setValue(0);
        // Checked without polling: the compact verse has to disappear as part of the scroll
        // itself, while its appearance above may take a moment.
        QVERIFY(!page.screen->isMiniVerseShown());
    }

    void chapterStepHasNoNeighbours()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        // A target without a verse stands for the whole chapter. fromJson() gives an optional, and
        // value() would throw if the object were rejected.
        const auto thread = StudyThread::start(kQuery, RefTarget::fromJson(QJsonObject{
                                                           {"book", "JHN"}, {"chapter", 3},
                                                           {"label", "Ioan 3"}})
                                                           .value());
        Page page(thread);
        lumora::waitFor(page.screen->move(+1));
        QVERIFY(!page.screen->peek());
        // The move has to end cleanly although there is nowhere to go; a page still marked as
        // moving would be left in a state no answer ends.
        QVERIFY(!page.screen->isMoving());
    }

    void citingVersesOpenAsSteps()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        const auto thread = StudyThread::start(kQuery, john(16));
        // Puts Romani 5:8 into the thread beforehand, so one citing verse is already visited and
        // the other is new, then returns to the root.
        thread->goTo(RefTarget::verse("ROM", 5, 8, "Romani 5:8"));
        thread->jumpTo(1);
        Page page(thread);
        QTRY_VERIFY(page.screen->findChild<QPushButton *>("cited_by"));
        page.screen->findChild<QPushButton *>("cited_by")->click();
        // The sheet is used right after the click, so it has to exist when click() returns. Only
        // its rows arrive later, with the answer.
        QTRY_COMPARE(openSheet(&page.window)->findChildren<QWidget *>("cited_row").size(), 2);
        QCOMPARE(inSheet<QLabel>(&page.window, "cited_by_title")->text(),
                 loc("cited_by_title", {"Ioan 3:16", "2"}));
        const auto rows = openSheet(&page.window)->findChildren<QWidget *>("cited_row");
        // Romans 5:8 is already a step of the thread.
        QVERIFY(rows.at(0)->findChild<QLabel *>("visited"));
        QVERIFY(!rows.at(1)->findChild<QLabel *>("visited"));
        // The row opens a preview sheet, which is then the newest one and so the one inSheet()
        // looks into.
        QTest::mouseClick(rows.at(1), Qt::LeftButton);
        QTRY_VERIFY(inSheet<QPushButton>(&page.window, "go_here"));
        inSheet<QPushButton>(&page.window, "go_here")->click();
        QTRY_COMPARE(thread->current().ref.apiRef(), QStringLiteral("1JN.4:9"));
        // The new step hangs under the root, where the thread stood, and not under Romani 5:8,
        // which was added last.
        QCOMPARE(thread->current().parent, std::optional<int>(1));
    }

    void noteShowsInTheThreadsTab()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        // The store is loaded before the tab is built, so the empty list below is the real content
        // and not an early state.
        lumora::waitFor(ThreadStore::instance().load());
        MyThreadsScreen tab;
        QCOMPARE(tab.model()->rowCount(), 0);
        // isHidden() is asked because the tab itself is never shown: isVisible() would be false
        // for its children in either case.
        QVERIFY(!tab.findChild<QWidget *>("my_threads_empty")->isHidden());

        const auto thread = StudyThread::start(kQuery, john(16));
        Page page(thread);
        page.screen->findChild<QToolButton *>("note_button")->click();
        QTRY_VERIFY(inSheet<QPlainTextEdit>(&page.window, "note_field"));
        // No note yet: nothing to delete.
        QVERIFY(!inSheet<QPushButton>(&page.window, "delete"));
        // The blanks at both ends are there to show that the note is trimmed when it is stored.
        inSheet<QPlainTextEdit>(&page.window, "note_field")->setPlainText("  Dragostea vine întâi  ");
        inSheet<QPushButton>(&page.window, "save")->click();

        // The first note saves the thread, and the tab lists it with its note.
        QTRY_VERIFY(thread->saved());
        QCOMPARE(thread->noteOf(1)->text, QStringLiteral("Dragostea vine întâi"));
        // The tab was built before the thread was saved, so it has to pick up the change from the
        // store on its own.
        QTRY_COMPARE(tab.model()->rowCount(), 1);
        QVERIFY(tab.findChild<QWidget *>("my_threads_empty")->isHidden());
        const QString meta = tab.model()->index(0).data(ThreadListModel::MetaRole).toString();
        QVERIFY2(meta.contains(loc("notes_count", {"1"})), qPrintable(meta));
        QTRY_VERIFY(page.screen->findChild<QWidget *>("step_note"));

        // Deleting the note stores an empty one and hides the box.
        page.screen->findChild<QToolButton *>("note_button")->click();
        // The button is offered now that the step has a note.
        QTRY_VERIFY(inSheet<QPushButton>(&page.window, "delete"));
        inSheet<QPushButton>(&page.window, "delete")->click();
        // An emptied note counts as none for noteOf(), while its entry in notes() remains. Code
        // that lists notes has to tell the two apart.
        QTRY_VERIFY(!thread->noteOf(1));
        QVERIFY(thread->notes().find(1));
        // The box may be either removed or merely hidden.
        QTRY_VERIFY(!page.screen->findChild<QWidget *>("step_note")
                    || page.screen->findChild<QWidget *>("step_note")->isHidden());
    }

    void saveThenRename()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        lumora::waitFor(ThreadStore::instance().load());
        const auto thread = StudyThread::start(kQuery, john(16));
        Page page(thread);
        QCOMPARE(page.screen->titleText(), loc("thread_title"));
        // One button serves both purposes: it saves a new thread and renames a saved one, and its
        // tooltip tells which. The pointer is used again after saving, so the button must outlive
        // that change.
        auto *save = page.screen->findChild<QToolButton *>("thread_save");
        QCOMPARE(save->toolTip(), loc("thread_save"));

        save->click();
        QTRY_VERIFY(inSheet<QLineEdit>(&page.window, "thread_name_field"));
        auto *field = inSheet<QLineEdit>(&page.window, "thread_name_field");
        QCOMPARE(field->text(), kQuery);
        field->setText("Harul");
        // Return in the field confirms the sheet just as its save button does, which the rename
        // further down uses instead.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(thread->saved());
        QCOMPARE(thread->storedTitle(), QStringLiteral("Harul"));
        QTRY_COMPARE(page.screen->titleText(), QStringLiteral("Harul"));
        QCOMPARE(save->toolTip(), loc("thread_rename"));
        QVERIFY(Snackbar::current(&page.window));
        QCOMPARE(Snackbar::current(&page.window)->text(), loc("thread_saved"));
        // The first message is removed so that the check after renaming can only find a new one.
        // deleteLater() needs the event loop, hence the polling.
        Snackbar::current(&page.window)->deleteLater();
        QTRY_VERIFY(!Snackbar::current(&page.window));

        // Renaming a saved thread shows no message.
        save->click();
        QTRY_VERIFY(inSheet<QLineEdit>(&page.window, "thread_name_field"));
        QCOMPARE(inSheet<QLineEdit>(&page.window, "thread_name_field")->text(), QStringLiteral("Harul"));
        inSheet<QLineEdit>(&page.window, "thread_name_field")->setText("Dragostea");
        inSheet<QPushButton>(&page.window, "save")->click();
        QTRY_COMPARE(thread->storedTitle(), QStringLiteral("Dragostea"));
        QVERIFY(!Snackbar::current(&page.window));
        // Renaming changes the stored thread in place and adds no second one.
        QCOMPARE(ThreadStore::instance().threads().size(), 1);
    }

    // The rows differ in whether the card was moved to the next verse before the long press, which
    // decides the number of steps and whether the commentary opens in full.
    void longPressOpensTheHitAsAThread_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("on the hit") << false;
        QTest::newRow("moved away") << true;
    }
    void longPressOpensTheHitAsAThread()
    {
        QFETCH(bool, moved);
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        SearchResult hit;
        hit.ref = QStringLiteral("Ioan 3:16");
        hit.book = QStringLiteral("JHN");
        hit.chapter = 3;
        hit.verse = 16;
        hit.verseText = QStringLiteral("Fiindcă atât de mult a iubit");
        hit.commentary = QStringLiteral("Vezi Romani 5:8");
        hit.hasCommentary = true;
        // This chunk becomes the highlighted chunk of the thread's root, checked below.
        hit.commentaryChunk = 1;
        QWidget window;
        window.resize(420, 800);
        auto *card = new ResultCard(hit, kQuery, false, false, {}, 0, &window);
        window.show();
        if (moved)
            lumora::waitFor(card->move(+1));
        QVERIFY(!card->accessibleDescription().isEmpty());
        // The result tells whether a thread was opened; a hit without commentary answers false, as
        // the next test shows.
        QVERIFY(card->longPress());
        auto *screen = window.findChild<ThreadScreen *>();
        QVERIFY(screen);
        const auto &thread = screen->thread();
        QCOMPARE(thread->root().apiRef(), QStringLiteral("JHN.3:16"));
        QCOMPARE(thread->rootNode().highlightChunk, std::optional<int>(1));
        // After a move the hit stays the root and the verse the card had reached, 3:17, becomes
        // step 2, the current one. Without a move the root is the only step.
        QCOMPARE(thread->allNodes().size(), moved ? 2 : 1);
        if (moved)
            QCOMPARE(thread->current().ref.apiRef(), QStringLiteral("JHN.3:17"));
        // The root's whole commentary is shown only when the card had not moved.
        thread->jumpTo(1);
        // The jump to step 1 makes the page load the root's verse and commentary, which have to
        // arrive before they can be examined.
        QTRY_VERIFY(screen->stepView()->commentaryView());
        QCOMPARE(screen->stepView()->ref().apiRef(), QStringLiteral("JHN.3:16"));
        QCOMPARE(screen->stepView()->commentaryView()->isFull(), !moved);
        QTRY_COMPARE(feedbackCount(service, "thread"), 1);
    }

    void commentFullOpensExpandedAndPlainHitHasNoLongPress()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        SearchResult hit;
        hit.ref = QStringLiteral("Ioan 3:16");
        hit.book = QStringLiteral("JHN");
        hit.chapter = 3;
        hit.verse = 16;
        hit.commentary = QStringLiteral("Fragmentul");
        hit.hasCommentary = true;
        hit.commentaryChunk = 0;
        QWidget window;
        window.resize(420, 800);
        auto *card = new ResultCard(hit, kQuery, false, false, {}, 0, &window);
        window.show();
        card->toggleCommentary();
        // The button is not there at once after the commentary is unfolded, so it is polled for.
        QTRY_VERIFY(card->findChild<QPushButton *>("comment_full"));
        card->findChild<QPushButton *>("comment_full")->click();
        auto *screen = window.findChild<ThreadScreen *>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->stepView()->commentaryView());
        QVERIFY(screen->stepView()->commentaryView()->isFull());

        // The same hit with its commentary taken away, so that nothing but the commentary explains
        // the refused long press.
        SearchResult plain = hit;
        plain.commentary.reset();
        plain.hasCommentary = false;
        auto *bare = new ResultCard(plain, kQuery, false, false, {}, 0, &window);
        QVERIFY(!bare->longPress());
        // The one page is that of the first card; the refused press has added none.
        QCOMPARE(window.findChildren<ThreadScreen *>().size(), 1);
    }

    void threadsTabCardsAndDelete()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        lumora::waitFor(ThreadStore::instance().load());
        // A chain of five steps, ids 1 to 5 for verses 14 to 18, with verse 16 as the current
        // step. Its path text shows three labels and an ellipsis, although the way from the root
        // to the current step is just three long.
        const auto five = StudyThread::start(QString(), john(14));
        for (int v = 15; v <= 18; ++v)
            five->goTo(john(v));
        five->jumpTo(3);
        lumora::waitFor(ThreadStore::instance().save(five));
        QTest::qWait(2); // a later `updated` for the second thread
        const auto three = StudyThread::start(QStringLiteral("har"), john(16));
        three->goTo(RefTarget::verse("ROM", 5, 8, "Romani 5:8"));
        three->goTo(RefTarget::verse("EPH", 2, 8, "Efeseni 2:8"));
        lumora::waitFor(ThreadStore::instance().save(three));

        QWidget window;
        window.resize(420, 800);
        auto *tab = new MyThreadsScreen(&window);
        tab->resize(window.size());
        window.show();
        QCOMPARE(tab->model()->rowCount(), 2);
        const auto path = [&](int row) {
            return tab->model()->index(row).data(ThreadListModel::PathRole).toString();
        };
        // The thread saved last comes first. Three labels fit in full, so no ellipsis follows.
        QCOMPARE(path(0), QStringLiteral("Ioan 3:16 → Romani 5:8 → Efeseni 2:8"));
        QCOMPARE(path(1), QStringLiteral("Ioan 3:14 → Ioan 3:15 → Ioan 3:16 …"));
        // Size and date, and no notes count without a note.
        QCOMPARE(tab->model()->index(0).data(ThreadListModel::MetaRole).toString().count(" · "), 1);
        QVERIFY(tab->model()->index(0).data(ThreadListModel::MetaRole).toString()
                    .startsWith(loc("thread_size", {"3"}) + " · "));

        // A tap opens the thread, not expanded.
        QListView *list = tab->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(tab->model()->index(0)).center() - QPoint(40, 0));
        auto *screen = window.findChild<ThreadScreen *>();
        QVERIFY(screen);
        // The page works on the very object that was stored, not on a copy, so steps taken there
        // reach the store's thread.
        QCOMPARE(screen->thread(), three);
        // The thread stands on its third step: two calls climb to the root and the third closes
        // the page.
        screen->goBack();
        screen->goBack();
        screen->goBack();
        QTRY_VERIFY(!window.findChild<ThreadScreen *>());

        // The menu is built but never popped up, as a popup would wait for input; its action is
        // triggered directly. The caller owns the menu and deletes it at the end.
        QMenu *menu = tab->buildMenu(1);
        menu->findChild<QAction *>("delete")->trigger();
        QTRY_VERIFY(inSheet<QLabel>(&window, "thread_delete_body"));
        // The question names the thread by its root's label here.
        QCOMPARE(inSheet<QLabel>(&window, "thread_delete_body")->text(),
                 loc("thread_delete_body", {"Ioan 3:14"}));
        inSheet<QPushButton>(&window, "delete")->click();
        QTRY_COMPARE(tab->model()->rowCount(), 1);
        // The store keeps the uid of a deleted thread, so a deletion remains on record after the
        // thread has left the list.
        QVERIFY(ThreadStore::instance().deleted().contains(five->uid()));
        QVERIFY(Snackbar::current(&window));
        QCOMPARE(Snackbar::current(&window)->text(), loc("thread_deleted"));
        delete menu;
    }

    void mapListsBranchesDepthFirstAndJumps()
    {
        test::FakeService service;
        serveBible(service);
        test::TestEnv env(service.origin());
        const auto thread = StudyThread::start(kQuery, john(16));
        // Builds a tree with two branches: goTo() adds under the current step, so jumping back to
        // 1 before the last one starts the second branch.
        thread->goTo(john(17));                                    // 2 under 1
        thread->goTo(RefTarget::verse("ROM", 5, 8, "Romani 5:8")); // 3 under 2
        thread->jumpTo(1);
        thread->goTo(RefTarget::verse("EPH", 2, 8, "Efeseni 2:8")); // 4 under 1
        thread->jumpTo(2);
        Page page(thread);
        page.screen->findChild<QToolButton *>("thread_map")->click();
        QTRY_VERIFY(inSheet<QListWidget>(&page.window, "thread_map_list"));
        auto *list = inSheet<QListWidget>(&page.window, "thread_map_list");
        QCOMPARE(inSheet<QLabel>(&page.window, "thread_map_title")->text(),
                 loc("thread_map_title", {"4"}));
        QStringList labels;
        for (int i = 0; i < list->count(); ++i)
            labels << list->item(i)->text();
        // The root comes first, then verse 17 followed by its own child, and the second branch
        // last.
        QCOMPARE(labels, (QStringList{"Ioan 3:16", "Ioan 3:17", "Romani 5:8", "Efeseni 2:8"}));
        // The spoken text gives the position that the eye takes from the layout. The root is level
        // 1, so its children are level 2.
        QCOMPARE(list->item(1)->data(Qt::AccessibleTextRole).toString(),
                 loc("step") + " 2: Ioan 3:17, " + loc("level") + " 2");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(3)).center());
        // The tapped row is step 4; the thread jumps to it and the sheet closes by itself.
        QTRY_COMPARE(thread->currentId(), 4);
        QTRY_VERIFY(!openSheet(&page.window));
    }

    void stepsPickerTicks()
    {
        test::TestEnv env;
        const auto thread = StudyThread::start(kQuery, john(14));
        for (int v = 15; v <= 17; ++v)
            thread->goTo(john(v));
        // The picker starts with every step ticked, so its toggle offers "none" and the add button
        // speaks of the whole thread.
        ThreadStepsPicker picker(thread, thread->allNodes());
        auto *all = picker.findChild<QPushButton *>("steps_toggle_all");
        auto *add = picker.findChild<QPushButton *>("steps_add");
        QCOMPARE(add->text(), loc("study_add_thread_all"));
        QCOMPARE(all->text(), loc("study_none"));
        // The argument is the row, counted from 0, not the step id: row 1 is step 2, and the
        // chosen ids below are 1, 3 and 4.
        picker.setTicked(1, false);
        QCOMPARE(add->text(), loc("study_add_steps", {"3"}));
        QCOMPARE(all->text(), loc("study_all"));
        QSignalSpy chosen(&picker, &ThreadStepsPicker::chosen);
        add->click();
        QCOMPARE(chosen.size(), 1);
        QList<int> ids;
        // First emission, first argument: the signal hands over the ticked nodes in one list, in
        // thread order.
        for (const ThreadNode &n : chosen.at(0).at(0).value<QList<ThreadNode>>())
            ids << n.id;
        QCOMPARE(ids, (QList<int>{1, 3, 4}));
        all->click(); // ticks all again
        all->click(); // unticks all
        // With nothing ticked the button is disabled, so it cannot send an empty choice.
        QVERIFY(!add->isEnabled());
    }
};

// Each test source brings its own main(), so the two cannot be linked into one program.
QTEST_MAIN(TestThreadScreen)
#include "tst_thread_screen.moc"
