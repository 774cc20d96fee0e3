/*
 * Checks BibleApi's catalogue, chapter, neighbour and commentary calls against a reference service
 * started once with four books. A new TestEnv is made for the service's origin around each test,
 * while the service itself keeps running. The tests are independent of each other and may run in
 * any order. Expected values are facts of the text, such as the 31 verses of Genesis 1, except in
 * the commentary test, which follows a reference it finds in the data and checks the way back.
 */
#include "reference_service.h"
#include "services/bible_api.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <algorithm>

#include <QTest>

using namespace lumora;

// The Bible client against the real reference service on a small fixture database.
class TestBibleE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QUrl m_origin;
    // Made by init before a test and destroyed by cleanup after it, so BibleApi is used only while
    // one exists.
    std::unique_ptr<test::TestEnv> m_env;

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        // GEN and EXO stand next to each other in the canon, which the neighbour test needs to
        // cross from one book into the next.
        const QString problem = m_service.start(QStringLiteral("GEN,EXO,JHN,1JN").split(QLatin1Char(',')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
    }

    void init() { m_env = std::make_unique<test::TestEnv>(m_origin); }
    void cleanup() { m_env.reset(); }


    void catalogHasEveryBook()
    {
        const BookCatalog catalog = QCoro::waitFor(BibleApi::instance().catalog());
        // The catalogue covers the whole canon, 66 books and 1189 chapters, although the service
        // was started with only four book codes.
        QCOMPARE(catalog.books().size(), 66);
        QCOMPARE(catalog.books().first().code, QStringLiteral("GEN"));
        QCOMPARE(catalog.versesIn("GEN", 1), 31);
        QCOMPARE(catalog.chapters().size(), 1189);
        QVERIFY(catalog.books().first().ot);
        QVERIFY(!catalog.book("JHN")->ot);
    }

    // A target with a book and a chapter but no verse asks for the whole chapter. For Genesis 1
    // that is verses 1 to 31, the same count the catalogue gives.
    void chapterVerses()
    {
        const VersePreview chapter = QCoro::waitFor(BibleApi::instance().verse(RefTarget("GEN", 1)));
        QCOMPARE(chapter.book, QStringLiteral("GEN"));
        QCOMPARE(chapter.chapter, 1);
        QCOMPARE(chapter.verses.size(), 31);
        QCOMPARE(chapter.verses.first().verse, 1);
        QCOMPARE(chapter.verses.last().verse, 31);
        QVERIFY(!chapter.verses.first().text.isEmpty());
    }

    void neighborAcrossTheBookBoundary()
    {
        // Genesis 50:26 is the last verse of its book, so a step of 1 leads to EXO.1:1, and a step
        // of -1 from there must lead back to GEN.50:26.
        const auto next = QCoro::waitFor(
            BibleApi::instance().neighbor(RefTarget::verse("GEN", 50, 26), 1));
        QVERIFY(next);
        QCOMPARE(next->apiRef(), QStringLiteral("EXO.1:1"));
        const auto back = QCoro::waitFor(BibleApi::instance().neighbor(*next, -1));
        QVERIFY(back);
        QCOMPARE(back->apiRef(), QStringLiteral("GEN.50:26"));
        // Nothing comes before Genesis 1:1, so the answer is an empty optional, not an exception
        // or a wrap to the end.
        QVERIFY(!QCoro::waitFor(BibleApi::instance().neighbor(RefTarget::verse("GEN", 1, 1), -1)));
    }

    void commentaryAndCitedBy()
    {
        // Genesis 1:3's commentary cites other verses; each of them is cited by a reference
        // that covers Genesis 1:3.
        const RefTarget verse = RefTarget::verse("GEN", 1, 3);
        const CommentaryData commentary = QCoro::waitFor(BibleApi::instance().commentary(verse));
        QVERIFY(!commentary.chunks.isEmpty());
        std::optional<RefTarget> cited;
        for (const CommentaryChunk &chunk : commentary.chunks) {
            QVERIFY(!chunk.segments.isEmpty());
            for (const Segment &segment : chunk.segments) {
                // Only the first reference found is kept. The loops still run on after that,
                // because they also check that no chunk is without segments.
                if (!cited && !segment.refs().isEmpty())
                    cited = segment.refs().first();
            }
        }
        QVERIFY2(cited, "the commentary of Genesis 1:3 cites no verse");

        const QList<RefTarget> citing = QCoro::waitFor(BibleApi::instance().citedBy(*cited));
        const bool covers = std::any_of(citing.begin(), citing.end(), [](const RefTarget &ref) {
            // A missing vs or ve counts as 0, so a reference without ve fails the last condition.
            // With vs 1 and ve 5 the reference covers verse 3, since 1 <= 3 and 5 >= 3; with vs 4
            // it does not.
            return ref.book() == "GEN" && ref.chapter() == 1 && ref.vs().value_or(0) <= 3
                   && ref.ve().value_or(0) >= 3;
        });
        QVERIFY2(covers, qPrintable(cited->apiRef()));
    }
};

QTEST_GUILESS_MAIN(TestBibleE2e)
#include "tst_bible_e2e.moc"
