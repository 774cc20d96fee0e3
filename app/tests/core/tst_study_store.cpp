/*
 * Checks the Study and StudyItem data types, the StudyItems makers that build items from drafts,
 * verses, search hits and threads, and the StudyStore that keeps studies in the KeyValueStore. The
 * store is a single shared instance, so a test that uses it first sets up a TestEnv and then calls
 * load(). Changes go through the store's tasks, and env.restart() followed by another load() shows
 * what was really saved. Local edits also call the onChanged handler, while changes coming from
 * the server do not.
 */
#include "fake_service.h"
#include "models/draft.h"
#include "models/record_json.h"
#include "models/search_result.h"
#include "models/study.h"
#include "models/study_thread.h"
#include "models/verse_preview.h"
#include "platform/key_value_store.h"
#include "services/study_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using lumora::test::FakeService;

namespace {

StudyStore &store()
{
    return StudyStore::instance();
}

// waitFor() runs the event loop until the task ends, so other pending work may run meanwhile. A
// test that needs the loop to stand still must not call this between its steps.
void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// A verse with no note and no commentary segments, the only shape that addItems() treats as a
// repeat in these tests.
StudyItem bareVerse(int verse)
{
    StudyItem item(QStringLiteral("verse"), QStringLiteral("text"));
    item.ref = RefTarget::verse("JHN", 3, verse);
    return item;
}

// Text that is not valid JSON becomes an empty object without an error, so a mistyped row would
// look like "{}" and be read as an empty study.
QJsonObject parse(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

Draft docDraft(const QString &label)
{
    DraftSource s;
    s.kind = QStringLiteral("doc");
    s.book = QStringLiteral("doc42");
    // For a document source the chapter carries the page or section number, which later shows up
    // as the item's page.
    s.chapter = 4;
    s.vs = 0;
    s.ve = 0;
    s.label = label;
    Draft d(s);
    d.quote = QStringLiteral("pasaj");
    return d;
}

} // namespace

class TestStudyStore : public QObject
{
    Q_OBJECT

private slots:
    // A change put soon is seen at once, written once when the event loop turns, and kept
    // when the program ends before that.
    void putSoonWritesOnceLater_data()
    {
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("loop turns") << false;
        QTest::newRow("program ends first") << true;
    }
    void putSoonWritesOnceLater()
    {
        QFETCH(bool, endsAtOnce);
        test::TestEnv env;
        run(store().load());
        auto study = QCoro::waitFor(store().create(QStringLiteral("Ordine"), {bareVerse(1), bareVerse(2)}));
        int scheduled = 0;
        // Set after create(), as is the spy, so that only the effects of putSoon() are counted.
        store().setOnChanged([&scheduled] { ++scheduled; });
        QSignalSpy changed(&store(), &StudyStore::changed);
        const quint64 before = KeyValueStore::instance().writeCount();
        // Edits the shared study in place, giving the order 2, 1; putSoon() then only has to
        // announce and save it.
        study->items.move(0, 1);
        store().putSoon(study);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(scheduled, 1);
        // The signal and the handler have already fired, but nothing is written until the event
        // loop turns.
        QCOMPARE(KeyValueStore::instance().writeCount(), before);
        if (!endsAtOnce) {
            QTRY_COMPARE(KeyValueStore::instance().writeCount(), before + 1);
            // One more turn of the loop shows that the waiting write does not run a second time.
            QCoreApplication::processEvents();
            QCOMPARE(KeyValueStore::instance().writeCount(), before + 1);
        }
        env.restart(); // writes what is still waiting, as the end of the program does
        run(store().load());
        // In the "program ends first" row the loop never turned between putSoon() and restart(),
        // so the new order can only have been saved by the restart.
        QCOMPARE(store().byUid(study->uid)->items.first().ref->vs(), 2);
    }

