/*
 * Calls the client classes for search, word counts and marks directly, without widgets, against a
 * reference service started once per run. Their results arrive asynchronously, and
 * lumora::waitFor() turns them into plain values, so a test reads as a straight sequence. init()
 * gives each test its own environment. Many checks compare answers with each other, such as totals
 * with paged hits, so they hold without fixed counts from the database.
 */
#include "reference_service.h"
#include "models/count_intent.h"
#include "platform/async.h"
#include "services/bible_api.h"
#include "services/feedback_api.h"
#include "services/search_api.h"
#include "services/search_log.h"
#include "test_env.h"

#include <QTest>

using namespace lumora;

// The search client, counting questions and answer marks against the real reference service
// on a small fixture database.
class TestSearchE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QUrl m_origin;
    std::unique_ptr<test::TestEnv> m_env;

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        const QString problem = m_service.start(QStringLiteral("GEN,JHN,1JN").split(QLatin1Char(',')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
    }

    void init() { m_env = std::make_unique<test::TestEnv>(m_origin); }
    void cleanup()
    {
        m_env->restart();
        m_env.reset();
    }


    void meaningSearch()
    {
        SearchApi api;
        // The number in the last argument caps the hits, hence the check for at most 3. The flag
        // after it suppresses logging: false yields a log id here, true yields none further down.
        const SearchResponse response = lumora::waitFor(
            api.search(QStringLiteral("God so loved the world"), SearchScope(), {3, false}));
        QCOMPARE(response.query, QStringLiteral("God so loved the world"));
        QVERIFY(!response.results.isEmpty());
        QVERIFY(response.results.size() <= 3);
        // The total may exceed the hits returned, because the list is cut at the limit.
        QVERIFY(response.total >= response.results.size());
        const SearchResult &best = response.results.first();
        QCOMPARE(best.target().apiRef(), QStringLiteral("JHN.3:16"));
        QCOMPARE(best.target().label(), best.ref);
        QVERIFY(best.score > 0 && best.score <= 1);
        // Logged by default, so later events have an identity.
        QVERIFY(response.logId.has_value());

        const SearchResponse unlogged = lumora::waitFor(
            api.search(QStringLiteral("God so loved the world"), SearchScope(), {8, true}));
        QVERIFY(!unlogged.logId.has_value());
        // Extending an answer keeps the log id of the first request, even though the longer list
        // was fetched unlogged. Later events thus stay tied to the search the user made.
        QCOMPARE(response.withMore(unlogged).logId, response.logId);
    }

    // The example of the search box: a Romanian question over the English text and commentary
    // finds the verses about forgiveness, and the commentary of the hits carries marks.
    void romanianQuestionByMeaning()
    {
        const QString question = QStringLiteral("Ce spune Biblia despre iertare?");
        SearchApi api;
        const SearchResponse response
            = lumora::waitFor(api.search(question, SearchScope(), {8, true}));
        // Word matching alone could not link a Romanian question to English verses, so an answer
        // from that path would make the checks below meaningless.
        QVERIFY(!response.isLexicalOnly());
        QVERIFY(response.results.size() >= 5);
        int aboutForgiveness = 0;
        int marked = 0;
        for (const SearchResult &hit : response.results) {
            // Verse and commentary are joined with a space and lowercased, so the stem "forgiv"
            // finds forgive, forgiven and forgiveness in either of them. A missing commentary
            // counts as empty text.
            const QString text = hit.verseText.toLower() + QLatin1Char(' ')
                                 + hit.commentary.value_or(QString()).toLower();
            if (text.contains(QLatin1String("forgiv")))
                ++aboutForgiveness;
            // A hit without a commentary chunk has nothing to explain, but it has already been
            // counted above.
            if (!hit.commentaryChunk)
                continue;
            const auto explanation = lumora::waitFor(
                BibleApi::instance().explain(question, hit.target(), hit.commentaryChunk));
            QVERIFY(explanation.has_value());
            if (!explanation->of(*hit.commentaryChunk).words.isEmpty())
                ++marked;
        }
        // At most 8 hits come back, and at least 5 of them must mention forgiveness. The message
        // prints the actual count when the check fails.
        QVERIFY2(aboutForgiveness >= 5, qPrintable(QString::number(aboutForgiveness)));
        QVERIFY(response.results.first().verseText.toLower().contains(QLatin1String("forgiv")));
        QVERIFY(marked >= 1);
    }

    // Genesis and John are loaded as well, so a scope that was ignored could show up as a hit from
    // another book.
    void searchWithinBooks()
    {
        SearchApi api;
        const SearchResponse response = lumora::waitFor(api.search(
            QStringLiteral("love one another"), SearchScope(ScopeKind::books, {"1JN"}), {8, true}));
        QVERIFY(!response.results.isEmpty());
        for (const SearchResult &hit : response.results)
            QCOMPARE(hit.book, QStringLiteral("1JN"));
    }

    void countingQuestion()
    {
        // The parser gets the catalogue along with the question, and the book named in Romanian
        // must come out as the code 1JN.
        const BookCatalog catalog = lumora::waitFor(BibleApi::instance().catalog());
        const auto intent = CountIntent::parse(
            QStringLiteral("De câte ori apare cuvântul world în 1 Ioan?"), catalog);
        QVERIFY(intent.has_value());
        QCOMPARE(intent->phrase(), QStringLiteral("world"));
        QCOMPARE(intent->book(), std::optional<QString>(QStringLiteral("1JN")));

        SearchApi api;
        const SearchScope inBook(ScopeKind::books, {*intent->book()});
        // A page size of 0 asks for the totals alone, which is why the result list must be empty.
        const WordResponse totals
            = lumora::waitFor(api.words(intent->phrase(), inBook, {WordMode::exact, 0, 0}));
        QVERIFY(totals.totalVerses > 0);
        // A verse can hold the word more than once, so there are at least as many occurrences as
        // verses.
        QVERIFY(totals.totalOcc >= totals.totalVerses);
        QVERIFY(totals.results.isEmpty());

        // Paging through all hits gives the verses the totals promised, each highlighting
        // the word.
        WordResponse all = lumora::waitFor(api.words(intent->phrase(), inBook, {WordMode::exact, 0, 5}));
        // Pages count from 0. The merged answer has to carry the page number and hasMore of its
        // latest part, or the loop would ask for the same page again. Twelve hits, for example,
        // would arrive as 5, 5 and 2.
        while (all.hasMore)
            all = all.append(lumora::waitFor(
                api.words(intent->phrase(), inBook, {WordMode::exact, all.page + 1, 5})));
        QCOMPARE(all.results.size(), totals.totalVerses);
        QCOMPARE(all.totalVerses, totals.totalVerses);
        for (const WordHit &hit : all.results) {
            QCOMPARE(hit.book, QStringLiteral("1JN"));
            QVERIFY(!hit.highlights.isEmpty());
            // A highlight runs from start up to but not including end, so the length is end -
            // start: 4 and 9 would cut out the five letters of "world".
            const auto [start, end] = hit.highlights.first();
            QCOMPARE(hit.text.mid(start, end - start).toLower(), QStringLiteral("world"));
        }
    }

    void markSurvivesARestart()
    {
        const RefTarget verse = RefTarget::verse(QStringLiteral("JHN"), 3, 16);
        QVERIFY(!lumora::waitFor(FeedbackApi::instance().isMarked("iubirea lui Dumnezeu", verse)));
        lumora::waitFor(
            FeedbackApi::instance().setMarked("iubirea lui Dumnezeu", verse, true, std::nullopt));
        m_env->restart();
        // An empty cache after the restart shows that the positive answer on the next line does
        // not come from memory.
        QVERIFY(!FeedbackApi::instance().cachedMark("iubirea lui Dumnezeu", verse));
        // The question now has a capital letter and a trailing space, and must still find the mark
        // set with the plain spelling.
        QVERIFY(lumora::waitFor(FeedbackApi::instance().isMarked("Iubirea lui Dumnezeu ", verse)));
    }
};

QTEST_MAIN(TestSearchE2e)
#include "tst_search_e2e.moc"
