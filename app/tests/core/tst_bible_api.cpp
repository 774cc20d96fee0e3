/*
 * Runs the BibleApi client against a scripted HTTP service and checks both what it returns and
 * what it sends. A test queues answers on the fake service for a path, awaits a client call, then
 * compares the parsed result with the recorded query and request count. The count is how caching
 * shows: an unchanged count means the answer came from memory, a higher one that the client asked
 * again. Each test gets its own service and environment, since the client is a shared instance
 * whose kept answers would otherwise leak from one test to the next. Expected failures go through
 * failureOf, which turns the exception into a code that can be compared.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/service_error.h"
#include "services/bible_api.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::ScriptedAnswer;

namespace {

const QString kApi = QStringLiteral("/Lumora/api/");

// Fetched at each use rather than held, so a test can restart the environment between two calls
// and still write both the same way.
BibleApi &api()
{
    return BibleApi::instance();
}

// Builds the smallest answer the client accepts: without "ok": true, even a status 200 body counts
// as a failure. The object is taken by value, so the caller's copy stays as it was.
QJsonObject ok(QJsonObject object = {})
{
    object.insert("ok", true);
    return object;
}

// Text that is not a JSON object gives an empty object and no error, so a typo in a literal shows
// up later as an answer without "ok".
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// QCoro::waitFor never returns when the task throws, so the failure is caught inside.
template<typename T>
QCoro::Task<QString> failureCode(QCoro::Task<T> task)
{
    // Only SearchException becomes a code. Any other exception would leave this coroutine and
    // bring back the endless wait described above.
    try {
        co_await std::move(task);
    } catch (const SearchException &error) {
        co_return error.code();
    }
    co_return QStringLiteral("no failure");
}

// Takes the task by value and moves it on, because a QCoro task cannot be copied. A call that
// succeeds gives "no failure", so a comparison with an expected code fails with a readable text
// instead of passing by accident.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(failureCode(std::move(task)));
}

using Query = QList<std::pair<QString, QString>>;

// The second verse is loosely typed on purpose: its number is a string, has_commentary is 1
// instead of true, and cited_by is absent. verseIsCachedByApiRef expects 17, false and 0 from it.
const QJsonObject kChapterPreview = json(R"({"ok": true, "label": "Ioan 3", "book": "JHN",
    "chapter": 3, "verses": [
        {"verse": 16, "text": "Fiindcă atât de mult", "has_commentary": true, "cited_by": 12},
        {"verse": "17", "text": "Dumnezeu n-a trimis", "has_commentary": 1}]})");

} // namespace

class TestBibleApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // Declared after m_service, so even without cleanup() it would be destroyed first, while the
    // service it points to still exists.
    std::unique_ptr<test::TestEnv> m_env;

private slots:
    // The service has to exist first, because the environment is built from its origin.
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
    }
    void cleanup()
    {
        // Forget the client first so that its kept-alive connections close before the fake
        // service stops.
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    // The total is the sum of the chapter lengths, 31 + 25 = 56. The second call must give the
    // same total with the request count still at 1.
    void catalogIsAskedOnce()
    {
        m_service->onJson("GET", kApi + "books.php", json(R"({"ok": true, "books": [
            {"code": "GEN", "name": "Geneza", "testament": "ot", "verses": [31, 25]}]})"));
        const BookCatalog catalog = QCoro::waitFor(api().catalog());
        QCOMPARE(catalog.totalVerses(), 56);
        QCOMPARE(QCoro::waitFor(api().catalog()).totalVerses(), 56);
        QCOMPARE(m_service->count(kApi + "books.php"), 1);
        QVERIFY(m_service->requests().first().query.isEmpty());
        QCOMPARE(m_service->requests().first().method, QStringLiteral("GET"));
    }

    // The error text "db" from the body is not passed on: the caller sees the code "server". The
    // failed answer leaves nothing behind, so the next call sends a second request and gets the
    // empty book list, which counts as a success without verse counts.
    void catalogFailureIsNotKept()
    {
        m_service->onJson("GET", kApi + "books.php", {{"ok", false}, {"error", "db"}});
        m_service->onJson("GET", kApi + "books.php", ok({{"books", QJsonArray()}}));
        QCOMPARE(failureOf(api().catalog()), QStringLiteral("server"));
        QVERIFY(!QCoro::waitFor(api().catalog()).hasCounts());
        QCOMPARE(m_service->count(kApi + "books.php"), 2);
    }

    void catalogCallersAtOnceShareOneRequest()
    {
        // The 300 ms delay keeps the first request open while the second call starts. With an
        // immediate answer the test could not tell a shared request from a kept result.
        m_service->on("GET", kApi + "books.php",
                      ScriptedAnswer{200, R"({"ok": true, "books": [
            {"code": "GEN", "name": "Geneza", "testament": "ot", "verses": [31, 25]}]})",
                                     "application/json", 300});
        auto first = api().catalog();
        auto second = api().catalog();
        // The second caller is awaited first, so the result must reach a caller that joined the
        // request as well as the one that started it.
        QCOMPARE(lumora::waitFor(std::move(second)).totalVerses(), 56);
        QCOMPARE(lumora::waitFor(std::move(first)).totalVerses(), 56);
        QCOMPARE(m_service->count(kApi + "books.php"), 1);
    }

    // A catalog whose books lack "verses" is still returned to its caller, with the one book in
    // it, but is not kept. The second call therefore asks again and gets the counts, and the third
    // is served from memory, which leaves 2 requests for 3 calls.
    void catalogWithoutCountsIsNotKept()
    {
        m_service->onJson("GET", kApi + "books.php", json(R"({"ok": true, "books": [
            {"code": "GEN", "name": "Geneza", "testament": "ot"}]})"));
        m_service->onJson("GET", kApi + "books.php", json(R"({"ok": true, "books": [
            {"code": "GEN", "name": "Geneza", "testament": "ot", "verses": [31, 25]}]})"));
        const BookCatalog partial = lumora::waitFor(api().catalog());
        QCOMPARE(partial.books().size(), 1);
        QVERIFY(!partial.hasCounts());
        QVERIFY(lumora::waitFor(api().catalog()).hasCounts());
        QVERIFY(lumora::waitFor(api().catalog()).hasCounts());
        QCOMPARE(m_service->count(kApi + "books.php"), 2);
    }

    // An answer is good only if it has status 200 and is a JSON object with "ok" true. Each row
    // breaks one of these conditions, and the third shows that a good body does not make up for
    // status 500.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not ok") << 200 << QByteArray(R"({"ok": false})");
        QTest::newRow("ok missing") << 200 << QByteArray(R"({"label": "x"})");
        QTest::newRow("status 500 with ok") << 500 << QByteArray(R"({"ok": true})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("a list") << 200 << QByteArray("[]");
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_service->on("GET", kApi + "verse.php", ScriptedAnswer{status, body, "application/json", 0});
        QCOMPARE(failureOf(api().verse(RefTarget("JHN", 3))), QStringLiteral("server"));
        QCOMPARE(failureOf(api().commentary(RefTarget("JHN", 3))), QStringLiteral("server"));
    }

    // The same lost connection surfaces in two ways: verse() throws with the code "offline", while
    // neighbor() swallows the failure and gives an empty result. If neighbor() threw, the plain
    // waitFor here would never return.
    void unreachableServiceIsOffline()
    {
        // This local environment points the client at an origin that refuses connections. It goes
        // out of scope before cleanup() restarts and drops the test's own environment.
        test::TestEnv env(FakeService::refusingOrigin());
        QCOMPARE(failureOf(api().verse(RefTarget("JHN", 3))), QStringLiteral("offline"));
        QVERIFY(!QCoro::waitFor(api().neighbor(RefTarget::verse("JHN", 3, 16), 1)));
    }

    void verseIsCachedByApiRef()
    {
        m_service->onJson("GET", kApi + "verse.php", kChapterPreview);
        const VersePreview preview = QCoro::waitFor(api().verse(RefTarget("JHN", 3)));
        QCOMPARE(m_service->requests().first().query, (Query{{"ref", "JHN.3"}}));
        QCOMPARE(preview.label, QStringLiteral("Ioan 3"));
        QCOMPARE(preview.chapter, 3);
        QCOMPARE(preview.verses.size(), 2);
        QCOMPARE(preview.verses[0], (PreviewVerse{16, "Fiindcă atât de mult", true, 12}));
        QCOMPARE(preview.verses[1], (PreviewVerse{17, "Dumnezeu n-a trimis", false, 0}));

        // The same reference under another label: no request.
        const RefTarget labelled("JHN", 3, std::nullopt, std::nullopt, std::nullopt, "Ioan 3");
        QCOMPARE(QCoro::waitFor(api().verse(labelled)), preview);
        QCOMPARE(m_service->count(kApi + "verse.php"), 1);

        // A verse range has its own key, JHN.3:16-18, so the chapter kept under JHN.3 does not
        // answer it even though it holds verse 16.
        QCoro::waitFor(api().verse(RefTarget("JHN", 3, 16, 18)));
        QCOMPARE(m_service->requests().last().query, (Query{{"ref", "JHN.3:16-18"}}));
        QCOMPARE(m_service->count(kApi + "verse.php"), 2);
    }

    // Stepping needs a verse to start from. A target without one gives an empty result before any
    // request is made, and the 3 passed as fifth argument in the second call does not count as
    // such a verse.
    void neighborOfWholeChapterSendsNothing()
    {
        QVERIFY(!QCoro::waitFor(api().neighbor(RefTarget("JHN", 3), 1)));
        QVERIFY(!QCoro::waitFor(api().neighbor(RefTarget("GEN", 1, std::nullopt, std::nullopt, 3), -1)));
        QCOMPARE(m_service->requests().size(), 0);
    }

    void neighborAcrossBooks()
    {
        m_service->onJson("GET", kApi + "verse.php", json(R"({"ok": true, "label": "Exodul 1:1",
            "book": "EXO", "chapter": 1, "verses": [{"verse": 1, "text": "Iată numele"}]})"));
        // The client does not work out the book boundary itself: it sends the current verse with
        // the step and builds the neighbour from the book, chapter and verse in the answer. So
        // GEN.50:26 with step 1 becomes EXO.1:1.
        const auto next = QCoro::waitFor(api().neighbor(RefTarget::verse("GEN", 50, 26), 1));
        QVERIFY(next);
        QCOMPARE(next->apiRef(), QStringLiteral("EXO.1:1"));
        QCOMPARE(next->vs(), next->ve());
        QCOMPARE(next->label(), QStringLiteral("Exodul 1:1"));
        QCOMPARE(m_service->requests().first().query, (Query{{"ref", "GEN.50:26"}, {"step", "1"}}));

        // Both the neighbour and its text are kept.
        QCOMPARE(QCoro::waitFor(api().neighbor(RefTarget::verse("GEN", 50, 26, "x"), 1)), next);
        QCOMPARE(QCoro::waitFor(api().verse(*next)).verses.first().text, QStringLiteral("Iată numele"));
        QCOMPARE(m_service->count(kApi + "verse.php"), 1);

        // Another step is another question.
        QCoro::waitFor(api().neighbor(RefTarget::verse("GEN", 50, 26), -1));
        QCOMPARE(m_service->requests().last().query, (Query{{"ref", "GEN.50:26"}, {"step", "-1"}}));
        QCOMPARE(m_service->count(kApi + "verse.php"), 2);
    }

    // Both an empty verse list and an answer that is not ok mean there is no neighbour, and
    // neither is remembered. Three calls therefore make three requests, the last of them served by
    // the second scripted answer again.
    void neighborBeyondTheEndIsNotKept()
    {
        m_service->onJson("GET", kApi + "verse.php", ok({{"verses", QJsonArray()}}));
        m_service->onJson("GET", kApi + "verse.php", {{"ok", false}});
        const RefTarget last = RefTarget::verse("REV", 22, 21);
        QVERIFY(!QCoro::waitFor(api().neighbor(last, 1)));
        QVERIFY(!QCoro::waitFor(api().neighbor(last, 1)));
        QVERIFY(!QCoro::waitFor(api().neighbor(last, 1)));
        QCOMPARE(m_service->count(kApi + "verse.php"), 3);
    }

    // Commentary belongs to one verse, so the range 16-18 is asked, and kept, as its first verse
    // JHN.3:16. That is why the later call for verse 16 alone sends nothing.
    void commentaryAsksForTheAnchorVerse()
    {
        m_service->onJson("GET", kApi + "commentary.php", json(R"({"ok": true, "cited_by": "4",
            "chunks": [
                {"index": 0, "heading": "Dragostea lui Dumnezeu", "segments": [
                    {"t": "Vezi "}, {"t": "Romani 5:8", "refs": [{"book": "ROM", "chapter": 5, "vs": 8}]}]},
                {"index": 1, "segments": [{"t": "Al doilea"}], "heading": null},
                "not a chunk"]})"));
        // Parsing is lenient here: "4" is read as the number 4, the chunk that is only a string is
        // skipped, and a null heading becomes no heading rather than an empty one. A chunk's text
        // is its segments joined in order, "Vezi " + "Romani 5:8".
        const CommentaryData data = QCoro::waitFor(api().commentary(RefTarget("JHN", 3, 16, 18)));
        QCOMPARE(m_service->requests().first().query, (Query{{"ref", "JHN.3:16"}}));
        QCOMPARE(data.citedBy, 4);
        QCOMPARE(data.chunks.size(), 2);
        QCOMPARE(data.chunks[0].heading, std::optional<QString>("Dragostea lui Dumnezeu"));
        QCOMPARE(data.chunks[0].text(), QStringLiteral("Vezi Romani 5:8"));
        QCOMPARE(data.chunks[0].segments[1].refs().first().apiRef(), QStringLiteral("ROM.5:8"));
        QCOMPARE(data.chunks[1].index, 1);
        QVERIFY(!data.chunks[1].heading);

        QCOMPARE(QCoro::waitFor(api().commentary(RefTarget::verse("JHN", 3, 16))), data);
        QCOMPARE(m_service->count(kApi + "commentary.php"), 1);

        // A whole chapter is asked by its first verse.
        QCoro::waitFor(api().commentary(RefTarget("JHN", 4)));
        QCOMPARE(m_service->requests().last().query, (Query{{"ref", "JHN.4:1"}}));
    }

    // A reference may name its verse as "verse" or as "vs" with an optional "ve", so the second
    // entry, with its chapter given as a string, becomes 1JN.4:9-10. As with commentary, the range
    // 16-17 and verse 16 share one kept answer.
    void citedBy()
    {
        m_service->onJson("GET", kApi + "xrefs.php", json(R"({"ok": true, "cited_by": [
            {"book": "ROM", "chapter": 5, "verse": 8, "label": "Romani 5:8"},
            {"book": "1JN", "chapter": "4", "vs": 9, "ve": 10}]})"));
        const auto refs = QCoro::waitFor(api().citedBy(RefTarget("JHN", 3, 16, 17)));
        QCOMPARE(m_service->requests().first().query, (Query{{"ref", "JHN.3:16"}}));
        QCOMPARE(refs.size(), 2);
        QCOMPARE(refs[0].apiRef(), QStringLiteral("ROM.5:8"));
        QCOMPARE(refs[0].label(), QStringLiteral("Romani 5:8"));
        QCOMPARE(refs[1].apiRef(), QStringLiteral("1JN.4:9-10"));
        QCOMPARE(QCoro::waitFor(api().citedBy(RefTarget::verse("JHN", 3, 16))), refs);
        QCOMPARE(m_service->count(kApi + "xrefs.php"), 1);
    }

    // A missing "cited_by" list means no citations and is not an error.
    void citedByWithoutList()
    {
        m_service->onJson("GET", kApi + "xrefs.php", ok());
        QVERIFY(QCoro::waitFor(api().citedBy(RefTarget::verse("JHN", 3, 16))).isEmpty());
    }

    // An entry that cannot be turned into a reference fails the whole answer instead of being left
    // out, unlike a malformed commentary chunk. The rows leave out the book, leave out the
    // chapter, and give a verse that is not a number.
    void unreadableAnswersFail_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("cited reference without book")
            << "xrefs.php" << QByteArray(R"({"ok": true, "cited_by": [{"chapter": 1, "vs": 2}]})");
        QTest::newRow("related verse without chapter")
            << "related.php"
            << QByteArray(R"({"ok": true, "results": [{"book": "ROM", "verse": 8}]})");
        QTest::newRow("related verse with unreadable verse")
            << "related.php"
            << QByteArray(R"({"ok": true, "results": [{"book": "ROM", "chapter": 5, "verse": "opt"}]})");
    }
    void unreadableAnswersFail()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, body);
        m_service->on("GET", kApi + file, ScriptedAnswer{200, body, "application/json", 0});
        const RefTarget target = RefTarget::verse("JHN", 3, 16);
        // Each call of the lambda starts a new task, since a task can be awaited to its end only
        // once. The second run proves that a failed parse is not kept.
        const auto run = [&] {
            return file == "xrefs.php" ? failureOf(api().citedBy(target))
                                       : failureOf(api().related(target));
        };
        QCOMPARE(run(), QStringLiteral("server"));
        QCOMPARE(run(), QStringLiteral("server"));
        QCOMPARE(m_service->count(kApi + file), 2); // nothing was kept
    }

    void related()
    {
        m_service->onJson("GET", kApi + "related.php", json(R"({"ok": true, "results": [
            {"book": "ROM", "chapter": 5, "verse": 8, "ref": "Romani 5:8", "text": "Dar Dumnezeu",
             "score": 0.93},
            {"book": "1JN", "chapter": 4.0, "verse": "9"}]})"));
        // Numbers may arrive as 4.0 or "9" and still give 1JN.4:9. The "ref" field serves as the
        // label, not as the address, and a missing text becomes an empty string.
        const auto verses = QCoro::waitFor(api().related(RefTarget("JHN", 3, 16, 18)));
        QCOMPARE(m_service->requests().first().query, (Query{{"ref", "JHN.3:16"}}));
        QCOMPARE(verses.size(), 2);
        QCOMPARE(verses[0].target.apiRef(), QStringLiteral("ROM.5:8"));
        QCOMPARE(verses[0].target.label(), QStringLiteral("Romani 5:8"));
        QCOMPARE(verses[0].text, QStringLiteral("Dar Dumnezeu"));
        QCOMPARE(verses[1].target.apiRef(), QStringLiteral("1JN.4:9"));
        QCOMPARE(verses[1].text, QString());
        QCoro::waitFor(api().related(RefTarget::verse("JHN", 3, 16)));
        QCOMPARE(m_service->count(kApi + "related.php"), 1);
    }

    void explanationRecord()
    {
        // A mark needs three numbers: 5.9 is cut to 5, [6, 9] is too short, "a" is not a number,
        // and the fourth value of [10, 12, 2, 7] is ignored. A key word needs two, so [4] and 5
        // are dropped. The last chunk has no index and is filed under 0.
        const Explanation explanation = Explanation::fromJson(json(R"({"chunks": [
            {"index": 2, "marks": [[0, 5.9, 1], [6, 9], ["a", 1, 2], [10, 12, 2, 7]],
             "words": [[1, 3], [4], 5]},
            {"index": "3"},
            {"marks": [[1, 2, 1]]}]})"));
        const ChunkMarks two = explanation.of(2);
        QCOMPARE(two.marks, (QList<ExplanationMark>{{0, 5, 1}, {10, 12, 2}}));
        QCOMPARE(two.words, (QList<KeyWord>{{1, 3}}));
        QVERIFY(!two.isEmpty());
        QVERIFY(explanation.of(3).isEmpty());
        QCOMPARE(explanation.of(0).marks, (QList<ExplanationMark>{{1, 2, 1}}));
        // Asking for a chunk the answer never mentioned gives empty marks, so callers need no
        // check beforehand.
        QVERIFY(explanation.of(9).isEmpty());
    }

    void explainWireForm()
    {
        m_service->onJson("GET", kApi + "explain.php", json(R"({"ok": true, "chunks": [
            {"index": 1, "marks": [[0, 4, 1]], "words": []}]})"));
        const RefTarget target("JHN", 3, 16, 18);
        // The question is trimmed and the range reduced to its first verse before sending. The
        // chunk is left out of the query when none is given, and that makes a different key from
        // chunk 1.
        const auto withChunk = QCoro::waitFor(api().explain("  ce este dragostea? ", target, 1));
        QVERIFY(withChunk);
        QCOMPARE(withChunk->of(1).marks.size(), 1);
        QCOMPARE(m_service->requests().last().query,
                 (Query{{"q", "ce este dragostea?"}, {"ref", "JHN.3:16"}, {"chunk", "1"}}));

        // Without a chunk it is another question.
        QVERIFY(QCoro::waitFor(api().explain("ce este dragostea?", target)));
        QCOMPARE(m_service->requests().last().query,
                 (Query{{"q", "ce este dragostea?"}, {"ref", "JHN.3:16"}}));
        QCOMPARE(m_service->count(kApi + "explain.php"), 2);

        // A finished explanation is kept: trimmed question, same anchor verse, same chunk.
        QVERIFY(QCoro::waitFor(api().explain("ce este dragostea?", RefTarget::verse("JHN", 3, 16), 1)));
        QCOMPARE(m_service->count(kApi + "explain.php"), 2);
    }

    // A question that is empty after trimming ends the call early, with or without a chunk.
    void explainBlankQuestionSendsNothing()
    {
        QVERIFY(!QCoro::waitFor(api().explain("   ", RefTarget::verse("JHN", 3, 16), 0)));
        QVERIFY(!QCoro::waitFor(api().explain("", RefTarget::verse("JHN", 3, 16))));
        QCOMPARE(m_service->requests().size(), 0);
    }

    // At most three requests are made per call. With 2 failures the third request gets the good
    // answer; with 3 failures the call gives up and the good answer stays queued for the next
    // call.
    void explainRetries_data()
    {
        QTest::addColumn<int>("failures"); // "server" answers before a good one
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("answered");
        QTest::newRow("answers at once") << 0 << 1 << true;
        QTest::newRow("third try answers") << 2 << 3 << true;
        QTest::newRow("three failures") << 3 << 3 << false;
    }
    void explainRetries()
    {
        QFETCH(int, failures);
        QFETCH(int, requests);
        QFETCH(bool, answered);
        for (int i = 0; i < failures; ++i)
            m_service->on("GET", kApi + "explain.php", ScriptedAnswer{500, "{}", "application/json", 0});
        // An empty chunk list is still a finished explanation: it counts as answered and is kept.
        m_service->onJson("GET", kApi + "explain.php", ok({{"chunks", QJsonArray()}}));

        const RefTarget target = RefTarget::verse("ROM", 5, 8);
        const auto result = QCoro::waitFor(api().explain("har", target, 2));
        QCOMPARE(result.has_value(), answered);
        QCOMPARE(m_service->count(kApi + "explain.php"), requests);

        // A failure is forgotten and the next call asks again; an answer is kept.
        QVERIFY(QCoro::waitFor(api().explain("har", target, 2)));
        // After an answer the count stays the same, because the second call is served from memory.
        // After three failures it grows to 4, as that call takes the queued good answer at its
        // first try.
        QCOMPARE(m_service->count(kApi + "explain.php"), answered ? requests : requests + 1);
    }

    // An unreachable service also ends in an empty result and not in an exception, so a caller of
    // explain() has one case to handle.
    void explainStopsOnOtherFailures()
    {
        test::TestEnv env(FakeService::refusingOrigin());
        QVERIFY(!QCoro::waitFor(api().explain("har", RefTarget::verse("ROM", 5, 8))));
    }

    void explainJoinsConcurrentCallers()
    {
        auto answer = ScriptedAnswer::json(ok({{"chunks", QJsonArray{QJsonObject{
                                                   {"index", 0}, {"marks", QJsonArray{QJsonArray{0, 3, 1}}}}}}}));
        answer.delayMs = 200;
        m_service->on("GET", kApi + "explain.php", answer);

        const RefTarget target = RefTarget::verse("ROM", 5, 8);
        auto first = api().explain("har", target, 0);
        // Written differently but the same question: "har " is trimmed to "har", and ROM 5:8-9 is
        // reduced to ROM.5:8. The 200 ms delay keeps the first request open so that this call can
        // join it.
        auto second = api().explain("har ", RefTarget("ROM", 5, 8, 9), 0);
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));
        QVERIFY(a && b);
        QCOMPARE(a->of(0).marks, b->of(0).marks);
        QCOMPARE(a->of(0).marks.size(), 1);
        QCOMPARE(m_service->count(kApi + "explain.php"), 1);
    }

    void explainJoinedCallersShareAFailure()
    {
        m_service->on("GET", kApi + "explain.php", ScriptedAnswer{500, "{}", "application/json", 100});
        const RefTarget target = RefTarget::verse("ROM", 5, 8);
        auto first = api().explain("har", target);
        auto second = api().explain("har", target);
        QVERIFY(!QCoro::waitFor(std::move(first)));
        QVERIFY(!QCoro::waitFor(std::move(second)));
        // Three requests and not six: the second caller joins the whole series of tries, and both
        // get its empty outcome.
        QCOMPARE(m_service->count(kApi + "explain.php"), 3);
    }

    void relevanceReferenceList()
    {
        m_service->onJson("GET", kApi + "relevance.php", json(R"({"ok": true, "steps": [
            {"ref": "JHN.3:16", "level": "aproape"},
            {"ref": "ROM.5:8", "level": "pe_langa", "reason": "legatura_reciproca"},
            {"ref": "1JN.4:9", "level": "departe"},
            {"ref": "GEN.1:1", "level": "foarte_aproape"},
            {"ref": "GEN.1:2"},
            {"ref": "1JN.4:9", "level": "aproape"},
            3]})"));
        // The last two targets both reduce to ROM.5:8, so it is sent once and the order of first
        // appearance is kept. Unlike explain(), this call sends the question with its outer
        // spaces.
        const auto result = QCoro::waitFor(api().relevance(
            " dragostea ", RefTarget::verse("JHN", 3, 16),
            {RefTarget::verse("JHN", 3, 16), RefTarget("ROM", 5, 8, 10), RefTarget::verse("ROM", 5, 8)}));
        QCOMPARE(m_service->requests().first().query,
                 (Query{{"q", " dragostea "}, {"root", "JHN.3:16"}, {"refs", "JHN.3:16,ROM.5:8"}}));
        QVERIFY(result);
        QCOMPARE(result->levels.value("JHN.3:16"), Relevance::aproape);
        QCOMPARE(result->levels.value("ROM.5:8"), Relevance::peLanga);
        QCOMPARE(result->levels.value("1JN.4:9"), Relevance::aproape); // the later step counts
        // An unknown level and a missing one are both stored as necunoscut. Since value() could
        // also give a default for an absent key, the size check below is what proves these steps
        // were kept: five different refs, with the repeated 1JN.4:9 counted once and the bare 3
        // skipped.
        QCOMPARE(result->levels.value("GEN.1:1"), Relevance::necunoscut);
        QCOMPARE(result->levels.value("GEN.1:2"), Relevance::necunoscut);
        QCOMPARE(result->levels.size(), 5);
        // A reference enters this set through the reason "legatura_reciproca", independently of
        // its level.
        QCOMPARE(result->mutual, QSet<QString>({"ROM.5:8"}));

        // Nothing of a relevance answer is kept.
        QCoro::waitFor(api().relevance("dragostea", RefTarget::verse("JHN", 3, 16),
                                       {RefTarget::verse("ROM", 5, 8)}));
        QCOMPARE(m_service->count(kApi + "relevance.php"), 2);
    }

    // Relevance is optional to the caller, so each of these cases gives an empty result instead of
    // an exception. A step that is an object without "ref" spoils the whole answer, whereas the
    // bare number in the test above was merely skipped.
    void relevanceGivesNone_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("targets");
        QTest::addColumn<QByteArray>("body"); // empty: nothing may be sent
        QTest::newRow("blank question") << "  " << 1 << QByteArray();
        QTest::newRow("no targets") << "har" << 0 << QByteArray();
        QTest::newRow("busy") << "har" << 1 << QByteArray(R"({"ok": true, "busy": true, "steps": []})");
        QTest::newRow("step without ref")
            << "har" << 1 << QByteArray(R"({"ok": true, "steps": [{"level": "aproape"}]})");
        QTest::newRow("failure") << "har" << 1 << QByteArray(R"({"ok": false, "error": "x"})");
    }
    void relevanceGivesNone()
    {
        QFETCH(QString, question);
        QFETCH(int, targets);
        QFETCH(QByteArray, body);
        m_service->on("GET", kApi + "relevance.php", ScriptedAnswer{200, body, "application/json", 0});
        QList<RefTarget> list;
        for (int i = 0; i < targets; ++i)
            list.append(RefTarget::verse("ROM", 5, 8 + i));
        QVERIFY(!QCoro::waitFor(api().relevance(question, RefTarget::verse("JHN", 3, 16), list)));
        // An empty body column marks the rows where the client must stop before sending. The other
        // rows must reach the service exactly once, which also shows that a failed relevance
        // request is not tried again.
        QCOMPARE(m_service->requests().size(), body.isEmpty() ? 0 : 1);
    }

    // The match is exact and case-sensitive, so "Aproape" is as unknown as an empty string.
    void relevanceLevelsFromWire()
    {
        QCOMPARE(relevanceFromWire("aproape"), Relevance::aproape);
        QCOMPARE(relevanceFromWire("pe_langa"), Relevance::peLanga);
        QCOMPARE(relevanceFromWire("departe"), Relevance::departe);
        QCOMPARE(relevanceFromWire("Aproape"), Relevance::necunoscut);
        QCOMPARE(relevanceFromWire(""), Relevance::necunoscut);
    }

    // Without the restart the second call would be served from memory, as verseIsCachedByApiRef
    // shows, and the count would stay at 1.
    void resetForgetsEverything()
    {
        m_service->onJson("GET", kApi + "verse.php", kChapterPreview);
        QCoro::waitFor(api().verse(RefTarget("JHN", 3)));
        m_env->restart();
        QCoro::waitFor(api().verse(RefTarget("JHN", 3)));
        QCOMPARE(m_service->count(kApi + "verse.php"), 2);
    }
};

// The guiless main gives the tests a QCoreApplication, and so an event loop for the network calls,
// without needing a display. The moc output is included below because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBibleApi)
#include "tst_bible_api.moc"
