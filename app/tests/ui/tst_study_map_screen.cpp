/*
 * Drives the map page of a study through its widgets and checks what the cards show against what
 * the study store holds. A test sets up a TestEnv, stores a small study with fixed item ids, opens
 * a Page on it and then taps nodes, clicks tools or sends mouse events. Edits end in the shared
 * Study object, so results are read from there, from the cards, or from the store again after a
 * restart. Stores and sheets finish later than the click that starts them, which is why most
 * checks after an action wait with the QTRY macros. The fit test needs neither store nor window.
 */
#include "components/app_sheet.h"
#include "models/study_map.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/study_map/map_card.h"
#include "screens/study_map/map_edges.h"
#include "screens/study_map/map_view.h"
#include "screens/study_map/study_map_screen.h"
#include "screens/study_detail/study_detail_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/study_store.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace lumora;

namespace {

// Every verse is in John 3, so only the verse number varies: 16 gives the label "Ioan 3:16". The
// caller picks the id because tests look up cards and items by it.
StudyItem verse(const QString &id, int v, const QString &text)
{
    StudyItem item(QStringLiteral("verse"), text);
    item.id = id;
    item.ref = RefTarget::verse("JHN", 3, v, QStringLiteral("Ioan 3:%1").arg(v));
    return item;
}

// Unlike a verse it gets no reference.
StudyItem note(const QString &id, const QString &text)
{
    StudyItem item(QStringLiteral("note"), text);
    item.id = id;
    return item;
}

// A stored study of three verses and a note, not yet laid out.
std::shared_ptr<Study> storedStudy()
{
    // Loading is waited for before anything is created, so the new study goes into a store that
    // has finished loading.
    lumora::waitFor(StudyStore::instance().load());
    // The order matters, since tests index into the items: 0 is a, 1 is b, 2 is c and 3 is the
    // note n.
    auto study = lumora::waitFor(StudyStore::instance().create(
        QStringLiteral("Nașterea din nou"),
        {verse("a", 3, "Dacă un om nu se naște din nou"), verse("b", 5, "din apă și din Duh"),
         verse("c", 16, "Fiindcă atât de mult a iubit Dumnezeu lumea"),
         note("n", "Nicodim vine noaptea")},
        QStringLiteral("ce înseamnă a te naște din nou")));
    // The page edits this same object. A test can keep the pointer and watch its items, links and
    // title change without asking the store again.
    return study;
}

// A window holding a map page.
struct Page
{
    // The window owns the page as a child widget, so a Page going out of scope closes the map as
    // well. Tests use an inner block to end one opening before the next.
    QWidget window;
    // A QPointer turns null when the screen is deleted, so a test may still look at it after the
    // map has been left.
    QPointer<StudyMapScreen> screen;

    // Opens the map and waits for its first fit, so card positions and zoom are settled when a
    // test starts. If no screen is found the wait is skipped and the pointer stays null.
    explicit Page(const QString &uid)
    {
        window.resize(900, 700);
        // Shown before the map opens: isVisible is false for any child of a hidden window, and the
        // lookups below accept visible widgets only.
        window.show();
        StudyMapScreen::open(&window, uid);
        screen = window.findChild<StudyMapScreen *>();
        if (screen)
            QTRY_VERIFY(screen->hasFitted());
    }

    // Gives null for a hidden tool as well as for a missing one, so a negated check means "not on
    // offer now", whichever way the toolbar withholds it.
    QToolButton *tool(const char *name) const
    {
        auto *button = screen->findChild<QToolButton *>(QString::fromLatin1(name));
        return button && button->isVisible() ? button : nullptr;
    }

    template<typename T>
    T *field(const char *name) const
    {
        // Searches the whole window, because sheets need not be children of the screen. Several
        // widgets can share a name, so the first visible one is taken and hidden ones are passed
        // over.
        for (T *f : window.findChildren<T *>(QString::fromLatin1(name)))
            if (f->isVisible())
                return f;
        return nullptr;
    }

    QPushButton *button(const char *name) const { return field<QPushButton>(name); }