    void minimalJson()
    {
        Study empty;
        const QJsonObject json = empty.toJson();
        // QJsonObject returns its keys sorted, so these lists are alphabetical and say nothing
        // about the order in which fields are set. Optional fields such as links, map and note are
        // absent when empty.
        QCOMPARE(json.keys(), (QStringList{"created", "items", "title", "uid", "updated", "v"}));
        QCOMPARE(json.value("items").toArray().size(), 0);
        QCOMPARE(json.value("v").toInt(), 1);

        StudyItem item(QStringLiteral("note"));
        QCOMPARE(item.toJson().keys(), (QStringList{"id", "kind"}));
        item.ref = RefTarget::verse("GEN", 1, 1);
        QCOMPARE(item.toJson().keys(), (QStringList{"id", "kind", "ref"}));
        // The query is set here but empty, and it is left out just like an unset one.
        item.query = QString();
        QVERIFY(!item.toJson().contains("query"));
    }

    void jsonRoundTrip()
    {
        // Fills the optional fields on purpose, so that a field dropped by toJson() or fromJson()
        // makes the final comparison fail.
        Study s({}, QStringLiteral("întrebare"), QStringLiteral("Titlu"));
        s.note = QStringLiteral("notă");
        StudyItem verse = bareVerse(16);
        verse.segments = {Segment(QStringLiteral("comentariu"), {RefTarget::verse("ROM", 5, 8)})};
        verse.chunk = 3;
        verse.score = 0.75;
        verse.query = QStringLiteral("har");
        verse.color = 2;
        verse.pos = QJsonObject{{"x", 4000.0}, {"y", 3700.0}};
        StudyItem draft(QStringLiteral("draft"), QStringLiteral("citat"));
        draft.draftUid = QStringLiteral("abc");
        draft.src = QJsonObject{{"doc", "d1"}, {"page", 2}};
        s.items = {verse, draft};
        s.links = {{verse.id, draft.id, QString()}, {draft.id, verse.id, QStringLiteral("vezi")}};
        s.map = QJsonObject{{"root", QJsonObject{{"x", 1.0}, {"y", 2.0}}}};
        // The microseconds must survive the round trip; a format that kept only milliseconds would
        // turn .123456 into .123 and the studies would differ.
        s.createdAt = *Timestamp::parse("2024-05-01T10:20:30.123456Z");
        const QJsonObject json = s.toJson();
        // The first link has no label and is saved without the key; the comparison below shows
        // that an absent label is read back as an empty one.
        QVERIFY(!json.value("links").toArray()[0].toObject().contains("label"));
        QCOMPARE(Study::fromJson(json), s);
    }

