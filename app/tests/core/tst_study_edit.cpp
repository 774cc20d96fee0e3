/*
 * Checks the editing rules for a study's items: what a card shows, moving, removing and undoing,
 * the shared text, the search and places line of the studies list, and adding answers without bare
 * repeats. Most cases work on plain Study values built by the helpers, where the verse number
 * identifies an item and so makes the order easy to compare. Only the last one needs a test
 * environment, since it goes through StudyStore and a restart.
 */
#include "models/draft.h"
#include "models/search_result.h"
#include "models/studies_list.h"
#include "models/study.h"
#include "models/study_edit.h"
#include "platform/async.h"
#include "services/study_store.h"
#include "test_env.h"

#include <QTest>

using namespace lumora;

namespace {

// All items lie in the same chapter and differ by verse, so their labels run Ioan 3:1, Ioan 3:2
// and so on.
StudyItem verse(int v, const QString &text = QStringLiteral("text"))
{
    StudyItem item(QStringLiteral("verse"), text);
    item.ref = RefTarget::verse("JHN", 3, v, QStringLiteral("Ioan 3:%1").arg(v));
    return item;
}

// The item at index i holds verse i + 1, so an untouched study of four reads 1, 2, 3, 4.
Study numbered(int count)
{
    Study study;
    for (int i = 0; i < count; ++i)
        study.items << verse(i + 1);
    return study;
}

// Reduces a study to its verse numbers. An item without a reference, or with one that names no
// verse, gives 0.
QList<int> verses(const Study &study)
{
    QList<int> out;
    for (const StudyItem &item : study.items)
        out << (item.ref ? item.ref->vs().value_or(0) : 0);
    return out;
}

Draft draftWith(const QString &quote, const QString &note, int color)
{
    DraftSource source;
    source.book = QStringLiteral("JHN");
    source.chapter = 3;
    // Start and end are the same, so the draft covers the single verse 16.
    source.vs = source.ve = 16;
    source.label = QStringLiteral("Ioan 3:16");
    Draft draft(source);
    draft.quote = quote;
    draft.note = note;
    draft.color = color;
    return draft;
}

// With commentary, all its fields are filled together; otherwise the hit is bare, which is the
// difference answersSavedAgain() depends on.
SearchResult hit(int v, bool withCommentary)
{
    SearchResult out;
    out.ref = QStringLiteral("Ioan 3:%1").arg(v);
    out.book = QStringLiteral("JHN");
    out.chapter = 3;
    out.verse = v;
    out.score = 0.5;
    out.verseText = QStringLiteral("versetul %1").arg(v);
    if (withCommentary) {
        out.commentary = QStringLiteral("comentariu");
        out.hasCommentary = true;
        out.commentaryChunk = 2;
        out.commentarySegments = {Segment(QStringLiteral("comentariu"), {})};
    }
    return out;
}

} // namespace

class TestStudyEdit : public QObject
{
    Q_OBJECT

private slots:
    // What a card shows: the linked draft while it lives, the item's own copy once it is gone.
    void shownFollowsTheLinkedDraft_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("draftExists");
        QTest::addColumn<int>("itemColor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("color");
        QTest::newRow("draft alive") << "draft" << true << 0 << "citat nou" << "nota nouă" << 3;
        // Without the draft, text, note and colour all come from the item's own copy.
        QTest::newRow("draft deleted") << "draft" << false << 0 << "citat vechi" << "nota veche" << 0;
        // The item's colour 5 goes before the draft's 3. In the first row the item has 0, which
        // counts as no colour, so the draft's 3 is shown.
        QTest::newRow("own colour wins") << "draft" << true << 5 << "citat nou" << "nota nouă" << 5;
        // The item does have a note here, but an item of the kind note shows none beside its text.
        QTest::newRow("note item has no note") << "note" << false << 0 << "citat vechi" << "" << 0;
    }
    void shownFollowsTheLinkedDraft()
    {
        QFETCH(QString, kind);
        QFETCH(bool, draftExists);
        QFETCH(int, itemColor);
        StudyItem item(kind, QStringLiteral("citat vechi"));
        item.note = QStringLiteral("nota veche");
        item.color = itemColor;
        item.draftUid = QStringLiteral("d1");
        const Draft draft = draftWith(QStringLiteral("citat nou"), QStringLiteral("nota nouă"), 3);
        // Takes the place of the draft store: it knows the one draft d1, or nothing when the draft
        // is meant to be deleted.
        const StudyEdit::LinkedDraft lookup = [&](const QString &uid) -> std::optional<Draft> {
            if (draftExists && uid == QLatin1String("d1"))
                return draft;
            return std::nullopt;
        };
        const StudyEdit::Shown shown = StudyEdit::shown(item, StudyEdit::linkedDraft(item, lookup));
        // QTEST compares with the column of that name in the current row, so no QFETCH is needed
        // for it.
        QTEST(shown.text, "text");
        QTEST(shown.note, "note");
        QTEST(shown.color, "color");
        QCOMPARE(shown.hasDraft, draftExists);
    }

