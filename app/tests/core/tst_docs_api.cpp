/*
 * Checks the client for a user's documents against a scripted service, along with the text helpers
 * for sizes, places, highlights and paragraphs. init() gives each test a new service and an
 * environment that points at it. A test then signs in, queues answers by HTTP method, calls
 * DocsApi, and looks at both the state the client keeps and the requests the service recorded.
 * Answers are used up in the order they were queued, so they must be added in the order of the
 * calls they belong to.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/service_error.h"
#include "services/auth_service.h"
#include "services/docs_api.h"
#include "test_env.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

const QString kDocs = QStringLiteral("/Lumora/api/docs.php");

QJsonObject docJson(const QString &uid, qint64 bytes, const QString &kind = "pdf")
{
    return {{"uid", uid}, {"title", "T " + uid}, {"kind", kind}, {"bytes", bytes},
            {"pages", 12}, {"status", "ok"}, {"created", "2026-12-01T10:00:00Z"}};
}

// Both ends are included, so 1 to 10 gives ten pages.
QJsonArray pagesFrom(int from, int to)
{
    QJsonArray out;
    for (int p = from; p <= to; ++p)
        out.append(QJsonObject{{"page", p}, {"heading", QJsonValue::Null}, {"text", QString("text %1").arg(p)}});
    return out;
}

// Waits for a task that should fail and gives the code of its DocsError. Empty text means that it
// succeeded, and any other standard exception is marked with "other: ", so neither is taken for
// the expected code.
template<typename T>
QString failureCode(QCoro::Task<T> task)
{
    try {
        lumora::waitFor(std::move(task));
    } catch (const DocsError &e) {
        return e.code();
    } catch (const std::exception &e) {
        return QString("other: ") + e.what();
    }
    return QString();
}

} // namespace

class TestDocsApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // Uses the origin of the service, so it is made after it and released before it.
    std::unique_ptr<test::TestEnv> m_env;
    // Answers of docs.php by method; auth.php always signs in.
    QHash<QString, QList<ScriptedAnswer>> m_answers;

    // Signing in reaches the same service, so requests are filtered by path; otherwise its calls
    // would be counted too.
    QList<RecordedRequest> docsRequests() const
    {
        QList<RecordedRequest> out;
        for (const auto &r : m_service->requests())
            if (r.path == kDocs)
                out.append(r);
        return out;
    }

    // The queue knows only the method: list, pages, contents and search all draw from "GET".
    void answer(const QString &method, const QJsonObject &object)
    {
        m_answers[method].append(ScriptedAnswer::json(object));
    }

    void signIn() { lumora::waitFor(AuthService::instance().login("a@b.c", "password", "lumora")); }

private slots:
    void init()
    {
        // One test object serves all tests, so answers left over from the previous one would be
        // handed out here.
        m_answers.clear();
        m_service = std::make_unique<FakeService>();
        // The handler reads the queue when a request arrives, so a test can add answers at any
        // time after init().
        m_service->setHandler([this](const RecordedRequest &r) {
            if (r.path.endsWith("auth.php"))
                return ScriptedAnswer::json({{"ok", true}, {"token", "access-1"}, {"refresh_token", "refresh-1"},
                                             {"expires_in", 3600}, {"user", QJsonObject{{"id", 1}, {"email", "a@b.c"}}}});
            // value() looks without adding an entry, and the check is needed because takeFirst()
            // must not be called on an empty list.
            if (r.path == kDocs && !m_answers.value(r.method).isEmpty())
                return m_answers[r.method].takeFirst();
            // With nothing queued the service still says ok, so a forgotten answer shows up as
            // missing data and not as a refusal.
            return ScriptedAnswer::json({{"ok", true}});
        });
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
    }
    void cleanup()
    {
        // The environment is shut down while the service still exists, so a request sent on the
        // way out would still find it.
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    void textFunctions_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 B") << formatBytes(0) << "0 KB";
        // Below 1 MB sizes are rounded up to whole KB, so a file with any content never shows as 0
        // KB; 1025 bytes already make 2 KB.
        QTest::newRow("1 B") << formatBytes(1) << "1 KB";
        QTest::newRow("1024 B") << formatBytes(1024) << "1 KB";
        QTest::newRow("1025 B") << formatBytes(1025) << "2 KB";
        // The unit is chosen from the bytes, before rounding, which is why 1024 KB can appear.
        QTest::newRow("just under 1 MB") << formatBytes(1048575) << "1024 KB";
        QTest::newRow("1 MB") << formatBytes(1048576) << "1,0 MB";
        // From 1048576 bytes on there is one decimal, after a comma: 1572864 / 1048576 = 1.5.
        QTest::newRow("1.5 MB") << formatBytes(1572864) << "1,5 MB";
        QTest::newRow("10 MB") << formatBytes(10485760) << "10,0 MB";
        QTest::newRow("docx place") << docPlace("docx", 4) << "secț. 4";
        QTest::newRow("pdf place") << docPlace("pdf", 4) << "p. 4";
        QTest::newRow("label") << docSourceLabel("Curs", "pdf", 7) << "Curs, p. 7";
    }
    void textFunctions()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void highlights_data()
    {
        using Spans = QList<std::pair<int, int>>;
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("highlight");
        // A span is a start and a length, not a start and an end.
        QTest::addColumn<Spans>("spans");
        // One character is too short to be highlighted, although it occurs twice.
        QTest::newRow("one character") << "a b a" << "a" << Spans{};
        // Case and diacritics are ignored, yet positions refer to the paragraph as written: 8
        // letters, a blank, "și" and a blank put the second match at 12.
        QTest::newRow("case and diacritics") << "Credința și CREDINTA" << "credinta"
                                             << Spans{{0, 8}, {12, 8}};
        QTest::newRow("blanks trimmed and collapsed") << "mare har aici" << "  mare   har "
                                                      << Spans{{0, 8}};
        // Only the highlight has its blanks collapsed, so two blanks in the paragraph do not match
        // one.
        QTest::newRow("paragraph blanks not collapsed") << "mare  har" << "mare har" << Spans{};
        // The search goes on after the end of a match, so it finds 0 and 2 and skips 1.
        QTest::newRow("no overlap") << "aaaa" << "aa" << Spans{{0, 2}, {2, 2}};
        // The highlight is cut from 80 to 60 characters; the 10 left in the paragraph are too few
        // for a second match.
        QTest::newRow("first 60 characters")
            << QString(70, 'x') << QString(80, 'x') << Spans{{0, 60}};
    }
    void highlights()
    {
        using Spans = QList<std::pair<int, int>>;
        QFETCH(QString, paragraph);
        QFETCH(QString, highlight);
        QFETCH(Spans, spans);
        QCOMPARE(highlightSpans(paragraph, highlight), spans);
    }

    void paragraphs()
    {
        // A line that is empty or holds only blanks or tabs separates paragraphs, and several in a
        // row leave no empty entry. A single line break stays inside its paragraph.
        QCOMPARE(docParagraphs("One\nline\n\n  \n\nTwo\n \t\nThree"),
                 QStringList({"One\nline", "Two", "Three"}));
        QVERIFY(docParagraphs(" \n\n ").isEmpty());
    }

    void withoutTokenNothingIsSent()
    {
        // The service would answer ok, so this code can only come from the client, before it sends
        // anything.
        QCOMPARE(failureCode(DocsApi::instance().refresh()), QString("not_logged_in"));
        QCOMPARE(failureCode(DocsApi::instance().page("u", 1)), QString("not_logged_in"));
        QVERIFY(docsRequests().isEmpty());
    }

    void listKeepsQuotaWhenMissing()
    {
        signIn();
        DocsApi &api = DocsApi::instance();
        // Before any answer the quota is 50 * 1024 * 1024 bytes.
        QCOMPARE(api.quota(), qint64(52428800));
        answer("GET", {{"ok", true}, {"docs", QJsonArray{docJson("a", 100)}}, {"used", 100}, {"quota", 2000}});
        // This answer leaves out both numbers, and they are treated differently: the quota stays
        // at 2000, while used falls to 0 and is not added up from the 105 bytes listed.
        answer("GET", {{"ok", true}, {"docs", QJsonArray{docJson("a", 100), docJson("b", 5)}}});
        QSignalSpy changed(&api, &DocsApi::changed);
        lumora::waitFor(api.refresh());
        QCOMPARE(api.quota(), qint64(2000));
        QCOMPARE(api.used(), qint64(100));
        QVERIFY(api.loaded());
        lumora::waitFor(api.refresh());
        QCOMPARE(api.quota(), qint64(2000)); // kept
        QCOMPARE(api.used(), qint64(0));     // missing means none
        QCOMPARE(api.docs().size(), 2);
        QCOMPARE(changed.size(), 2);
        const RecordedRequest r = docsRequests().constFirst();
        QCOMPARE(r.method, QString("GET"));
        QVERIFY(r.query.isEmpty());
        QCOMPARE(r.headers.value("authorization"), QString("Bearer access-1"));
        QCOMPARE(r.headers.value("content-type"), QString("application/json"));
    }

    void refusalsCarryTheServiceCode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("no error text") << QByteArray(R"({"ok": false})") << "server";
        QTest::newRow("quota") << QByteArray(R"({"ok": false, "error": "quota"})") << "quota";
        QTest::newRow("number of another type")
            << QByteArray(R"({"ok": true, "docs": [], "used": "12"})") << "server";
        QTest::newRow("list of another type") << QByteArray(R"({"ok": true, "docs": 3})") << "server";
    }
    void refusalsCarryTheServiceCode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        signIn();
        // answer() takes only an object, so the raw body and the status are queued by hand.
        m_answers["GET"].append(ScriptedAnswer{400, body});
        QCOMPARE(failureCode(DocsApi::instance().refresh()), code);
        QVERIFY(!DocsApi::instance().loaded()); // nothing changes on failure
    }

    void uploadSendsOneFilePartAndPutsTheDocumentFirst()
    {
        signIn();
        DocsApi &api = DocsApi::instance();
        answer("GET", {{"ok", true}, {"docs", QJsonArray{docJson("old", 300)}}, {"used", 300}});
        lumora::waitFor(api.refresh());
        answer("POST", {{"ok", true}, {"doc", docJson("new", 1000)}});
        qint64 lastSent = 0;
        // The progress callback refers to a local variable, which is fine because waitFor()
        // returns only once the upload has ended.
        const UserDoc doc = lumora::waitFor(api.upload("Curs.pdf", QByteArray("%PDF-1.4 body"),
                                                       [&](qint64 sent, qint64) { lastSent = sent; }));
        QCOMPARE(doc.uid, QString("new"));
        QCOMPARE(api.docs().constFirst().uid, QString("new"));
        // 300 from the list plus 1000 for the new document.
        QCOMPARE(api.used(), qint64(1300)); // missing "used": the size is added
        QVERIFY(lastSent > 0);
        const RecordedRequest r = docsRequests().constLast();
        QVERIFY(r.headers.value("content-type").startsWith("multipart/form-data"));
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].name, QString("file"));
        QCOMPARE(r.parts[0].fileName, QString("Curs.pdf"));
        // The part is sent with this general type although the name ends in .pdf.
        QCOMPARE(r.parts[0].contentType, QString("application/octet-stream"));
        QCOMPARE(r.parts[0].data, QByteArray("%PDF-1.4 body"));
    }

    void deleteAndRename()
    {
        signIn();
        DocsApi &api = DocsApi::instance();
        answer("GET", {{"ok", true}, {"docs", QJsonArray{docJson("a", 100), docJson("b", 40)}}, {"used", 140}});
        lumora::waitFor(api.refresh());
        // Fills the cache with pages of "a", so that the check after the removal has something to
        // lose.
        answer("GET", {{"ok", true}, {"pages", pagesFrom(1, 10)}});
        QVERIFY(lumora::waitFor(api.page("a", 2)).has_value());

        // Has the same uid and a new title. The entry must be replaced where it stands, not put
        // first as after an upload.
        QJsonObject renamed = docJson("a", 100);
        renamed["title"] = "Nou";
        answer("POST", {{"ok", true}, {"doc", renamed}});
        lumora::waitFor(api.rename(api.docs().constFirst(), "Nou"));
        QCOMPARE(api.docs().constFirst().title, QString("Nou")); // same place
        QCOMPARE(docsRequests().constLast().json(),
                 QJsonObject({{"action", "rename"}, {"uid", "a"}, {"title", "Nou"}}));

        answer("POST", {{"ok", true}});
        lumora::waitFor(api.remove(api.docs().constFirst()));
        QCOMPARE(api.docs().size(), 1);
        // 140 - 100 = 40.
        QCOMPARE(api.used(), qint64(40)); // missing "used": the size is taken off
        QVERIFY(!api.cachedPage("a", 2));
        QCOMPARE(docsRequests().constLast().json(), QJsonObject({{"action", "delete"}, {"uid", "a"}}));
    }

    void pagesComeInBlocksOfTen()
    {
        signIn();
        DocsApi &api = DocsApi::instance();
        answer("GET", {{"ok", true}, {"pages", pagesFrom(1, 10)}});
        answer("GET", {{"ok", true}, {"pages", pagesFrom(11, 20)}});
        // Blocks start at 1, 11, 21 and so on, so page 10 is the last of the first block and page
        // 11 needs a second request.
        const auto ten = lumora::waitFor(api.page("d", 10));
        QCOMPARE(ten->text, QString("text 10"));
        const auto eleven = lumora::waitFor(api.page("d", 11));
        QCOMPARE(eleven->page, 11);
        const auto three = lumora::waitFor(api.page("d", 3));
        QCOMPARE(three->text, QString("text 3"));
        const auto requests = docsRequests();
        QCOMPARE(requests.size(), 2); // page 3 came from the cache
        using Query = QList<std::pair<QString, QString>>;
        QCOMPARE(requests[0].query, Query({{"uid", "d"}, {"from", "1"}, {"to", "10"}}));
        QCOMPARE(requests[1].query, Query({{"uid", "d"}, {"from", "11"}, {"to", "20"}}));
        // A page the service did not return is asked for again next time.
        answer("GET", {{"ok", true}, {"pages", QJsonArray{}}});
        QVERIFY(!lumora::waitFor(api.page("d", 25)).has_value());
        answer("GET", {{"ok", true}, {"pages", pagesFrom(21, 30)}});
        QVERIFY(lumora::waitFor(api.page("d", 25)).has_value());
        // Two requests for pages 10, 11 and 3, and two for page 25, whose first answer was empty.
        QCOMPARE(docsRequests().size(), 4);
    }

    void contentsAndSearch()
    {
        signIn();
        DocsApi &api = DocsApi::instance();
        answer("GET", {{"ok", true}, {"doc", docJson("d", 10, "docx")},
                       {"toc", QJsonArray{QJsonObject{{"page", 1}, {"heading", QJsonValue::Null}},
                                          QJsonObject{{"page", 2}, {"heading", "Întâi"}}}}});
        const auto [doc, toc] = lumora::waitFor(api.toc("d"));
        QCOMPARE(doc.kind, QString("docx"));
        QCOMPARE(toc.size(), 2);
        // A null heading becomes a missing value, not empty text.
        QVERIFY(!toc[0].heading);
        QCOMPARE(toc[1].heading, std::optional<QString>("Întâi"));
        answer("GET", {{"ok", true}, {"hits", QJsonArray{QJsonObject{{"page", 2.9}, {"snippet", "…har…"}}}}});
        const auto hits = lumora::waitFor(api.search("d", "har"));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].page, 2); // numbers are truncated
        using Query = QList<std::pair<QString, QString>>;
        QCOMPARE(docsRequests().constLast().query, Query({{"uid", "d"}, {"q", "har"}}));
    }

    void reportSwallowsEveryFailure()
    {
        signIn();
        // The answer fails twice over, by its status and by its body.
        m_answers["POST"].append(ScriptedAnswer{500, "not json"});
        // waitFor() would pass an exception on and fail the test, so getting past this line is the
        // check; the recorded body then shows that the report was sent.
        lumora::waitFor(DocsApi::instance().report("a.doc", 12, "old_doc"));
        QCOMPARE(docsRequests().constLast().json(),
                 QJsonObject({{"action", "report"}, {"filename", "a.doc"}, {"bytes", 12}, {"reason", "old_doc"}}));
    }
};

QTEST_GUILESS_MAIN(TestDocsApi)
#include "tst_docs_api.moc"