    void lenientAndUnreadable_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("nothing") << "{}" << true;
        // A wrong type in items, links, color, score, chunk, draft or query makes the whole study
        // unreadable, not just the item holding it. Texts such as title and uid are more
        // forgiving, as the last row shows.
        QTest::newRow("items not list") << R"({"items": {}})" << false;
        QTest::newRow("item not object") << R"({"items": [1]})" << false;
        QTest::newRow("links not list") << R"({"links": "a"})" << false;
        QTest::newRow("link not object") << R"({"links": [null]})" << false;
        QTest::newRow("color text") << R"({"items": [{"color": "1"}]})" << false;
        QTest::newRow("score text") << R"({"items": [{"score": "0.5"}]})" << false;
        QTest::newRow("chunk bool") << R"({"items": [{"chunk": true}]})" << false;
        QTest::newRow("draft number") << R"({"items": [{"draft": 5}]})" << false;
        QTest::newRow("query number") << R"({"items": [{"query": 5}]})" << false;
        // Wrong types that are tolerated: a number or bool becomes its text where text is
        // expected, a color of 2.5 is cut to 2, and ref, segments, src, pos and map of the wrong
        // shape count as absent.
        QTest::newRow("loose shapes")
            << R"({"uid": 7, "title": 1, "map": [], "items": [{"ref": "JHN.3:16",
                   "segments": {}, "src": "x", "pos": 4, "color": 2.5, "text": false}]})"
            << true;
    }

    void lenientAndUnreadable()
    {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        const std::optional<Study> s = Study::fromJson(parse(json));
        QCOMPARE(s.has_value(), readable);
        // Only the "loose shapes" row gets past this point: the unreadable rows have no study, and
        // "nothing" has no items.
        if (!s || s->items.isEmpty())
            return;
        const StudyItem &item = s->items.first();
        QCOMPARE(s->uid, QStringLiteral("7"));
        QCOMPARE(s->title, QStringLiteral("1"));
        QVERIFY(s->map.isEmpty());
        // The row gives no kind, so this is the default.
        QCOMPARE(item.kind, QStringLiteral("note"));
        QVERIFY(!item.ref);
        QVERIFY(item.segments.isEmpty());
        QVERIFY(!item.src);
        QVERIFY(item.pos.isEmpty());
        QCOMPARE(item.color, 2);
        QCOMPARE(item.text, QStringLiteral("false"));
    }

    void itemLabels_data()
    {
        QTest::addColumn<QJsonObject>("src");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("doc");
        QTest::addColumn<int>("page");
        QTest::newRow("pdf") << QJsonObject{{"doc", "d"}, {"page", 4}, {"title", "Psalmi"},
                                            {"dk", "pdf"}}
                             << "Psalmi, p. 4" << "d" << 4;
        QTest::newRow("docx") << QJsonObject{{"doc", "d"}, {"page", 2}, {"title", "Note"},
                                             {"dk", "docx"}}
                              << "Note, secț. 2" << "d" << 2;
        // The two readers treat an absent page differently: the label shows 0, while docSource()
        // starts at page 1.
        QTest::newRow("missing") << QJsonObject{{"doc", "d"}} << ", p. 0" << "d" << 1;
        // A document id that is not text gives no source at all, although the label is still built
        // from the title. The page cell is not compared in this row.
        QTest::newRow("doc not text") << QJsonObject{{"doc", 3}, {"title", "T"}} << "T, p. 0"
                                      << "" << 0;
    }

    void itemLabels()
    {
        QFETCH(QJsonObject, src);
        QFETCH(QString, doc);
        QFETCH(int, page);
        StudyItem item(QStringLiteral("doc"));
        QCOMPARE(item.label(), QString());
        // With neither a reference nor a source, the label is empty and there is no document to
        // open.
        QVERIFY(!item.docSource());
        item.src = src;
        QTEST(item.label(), "label");
        const auto source = item.docSource();
        QCOMPARE(source.has_value(), !doc.isEmpty());
        if (source)
            QCOMPARE(*source, std::pair(doc, page));
        // The source is still set, so this shows that the reference's label wins over the
        // document's.
        item.ref = RefTarget::verse("JHN", 3, 16, "Ioan 3:16");
        QCOMPARE(item.label(), QStringLiteral("Ioan 3:16"));
    }

    void fromDraftDocumentLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kind");
        // Title and document kind are both taken from the label: a closing ", secț. N" means docx,
        // a closing ", p. N" means pdf, and the suffix is cut from the title.
        QTest::newRow("section") << "Note de curs, secț. 12" << "Note de curs" << "docx";
        QTest::newRow("page") << "Psalmi, p. 4" << "Psalmi" << "pdf";
        // Without a recognised suffix at the very end, the whole label is the title and the kind
        // falls back to pdf.
        QTest::newRow("no suffix") << "Psalmi" << "Psalmi" << "pdf";
        QTest::newRow("suffix not at end") << "A, p. 4 b" << "A, p. 4 b" << "pdf";
    }

    void fromDraftDocumentLabels()
    {
        QFETCH(QString, label);
        Draft d = docDraft(label);
        d.note = QStringLiteral("n");
        d.color = 3;
        const StudyItem item = StudyItems::fromDraft(d);
        QCOMPARE(item.kind, QStringLiteral("draft"));
        QVERIFY(!item.ref);
        QCOMPARE(item.text, QStringLiteral("pasaj"));
        QCOMPARE(item.draftUid, std::optional<QString>(d.uid));
        QCOMPARE(item.note, QStringLiteral("n"));
        QCOMPARE(item.color, 3);
        QCOMPARE(item.src->value("doc").toString(), QStringLiteral("doc42"));
        // The page comes from the draft's chapter, not from the number in the label: in the
        // "section" row the label says 12 and the page is still 4.
        QCOMPARE(item.src->value("page").toInt(), 4);
        QTEST(item.src->value("title").toString(), "title");
        QTEST(item.src->value("dk").toString(), "kind");
    }

    void fromDraftVerseAndBookmark()
    {
        DraftSource s;
        s.book = "JHN";
        s.chapter = 3;
        s.vs = 16;
        s.ve = 18;
        s.label = "Ioan 3:16–18";
        const StudyItem verse = StudyItems::fromDraft(Draft(s));
        QCOMPARE(verse.ref, std::optional<RefTarget>(RefTarget("JHN", 3, 16, 18)));
        QCOMPARE(verse.label(), QStringLiteral("Ioan 3:16–18"));
        QVERIFY(!verse.src);
        // The book, chapter and verses stay filled in, so it is the kind alone that makes the item
        // lose its reference.
        s.kind = "bookmark";
        const StudyItem bookmark = StudyItems::fromDraft(Draft(s));
        QVERIFY(!bookmark.ref);
        QVERIFY(!bookmark.src);
    }

    void otherMakers()
    {
        // A single verse gives bare text, while several are joined with their numbers in front, as
        // in "16 a 17 b". Tags are stripped in both cases.
        const StudyItem one = StudyItems::fromVerses(
            "JHN", 3, "Ioan 3", {PreviewVerse{16, "<span class='Isus'>Fiindcă</span> atât", false, 0}});
        QCOMPARE(one.ref->label(), QStringLiteral("Ioan 3:16"));
        QCOMPARE(one.ref->apiRef(), QStringLiteral("JHN.3:16"));
        QCOMPARE(one.text, QStringLiteral("Fiindcă atât"));
        const StudyItem many = StudyItems::fromVerses(
            "JHN", 3, "Ioan 3", {PreviewVerse{16, "a", false, 0}, PreviewVerse{17, "<b>b</b>", false, 0}});
        QCOMPARE(many.ref->label(), QStringLiteral("Ioan 3:16–17"));
        // The label joins the range with an en dash, but the reference sent to the service uses a
        // plain hyphen; the two must not be swapped.
        QCOMPARE(many.ref->apiRef(), QStringLiteral("JHN.3:16-17"));
        QCOMPARE(many.text, QStringLiteral("16 a 17 b"));
        QVERIFY(one.id != many.id);

        const StudyItem c = StudyItems::commentary(RefTarget::verse("ROM", 8, 28), "  text  ");
        QCOMPARE(c.kind, QStringLiteral("commentary"));
        QCOMPARE(c.text, QStringLiteral("text"));

        const StudyItem doc = StudyItems::fromDoc("d1", "Titlu", "docx", 3, " pasaj ");
        QCOMPARE(doc.text, QStringLiteral("pasaj"));
        QCOMPARE(doc.label(), QStringLiteral("Titlu, secț. 3"));

        const SearchResult hit = SearchResult::fromJson(parse(
            R"({"ref": "Ioan 3:16", "book": "JHN", "chapter": 3, "verse": 16, "score": 0.8,
                "verse_text": "v", "commentary": "c", "commentary_chunk": 2,
                "commentary_segments": [{"t": "c", "refs": []}]})"));
        const StudyItem found = StudyItems::fromSearch(hit, "har");
        QCOMPARE(found.ref->apiRef(), QStringLiteral("JHN.3:16"));
        QCOMPARE(found.score, std::optional<double>(0.8));
        QCOMPARE(found.query, std::optional<QString>("har"));
        QCOMPARE(found.chunk, std::optional<int>(2));
        QCOMPARE(found.segments.size(), 1);
        // This hit still has a chunk number and segments but no commentary text, and without that
        // text the item takes neither of them.
        const SearchResult plainHit = SearchResult::fromJson(parse(
            R"({"ref": "Ioan 3:16", "book": "JHN", "chapter": 3, "verse": 16, "score": 0.8,
                "commentary_chunk": 2, "commentary_segments": [{"t": "c", "refs": []}]})"));
        const StudyItem bare = StudyItems::fromSearch(plainHit, "har");
        QVERIFY(bare.segments.isEmpty());
        QVERIFY(!bare.chunk);
    }

    void fromThreadSteps()
    {
        // Declared before the TestEnv, which needs its origin; being destroyed in reverse order,
        // the service also outlives the environment that points at it.
        FakeService service;
        test::TestEnv env(service.origin());
        service.setHandler([](const test::RecordedRequest &request) {
            const QString ref = request.queryValue("ref");
            if (ref == "JHN.3:16")
                return test::ScriptedAnswer::json(QJsonObject{
                    {"ok", true},
                    {"verses", QJsonArray{QJsonObject{{"verse", 16}, {"text", "<i>Fiindcă</i>"}}}}});
            if (ref == "JHN.3:17-18")
                return test::ScriptedAnswer::json(QJsonObject{
                    {"ok", true},
                    {"verses", QJsonArray{QJsonObject{{"verse", 17}, {"text", "a"}},
                                          QJsonObject{{"verse", 18}, {"text", "<b>b</b>"}}}}});
            // Any other reference fails with status 500, which is what the step to Romans will
            // meet.
            return test::ScriptedAnswer{500, "{}", "application/json", 0};
        });
        const auto thread = StudyThread::start("q", RefTarget::verse("JHN", 3, 16));
        thread->goTo(RefTarget("JHN", 3, 17, 18));
        thread->goTo(RefTarget::verse("ROM", 1, 1));
        // Steps are numbered from 1 here while the items list starts at 0, so this note belongs to
        // items[0]. A note of spaces only ends up empty.
        thread->setNote(1, "  ");
        thread->setNote(2, "doi");
        const QList<StudyItem> items =
            QCoro::waitFor(StudyItems::fromThreadSteps(thread, thread->allNodes()));
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].text, QStringLiteral("Fiindcă"));
        QCOMPARE(items[0].note, QString());
        QCOMPARE(items[1].text, QStringLiteral("17 a 18 b"));
        QCOMPARE(items[1].note, QStringLiteral("doi"));
        QCOMPARE(items[1].ref->apiRef(), QStringLiteral("JHN.3:17-18"));
        // The failed fetch still gives an item.
        QCOMPARE(items[2].text, QString());
        QCOMPARE(items[2].kind, QStringLiteral("verse"));
        QCOMPARE(items[2].ref->apiRef(), QStringLiteral("ROM.1:1"));
        // The order of the steps is not turned into parents or positions; the items arrive
        // unplaced.
        QVERIFY(items[2].pos.isEmpty());
    }

    void addItemsSkipsRepeatedBareVerses()
    {
        test::TestEnv env;
        run(store().load());
        // The title is trimmed before it is stored.
        const auto study = QCoro::waitFor(store().create("  Har  "));
        QCOMPARE(study->title, QStringLiteral("Har"));
        StudyItem withNote = bareVerse(16);
        withNote.note = "n";
        StudyItem withCommentary = bareVerse(16);
        withCommentary.segments = {Segment("c", {})};
        StudyItem commentary = bareVerse(16);
        commentary.kind = "commentary";
        const int added = QCoro::waitFor(store().addItems(
            study, {bareVerse(16), bareVerse(16), withNote, withCommentary, commentary,
                    bareVerse(17)}));
        // Six items go in and five are added. The second bare verse 16 is dropped although its
        // twin came in the same call, while the ones with a note, with segments or of kind
        // commentary are kept beside it.
        QCOMPARE(added, 5);
        QCOMPARE(study->items.size(), 5);
        QCOMPARE(store().lastUid(), std::optional<QString>(study->uid));

        const Timestamp before = study->updatedAt;
        QCOMPARE(QCoro::waitFor(store().addItems(study, {bareVerse(17)})), 0);
        // Nothing was added, yet the study still counts as updated.
        QVERIFY(study->updatedAt > before);

        env.restart();
        run(store().load());
        QCOMPARE(store().lastUid(), std::optional<QString>(study->uid));
        QCOMPARE(store().byUid(study->uid)->items.size(), 5);
        // verseCount() counts items, not distinct verses: verse 16 appears four times, once as
        // commentary, and verse 17 once, making 5.
        QCOMPARE(store().byUid(study->uid)->verseCount(), 5);
    }

    void storeOperations()
    {
        test::TestEnv env;
        run(store().load());
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &StudyStore::changed);
        const auto a = QCoro::waitFor(store().create("a"));
        const auto b = QCoro::waitFor(store().create("b"));
        // The most recently changed study comes first: b was created after a, and put(a) then
        // brings a back to the front.
        QCOMPARE(store().studies().first(), b);
        run(store().put(a));
        QCOMPARE(store().studies().first(), a);
        // Same object as the store's.
        QCOMPARE(store().byUid(a->uid), a);
        // Two creates and one put, each calling the handler once.
        QCOMPARE(syncCalls, 3);

        // Removing an unknown uid is a silent no-op, with no signal; the count of 4 below shows
        // that it does not call the handler either.
        run(store().remove("none"));
        QCOMPARE(changed.size(), 3);
        run(store().remove(a->uid));
        // A local removal leaves a mark in deleted(), which stays until forgetDeleted() clears it.
        QVERIFY(store().deleted().contains(a->uid));
        QCOMPARE(syncCalls, 4);

        // Works on a copy with the same uid, since byUid() hands out the store's own object and
        // editing b directly would change the store before the call.
        auto remote = std::make_shared<Study>(*b);
        remote->title = "de pe server";
        remote->updatedAt = Timestamp::fromMicros(5);
        run(store().putFromServer(remote));
        // The given time is kept, not replaced by the current one, and the study is accepted
        // although 5 microseconds is far older than the copy it replaces.
        QCOMPARE(store().byUid(b->uid)->updatedAt, Timestamp::fromMicros(5));
        run(store().removeFromServer(b->uid));
        // A removal that came from the server leaves no mark, as there is nothing to report back.
        QVERIFY(!store().deleted().contains(b->uid));
        run(store().forgetDeleted({a->uid}));
        QVERIFY(store().deleted().isEmpty());
        // Still 4 after the three server-side calls; if these called the handler, applying a
        // change from the server would set off another sync. The changed signal does fire for
        // them, so listeners can refresh.
        QCOMPARE(syncCalls, 4);
        QCOMPARE(changed.size(), 6);
    }

    void loadSkipsUnreadable()
    {
        test::TestEnv env;
        Study good({bareVerse(1)}, "", "bun");
        // Writes the stored keys directly, so it has to happen before load() reads them. The three
        // entries are text that is not JSON, valid JSON with items of the wrong type, and a good
        // study.
        KeyValueStore::instance().write(
            {{StudyStore::kItemsKey,
              QStringList{"nope", R"({"uid": "x", "items": 3})",
                          RecordJson::encode(good.toJson())}},
             {StudyStore::kDeletedKey, QString("[]")},
             {StudyStore::kLastKey, QString("x")}});
        run(store().load());
        // A bad entry is skipped on its own and does not stop the ones after it from loading.
        QCOMPARE(store().studies().size(), 1);
        QCOMPARE(*store().studies().first(), good);
        QVERIFY(store().deleted().isEmpty());
        // The last uid is kept as stored, even though the study with uid "x" was skipped, so
        // lastUid() may name a study that byUid() cannot find.
        QCOMPARE(store().lastUid(), std::optional<QString>("x"));
    }
};

QTEST_GUILESS_MAIN(TestStudyStore)
#include "tst_study_store.moc"
