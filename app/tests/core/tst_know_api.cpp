/*
 * Converts KnowPeriod and ThemeDoc from JSON to their fields and back, then drives KnowApi against
 * FakeService, which records requests and gives scripted answers. waitFor runs each call to its
 * end, and a failure arrives as a KnowError whose code is compared. The steps of the wire test
 * depend on their order: list is first tried signed out, then a login supplies the token that the
 * later calls need.
 */
#include "fake_service.h"
#include "models/know_doc.h"
#include "platform/async.h"
#include "platform/service_error.h"
#include "services/auth_service.h"
#include "services/know_api.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

// The knowledge records' JSON and text forms, and the wire form of KnowApi.
class TestKnowApi : public QObject
{
    Q_OBJECT

    static QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    void periodReadsAsLines()
    {
        // Each reference becomes one line: without a note just the reference, otherwise reference,
        // em dash and note. Only "ok": false puts a reference into bad; the first one has no "ok"
        // and counts as good.
        const auto p = KnowPeriod::fromJson(parse(R"({"key": "k", "title": "T", "words": ["a", "b"],
            "refs": [{"ref": "GEN.1:1", "note": ""},
                     {"ref": "EXO.3:14", "note": "Eu sunt", "ok": false}]})"));
        QCOMPARE(p->key, QStringLiteral("k"));
        QCOMPARE(p->words, QStringLiteral("a, b"));
        QCOMPARE(p->refs, QStringLiteral("GEN.1:1\nEXO.3:14 \u2014 Eu sunt"));
        QCOMPARE(p->bad, QStringList{"EXO.3:14"});
        // An object without any of the keys still gives a record with empty fields, so the result
        // can be dereferenced.
        const auto empty = KnowPeriod::fromJson({});
        QVERIFY(empty->title.isEmpty() && empty->words.isEmpty() && empty->bad.isEmpty());
    }