    void questionPrefersTheItemsOwn()
    {
        Study study;
        study.query = QStringLiteral("studiul");
        StudyItem found = verse(1);
        found.query = QStringLiteral("căutarea");
        QCOMPARE(StudyEdit::question(found, study), "căutarea");
        // An empty question counts as none and falls back to the study's, just like one that was
        // never set.
        found.query = QString();
        QCOMPARE(StudyEdit::question(found, study), "studiul");
        QCOMPARE(StudyEdit::question(verse(2), study), "studiul");
    }

    void moveTakesTheFinalPosition_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QList<int>>("order");
        // The target is the index the item ends up at: verse 1 goes from 0 to 2 and the order
        // becomes 2, 3, 1, 4.
        QTest::newRow("down") << 0 << 2 << true << QList<int>{2, 3, 1, 4};
        QTest::newRow("up") << 3 << 0 << true << QList<int>{4, 1, 2, 3};
        // Sets the final position apart from inserting before the target, which would leave the
        // order as it was.
        QTest::newRow("one down") << 1 << 2 << true << QList<int>{1, 3, 2, 4};
        QTest::newRow("in place") << 2 << 2 << false << QList<int>{1, 2, 3, 4};
        // A target past the end is brought back to the last index, 3.
        QTest::newRow("past the end") << 0 << 9 << true << QList<int>{2, 3, 4, 1};
        // -1 is brought up to 0, where the item already stands, so nothing moves and the result is
        // false.
        QTest::newRow("above the top") << 0 << -1 << false << QList<int>{1, 2, 3, 4};
    }
    void moveTakesTheFinalPosition()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        Study study = numbered(4);
        QTEST(StudyEdit::move(study, from, to), "moved");
        QTEST(verses(study), "order");
    }

    // An undo puts back the very item, where it stood or at the end of a shorter list.
    void undoRestoresTheItem_data()
    {
        // A verse number and not an index: verse n starts at index n - 1.
        QTest::addColumn<int>("removed");
        QTest::addColumn<QList<int>>("removedMeanwhile");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("middle") << 2 << QList<int>{} << QList<int>{1, 2, 3, 4};
        QTest::newRow("last") << 4 << QList<int>{} << QList<int>{1, 2, 3, 4};
        QTest::newRow("only one left") << 1 << QList<int>{2, 3, 4} << QList<int>{1};
        // Verse 4 stood at index 3, but only verse 3 is left, so it goes to the end of the list.
        QTest::newRow("list became shorter") << 4 << QList<int>{1, 2} << QList<int>{3, 4};
        // The old index counts, not the old neighbours: verse 3 stood at index 2, and with 2, 4
        // left that is now the end.
        QTest::newRow("others before it went") << 3 << QList<int>{1} << QList<int>{2, 4, 3};
    }
    void undoRestoresTheItem()
    {
        QFETCH(int, removed);
        QFETCH(QList<int>, removedMeanwhile);
        Study study = numbered(4);
        // Gives the item something beyond its verse that the undo has to bring back.
        study.items[removed - 1].note = QStringLiteral("nota mea");
        const StudyItem original = study.items.at(removed - 1);
        const auto taken = StudyEdit::remove(study, original.id);
        QVERIFY(taken);
        QCOMPARE(taken->item, original);
        QVERIFY(!StudyEdit::remove(study, original.id)); // already gone
        // Each item is looked up by its verse, because every removal shifts the indexes of those
        // behind it.
        for (int v : removedMeanwhile)
            QVERIFY(StudyEdit::remove(study, study.items.at(verses(study).indexOf(v)).id));
        // Uses only what remove() returned, so that value has to carry both the item and its old
        // place.
        StudyEdit::restore(study, *taken);
        QTEST(verses(study), "order");
        QCOMPARE(study.items.at(verses(study).indexOf(removed)), original);
    }

    void shareTextListsEveryItem()
    {
        Study study;
        study.title = QStringLiteral("Harul");
        study.query = QStringLiteral("ce este harul");
        study.note = QStringLiteral("Nota studiului");
        // The <J> tags must not appear in the shared text.
        StudyItem first = verse(16, QStringLiteral("Fiindcă atât de mult a <J>iubit</J>"));
        // The segments are joined without a separator, so the blank between the words is the one
        // at the end of the first.
        first.segments = {Segment(QStringLiteral("Dragostea "), {}),
                          Segment(QStringLiteral("lui Dumnezeu."), {})};
        first.note = QStringLiteral("cheia");
        StudyItem note(QStringLiteral("note"), QStringLiteral("Un gând"));
        // An item without text adds only its label, with no empty pair of quotes.
        StudyItem chapter(QStringLiteral("verse"));
        chapter.ref = RefTarget("JHN", 3, std::nullopt, std::nullopt, std::nullopt, "Ioan 3");
        StudyItem linked(QStringLiteral("draft"), QStringLiteral("vechi"));
        linked.ref = RefTarget::verse("JHN", 3, 17, QStringLiteral("Ioan 3:17"));
        linked.draftUid = QStringLiteral("d1");
        study.items = {first, note, chapter, linked};
        const Draft draft = draftWith(QStringLiteral("nou"), QStringLiteral("de ciornă"), 0);
        // This lookup returns the draft for any id, yet only the linked item takes its text and
        // note from it; the others keep their own.
        const QString text = StudyEdit::shareText(
            study, [&](const QString &) { return std::optional<Draft>(draft); }, "Întrebarea");
        // A blank line separates the items. Within one, the order is label, quoted text,
        // commentary, then the note after an arrow; the note item is its bare text, without
        // quotes.
        QCOMPARE(text, QStringLiteral("Harul\nÎntrebarea: ce este harul\n\nNota studiului"
                                      "\n\nIoan 3:16\n„Fiindcă atât de mult a iubit”"
                                      "\nDragostea lui Dumnezeu.\n→ cheia"
                                      "\n\nUn gând"
                                      "\n\nIoan 3"
                                      "\n\nIoan 3:17\n„nou”\n→ de ciornă"));
    }

    void searchOverTheJoinedText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << "" << true;
        // The blank is not treated as empty input: it is found because the joined text contains
        // blanks.
        QTest::newRow("one blank") << " " << true;
        QTest::newRow("title, other case") << "HARUL" << true;
        QTest::newRow("item note") << "cheia" << true;
        QTest::newRow("item label") << "ioan 3:16" << true;
        // Matches because a blank follows the title in the joined text, so the query is not
        // trimmed.
        QTest::newRow("final blank inside") << "harul " << true;
        // The item's note ends the joined text and no blank follows it, so the same kind of query
        // finds nothing.
        QTest::newRow("final blank at the very end") << "cheia " << false;
        QTest::newRow("absent") << "mântuire" << false;
    }
    void searchOverTheJoinedText()
    {
        QFETCH(QString, query);
        Study study;
        study.title = QStringLiteral("Harul");
        StudyItem item = verse(16);
        item.note = QStringLiteral("cheia");
        study.items = {item};
        QTEST(StudiesList::matches(study, query), "matches");
    }

    void placesLineShowsFourLabels_data()
    {
        QTest::addColumn<int>("withPlace");
        QTest::addColumn<int>("notes");
        QTest::addColumn<QString>("line");
        // Items without a reference add nothing, so two notes give an empty line.
        QTest::newRow("none") << 0 << 2 << "";
        QTest::newRow("two") << 2 << 1 << "Ioan 3:1 · Ioan 3:2";
        QTest::newRow("four") << 4 << 0 << "Ioan 3:1 · Ioan 3:2 · Ioan 3:3 · Ioan 3:4";
        // The fifth place is cut, and the dots follow the fourth label after a blank, without
        // another separator.
        QTest::newRow("five of seven") << 5 << 2 << "Ioan 3:1 · Ioan 3:2 · Ioan 3:3 · Ioan 3:4 …";
    }
    void placesLineShowsFourLabels()
    {
        QFETCH(int, withPlace);
        QFETCH(int, notes);
        Study study;
        // The notes go in first, so they would push labels out if they took up any of the four
        // places.
        for (int i = 0; i < notes; ++i)
            study.items << StudyItem(QStringLiteral("note"), QStringLiteral("n"));
        for (int i = 0; i < withPlace; ++i)
            study.items << verse(i + 1);
        QTEST(StudiesList::placesLine(study), "line");
    }

    // Nothing is lost when an answer is saved again or its verses are already held: bare
    // repeats are skipped, anything that carries more is kept.
    void answersSavedAgain_data()
    {
        QTest::addColumn<QList<bool>>("first");  // hits 1.. with commentary or not
        QTest::addColumn<QList<bool>>("second"); // the same verses, added again
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("total");
        // Both repeats are bare and already held, so none is added and the total stays 2.
        QTest::newRow("same bare answer") << QList<bool>{false, false} << QList<bool>{false, false} << 0 << 2;
        // The first hit now brings commentary, so it is kept beside the bare one: 1 added, 3 in
        // all. The second is still a bare repeat.
        QTest::newRow("again with commentary") << QList<bool>{false, false} << QList<bool>{true, false} << 1 << 3;
        QTest::newRow("more hits than before") << QList<bool>{false} << QList<bool>{false, false, false} << 2 << 3;
        // An item with commentary is kept even when the study holds the same one, giving 2.
        QTest::newRow("commentary both times") << QList<bool>{true} << QList<bool>{true} << 1 << 2;
    }
    void answersSavedAgain()
    {
        QFETCH(QList<bool>, first);
        QFETCH(QList<bool>, second);
        // The store needs an environment of its own for each row, and this is the only case that
        // uses the store, so it is set up here.
        test::TestEnv env;
        StudyStore &store = StudyStore::instance();
        lumora::waitFor(store.load());
        QList<StudyItem> items;
        for (int i = 0; i < first.size(); ++i)
            items << StudyItems::fromSearch(hit(i + 1, first.at(i)), QStringLiteral("har"));
        const auto study = lumora::waitFor(store.create(QStringLiteral("har"), items, QStringLiteral("har")));
        QList<StudyItem> again;
        for (int i = 0; i < second.size(); ++i)
            again << StudyItems::fromSearch(hit(i + 1, second.at(i)), QStringLiteral("har"));
        // Returns how many items were really added, not how many were passed in.
        QTEST(lumora::waitFor(store.addItems(study, again)), "added");
        // The study returned by create() shows the added items without being fetched again.
        QTEST(int(study->items.size()), "total");
        // The same answer saved as a second study holds all of it.
        const auto copy = lumora::waitFor(store.create(QStringLiteral("har"), again, QStringLiteral("har")));
        // Repeats are judged within one study, so the new study takes every item although the
        // first one holds them too.
        QCOMPARE(copy->items.size(), second.size());
        env.restart();
        // The instance is asked for again after the restart, and its studies are loaded from what
        // was saved.
        lumora::waitFor(StudyStore::instance().load());
        // The saved study must have as many items as the one held from before the restart, so the
        // added ones were written as well.
        QCOMPARE(StudyStore::instance().byUid(study->uid)->items.size(), study->items.size());
        // The first study and its copy; adding items to the first did not create another.
        QCOMPARE(StudyStore::instance().studies().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestStudyEdit)
#include "tst_study_edit.moc"
