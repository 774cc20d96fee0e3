/*
 * Runs the search screen as a window of its own against a reference service started once for both
 * tests. Each test fills the search box, starts a search and waits until the screen's state is
 * idle and holds an answer, then compares that state with the widgets shown. The first covers
 * search by meaning, the second word counts that must agree per book, in total and after paging.
 */
#include "platform/localization.h"
#include "reference_service.h"
#include "screens/search/result_card.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace lumora;

// The search tab against the real reference service.
class TestSearchScreenE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    std::unique_ptr<test::TestEnv> m_env;

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        const QString problem = m_service.start({"GEN", "JHN", "1JN"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        m_env = std::make_unique<test::TestEnv>(m_service.origin());
        Localization::instance().load();
    }

    void cleanup() { m_env.reset(); }

    void questionGivesHitsWithCommentary()
    {
        SearchScreen screen;
        screen.resize(800, 700);
        screen.show();
        screen.searchBox()->setText("God so loved the world that he gave his son");
        screen.newSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy && screen.state().response.has_value(), 15000);
        const auto &response = *screen.state().response;
        QVERIFY(!response.results.isEmpty());
        // Gathered over all hits, because the position of John 3:16 in the list does not matter
        // here.
        bool john316 = false, anyCommentary = false;
        for (const auto &hit : response.results) {
            john316 = john316 || (hit.book == "JHN" && hit.chapter == 3 && hit.verse == 16);
            anyCommentary = anyCommentary || hit.hasCommentary;
        }
        QVERIFY(john316);
        QVERIFY(anyCommentary);
        // The cards may appear after the state has changed, so their number is waited for.
        QTRY_COMPARE(screen.findChildren<ResultCard *>().size(), response.results.size());
    }

    void wordCountsPerBookAndPagingToTheEnd()
    {
        SearchScreen screen;
        screen.resize(800, 700);
        screen.show();
        // The mode is set before the search starts, so that the answer lands in wordAnswer and not
        // in response.
        screen.setWordsMode(true);
        screen.searchBox()->setText("God");
        screen.newSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy && screen.state().wordAnswer.has_value(), 15000);
        const int total = screen.state().wordAnswer->totalVerses;
        QVERIFY(total > 50); // more than one page
        QCOMPARE(screen.state().bookCounts.size(), 3);
        int sum = 0;
        // A verse belongs to one book only, so the counts per book must add up to the total.
        for (const auto &count : screen.state().bookCounts)
            sum += count.verses;
        QCOMPARE(sum, total);
        QVERIFY(screen.findChild<QPushButton *>("book_1JN"));
        // The guard ends the loop after 20 pages. If hasMore never turned false, the comparison
        // below would decide the test instead of an endless loop.
        for (int guard = 0; guard < 20 && screen.state().wordAnswer->hasMore; ++guard) {
            // The size is kept before loading, so the wait can tell that the list has grown.
            const auto shown = screen.state().wordAnswer->results.size();
            screen.loadMore();
            QTRY_VERIFY_WITH_TIMEOUT(screen.state().wordAnswer->results.size() > shown, 15000);
        }
        QCOMPARE(screen.state().wordAnswer->results.size(), total);
        QTRY_VERIFY(screen.findChild<QLabel *>("words_end"));
    }
};

QTEST_MAIN(TestSearchScreenE2e)
#include "tst_search_screen_e2e.moc"