    // The viewport point where a node's card is drawn.
    QPoint at(const QString &id) const
    {
        // The result holds only for the current scroll and zoom, and the card must exist: a node
        // hidden by a fold has none.
        return screen->view()->mapFromScene(screen->card(id)->scenePos());
    }

    // Presses a node's card, moves the pointer in steps by `by` and lets go.
    void drag(const QString &id, QPoint by, int steps, const std::function<void()> &during = {})
    {
        // A graphics view takes its mouse input through the viewport, so the events go there and
        // not to the view itself.
        QWidget *viewport = screen->view()->viewport();
        // Taken once, before the card moves. Asking again during the drag would give the card's
        // new place and shift each later step.
        const QPoint start = at(id);
        const auto send = [viewport](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
            QMouseEvent event(type, p, viewport->mapToGlobal(p), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            // sendEvent returns after the event has been handled, so the effect of a step can be
            // checked straight away.
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        // Multiplying before dividing keeps rounding from adding up. With (80, 40) in 8 steps the
        // pointer is at (10, 5), then (20, 10), and the last step is exactly the full distance.
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, start + by * i / steps, Qt::LeftButton);
        // Runs with the button still held, after the last move and before the release that ends
        // the drag.
        if (during)
            during();
        // The second button argument is the state after the event, hence no button is down any
        // more.
        send(QEvent::MouseButtonRelease, start + by, Qt::NoButton);
    }
};

// Reads a position by uid from whatever the store holds now, so it also works after a restart,
// when older Study pointers are out of date. Both study and item must exist, as neither lookup is
// checked.
QPointF stored(const QString &uid, const QString &id)
{
    const auto study = StudyStore::instance().byUid(uid);
    StudyMap map(*study);
    return StudyMap::posOf(*map.item(id));
}

} // namespace

class TestStudyMapScreen : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row. The language is fixed
    // so that texts do not depend on the machine's settings.
    void init()
    {
        Localization::instance().load();
        Localization::instance().setLanguage(QStringLiteral("ro"));
    }

