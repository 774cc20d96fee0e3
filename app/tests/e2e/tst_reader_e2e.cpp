/*
 * Drives a real app window with simulated clicks and key presses, while the chapters come from a
 * reference service started once for the whole run. Each test gets a new environment and window.
 * Before anything is read from a page, a helper waits until the page on screen is the wanted
 * chapter and the shared reader controller agrees. One test goes from paging through the navigator
 * to a highlighted verse; the other follows a related verse and checks that the question is kept.
 */
#include "components/app_sheet.h"
#include "components/bible_navigator.h"
#include "lumora_app.h"
#include "platform/localization.h"
#include "reference_service.h"
#include "screens/home_shell.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/chapter_pager.h"
#include "screens/reader/reader_action_bar.h"
#include "screens/reader/reader_screen.h"
#include "screens/reader/verse_row.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "test_env.h"

#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace lumora;

// The Read tab against the real reference service on a small fixture database.
class TestReaderE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QUrl m_origin;
    std::unique_ptr<test::TestEnv> m_env;
    std::unique_ptr<LumoraApp> m_window;

    // Looked up again on each call, because init() replaces the window for each test. The cast
    // gives null if the tab's widget is not a ReaderScreen.
    ReaderScreen *screen() { return qobject_cast<ReaderScreen *>(m_window->shell()->readTab()->bible()); }
    ChapterPage *page() { return screen()->currentPage(); }
    ReaderController &reader() { return ReaderController::instance(); }

    void waitForChapter(const QString &book, int chapter)
    {
        // page() comes first in the condition, so a null page counts as "not ready yet" and is not
        // dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT(page() && page()->book() == book && page()->chapter() == chapter
                                     && page()->isLoaded(),
                                 15000);
        QCOMPARE(reader().pos().book, book);
        QCOMPARE(reader().pos().chapter, chapter);
    }

    void tap(QListWidget *list, int row)
    {
        QListWidgetItem *item = list->item(row);
        // The row is scrolled into view first, since a click can only land on a visible row.
        // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not
        // to the list itself.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }

private slots:
    void initTestCase()
    {
        // A skip inside initTestCase() skips all tests of the class, so a machine without the
        // service reports a skip and not a failure.
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        // start() returns the text of a problem; an empty text means the service is running.
        const QString problem = m_service.start(QStringLiteral("GEN,EXO,MAT,JHN,ROM,1JN").split(QLatin1Char(',')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
    }

    void init()
    {
        // The environment, the language and the library mode are set before the window is built,
        // so the window starts out with them.
        m_env = std::make_unique<test::TestEnv>(m_origin);
        Localization::instance().load();
        LibraryMode::docs().set(false);
        m_window = std::make_unique<LumoraApp>();
        m_window->resize(520, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Reverse order of init(): the window goes first, so no widget outlives the environment it
        // was built in.
        m_window.reset();
        m_env.reset();
    }


    void swipeTwoChaptersThenOpenAVerseThroughTheNavigator()
    {
        QTest::mouseClick(m_window->shell()->findChild<QAbstractButton *>("tab_read"), Qt::LeftButton);
        QCOMPARE(m_window->shell()->currentIndex(), int(HomeShell::Read));
        waitForChapter("GEN", 1);
        QCOMPARE(page()->answer()->verses.size(), 31);
        auto *first = qobject_cast<VerseRow *>(page()->rowOf(1));
        QVERIFY(first->plainText().startsWith(QStringLiteral("1")));
        QVERIFY(first->plainText().size() > 20);

        for (int expected : {2, 3}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            // Waits out the slide, so that the next key press starts from a settled page.
            QTRY_VERIFY(!screen()->pager()->isSliding());
            waitForChapter("GEN", expected);
        }
        // The history runs newest first: after two key presses chapter 3 is at index 0 and chapter
        // 2 at index 1, both with verse 0 because no verse was chosen.
        QCOMPARE(reader().history().first(), (ReaderPos{"GEN", 3, 0}));
        QCOMPARE(reader().history().at(1), (ReaderPos{"GEN", 2, 0}));
        QCOMPARE(page()->answer()->verses.size(), 24);

        auto *title = screen()->findChild<QPushButton *>("reader_chapter");
        QCOMPARE(title->text(), QStringLiteral("Geneza 3"));
        QTest::mouseClick(title, Qt::LeftButton);
        BibleNavigator *nav = nullptr;
        QTRY_VERIFY((nav = m_window->findChild<BibleNavigator *>()));
        // The exact match leaves out longer book names that merely contain this word.
        const auto johns = nav->books()->findItems(QStringLiteral("Ioan"), Qt::MatchExactly);
        QCOMPARE(johns.size(), 1);
        tap(nav->books(), nav->books()->row(johns.first()));
        // Rows count from 0, so row 2 is chapter 3, and row 15 below is verse 16. The 36 verses
        // show that the verse list was filled for that chapter.
        tap(nav->chapters(), 2);
        QCOMPARE(nav->verses()->count(), 36);
        tap(nav->verses(), 15);

        waitForChapter("JHN", 3);
        QCOMPARE(reader().pos().verse, 16);
        auto *row = qobject_cast<VerseRow *>(page()->rowOf(16));
        QVERIFY(row->isHighlighted());
        // The row's position is measured only when no scroll target is left; before that it could
        // still be moving.
        QTRY_VERIFY(!screen()->scrollTarget());
        QWidget *viewport = page()->scrollArea()->viewport();
        // In viewport coordinates the row is fully visible when its top is at 0 or lower and its
        // bottom does not pass the viewport's height.
        const int top = row->mapTo(viewport, QPoint(0, 0)).y();
        QVERIFY(top >= 0 && top + row->height() <= viewport->height());
        QTRY_VERIFY(!m_window->findChild<AppSheet *>());
    }

    void relatedVerseOpensInTheReader()
    {
        reader().open(ReaderPos{"JHN", 3, 16}, QStringLiteral("dragostea lui Dumnezeu"));
        waitForChapter("JHN", 3);
        QTest::mouseClick(page()->rowOf(16), Qt::LeftButton);
        QTest::mouseClick(screen()->actionBar()->findChild<QToolButton *>("act_related"), Qt::LeftButton);
        QWidget *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = m_window->findChild<QWidget *>("related_card_0")), 15000);
        // Copied before the click, because the sheet with the card must be gone right after it.
        const QString label = card->accessibleName();
        QVERIFY(!label.isEmpty());
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<AppSheet *>());
        // The reader moved there and kept the question.
        QTRY_VERIFY(screen()->highlight().has_value());
        const ReaderPos there = *screen()->highlight();
        waitForChapter(there.book, there.chapter);
        // The related verse is not fixed in the test. The card's label must end with the verse the
        // reader landed on, for example ":9" for verse 9.
        QVERIFY(label.endsWith(QLatin1Char(':') + QString::number(there.verse)));
        QCOMPARE(reader().query(), std::optional<QString>(QStringLiteral("dragostea lui Dumnezeu")));
    }
};

QTEST_MAIN(TestReaderE2e)
#include "tst_reader_e2e.moc"
