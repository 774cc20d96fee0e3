/*
 * Drives the real application window with clicks, keys and calls on the reader singleton, then
 * checks which tab, sheet, focus, font or message results. Every test starts with a fresh
 * environment, the documents mode off and a shown window; tests about start-up replace that window
 * with a new, still hidden one. Localization, LibraryMode, ReaderController and Theme are
 * process-wide, so what one test leaves in them can reach the next, and the font size and theme
 * tests put their setting back. Tab building, sheet closing and fades finish in the event loop,
 * which is why many checks poll with QTRY macros or wait on a signal spy.
 */
#include "components/account_tile.h"
#include "components/app_sheet.h"
#include "components/library_switch.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/home_shell.h"
#include "screens/login_screen.h"
#include "screens/reader/reader_screen.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/navigation_bar.h"
#include "widgets/snackbar.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

namespace {

// Content builder for the sheet tests that don't care what is inside. The widget has no parent
// here and the tests never delete it; it is handed over to the sheet that asked for it.
QWidget *sheetContent(AppSheet *)
{
    auto *w = new QWidget;
    w->setMinimumHeight(120);
    return w;
}

} // namespace

class TestHomeShell : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again for every data row. A failed check
    // here skips the test body, so tests may take m_window as exposed.
    void init()
    {
        m_env = std::make_unique<test::TestEnv>();
        Localization::instance().load();
        // A test below turns this shared mode on, so it is forced off before the window is built;
        // the library switch test counts on Read opening with the Bible checked.
        LibraryMode::docs().set(false);
        m_window = std::make_unique<LumoraApp>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes first because it was built inside the environment. One test leaves m_window
    // null, which reset() accepts.
    void cleanup()
    {
        m_window.reset();
        m_env.reset();
    }

    // Records the five content widgets first, then compares pointers after every click, so a tab
    // that was rebuilt on selection would fail even if it looked the same. After a click on tab 1,
    // for example, content(1) must be visible and 0, 2, 3 and 4 hidden.
    void startsOnSearchWithFiveLiveTabs()
    {
        HomeShell *shell = m_window->shell();
        QCOMPARE(shell->currentIndex(), int(HomeShell::Search));
        QList<QWidget *> contents;
        for (int i = 0; i < 5; ++i)
            contents << shell->content(i);
        for (int i = 0; i < 5; ++i) {
            // The names stand in tab index order, since the position i is also the index expected
            // after the click.
            auto *button = shell->findChild<QAbstractButton *>(
                QStringList{"tab_search", "tab_read", "tab_studies", "tab_drafts", "tab_threads"}[i]);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(shell->currentIndex(), i);
            for (int j = 0; j < 5; ++j) {
                QCOMPARE(shell->content(j), contents[j]); // kept alive, same state
                QCOMPARE(shell->content(j)->isVisible(), i == j);
            }
        }
    }

    // The assignment builds the new window before it destroys the one from init(), so two exist
    // for a moment. The new one stays hidden at first, which makes the state before the first
    // frame observable: Search exists, while the reader and the account tile don't.
    void otherTabsAreBuiltRightAfterTheFirstFrame()
    {
        m_window = std::make_unique<LumoraApp>();
        HomeShell *shell = m_window->shell();
        QVERIFY(shell->findChild<SearchScreen *>());
        QVERIFY(!shell->findChild<ReaderScreen *>());
        QVERIFY(!shell->findChild<AccountTile *>());
        // Connected before show(), so the signal can't be missed.
        QSignalSpy firstFrame(shell, &HomeShell::firstFrameShown);
        m_window->show();
        QVERIFY(firstFrame.wait());
        QTRY_VERIFY(shell->findChild<ReaderScreen *>());
        QTRY_VERIFY(shell->findChild<AccountTile *>());
        QCOMPARE(shell->currentIndex(), int(HomeShell::Search));
    }

    // focusWidget() is only set while a window of the application is active, so this waits for
    // activation and not just exposure.
    void theQuestionBoxHasTheKeys()
    {
        m_window = std::make_unique<LumoraApp>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        HomeShell *shell = m_window->shell();
        QWidget *box = static_cast<SearchScreen *>(shell->content(HomeShell::Search))->searchBox();
        QTRY_COMPARE(QApplication::focusWidget(), box);

        // Leaving Search has to give up the focus and coming back has to return it within the
        // select() call, as nothing is polled here.
        shell->select(HomeShell::Read);
        QVERIFY(QApplication::focusWidget() != box);
        shell->select(HomeShell::Search);
        QCOMPARE(QApplication::focusWidget(), box);

        for (const QKeySequence &keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
            // An old question is put in the box first. If the shortcut only focused the box
            // without selecting its text, typing would add to "Ioan 3 16" and the last comparison
            // would fail.
            static_cast<SearchBox *>(box)->setText(QStringLiteral("Ioan 3 16"));
            shell->select(HomeShell::Drafts);
            QTest::keySequence(m_window.get(), keys);
            QCOMPARE(shell->currentIndex(), int(HomeShell::Search));
            QCOMPARE(QApplication::focusWidget(), box);
            // Typing replaces the last question.
            QTest::keyClicks(box, QStringLiteral("iertare"));
            QCOMPARE(static_cast<SearchBox *>(box)->text(), QStringLiteral("iertare"));
        }
    }

    // Keeps focus and selection apart: Right and Left move between Read and Studies while the
    // current tab stays Search, and only Space on the focused button selects Read.
    void arrowsOnTheTabBarMoveTheFocusOnly()
    {
        m_window = std::make_unique<LumoraApp>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        HomeShell *shell = m_window->shell();
        auto *bar = shell->findChild<NavigationBar *>();
        bar->button(HomeShell::Read)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar->button(HomeShell::Read), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), bar->button(HomeShell::Studies));
        QCOMPARE(shell->currentIndex(), int(HomeShell::Search));
        QTest::keyClick(bar->button(HomeShell::Studies), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), bar->button(HomeShell::Read));
        QCOMPARE(shell->currentIndex(), int(HomeShell::Search));
        QTest::keyClick(bar->button(HomeShell::Read), Qt::Key_Space);
        QCOMPARE(shell->currentIndex(), int(HomeShell::Read));
    }

    // Enter on a focused button presses it, as Space does; with a modifier it is left alone.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pressed");
        // Qt marks keypad keys with KeypadModifier, so that flag alone must still count as a plain
        // Enter, while Ctrl must not. Keys and modifiers travel as int and are cast back in the
        // test.
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pressed);
        m_window = std::make_unique<LumoraApp>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        HomeShell *shell = m_window->shell();
        QWidget *studies = shell->findChild<NavigationBar *>()->button(HomeShell::Studies);
        studies->setFocus(Qt::TabFocusReason);
        QTest::keyClick(studies, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // A press may act a little later, so the positive case polls. The negative case can't: an
        // immediate check would pass even if the tab changed shortly afterwards, hence the fixed
        // wait.
        if (pressed) {
            QTRY_COMPARE(shell->currentIndex(), int(HomeShell::Studies));
        } else {
            QTest::qWait(300); // longer than a button's animated press
            QCOMPARE(shell->currentIndex(), int(HomeShell::Search));
        }
    }

    // The tile is built only after the first frame, so it has to be waited for before the click.
    // The sign-in screen is looked for under the window, and the count going from 0 to 1 shows
    // that the click opened exactly one.
    void theAccountTileOpensTheSignInScreen()
    {
        m_window = std::make_unique<LumoraApp>();
        m_window->show();
        HomeShell *shell = m_window->shell();
        QTRY_VERIFY(shell->findChild<AccountTile *>());
        QVERIFY(m_window->findChildren<LoginScreen *>().isEmpty());
        QTest::mouseClick(shell->findChild<AccountTile *>(), Qt::LeftButton);
        QCOMPARE(m_window->findChildren<LoginScreen *>().size(), 1);
    }

    // Follows one counter through the three phases of afterFirstFrame(): 0 while the window is
    // hidden, 1 after the frame, then 2 and 3 when work is handed in later and runs inside the
    // call.
    void startUpWorkWaitsForTheFirstFrame()
    {
        m_window = std::make_unique<LumoraApp>();
        HomeShell *shell = m_window->shell();
        QObject context;
        int ran = 0;
        HomeShell::afterFirstFrame(&context, [&] { ++ran; });
        auto *gone = new QObject;
        // Adds 100 so that it can't be mistaken for the other callback: if work whose context was
        // deleted still ran, the counter would reach 101 instead of 1.
        HomeShell::afterFirstFrame(gone, [&] { ran += 100; });
        delete gone;
        QCOMPARE(ran, 0);
        QSignalSpy firstFrame(shell, &HomeShell::firstFrameShown);
        m_window->show();
        QVERIFY(firstFrame.wait());
        QTRY_COMPARE(ran, 1);
        // Once the frame is drawn, or when the shell is gone before drawing one, work runs at once.
        HomeShell::afterFirstFrame(&context, [&] { ++ran; });
        QCOMPARE(ran, 2);
        // This window is destroyed without ever being shown, so no frame will come from it; work
        // queued afterwards must not wait for one.
        m_window = std::make_unique<LumoraApp>();
        m_window.reset();
        HomeShell::afterFirstFrame(&context, [&] { ++ran; });
        QCOMPARE(ran, 3);
    }

    // The window is never shown, so the usual building of tabs after the first frame can't help.
    // The checks follow open() directly, so the request itself must select Read and build the
    // reader.
    void readerRequestBeforeTheReadTabIsBuiltStillLandsThere()
    {
        m_window = std::make_unique<LumoraApp>();
        HomeShell *shell = m_window->shell();
        QVERIFY(!shell->findChild<ReaderScreen *>());
        ReaderController::instance().open(ReaderPos{"JHN", 3, 16});
        QCOMPARE(shell->currentIndex(), int(HomeShell::Read));
        QVERIFY(shell->findChild<ReaderScreen *>());
    }

    // A sheet over another tab would cover the passage, so the request has to close it as well as
    // change tabs.
    void readerRequestClosesSheetOverAnotherTabAndSelectsRead()
    {
        HomeShell *shell = m_window->shell();
        shell->select(HomeShell::Studies);
        QPointer<AppSheet> sheet = AppSheet::open(shell, sheetContent, true);
        QCOMPARE(AppNavigator::depth(shell), 1);

        ReaderController::instance().open(ReaderPos{"JHN", 3, 16});
        // Closing may have finished or still be under way; the QPointer turns null if the sheet is
        // already deleted. The navigator depth is polled for the same reason and falls from 1 to
        // 0.
        QVERIFY(sheet.isNull() || sheet->isClosing());
        QCOMPARE(shell->currentIndex(), int(HomeShell::Read));
        QTRY_COMPARE(AppNavigator::depth(shell), 0);
    }

    // The counterpart of the case above: Read is already current, so the open sheet must survive,
    // but the documents mode has to be switched off or the requested passage would stay hidden.
    void readerRequestOnReadTabShowsBibleAndClosesNothing()
    {
        HomeShell *shell = m_window->shell();
        shell->select(HomeShell::Read);
        LibraryMode::docs().set(true);
        QVERIFY(shell->readTab()->docs()->isVisible());
        QPointer<AppSheet> sheet = AppSheet::open(shell, sheetContent, false);

        ReaderController::instance().open(ReaderPos{"GEN", 1, 0});
        QCOMPARE(LibraryMode::docs().value(), false);
        QVERIFY(shell->readTab()->bible()->isVisible());
        QVERIFY(!sheet.isNull());
        QVERIFY(!sheet->isClosing());
        QCOMPARE(shell->currentIndex(), int(HomeShell::Read));
    }

    // The second request names the position the reader already holds. Selecting Read must
    // therefore follow from the request and not from a change of position.
    void sameRequestTwiceStillSelectsRead()
    {
        HomeShell *shell = m_window->shell();
        ReaderController::instance().open(ReaderPos{"PSA", 23, 1});
        QCOMPARE(shell->currentIndex(), int(HomeShell::Read));
        shell->select(HomeShell::Drafts);
        ReaderController::instance().open(ReaderPos{"PSA", 23, 1});
        QCOMPARE(shell->currentIndex(), int(HomeShell::Read));
    }

    void sheetGivesItsValueOrNoneWhenDismissed()
    {
        HomeShell *shell = m_window->shell();
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame,
        // so the named variable must outlive the task. Calling a temporary lambda here would leave
        // shell dangling.
        auto closed = [shell]() -> QCoro::Task<std::optional<int>> {
            co_return co_await showAppSheet<int>(shell, [](AppSheet *sheet) {
                auto *w = sheetContent(sheet);
                // The delay lets the builder return its widget before the sheet is closed. With
                // the sheet as context, the timer is dropped if the sheet dies first.
                QTimer::singleShot(10, sheet, [sheet] { sheet->closeWith(7); });
                return w;
            }, true);
        };
        QCOMPARE(lumora::waitFor(closed()), std::optional<int>(7));

        // Escape closes the sheet without a value, so the awaiting caller gets an empty optional,
        // distinct from any number.
        auto escaped = [shell]() -> QCoro::Task<std::optional<int>> {
            co_return co_await showAppSheet<int>(shell, [](AppSheet *sheet) {
                QTimer::singleShot(10, sheet, [sheet] { QTest::keyClick(sheet, Qt::Key_Escape); });
                return sheetContent(sheet);
            });
        };
        QCOMPARE(lumora::waitFor(escaped()), std::optional<int>());
    }

    void halfHeightUnlessScrollControlled()
    {
        HomeShell *shell = m_window->shell();
        // Far taller than the window, so the sheet's own limit decides the height and not the
        // content.
        auto tall = [](AppSheet *) {
            auto *w = new QWidget;
            w->setMinimumHeight(5000);
            return w;
        };
        QPointer<AppSheet> half = AppSheet::open(shell, tall, false);
        // The extra pixel allows for rounding: a window 701 high gives 701 / 2 = 350, so up to 351
        // passes.
        QTRY_VERIFY(half->panel()->height() <= m_window->height() / 2 + 1);
        half->dismiss();
        QPointer<AppSheet> full = AppSheet::open(shell, tall, true);
        QTRY_VERIFY(full->panel()->height() > m_window->height() / 2 + 1);
        QTRY_VERIFY(full->panel()->height() <= m_window->height());
        full->dismiss();
    }

    // Takes the Read tab to the documents and back through the menu actions, checking the shared
    // mode and the visible half.
    void librarySwitchChoosesWhatReadShows()
    {
        HomeShell *shell = m_window->shell();
        shell->select(HomeShell::Read);
        auto *sw = shell->readTab()->bible()->findChild<LibrarySwitch *>();
        QVERIFY(sw);
        QCOMPARE(sw->width(), 72);
        QMenu *menu = sw->buildMenu();
        QAction *docs = menu->findChild<QAction *>("lib_docs");
        QAction *bible = menu->findChild<QAction *>("lib_bible");
        QVERIFY(docs && bible);
        QVERIFY(bible->isChecked());
        QVERIFY(!docs->isChecked());
        docs->trigger();
        QCOMPARE(LibraryMode::docs().value(), true);
        QVERIFY(shell->readTab()->docs()->isVisible());
        // The caller deletes each menu. A second one is built because the check marks are to be
        // read from the mode as it is now, not from the menu that changed it.
        delete menu;
        QMenu *again = sw->buildMenu();
        QVERIFY(again->findChild<QAction *>("lib_docs")->isChecked());
        again->findChild<QAction *>("lib_bible")->trigger();
        QVERIFY(shell->readTab()->bible()->isVisible());
        delete again;
    }

    void readerFontSizeRescalesTheWholeWindow_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("scale");
        // The expected scale is size / 19 held between 0.85 and 1.35: 30 / 19 is about 1.58 and
        // becomes 1.35, 12 / 19 is about 0.63 and becomes 0.85, and 24 / 19, about 1.26, passes
        // unchanged.
        QTest::newRow("default") << 19.0 << 1.0;
        QTest::newRow("largest") << 30.0 << 1.35;
        QTest::newRow("smallest") << 12.0 << 0.85;
        QTest::newRow("between") << 24.0 << 24.0 / 19.0;
    }

    void readerFontSizeRescalesTheWholeWindow()
    {
        QFETCH(double, size);
        QFETCH(double, scale);
        ReaderController::instance().setText(size);
        QVERIFY(qAbs(Theme::instance().textScale() - scale) < 1e-9);
        // The base font is 14 pixels, so the rows give 14, 19 (from 18.9), 12 (from 11.9) and 18
        // (from 17.7).
        QCOMPARE(QApplication::font().pixelSize(), qRound(14 * scale));
        // The reader and theme are shared, so 19, the size with scale 1, is put back for the tests
        // that follow.
        ReaderController::instance().setText(19.0);
    }

    // The button is found once and kept, so the new text must reach the existing widget, and it
    // must do so within setLanguage().
    void languageSwitchRelabelsTabsAtOnce()
    {
        auto *button = m_window->shell()->findChild<QAbstractButton *>("tab_studies");
        Localization::instance().setLanguage("en");
        QCOMPARE(button->text(), QStringLiteral("Studies"));
        Localization::instance().setLanguage("ro");
        QCOMPARE(button->text(), Localization::table("ro").value("tab_studies"));
    }

    void themeSwitchFadesFromTheOldLook()
    {
        // The fade shows up as one extra label directly under the window. Labels deeper in the
        // screens are left out of the count, since they have nothing to do with it.
        const int labelsBefore = m_window->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).size();
        m_window->switchTheme(!Theme::instance().isDark());
        const bool dark = Theme::instance().isDark();
        // The palette has the new colour at once; only the extra label takes time to go, so its
        // removal is polled.
        QCOMPARE(QApplication::palette().color(QPalette::Window), Theme::color(Theme::Role::Surface, dark));
        QCOMPARE(m_window->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).size(), labelsBefore + 1);
        QTRY_COMPARE(m_window->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).size(), labelsBefore);
        m_window->switchTheme(!dark);
    }

    // Both messages would last five seconds, so the first has to leave because of the second and
    // not by running out.
    void snackbarReplacesTheMessageOnScreen()
    {
        Snackbar::show(m_window.get(), "one", 5s);
        Snackbar::show(m_window.get(), "two", 5s);
        QTRY_COMPARE(m_window->findChildren<Snackbar *>().size(), 1);
        QCOMPARE(Snackbar::current(m_window.get())->text(), QStringLiteral("two"));
    }

private:
    // Declared before the window, so implicit destruction, which runs in reverse, also ends the
    // window first.
    std::unique_ptr<test::TestEnv> m_env;
    std::unique_ptr<LumoraApp> m_window;
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