    void periodWrites_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("refs");
        QTest::addColumn<QString>("json");
        // The words are cut at commas and trimmed, and pieces left empty are dropped: five pieces
        // give a, b and c.
        QTest::newRow("empty pieces dropped") << " a , ,b,  , c " << ""
                                              << R"({"key":"","refs":[],"title":"T","words":["a","b","c"]})";
        // The first dash between spaces ends the reference. A later one belongs to the note and is
        // written as an em dash, whichever dash was typed.
        QTest::newRow("en dashes between spaces")
            << "" << "JHN.1:1 \u2013 la început \u2013 Cuvântul"
            << R"({"key":"","refs":[{"note":"la început — Cuvântul","ref":"JHN.1:1"}],"title":"T","words":[]})";
        // Without spaces around it the hyphen stays inside the reference, so 1-3 is not split into
        // a note. The outer spaces and the blank line leave no trace.
        QTest::newRow("a hyphen without spaces is a range")
            << "" << "  JHN.1:1-3  \n\n" << R"({"key":"","refs":[{"note":"","ref":"JHN.1:1-3"}],"title":"T","words":[]})";
        QTest::newRow("hyphen-minus with spaces")
            << "x" << "GEN.1:1 - note - more"
            << R"({"key":"","refs":[{"note":"note — more","ref":"GEN.1:1"}],"title":"T","words":["x"]})";
    }
    void periodWrites()
    {
        QFETCH(QString, words);
        QFETCH(QString, refs);
        QFETCH(QString, json);
        const KnowPeriod p(QStringLiteral("T"), {}, words, refs);
        // Compared as text. QJsonObject keeps its keys sorted, which is why the expected strings
        // list key, refs, title, words, and note before ref.
        QCOMPARE(QString::fromUtf8(QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact)), json);
    }

    void periodRoundTripKeepsWordsReferencesAndNotes()
    {
        // Both references carry a note, even an empty one, because toJson writes the note in
        // either case; without it here the two objects would differ.
        const QJsonObject original = parse(R"({"key": "k", "title": "T", "words": ["Moise", "Egipt"],
            "refs": [{"ref": "EXO.1-15", "note": "ieșirea"}, {"ref": "NUM.10", "note": ""}]})");
        QCOMPARE(KnowPeriod::fromJson(original)->toJson(), original);
    }

    void themeItemsAndSections()
    {
        const ThemeDoc doc = ThemeDoc::fromJson(parse(R"({"title": "T", "sections": [
            {"title": "S", "items": [{"ref": "JHN.3:16", "star": true}, {"ref": "XYZ", "ok": false},
                                     {"ref": "GEN.1:1", "star": "yes"}]},
            {"items": [{"ref": "  "}, {"ref": ""}]}]})"));
        QCOMPARE(doc.about, QString());
        QCOMPARE(doc.sections.size(), 2);
        const auto &items = doc.sections.at(0)->items;
        // The item has no "ok" in the JSON: a missing mark counts as good, and only an explicit
        // false makes an item bad.
        QVERIFY(items.at(0)->star && items.at(0)->ok);
        QVERIFY(!items.at(1)->ok);
        QVERIFY(!items.at(2)->star); // only true counts
        // Only XYZ counts. The two items with a blank reference in the second section are not bad,
        // merely empty.
        QCOMPARE(doc.badCount(), 1);
        // Items without a reference are not written; ok never is.
        const QJsonObject written = doc.toJson();
        const QJsonArray sections = written.value("sections").toArray();
        // The section itself is still written, although both of its items fall away; a reference
        // of two spaces counts as none.
        QCOMPARE(sections.at(1).toObject().value("items").toArray().size(), 0);
        // A bad reference is written like a good one, with the missing note and star filled in as
        // "" and false. The parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(sections.at(0).toObject().value("items").toArray().at(1).toObject(),
                 (QJsonObject{{"ref", "XYZ"}, {"note", ""}, {"star", false}}));
        const ThemeDoc blank = ThemeDoc::blank();
        QCOMPARE(blank.sections.size(), 1);
        QCOMPARE(blank.sections.at(0)->items.size(), 1);
        QVERIFY(blank.sections.at(0)->items.at(0)->ok);
    }

    void wireFormAndErrors()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        // Nothing is sent without an access token.
        try {
            lumora::waitFor(KnowApi::instance().list());
            QFAIL("listed without signing in");
        } catch (const KnowError &e) {
            QCOMPARE(e.code(), QStringLiteral("not_logged_in"));
        }
        // The refusal comes before any network traffic, not from an answer of the service.
        QCOMPARE(fake.requests().size(), 0);

        QJsonObject next{{"ok", true}, {"docs", QJsonArray{QJsonObject{{"kind", "chrono"}}}}};
        // The handler holds next by reference, so assigning to next below changes what the
        // following calls receive. Only the login has its own answer, which hands out the token
        // access-1.
        fake.setHandler([&next](const RecordedRequest &r) {
            if (r.path.endsWith("auth.php"))
                return ScriptedAnswer::json({{"ok", true}, {"token", "access-1"},
                                             {"refresh_token", "r"}, {"expires_in", 3600},
                                             {"user", QJsonObject{{"id", 1}, {"email", "e@x.ro"}, {"role", "editor"}}}});
            return ScriptedAnswer::json(next);
        });
        lumora::waitFor(AuthService::instance().login("e@x.ro", "password", "lumora"));
        QCOMPARE(lumora::waitFor(KnowApi::instance().list()).size(), 1);
        RecordedRequest r = fake.requests().last();
        QCOMPARE(r.method, QStringLiteral("GET"));
        QVERIFY(r.path.endsWith("/Lumora/api/know.php"));
        QCOMPARE(r.query, (QList<std::pair<QString, QString>>{{"action", "list"}}));
        QCOMPARE(r.headers.value("authorization"), QStringLiteral("Bearer access-1"));

        next = {{"ok", true}, {"doc", QJsonObject{}}, {"base", "7"}, {"slug", "s"}};
        const QJsonObject doc{{"title", "T"}};
        // Without a slug and a base their keys are left out of the body altogether, not sent as
        // null, and force is absent too unless it is asked for.
        lumora::waitFor(KnowApi::instance().save("theme", std::nullopt, doc, std::nullopt));
        r = fake.requests().last();
        QCOMPARE(r.method, QStringLiteral("POST"));
        QCOMPARE(r.query, (QList<std::pair<QString, QString>>{{"action", "save"}}));
        QCOMPARE(r.json(), (QJsonObject{{"kind", "theme"}, {"doc", doc}}));
        lumora::waitFor(KnowApi::instance().save("theme", QString("s"), doc, QString("7"), true));
        QCOMPARE(fake.requests().last().json(),
                 (QJsonObject{{"kind", "theme"}, {"slug", "s"}, {"doc", doc}, {"base", "7"}, {"force", true}}));
        // The caller names only the slug; the kind "theme" is added by remove itself.
        lumora::waitFor(KnowApi::instance().remove("s"));
        QCOMPARE(fake.requests().last().json(), (QJsonObject{{"kind", "theme"}, {"slug", "s"}}));
        lumora::waitFor(KnowApi::instance().restore(42));
        QCOMPARE(fake.requests().last().json(), (QJsonObject{{"id", 42}}));

        // The service's own code, "server" for anything unreadable; the status is not looked at.
        struct Case {
            ScriptedAnswer answer;
            QString code;
        };
        // A named error passes through as it is. A refusal without a name, and an answer that is
        // an array where an object is expected, both become "server", even with status 200.
        const QList<Case> cases{
            {ScriptedAnswer::json({{"ok", false}, {"error", "conflict"}}, 409), "conflict"},
            {ScriptedAnswer::json({{"ok", false}}, 200), "server"},
            {{200, "[1,2]"}, "server"},
        };
        for (const auto &c : cases) {
            // The handler refers to the loop's current case, which is valid because waitFor
            // finishes the request within the same turn.
            fake.setHandler([&c](const RecordedRequest &) { return c.answer; });
            try {
                lumora::waitFor(KnowApi::instance().publish("theme", "s"));
                QFAIL("a refusal passed");
            } catch (const KnowError &e) {
                QCOMPARE(e.code(), c.code);
            }
        }
        // The answer says ok, but versions is a number. It must raise an error, since an empty
        // history would look like a real one.
        fake.setHandler([](const RecordedRequest &) { return ScriptedAnswer::json({{"ok", true}, {"versions", 5}}); });
        try {
            lumora::waitFor(KnowApi::instance().history("chrono", "cronologie"));
            QFAIL("a history that is not a list was read");
        } catch (const KnowError &e) {
            QCOMPARE(e.code(), QStringLiteral("server"));
        }
    }
};

QTEST_MAIN(TestKnowApi)
#include "tst_know_api.moc"