    // The first opening places all nodes and stores them as one change. The second finds
    // everything placed and must neither store nor alter the study.
    void openingLaysOutOnlyWhatIsMissing()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        // Set up after the study is created, so that the signals of that step are not counted.
        QSignalSpy stores(&StudyStore::instance(), &StudyStore::changed);
        {
            Page page(study->uid);
            QVERIFY(page.screen);
            QTRY_COMPARE(stores.size(), 1);
            StudyMap map(*study);
            for (const StudyItem &item : study->items)
                QVERIFY(StudyMap::hasPos(item));
            // The centre is no item, so its place is kept in the study's own map under "root",
            // while its card is addressed as "#root".
            QVERIFY(study->map.contains("root"));
            QCOMPARE(page.screen->card("a")->scenePos(), StudyMap::posOf(*map.item("a")));
            QCOMPARE(page.screen->titleText(), QStringLiteral("Nașterea din nou"));
            // The first fit shows the whole small map.
            QTRY_VERIFY(page.screen->hasFitted());
            // The viewport's corners are turned into scene coordinates, giving the part of the
            // scene on view, which can be compared with the cards' scene rectangles.
            const QRectF shown = page.screen->view()->mapToScene(
                page.screen->view()->viewport()->rect()).boundingRect();
            for (const char *id : {"#root", "a", "b", "c", "n"})
                QVERIFY2(shown.contains(page.screen->card(id)->sceneBoundingRect()), id);
        }
        // A copy by value: the pointer leads to the object the next page works on, and comparing
        // that with itself would prove nothing.
        const Study before = *study;
        stores.clear();
        Page again(study->uid);
        // Gives queued work a chance to run, so a store made late by the second opening would
        // still be counted below.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(stores.size(), 0);
        QCOMPARE(*study, before);
    }

    // Follows one move through three places: the card during the drag, the store after release,
    // and the store loaded anew after a restart.
    void dragStoresOnceAtTheEndAndSurvivesARestart()
    {
        test::TestEnv env;
        const QString uid = storedStudy()->uid;
        QPointF from;
        QPointF expected;
        {
            Page page(uid);
            QTRY_VERIFY(page.screen->hasFitted());
            // Clears events left over from opening the page before the spy starts, so that only
            // the drag's own store is counted.
            QCoreApplication::processEvents();
            from = stored(uid, "b");
            QSignalSpy stores(&StudyStore::instance(), &StudyStore::changed);
            // Pointer distances are in pixels and card positions in scene units, so they are
            // divided by the zoom: 80 pixels at a zoom of 0.5 are 160 units.
            const double scale = page.screen->view()->zoom();
            page.drag("b", QPoint(80, 40), 8, [&] {
                // Moving shows the card at the pointer and stores nothing yet.
                QCOMPARE(stores.size(), 0);
                QCOMPARE(page.screen->selected(), std::optional<QString>("b"));
                // Asks for 70 of the 80 pixels, which leaves some slack during the move. The exact
                // distance is checked after the release.
                QVERIFY(page.screen->card("b")->scenePos().x() > from.x() + 70 / scale);
            });
            QTRY_COMPARE(stores.size(), 1);
            // The wait above ends at the first signal. Running the event loop again shows that no
            // second one follows.
            QCoreApplication::processEvents();
            QCOMPARE(stores.size(), 1);
            expected = stored(uid, "b");
            // Stored coordinates are whole numbers, so they may differ a little from the exact
            // target: at a zoom of 1.2, 80 pixels are 66.67 units.
            QVERIFY(std::abs(expected.x() - (from.x() + 80 / scale)) <= 1);
            QVERIFY(std::abs(expected.y() - (from.y() + 40 / scale)) <= 1);
            QCOMPARE(expected.x(), std::round(expected.x()));
            // Its edge followed the card.
            QTRY_VERIFY(page.screen->card("b"));
            QCOMPARE(page.screen->card("b")->scenePos(), expected);
        }
        // The page is gone by now and only the uid and the expected point are kept, so nothing
        // below relies on objects from before the restart.
        env.restart();
        lumora::waitFor(StudyStore::instance().load());
        QCOMPARE(stored(uid, "b"), expected);
        Page reopened(uid);
        QCOMPARE(reopened.screen->card("b")->scenePos(), expected);
    }

    // A drag normally stores on release. Here the window is destroyed first, and the last shown
    // position must still reach the store.
    void closingDuringADragKeepsTheLastPosition()
    {
        test::TestEnv env;
        const QString uid = storedStudy()->uid;
        QPointF shown;
        {
            Page page(uid);
            QTRY_VERIFY(page.screen->hasFitted());
            QWidget *viewport = page.screen->view()->viewport();
            const QPoint start = page.at("c");
            // The events are built by hand because Page::drag always ends with a release, which
            // this case must not have.
            QMouseEvent press(QEvent::MouseButtonPress, start, viewport->mapToGlobal(start),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &press);
            const QPoint to = start + QPoint(60, 60);
            // A move is caused by no button, but the left one is still reported as held, which is
            // what makes it a drag.
            QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            // Read while the card still exists; the closing brace destroys it together with the
            // window.
            shown = page.screen->card("c")->scenePos();
        } // the window goes with the button still down
        env.restart();
        lumora::waitFor(StudyStore::instance().load());
        const QPointF kept = stored(uid, "c");
        // The shown position may have fractions and the stored one is rounded, so 151.4 on screen
        // is kept as 151.
        QCOMPARE(kept, QPointF(std::round(shown.x()), std::round(shown.y())));
    }

    // Builds the chain a, b, n step by step and then tries a loop, a fold and a detach on it. Each
    // part relies on the parents left by the part before.
    void branchAndFold()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        Page page(study->uid);
        page.screen->tapNode("b");
        QVERIFY(page.tool("map_branch"));
        QVERIFY(!page.tool("map_detach")); // b hangs from the centre
        // The selected card is the one to move. The click only starts the picking, and the next
        // tapped node becomes its parent.
        page.tool("map_branch")->click();
        QCOMPARE(page.screen->pick(), StudyMapScreen::Pick::Parent);
        QVERIFY(page.field<QLabel>("map_pick_text"));
        QVERIFY(!page.tool("map_branch")); // the toolbar gives way to the banner
        page.screen->tapNode("a");
        // QTRY evaluates the whole expression on each attempt, so a new StudyMap reads the study
        // as it is at that moment.
        QTRY_COMPARE(StudyMap(*study).parentOf(*StudyMap(*study).item("b")), QStringLiteral("a"));
        QCOMPARE(page.screen->pick(), StudyMapScreen::Pick::None);
        QTRY_VERIFY(page.screen->card("a") && page.screen->card("a")->badge());
        QCOMPARE(page.screen->card("a")->badgeText(), QStringLiteral("\u2212"));

        // The note under b; then a under its grandchild is refused.
        page.screen->tapNode("n");
        page.tool("map_branch")->click();
        page.screen->tapNode("b");
        QTRY_COMPARE(StudyMap(*study).parentOf(*StudyMap(*study).item("n")), QStringLiteral("b"));
        page.screen->tapNode("a");
        // The tools come back some time after a pick has ended, so the button is waited for before
        // it is used.
        QTRY_VERIFY(page.tool("map_branch"));
        page.tool("map_branch")->click();
        // Cards under a fade while its new parent is picked.
        QCOMPARE(page.screen->card("n")->opacity(), 0.35);
        // c is outside a's branch and remains a possible parent, so it is not faded.
        QCOMPARE(page.screen->card("c")->opacity(), 1.0);
        // n hangs under b and b under a. Taking n as a's parent would close a circle that no
        // longer reaches the centre, so the pick is refused with a message.
        page.screen->tapNode("n");
        QTRY_VERIFY(Snackbar::current(&page.window));
        QCOMPARE(Snackbar::current(&page.window)->text(), loc("map_parent_loop"));
        QCOMPARE(StudyMap(*study).parentOf(*StudyMap(*study).item("a")), StudyMap::kRoot);

        // Folding a hides its whole branch, the selected b with it.
        page.screen->tapNode("b");
        QCOMPARE(page.screen->selected(), std::optional<QString>("b"));
        page.screen->toggleCollapse("a");
        QTRY_VERIFY(!page.screen->card("b"));
        QVERIFY(!page.screen->card("n"));
        // A card that is no longer shown cannot stay selected, so the selection is emptied and not
        // moved to a.
        QVERIFY(!page.screen->selected());
        // The fold is stored with the item's position data, on the folded item a itself and not on
        // the hidden ones.
        QVERIFY(StudyStore::instance().byUid(study->uid)->items[0].pos.value("collapsed").toBool());
        // The number counts direct children. Two cards have vanished, b and n, but only b hangs
        // from a.
        QCOMPARE(page.screen->card("a")->badgeText(), QStringLiteral("+1"));
        page.screen->toggleCollapse("a");
        QTRY_VERIFY(page.screen->card("n"));
        // Unfolding removes the key instead of storing false, so an open card looks the same as
        // one that was never folded.
        QVERIFY(!study->items[0].pos.contains("collapsed"));

        // Detaching hangs b from the centre again, where it is.
        const QPointF where = StudyMap::posOf(*StudyMap(*study).item("b"));
        page.screen->tapNode("b");
        QVERIFY(page.tool("map_detach"));
        page.tool("map_detach")->click();
        QTRY_COMPARE(StudyMap(*study).parentOf(*StudyMap(*study).item("b")), StudyMap::kRoot);
        // Only the parent changes on a detach; the card is not laid out again.
        QCOMPARE(StudyMap::posOf(*StudyMap(*study).item("b")), where);
    }

    // Goes through a link's life: adding, refusing a duplicate, cancelling, adding without a
    // label, renaming and deleting. The number of links after each step is the basis of the next.
    void linkTwoCardsWithALabel()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        Page page(study->uid);
        page.screen->tapNode("a");
        // The selected card is the link's start and the node tapped next its end, which gives "a"
        // to "c" here.
        page.tool("map_link")->click();
        QCOMPARE(page.screen->pick(), StudyMapScreen::Pick::Link);
        page.screen->tapNode("c");
        QTRY_VERIFY(page.field<QLineEdit>("map_link_hint"));
        // The blanks around the text are trimmed before the label is stored, as the comparison
        // with the link shows.
        page.field<QLineEdit>("map_link_hint")->setText("  împlinire  ");
        QCOMPARE(page.button("ok")->text(), loc("map_link"));
        page.button("ok")->click();
        QTRY_COMPARE(study->links.size(), 1);
        QCOMPARE(study->links[0], (StudyLink{"a", "c", "împlinire"}));
        QTRY_COMPARE(page.screen->linkLabels().size(), 1);
        QCOMPARE(page.screen->linkLabels()[0]->shownText(), QStringLiteral("împlinire"));

        // The other direction is the same link.
        page.screen->tapNode("c");
        page.tool("map_link")->click();
        page.screen->tapNode("a");
        QTRY_VERIFY(Snackbar::current(&page.window));
        QCOMPARE(Snackbar::current(&page.window)->text(), loc("map_link_exists"));
        // The duplicate is noticed before a label is asked for, so the sheet does not open.
        QVERIFY(!page.field<QLineEdit>("map_link_hint"));

        // A cancelled label adds nothing; an empty one a link shown by its icon.
        page.screen->tapNode("b");
        page.tool("map_link")->click();
        page.screen->tapNode("n");
        QTRY_VERIFY(page.field<QLineEdit>("map_link_hint"));
        page.button("cancel")->click();
        QTRY_VERIFY(!page.field<QLineEdit>("map_link_hint"));
        QCOMPARE(study->links.size(), 1);
        // Cancelling keeps b selected, which lets the test click the link tool again without
        // another tap.
        QCOMPARE(page.screen->selected(), std::optional<QString>("b"));
        page.tool("map_link")->click();
        page.screen->tapNode("n");
        QTRY_VERIFY(page.field<QLineEdit>("map_link_hint"));
        QVERIFY(!page.button("map_link_delete")); // only an existing link can be deleted
        page.button("ok")->click();
        QTRY_COMPARE(page.screen->linkLabels().size(), 2);
        QVERIFY(page.screen->linkLabels()[1]->showsIcon());

        // Editing: a new label, then deletion.
        fireAndForget(page.screen->editLink(0), "test");
        QTRY_VERIFY(page.field<QLineEdit>("map_link_hint"));
        QCOMPARE(page.field<QLineEdit>("map_link_hint")->text(), QStringLiteral("împlinire"));
        page.field<QLineEdit>("map_link_hint")->setText("contrast ");
        page.button("ok")->click();
        QTRY_COMPARE(study->links[0].label, QStringLiteral("contrast"));
        // The edit waits for an answer in its sheet. It is started without waiting for its end,
        // since the clicks that answer it come from the lines below.
        fireAndForget(page.screen->editLink(0), "test");
        QTRY_VERIFY(page.button("map_link_delete"));
        page.button("map_link_delete")->click();
        QTRY_COMPARE(study->links.size(), 1);
        // Deleting the first link moves the other one up, so index 0 is now the link from b to n.
        QCOMPARE(study->links[0].from, QStringLiteral("b"));
    }

    void openAVerseCardAsAThread()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        // Set on the shared object before the page opens. The thread should later highlight this
        // same part of the commentary.
        study->items[2].chunk = 1;
        Page page(study->uid);
        page.screen->tapNode("c");
        QVERIFY(page.tool("map_open"));
        page.tool("map_open")->click();
        ThreadScreen *thread = nullptr;
        // The lookup is repeated until the screen exists, and the assignment inside the macro
        // keeps the pointer found. The inner parentheses mark it as an intended assignment.
        QTRY_VERIFY((thread = page.window.findChild<ThreadScreen *>()));
        QCOMPARE(thread->thread()->query(), study->query);
        QCOMPARE(thread->thread()->root().apiRef(), QStringLiteral("JHN.3:16"));
        QCOMPARE(thread->thread()->rootNode().highlightChunk, std::optional<int>(1));
        // Looking at a verse from the map leaves the new thread unsaved.
        QVERIFY(!thread->thread()->saved());
    }

    // Text from the sheets is trimmed before use. What happens to a blank text depends on the
    // field: a note's text and the study's title keep their old value.
    void notesIdeasAndTheCentre()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        Page page(study->uid);
        // A note edited to blanks keeps its text.
        page.screen->tapNode("n");
        QVERIFY(page.tool("map_edit"));
        QVERIFY(!page.tool("map_note"));
        page.tool("map_edit")->click();
        QTRY_VERIFY(page.field<QPlainTextEdit>("study_note_hint"));
        page.field<QPlainTextEdit>("study_note_hint")->setPlainText("   ");
        page.button("ok")->click();
        // The sheet closes although the blank text is not taken over, so this wait does not hang.
        QTRY_VERIFY(!page.field<QPlainTextEdit>("study_note_hint"));
        QCOMPARE(study->items[3].text, QStringLiteral("Nicodim vine noaptea"));

        // A verse's own note.
        page.screen->tapNode("a");
        page.tool("map_note")->click();
        QTRY_VERIFY(page.field<QPlainTextEdit>("study_note_hint"));
        page.field<QPlainTextEdit>("study_note_hint")->setPlainText(" Duhul dă viață \n");
        page.button("ok")->click();
        QTRY_COMPARE(study->items[0].note, QStringLiteral("Duhul dă viață"));
        QTRY_VERIFY(page.screen->card("a")->spokenText().contains("Duhul dă viață"));

        // A new idea hangs under the selected card and becomes selected.
        QCOMPARE(page.screen->selected(), std::optional<QString>("a"));
        // The new idea takes its parent from the selection, which is still a after its note was
        // edited.
        page.tool("map_new_idea")->click();
        QTRY_VERIFY(page.field<QPlainTextEdit>("study_note_hint"));
        page.field<QPlainTextEdit>("study_note_hint")->setPlainText("Vântul suflă unde vrea");
        page.button("ok")->click();
        QTRY_COMPARE(study->items.size(), 5);
        // New items go to the end of the list, so the last one is the idea. It is copied, and
        // later changes to the list do not affect it.
        const StudyItem idea = study->items.last();
        QCOMPARE(idea.kind, QStringLiteral("note"));
        QCOMPARE(idea.pos.value("parent").toString(), QStringLiteral("a"));
        QVERIFY(StudyMap::hasPos(idea));
        QCOMPARE(page.screen->selected(), std::optional<QString>(idea.id));

        // The centre: an empty title keeps the old one.
        page.screen->tapCanvas();
        // With nothing selected, a tap on the centre opens the sheet for the study itself and not
        // a toolbar.
        page.screen->tapNode(StudyMap::kRoot);
        QTRY_VERIFY(page.field<QLineEdit>("map_center_title"));
        page.field<QLineEdit>("map_center_title")->setText("  ");
        page.field<QPlainTextEdit>("map_center_query")->setPlainText(" De sus ");
        page.field<QPlainTextEdit>("study_note")->setPlainText("Ioan 3");
        page.button("ok")->click();
        QTRY_COMPARE(study->query, QStringLiteral("De sus"));
        QCOMPARE(study->title, QStringLiteral("Nașterea din nou"));
        QCOMPARE(study->note, QStringLiteral("Ioan 3"));
    }

    // The title bar's arrow is named for assistive technology and leaves the map.
    void backButtonLeavesTheMap()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        Page page(study->uid);
        QPushButton *back = page.button("back");
        QVERIFY(back);
        QCOMPARE(back->accessibleName(), loc("back"));
        QVERIFY(!back->icon().isNull());
        QTest::mouseClick(back, Qt::LeftButton);
        // Leaving may delete the screen or merely hide it. The null test comes first, so a deleted
        // screen is not asked for its visibility.
        QTRY_VERIFY(!page.screen || !page.screen->isVisible());
    }

    void colourSheetSetsTheItemsColour()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        Page page(study->uid);
        page.screen->tapNode("b");
        page.tool("act_color")->click();
        QTRY_VERIFY(page.window.findChild<QPushButton *>("map_color_3"));
        page.window.findChild<QPushButton *>("map_color_3")->click();
        QTRY_COMPARE(study->items[1].color, 3);
        // The border shows selection as well as colour: 3.0 while b is selected, 2.5 after the tap
        // on the canvas clears the selection.
        QTRY_COMPARE(page.screen->card("b")->look().borderWidth, 3.0); // still selected
        page.screen->tapCanvas();
        QCOMPARE(page.screen->card("b")->look().borderWidth, 2.5);
    }

    void theStudyPageOpensItsMap()
    {
        test::TestEnv env;
        const auto study = storedStudy();
        QWidget window;
        window.resize(900, 700);
        window.show();
        StudyDetailScreen::open(&window, study->uid);
        auto *detail = window.findChild<StudyDetailScreen *>();
        QVERIFY(detail);
        QVERIFY(detail->mapButton()->isEnabled());
        detail->mapButton()->click();
        StudyMapScreen *map = nullptr;
        QTRY_VERIFY((map = window.findChild<StudyMapScreen *>()));
        QCOMPARE(map->study().get(), study.get()); // the one object, shared with the page

        auto empty = lumora::waitFor(StudyStore::instance().create(QStringLiteral("Gol")));
        StudyDetailScreen::open(&window, empty->uid);
        StudyDetailScreen *emptyPage = nullptr;
        // The window may hold both study pages by now, so the right one is recognised by its study
        // and not by the first match.
        for (StudyDetailScreen *page : window.findChildren<StudyDetailScreen *>())
            if (page->study() == empty)
                emptyPage = page;
        QVERIFY(emptyPage);
        // A study created without items has nothing to draw, so its map cannot be opened.
        QVERIFY(!emptyPage->mapButton()->isEnabled());
    }

    // The column names are the link to fit: QFETCH and QTEST look values up by these strings, and
    // the types must match too.
    void fit_data()
    {
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("minScale");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("centre");
        // The points span only 4750 by 4840; the rest of the box is room around them. They lie
        // evenly about (4000, 4000), so the expected centre stays there.
        const QList<QPointF> wide{{1625, 1580}, {6375, 6420}}; // a box of 5000 by 5000
        QTest::newRow("too wide at the first opening")
            << QSizeF(1000, 800) << wide << 0.6 << 0.6 << QPointF(4000, 4000);
        // Same points with a lower limit. Fitting 5000 units into 800 pixels would need 0.16,
        // which is below both limits, so the limit itself is the result: 0.6 above and 0.2 here.
        QTest::newRow("too wide for fit") << QSizeF(1000, 800) << wide << 0.2 << 0.2
                                          << QPointF(4000, 4000);
        // The expected x is 4160 and not 4150, the middle between 4000 and 4300, so the box is not
        // made from the bare points alone.
        QTest::newRow("one node close by is shown at most at 1.2")
            << QSizeF(1000, 800) << QList<QPointF>{{4300, 4000}} << 0.6 << 1.2
            << QPointF(4160, 4000);
        QTest::newRow("a box in between")
            << QSizeF(1000, 800) << QList<QPointF>{{3125, 4000}, {4875, 4000}} << 0.6 << 0.5
            << QPointF(4000, 4000);
    }
    // Runs once per row. The middle of the map is passed in as (4000, 4000), and the points are
    // the other nodes.
    void fit()
    {
        QFETCH(QSizeF, viewport);
        QFETCH(QList<QPointF>, points);
        QFETCH(double, minScale);
        const auto fit = StudyMapScreen::fitFor(viewport, QPointF(4000, 4000), points, minScale);
        QTEST(fit.scale, "scale");
        QTEST(fit.centre, "centre");
    }
};

QTEST_MAIN(TestStudyMapScreen)
#include "tst_study_map_screen.moc"
