/*
 * Exercises the search client end to end and its decoders on their own, using Qt Test. Request
 * tests let SearchApi talk to a FakeService, block on the coroutine with waitFor, then read back
 * the request the service recorded. Failure tests script a status and a body and compare the
 * resulting exception as a short text. Decoding tests skip the network and hand JSON straight to
 * the fromJson functions. Qt Test fills a table from each slot ending in _data, then runs the slot
 * of the same name once per row, with init and cleanup around every run, so a row starts with a
 * fresh service and environment.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "platform/service_error.h"
#include "services/device_id.h"
#include "services/search_api.h"
#include "services/search_log.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::ScriptedAnswer;

namespace {

const QString kSearch = QStringLiteral("/Lumora/api/search.php");
const QString kWords = QStringLiteral("/Lumora/api/words.php");

using Query = QList<std::pair<QString, QString>>;

// JSON written with ' for " so that the cases read easily.
QByteArray body(const char *text)
{
    // The swap touches every single quote, so a text inside a case cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Parses a case into an object and aborts the whole run on a syntax error, because a typo would
// otherwise decode as an empty object and look like a test of defaults. Valid JSON whose top level
// is a list also comes back as an empty object, so list bodies have to go through the raw bytes
// instead.
QJsonObject json(const char *text)
{
    const QByteArray body = QByteArray(text).replace('\'', '"');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    return doc.object();
}

// The smallest search hit that decodes: requiredHitFields drops each of these five keys in turn
// and expects a throw. Cases start from it and change one key, so a failure points at that key.
QJsonObject hit(const char *ref = "Ioan 3:16", int verse = 16)
{
    return {{"ref", ref}, {"book", "JHN"}, {"chapter", 3}, {"verse", verse}, {"score", 0.8}};
}

// Takes the hit by value, so the caller's object stays as it was. An undefined value means the key
// is absent, while a JSON null is stored as null; the tables use both to tell the two cases apart.
QJsonObject withHit(QJsonObject hitObject, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        hitObject.remove(key);
    else
        hitObject.insert(key, value);
    return hitObject;
}

// Runs the task to its end and turns the outcome into text, so that a table column can hold the
// expected result. A SearchException gives its own code and a SearchDecodeError gives "decode".
// Success gives "no failure", which shows up in the comparison message when a row was expected to
// fail. Other exception types are not caught and fail the test.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        lumora::waitFor(std::move(task));
    } catch (const SearchException &error) {
        return error.code();
    } catch (const SearchDecodeError &) {
        return QStringLiteral("decode");
    }
    return QStringLiteral("no failure");
}

} // namespace

class TestSearchApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // Built from the origin of m_service, so it is created after the service and released before
    // it. The declaration order gives the same sequence when the members are destroyed.
    std::unique_ptr<test::TestEnv> m_env;

    // Blanks the values of the named parameters but keeps their names and places. Comparing two
    // queries treated this way still catches a missing, extra or reordered parameter. For example,
    // {"device", "*"} and {"device", some id} both become {"device", ""}.
    Query withoutValues(const Query &query, const QStringList &names)
    {
        Query out;
        for (const auto &[name, value] : query)
            out.append({name, names.contains(name) ? QString() : value});
        return out;
    }

private slots:
    // Runs once before the first test. The same text is expected as the "v" parameter in
    // searchQuery_data, so the two must change together.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1")); }

    // Gives both endpoints a minimal successful answer, so tests that only look at the request
    // need no script of their own. The new service also starts with no recorded requests, which is
    // why tests can expect exactly one.
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        m_service->onJson("GET", kSearch, json("{'ok': true, 'results': []}"));
        m_service->onJson("GET", kWords, json("{'ok': true}"));
    }
    void cleanup()
    {
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    // --- the wire form ---

    void searchQuery_data()
    {
        // A limit of -1 means the option is left untouched, so the row checks the default the
        // client picks itself, here 8.
        QTest::addColumn<SearchScope>("scope");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("noLog");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<Query>("expected");

        // The parameters that close each search query, in the order they are sent. The "*" is only
        // a placeholder: the device value is blanked before the comparison and checked separately
        // against DeviceId.
        const auto tail = [](const char *log) {
            return Query{{"device", "*"}, {"log", log}, {"v", "2.4.1"}, {"platform", Platform::systemName()}};
        };
        QTest::newRow("defaults") << SearchScope() << -1 << false << true
                                  << Query{{"q", "iubire"}, {"limit", "8"}} + tail("1");
        QTest::newRow("books and a larger limit")
            << SearchScope(ScopeKind::books, {"GEN", "EXO"}) << 24 << false << true
            << Query{{"q", "iubire"}, {"limit", "24"}, {"books", "GEN,EXO"}} + tail("1");
        QTest::newRow("testament") << SearchScope(ScopeKind::nt) << -1 << false << true
                                   << Query{{"q", "iubire"}, {"limit", "8"}, {"scope", "nt"}}
                                          + tail("1");
        QTest::newRow("asked not to log") << SearchScope() << -1 << true << true
                                          << Query{{"q", "iubire"}, {"limit", "8"}} + tail("0");
        // Either the stored switch or the per-call noLog is enough to send log=0; together with
        // the row above, this shows that log=1 needs the switch on and noLog false.
        QTest::newRow("switch off") << SearchScope() << -1 << false << false
                                    << Query{{"q", "iubire"}, {"limit", "8"}} + tail("0");
    }

    void searchQuery()
    {
        QFETCH(SearchScope, scope);
        QFETCH(int, limit);
        QFETCH(bool, noLog);
        QFETCH(bool, switchOn);
        QFETCH(Query, expected);

        // Set in each row and waited for before the search starts, so the outcome does not depend
        // on what an earlier row left behind.
        lumora::waitFor(SearchLog::set(switchOn));
        SearchApi api;
        SearchApi::SearchOptions options;
        if (limit > 0)
            options.limit = limit;
        options.noLog = noLog;
        lumora::waitFor(api.search(QStringLiteral("iubire"), scope, options));

        // A copy taken before DeviceId::get is awaited below, so the checks work on the requests
        // made up to this point.
        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QCOMPARE(requests.first().path, kSearch);
        QCOMPARE(requests.first().queryValue("device"), lumora::waitFor(DeviceId::get()));
        // Compares lists of pairs, so the order of the parameters counts as well as their content.
        QCOMPARE(withoutValues(requests.first().query, {"device"}),
                 withoutValues(expected, {"device"}));
        QVERIFY(!requests.first().headers.contains("authorization"));
    }

    // One client serves both passes, so the language has to be read for each request; a value
    // fixed when the client was built would fail on the second pass. The latest request is checked
    // because the service keeps the earlier one too.
    void requestsSpeakTheInterfaceLanguage()
    {
        Localization::instance().load();
        SearchApi api;
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("ro")}) {
            Localization::instance().setLanguage(language);
            lumora::waitFor(api.search(QStringLiteral("iubire"), SearchScope(), {}));
            QCOMPARE(m_service->requests().last().headers.value("accept-language"), language);
        }
    }

    void wordsQuery_data()
    {
        // The mode travels as an int so that -1 can mean "leave the default", as it does for page
        // and size.
        QTest::addColumn<SearchScope>("scope");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("size");
        QTest::addColumn<Query>("expected");
        QTest::newRow("defaults")
            << SearchScope() << -1 << -1 << -1
            << Query{{"q", "har"}, {"mode", "exact"}, {"page", "0"}, {"size", "50"}};
        QTest::newRow("totals only in a book, extended")
            << SearchScope(ScopeKind::books, {"JHN"}) << int(WordMode::extended) << 0 << 0
            << Query{{"q", "har"}, {"mode", "extended"}, {"page", "0"}, {"size", "0"},
                     {"books", "JHN"}};
        QTest::newRow("context, page 3, old testament")
            << SearchScope(ScopeKind::ot) << int(WordMode::context) << 3 << 50
            << Query{{"q", "har"}, {"mode", "context"}, {"page", "3"}, {"size", "50"},
                     {"scope", "ot"}};
    }

    void wordsQuery()
    {
        QFETCH(SearchScope, scope);
        QFETCH(int, mode);
        QFETCH(int, page);
        QFETCH(int, size);
        QFETCH(Query, expected);

        SearchApi api;
        SearchApi::WordOptions options;
        if (mode >= 0)
            options.mode = static_cast<WordMode>(mode);
        if (page >= 0)
            options.page = page;
        // Zero is a real value here, unlike the limit in searchQuery: the "totals only" row sends
        // size=0 and page=0. Only negative numbers leave the default in place.
        if (size >= 0)
            options.size = size;
        lumora::waitFor(api.words(QStringLiteral("har"), scope, options));

        const auto requests = m_service->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, kWords);
        // No device and no logging parameters on a word search.
        QCOMPARE(requests.first().query, expected);
    }

    void queryTextIsEncoded()
    {
        SearchApi api;
        // Mixes spaces, typographic quotes and the characters that have a meaning in a URL. An
        // unescaped & would cut q short after the closing quote, and a bare % could be read as the
        // start of an escape.
        const QString q = QStringLiteral("ce e „harul” & pacea? 100%");
        lumora::waitFor(api.search(q, SearchScope()));
        QCOMPARE(m_service->requests().first().queryValue("q"), q);
    }

    // --- judging the answer ---

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        // The 503 status alone is not enough for "busy": the body must be JSON as well, since the
        // next row answers the same status with plain text and expects "server".
        QTest::newRow("busy with JSON") << 503 << body("{'ok':false}") << "busy";
        QTest::newRow("busy without JSON") << 503 << QByteArray("Service Unavailable") << "server";
        QTest::newRow("ok false") << 200 << body("{'ok':false,'error':'x'}") << "server";
        QTest::newRow("ok missing") << 200 << body("{'results':[]}") << "server";
        // Only a boolean true counts as ok. The text 'true' is refused just like a missing key,
        // and the next row shows that ok=true does not rescue a 500.
        QTest::newRow("ok as text") << 200 << body("{'ok':'true'}") << "server";
        QTest::newRow("500 with ok") << 500 << body("{'ok':true}") << "server";
        QTest::newRow("list body") << 200 << QByteArray("[1]") << "server";
        // Passes the ok check and then fails in the decoder, because the hit has a ref but no
        // book, chapter, verse or score. That is a different exception from the rows above.
        QTest::newRow("unreadable hit") << 200
                                        << body("{'ok':true,'results':[{'ref':'x'}]}")
                                        << "decode";
    }

    void failures()
    {
        QFETCH(int, status);
        // Hides the body() helper inside this function; the name here means the bytes of the row.
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        m_service->clear();
        m_service->on("GET", kSearch, ScriptedAnswer{status, body, "application/json", 0});
        m_service->on("GET", kWords, ScriptedAnswer{status, body, "application/json", 0});
        SearchApi api;
        QCOMPARE(failureOf(api.search(QStringLiteral("har"), SearchScope())), code);
        // The "decode" row is shaped as a search hit, so the word search is asked only for
        // failures judged before decoding.
        if (code != QLatin1String("decode"))
            QCOMPARE(failureOf(api.words(QStringLiteral("har"), SearchScope())), code);
    }

    void offline()
    {
        // A second environment on top of the one from init, pointing at an origin that refuses
        // connections. Being local, it is gone before cleanup takes down m_env.
        test::TestEnv env(FakeService::refusingOrigin());
        SearchApi api;
        QCOMPARE(failureOf(api.search(QStringLiteral("har"), SearchScope())),
                 QStringLiteral("offline"));
        QCOMPARE(failureOf(api.words(QStringLiteral("har"), SearchScope())),
                 QStringLiteral("offline"));
    }

    void answerOutlivesTheClient()
    {
        m_service->clear();
        m_service->on("GET", kSearch,
                      ScriptedAnswer{200, body("{'ok':true,'query':'har'}"), "application/json", 200});
        auto api = std::make_unique<SearchApi>();
        // A QCoro task starts running when it is called, so the search is already under way when
        // the client is destroyed. From there on it must not reach back into the SearchApi object;
        // the query text at the end shows that the answer was still received and decoded.
        auto task = api->search(QStringLiteral("har"), SearchScope());
        // The screen went away while its search was in flight.
        api.reset();
        QCOMPARE(lumora::waitFor(std::move(task)).query, QStringLiteral("har"));
    }

    // --- decoding ---

    void totalFallback_data()
    {
        // When no total is given, the number of decoded results takes its place; a given total
        // wins even if it is larger than the list, as in 40 against 3.
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("results");
        QJsonObject three{{"results", QJsonArray{hit(), hit(), hit()}}};
        QTest::newRow("three results, no total") << three << 3 << 3;
        QTest::newRow("nothing") << QJsonObject() << 0 << 0;
        // Safe to change after the first row, because that row already holds its own copy without
        // a total.
        three.insert("total", 40);
        QTest::newRow("given total") << three << 40 << 3;
        // A value that is not a list counts as no results, whereas a real list with a bad element
        // throws, as badListElements checks.
        QTest::newRow("results not a list") << json("{'results': 5}") << 0 << 0;
        QTest::newRow("real total truncated") << json("{'total': 12.9}") << 12 << 0;
    }

    void totalFallback()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, total);
        QFETCH(int, results);
        const SearchResponse response = SearchResponse::fromJson(answer);
        QCOMPARE(response.total, total);
        QCOMPARE(response.results.size(), results);
    }

    // Decodes an empty object first to pin the defaults, then an answer with awkward types.
    // Numbers lose their fraction (41.7 becomes 41), a numeric query becomes the text "5", and a
    // period without a title yields an empty string while a period that is not an object is
    // dropped, so three entries give two.
    void responseDefaults()
    {
        const SearchResponse response = SearchResponse::fromJson({});
        QCOMPARE(response.query, QString());
        QCOMPARE(response.mode, QStringLiteral("hybrid"));
        QVERIFY(!response.isLexicalOnly());
        QVERIFY(!response.logId);
        QCOMPARE(response.ms, 0);

        const SearchResponse lexical = SearchResponse::fromJson(json(
            "{'mode': 'lexical', 'log_id': 17, 'ms': 41.7, 'min_score': 0.35, 'query': 5,"
            " 'periods': [{'title': 'Exilul'}, {}, 'x']}"));
        QVERIFY(lexical.isLexicalOnly());
        QCOMPARE(lexical.logId, std::optional<qint64>(17));
        QCOMPARE(lexical.ms, 41);
        QCOMPARE(lexical.minScore, 0.35);
        QCOMPARE(lexical.query, QStringLiteral("5"));
        QCOMPARE(lexical.periods, (QStringList{"Exilul", ""}));
    }

    // Each row overrides one key of the standard hit. The field column names what to read from the
    // decoded result and the expected column holds it as text, with "none" for an empty optional.
    void hitFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        QTest::newRow("chunk as text") << "commentary_chunk" << QJsonValue("3") << "chunk" << "none";
        QTest::newRow("chunk as 3.0") << "commentary_chunk" << QJsonValue(3.0) << "chunk" << "3";
        QTest::newRow("chunk null") << "commentary_chunk" << QJsonValue() << "chunk" << "none";
        QTest::newRow("learned a number") << "learned" << QJsonValue(4) << "learned" << "0 false";
        QTest::newRow("learned a list") << "learned" << QJsonValue(QJsonArray{4, true})
                                        << "learned" << "0 false";
        QTest::newRow("learned an object")
            << "learned" << QJsonValue(QJsonObject{{"devices", 4}, {"own", true}}) << "learned"
            << "4 true";
        // The two parts are judged separately: devices is accepted as 2, while own is 1 and not a
        // boolean, so it stays false.
        QTest::newRow("own only when true")
            << "learned" << QJsonValue(QJsonObject{{"devices", 2}, {"own", 1}}) << "learned"
            << "2 false";
        QTest::newRow("has commentary 1") << "has_commentary" << QJsonValue(1) << "hasCommentary"
                                          << "false";
        QTest::newRow("has commentary true") << "has_commentary" << QJsonValue(true)
                                             << "hasCommentary" << "true";
        QTest::newRow("matched on missing") << "matched_on" << QJsonValue(QJsonValue::Undefined)
                                            << "matchedOn" << "verse";
        QTest::newRow("commentary") << "commentary" << QJsonValue("Dragostea lui") << "commentary"
                                    << "Dragostea lui";
        QTest::newRow("commentary missing") << "commentary" << QJsonValue(QJsonValue::Undefined)
                                            << "commentary" << "none";
        // The fraction is cut and not rounded, so 3.7 still points at chapter 3.
        QTest::newRow("chapter as a real") << "chapter" << QJsonValue(3.7) << "target"
                                           << "JHN.3:16 Ioan 3:16";
    }

    void hitFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const SearchResult result = SearchResult::fromJson(withHit(hit(), key, value));
        // Stays empty if the field name matches no branch. Since no row expects an empty text, a
        // misspelled name fails instead of passing unnoticed.
        QString actual;
        if (field == "chunk")
            actual = result.commentaryChunk ? QString::number(*result.commentaryChunk) : "none";
        else if (field == "learned")
            actual = QStringLiteral("%1 %2").arg(result.learnedDevices).arg(result.learnedOwn ? "true" : "false");
        else if (field == "hasCommentary")
            actual = result.hasCommentary ? "true" : "false";
        else if (field == "matchedOn")
            actual = result.matchedOn;
        else if (field == "commentary")
            actual = result.commentary.value_or("none");
        else if (field == "target")
            actual = result.target().apiRef() + ' ' + result.target().label();
        QCOMPARE(actual, expected);
    }

    void requiredHitFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        for (const char *key : {"ref", "book", "chapter", "verse", "score"})
            QTest::addRow("%s missing", key) << key << QJsonValue(QJsonValue::Undefined);
        // Search hits do not convert types for required fields. Word hits are more lenient, and
        // wordResponse expects a numeric ref to become text.
        QTest::newRow("ref a number") << "ref" << QJsonValue(3);
        QTest::newRow("chapter a text") << "chapter" << QJsonValue("3");
        QTest::newRow("verse null") << "verse" << QJsonValue();
        QTest::newRow("score a text") << "score" << QJsonValue("0.9");
    }

    // The bad hit is decoded through the whole response, which shows that one unreadable hit
    // rejects the answer and is not silently skipped.
    void requiredHitFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QJsonObject answer{{"results", QJsonArray{withHit(hit(), key, value)}}};
        QVERIFY_THROWS_EXCEPTION(SearchDecodeError, SearchResponse::fromJson(answer));
    }

    // Themes and results are strict about their elements, unlike periods, where an entry that is
    // not an object is simply left out.
    void badListElements_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::newRow("result not an object") << json("{'results': [3]}");
        QTest::newRow("theme not an object") << json("{'themes': ['x']}");
        // The item is complete, so the numeric title is the only thing that can cause the throw.
        QTest::newRow("theme title a number")
            << json("{'themes': [{'title': 3, 'items': [{'book': 'JHN', 'chapter': 3}]}]}");
        // Items of the wrong type throw, but missing or empty items only make the panel disappear,
        // as the themes test shows.
        QTest::newRow("theme items not a list") << json("{'themes': [{'items': 3}]}");
        QTest::newRow("theme item without book")
            << json("{'themes': [{'items': [{'chapter': 3}]}]}");
        QTest::newRow("theme item chapter a text")
            << json("{'themes': [{'items': [{'book': 'JHN', 'chapter': '3'}]}]}");
        QTest::newRow("theme item verse a text")
            << json("{'themes': [{'items': [{'book': 'JHN', 'chapter': 3, 'verse_start': 'x'}]}]}");
    }

    void badListElements()
    {
        QFETCH(QJsonObject, answer);
        QVERIFY_THROWS_EXCEPTION(SearchDecodeError, SearchResponse::fromJson(answer));
    }

    // Three panels go in and one comes out, since those with empty or missing items are dropped.
    // In the surviving panel the tags are stripped from the text, yet the lone "<" in "3 < 4" has
    // to remain. The flags need a real boolean: 1 and 'true' both read as false.
    void themes()
    {
        const SearchResponse response = SearchResponse::fromJson(json("{'themes': ["
            " {'id': 'empty', 'title': 'Gol', 'items': []},"
            " {'id': 'none', 'title': 'Nimic'},"
            " {'id': 'iubire', 'title': 'Iubirea', 'section': 'NT', 'items': ["
            " {'label': 'Ioan 3:16-18', 'book': 'JHN', 'chapter': 3, 'verse_start': 16,"
            " 'verse_end': 18, 'note': 'cheie', 'star': true, 'in_results': 1,"
            " 'text': '<b>Fiindcă</b> atât de mult a <i class=x>iubit</i> 3 < 4'},"
            " {'book': 'JHN', 'chapter': 3, 'verse_start': null, 'star': 'true'}]}]}"));
        QCOMPARE(response.themes.size(), 1);
        const ThemePanel &panel = response.themes.first();
        QCOMPARE(panel.id, QStringLiteral("iubire"));
        QCOMPARE(panel.section, QStringLiteral("NT"));
        QCOMPARE(panel.items.size(), 2);
        const ThemeItem &first = panel.items.at(0);
        QCOMPARE(first.text, QStringLiteral("Fiindcă atât de mult a iubit 3 < 4"));
        QCOMPARE(first.target.apiRef(), QStringLiteral("JHN.3:16-18"));
        QCOMPARE(first.target.label(), QStringLiteral("Ioan 3:16-18"));
        QVERIFY(first.star);
        QVERIFY(!first.inResults);
        const ThemeItem &second = panel.items.at(1);
        // A null verse_start is accepted and makes the target the whole chapter, while a text in
        // the same place throws.
        QCOMPARE(second.target.apiRef(), QStringLiteral("JHN.3"));
        QVERIFY(!second.star);
        QCOMPARE(second.label, QString());
    }

    // The first answer keeps its query, log id, minimum score, periods and themes, and the later
    // one supplies results, total, time and mode. The results are replaced and not joined: one hit
    // merged with two gives two, beginning with "b". The later answer therefore has to contain the
    // full list to show.
    void withMoreKeepsTheIdentity()
    {
        const SearchResponse first = SearchResponse::fromJson(json(
            "{'query': 'har', 'log_id': 17, 'min_score': 0.3, 'ms': 10, 'total': 9,"
            " 'periods': [{'title': 'Exilul'}],"
            " 'themes': [{'id': 't', 'items': [{'book': 'JHN', 'chapter': 1}]}],"
            " 'results': [{'ref': 'a', 'book': 'GEN', 'chapter': 1, 'verse': 1, 'score': 0.9}]}"));
        const SearchResponse more = SearchResponse::fromJson(json(
            "{'query': 'har!', 'log_id': 18, 'min_score': 0.5, 'ms': 20, 'total': 30,"
            " 'mode': 'lexical', 'results': ["
            "  {'ref': 'b', 'book': 'EXO', 'chapter': 2, 'verse': 2, 'score': 0.8},"
            "  {'ref': 'c', 'book': 'EXO', 'chapter': 2, 'verse': 3, 'score': 0.7}]}"));
        const SearchResponse merged = first.withMore(more);
        QCOMPARE(merged.logId, std::optional<qint64>(17));
        QCOMPARE(merged.query, QStringLiteral("har"));
        QCOMPARE(merged.minScore, 0.3);
        QCOMPARE(merged.periods, QStringList{"Exilul"});
        QCOMPARE(merged.themes.size(), 1);
        QCOMPARE(merged.ms, 20);
        QCOMPARE(merged.total, 30);
        QVERIFY(merged.isLexicalOnly());
        QCOMPARE(merged.results.size(), 2);
        QCOMPARE(merged.results.first().ref, QStringLiteral("b"));
    }

    // --- word answers ---

    void wordResponse()
    {
        const WordResponse response = WordResponse::fromJson(json(
            "{'query': 7, 'total_verses': 120, 'total_occ': 131, 'page': 0, 'has_more': 'true',"
            " 'ms': 5, 'books': [{'code': 'GEN', 'name': 'Geneza', 'verses': 12, 'occ': 14},"
            "                    {'code': 'EXO'}],"
            " 'results': [{'ref': 'Geneza 1:1', 'book': 'GEN', 'chapter': 1, 'verse': 1,"
            "   'text': 'La început', 'hl': [[3, 10], [12, 14.0, 'x']], 'has_commentary': true},"
            "  {'ref': 5, 'book': 'GEN', 'chapter': 1.0, 'verse': 2}]}"));
        QCOMPARE(response.query, QStringLiteral("7"));
        QVERIFY(!response.hasMore);
        QCOMPARE(response.totalVerses, 120);
        QCOMPARE(response.totalOcc, 131);
        QCOMPARE(response.books.size(), 2);
        QCOMPARE(response.books.at(0).occ, 14);
        QCOMPARE(response.books.at(1).verses, 0);
        QCOMPARE(response.results.size(), 2);
        QCOMPARE(response.results.at(0).highlights,
                 (QList<std::pair<int, int>>{{3, 10}, {12, 14}}));
        QVERIFY(response.results.at(0).hasCommentary);
        QCOMPARE(response.results.at(1).ref, QStringLiteral("5"));
        QCOMPARE(response.results.at(1).text, QString());
        QVERIFY(WordResponse::fromJson(json("{'has_more': true}")).hasMore);
    }

    void badWordElements_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        // Chapter and verse are valid in the hl rows, leaving the highlight as the only malformed
        // value in them.
        QTest::newRow("hl element a number")
            << json("{'results': [{'chapter': 1, 'verse': 1, 'hl': [3]}]}");
        // Two numbers are the minimum for a highlight; a third element is tolerated, as
        // wordResponse shows.
        QTest::newRow("hl pair too short")
            << json("{'results': [{'chapter': 1, 'verse': 1, 'hl': [[3]]}]}");
        QTest::newRow("hl pair of texts")
            << json("{'results': [{'chapter': 1, 'verse': 1, 'hl': [['3', '4']]}]}");
        QTest::newRow("chapter missing") << json("{'results': [{'verse': 1}]}");
        QTest::newRow("verse a text") << json("{'results': [{'chapter': 1, 'verse': '1'}]}");
        QTest::newRow("hit not an object") << json("{'results': [[1]]}");
        QTest::newRow("book count not an object") << json("{'books': ['GEN']}");
    }

    void badWordElements()
    {
        QFETCH(QJsonObject, answer);
        QVERIFY_THROWS_EXCEPTION(SearchDecodeError, WordResponse::fromJson(answer));
    }

    // Joins pages in the opposite way to withMore: results are added to the end, and query,
    // totals, time and books stay those of the first page. Only page and has_more come from the
    // later one, so the next request can be worked out from the joined answer. The values 99 and
    // 'other' on page 1 would reveal a field taken from the wrong side.
    void appendPages()
    {
        const WordResponse page0 = WordResponse::fromJson(json(
            "{'query': 'har', 'total_verses': 3, 'total_occ': 4, 'ms': 9, 'page': 0,"
            " 'has_more': true, 'books': [{'code': 'JHN', 'verses': 3}],"
            " 'results': [{'ref': 'a', 'chapter': 1, 'verse': 1},"
            "             {'ref': 'b', 'chapter': 1, 'verse': 2}]}"));
        const WordResponse page1 = WordResponse::fromJson(json(
            "{'query': 'other', 'total_verses': 99, 'total_occ': 99, 'ms': 1, 'page': 1,"
            " 'has_more': false, 'books': [],"
            " 'results': [{'ref': 'c', 'chapter': 1, 'verse': 3}]}"));
        const WordResponse all = page0.append(page1);
        QCOMPARE(all.query, QStringLiteral("har"));
        QCOMPARE(all.totalVerses, 3);
        QCOMPARE(all.totalOcc, 4);
        QCOMPARE(all.ms, 9);
        QCOMPARE(all.books.size(), 1);
        QCOMPARE(all.page, 1);
        QVERIFY(!all.hasMore);
        QStringList refs;
        for (const WordHit &h : all.results)
            refs.append(h.ref);
        // Checks the order too: the earlier page's hits must come first.
        QCOMPARE(refs, (QStringList{"a", "b", "c"}));
    }

    // The mode name is what goes into the request, while the label key is a translation key made
    // of "words_mode_" and that name, as for exact and context.
    void wordModes()
    {
        QCOMPARE(wordModeName(WordMode::extended), QStringLiteral("extended"));
        QCOMPARE(labelKey(WordMode::exact), QStringLiteral("words_mode_exact"));
        QCOMPARE(labelKey(WordMode::context), QStringLiteral("words_mode_context"));
    }
};

// Creates a QCoreApplication without a GUI, enough for the event loop the requests need. The moc
// include below is required because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSearchApi)
#include "tst_search_api.moc"
