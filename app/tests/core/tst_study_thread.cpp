/*
 * Exercises the study thread, a tree of steps that hold references, and the outline drawn from it.
 * The navigation tests start a thread, walk it with goTo, jumpTo and goUp, and compare step ids,
 * because ids are handed out in order from 1 and so show what was added and where. The reading and
 * merging tests go through JSON instead: a thread is written out or built as text and read back as
 * a separate object that plays the server's copy. Merge results depend on change times, so the
 * order in which the two copies are edited matters.
 */
#include "models/study_thread.h"
#include "models/thread_outline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

namespace {

RefTarget verse(const char *book, int chapter, int v, const QString &label = {})
{
    return RefTarget::verse(book, chapter, v, label);
}

// Text that is not a JSON object comes back as an empty object, so a typing slip in a test record
// shows up as missing fields and not as a parse error.
QJsonObject parse(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The order of the list is kept, so comparing ids checks the order of the steps as well as which
// ones are there.
QList<int> ids(const QList<ThreadNode> &nodes)
{
    QList<int> out;
    for (const ThreadNode &n : nodes)
        out.append(n.id);
    return out;
}

// A copy that does not share the object, as the server would send it.
std::shared_ptr<StudyThread> copyOf(const StudyThread &thread)
{
    return StudyThread::fromJson(thread.toJson());
}

// The third marker stands twice, so one arg call fills both the first and the last verse. Id and
// parent are pasted in as raw JSON, which lets a test pass null for a root or 3.0 for a number
// written with a fraction.
const char *kStep = R"({"id": %1, "parent": %2, "ref": {"book": "JHN", "chapter": 3, "vs": %3, "ve": %3}})";

} // namespace

class TestStudyThread : public QObject
{
    Q_OBJECT

private slots:
    void outlineMapIsDepthFirstWithThePathMarked()
    {
        // 1 ─ 2 ─ 3, 1 ─ 4 ─ 5, and a second root (6) brought by a merge.
        const auto t = StudyThread::start("", verse("JHN", 3, 16));
        t->goTo(verse("JHN", 3, 17));
        t->goTo(verse("ROM", 5, 8));
        // Going back to the first step makes the next goTo open a second branch there; without it
        // Ephesians 2:8 would hang under step 3.
        t->jumpTo(1);
        t->goTo(verse("EPH", 2, 8));
        t->goTo(verse("EPH", 2, 9));
        QJsonObject json = t->toJson();
        QJsonArray nodes = json.value("nodes").toArray();
        // The added step has id 9 and no parent. Ids 1 to 5 are taken locally, so the merge stores
        // it under the next free local id, 6, and not under 9.
        nodes.append(parse(QString::fromLatin1(kStep).arg(9).arg("null").arg(1)));
        json.insert("nodes", nodes);
        QVERIFY(t->mergeFrom(*StudyThread::fromJson(json)));

        QList<int> order, depths, onPath;
        for (const ThreadOutline::MapRow &row : ThreadOutline::mapRows(*t)) {
            order << row.node.id;
            depths << row.depth;
            if (row.onPath)
                onPath << row.node.id;
        }
        // The branch 2, 3 is finished before 4, 5 begins, and the merged root starts again at
        // depth 0. The merge leaves the current step at 5, so the marked path is 1, 4, 5 and
        // leaves out the new root.
        QCOMPARE(order, (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(depths, (QList<int>{0, 1, 2, 1, 2, 0}));
        QCOMPARE(onPath, (QList<int>{1, 4, 5}));
    }

    void outlineIndentAndPath_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("summary");
        QTest::newRow("three in a line") << 3 << 3 << "A 1:1 → A 1:2 → A 1:3";
        // Current step 3 has a path of exactly three steps, yet the dots appear: steps below the
        // current one count too. The summary names the first three labels and marks the rest with
        // dots.
        QTest::newRow("five, third current") << 5 << 3 << "A 1:1 → A 1:2 → A 1:3 …";
        QTest::newRow("five, last current") << 5 << 5 << "A 1:1 → A 1:2 → A 1:3 …";
        QTest::newRow("one") << 1 << 1 << "A 1:1";
    }
    void outlineIndentAndPath()
    {
        QFETCH(int, steps);
        QFETCH(int, current);
        QFETCH(QString, summary);
        const auto t = StudyThread::start("", verse("GEN", 1, 1, "A 1:1"));
        // Each step is added under the one before, so the step for verse v also gets id v. That is
        // why the row's current number can be handed straight to jumpTo.
        for (int v = 2; v <= steps; ++v)
            t->goTo(verse("GEN", 1, v, QStringLiteral("A 1:%1").arg(v)));
        t->jumpTo(current);
        QCOMPARE(ThreadOutline::pathSummary(*t), summary);
        QCOMPARE(ThreadOutline::mapIndent(0), 8);
        // The indent is 8 plus 18 for each level and stops growing at depth 8, so depths 8 and 12
        // both give 8 * 18 + 8 = 152.
        QCOMPARE(ThreadOutline::mapIndent(12), ThreadOutline::mapIndent(8));
        QCOMPARE(ThreadOutline::mapIndent(8), 8 * 18 + 8);
    }

    void startMakesOneStep()
    {
        const auto t = StudyThread::start("", verse("JHN", 3, 16, "Ioan 3:16"), 4);
        QCOMPARE(t->uid().size(), 20);
        QCOMPARE(t->allNodes().size(), 1);
        QCOMPARE(t->rootNode().id, 1);
        QCOMPARE(t->rootNode().highlightChunk, std::optional<int>(4));
        QCOMPARE(t->currentId(), 1);
        QCOMPARE(t->nextId(), 2);
        QVERIFY(!t->saved());
        // No title is stored at the start. The shown title then comes from the query, or from the
        // label of the first reference when the query is empty, as here; a title set by hand goes
        // before both and is trimmed.
        QVERIFY(t->storedTitle().isEmpty());
        QCOMPARE(t->title(), QStringLiteral("Ioan 3:16"));
        QVERIFY(!t->canGoUp());
        QCOMPARE(t->created(), t->updated());

        const auto asked = StudyThread::start("har", verse("JHN", 3, 16, "Ioan 3:16"));
        QCOMPARE(asked->title(), QStringLiteral("har"));
        asked->setTitle("  Nume  ");
        QCOMPARE(asked->title(), QStringLiteral("Nume"));
        QVERIFY(StudyThread::newUid() != asked->uid());
    }

    void goToReusesChildOrAddsStep()
    {
        const auto t = StudyThread::start("q", verse("JHN", 3, 16));
        QSignalSpy changed(t.get(), &StudyThread::changed);
        const ThreadNode a = t->goTo(verse("ROM", 5, 8));
        QCOMPARE(a.id, 2);
        QCOMPARE(a.parent, std::optional<int>(1));
        t->goUp();
        QCOMPARE(t->currentId(), 1);

        const Timestamp before = t->updated();
        // The child is found by its reference alone, so a different label still leads back to step
        // 2. No step is added, but the visit moves the change time forward.
        const ThreadNode again = t->goTo(verse("ROM", 5, 8, "other label"));
        QCOMPARE(again.id, 2);
        QCOMPARE(t->allNodes().size(), 2);
        QVERIFY(t->updated() > before);

        // Following the current step's own reference makes a child with that reference.
        const ThreadNode same = t->goTo(verse("ROM", 5, 8));
        QCOMPARE(same.id, 3);
        QCOMPARE(same.parent, std::optional<int>(2));
        QCOMPARE(t->nextId(), 4);
        // Four signals: the first goTo, goUp, the goTo that reused step 2, and the goTo that added
        // step 3.
        QCOMPARE(changed.size(), 4);

        // The same verse reached from another step is a new step; the earlier visit is found.
        QCOMPARE(t->visitedBefore(verse("ROM", 5, 8), 3)->id, 2);
        // The range 5:8 to 5:9 counts as visited although just 5:8 was opened, while 5:9 by itself
        // does not.
        QVERIFY(t->isVisited(RefTarget("ROM", 5, 8, 9)));
        QVERIFY(!t->isVisited(verse("ROM", 5, 9)));
        // The step passed as second argument is not its own earlier visit: step 3 was answered
        // with step 2 above, and the root has no other step with its verse.
        QVERIFY(!t->visitedBefore(verse("JHN", 3, 16), 1));
        QCOMPARE(ids(t->pathTo(3)), (QList<int>{1, 2, 3}));
        // An unknown step id gives an empty list here and in childrenOf, not an error.
        QVERIFY(t->pathTo(9).isEmpty());
        QCOMPARE(ids(t->childrenOf(2)), QList<int>{3});
        QVERIFY(t->childrenOf(9).isEmpty());
        // Targets are listed per step, so Romans 5:8 appears twice among the three.
        QCOMPARE(t->allTargets().size(), 3);
    }

    void jumpToOnlyRealMoves()
    {
        const auto t = StudyThread::start("q", verse("JHN", 3, 16));
        t->goTo(verse("JHN", 3, 17));
        QSignalSpy changed(t.get(), &StudyThread::changed);
        const Timestamp updated = t->updated();
        // Jumping to the current step or to an id that does not exist is ignored without a signal.
        t->jumpTo(2);
        t->jumpTo(42);
        QCOMPARE(changed.size(), 0);
        t->jumpTo(1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(t->currentId(), 1);
        // Moving to another step is announced but leaves the change time alone, so merely looking
        // around does not make this copy newer than the server's in a merge.
        QCOMPARE(t->updated(), updated);
        // The root has no parent, so goUp stays put and sends no signal.
        t->goUp();
        QCOMPARE(changed.size(), 1);
    }

    void notes()
    {
        const auto t = StudyThread::start("q", verse("JHN", 3, 16));
        t->goTo(verse("JHN", 3, 17));
        t->setNote(2, "  doi ");
        t->setNote(1, "   ");
        // A note is accepted for an id that has no step. It is counted and written to JSON, so
        // noteCount gives 2 (ids 2 and 7), while notedSteps lists just step 2.
        t->setNote(7, "fără pas");
        QCOMPARE(t->noteOf(2)->text, QStringLiteral("doi"));
        QVERIFY(!t->noteOf(1));
        QCOMPARE(t->noteCount(), 2);
        const auto noted = t->notedSteps();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(noted[0].first.id, 2);
        const QJsonObject notes = t->toJson().value("notes").toObject();
        QCOMPARE(notes.value("1").toObject().value("t").toString(), QString());
        QVERIFY(notes.contains("7"));
    }

    void relevance()
    {
        const auto t = StudyThread::start("q", verse("JHN", 3, 16));
        QSignalSpy changed(t.get(), &StudyThread::changed);
        t->setRelevance(std::nullopt);
        // An empty result is treated like no result, so neither call changes anything or sends a
        // signal.
        t->setRelevance(RelevanceResult{});
        QCOMPARE(changed.size(), 0);
        RelevanceResult result;
        result.levels.insert("JHN.3:16", Relevance::aproape);
        result.mutual.insert("JHN.3:16");
        const Timestamp updated = t->updated();
        t->setRelevance(result);
        QCOMPARE(changed.size(), 1);
        // Relevance is announced but is not an edit, so the change time stays as it was.
        QCOMPARE(t->updated(), updated);
        // The range 3:16 to 3:18 gets the level stored under JHN.3:16. A verse without an entry is
        // necunoscut.
        QCOMPARE(t->relevanceOf(RefTarget("JHN", 3, 16, 18)), Relevance::aproape);
        QCOMPARE(t->relevanceOf(verse("JHN", 3, 17)), Relevance::necunoscut);
        QVERIFY(t->isMutual(verse("JHN", 3, 16)));
        QVERIFY(!t->isMutual(verse("JHN", 3, 17)));
    }

    void jsonRoundTrip()
    {
        const auto t = StudyThread::start("q", verse("JHN", 3, 16, "Ioan 3:16"), 2);
        t->goTo(verse("ROM", 8, 28));
        t->goUp();
        // A reference to a whole chapter, without verses, has to survive the round trip too. It is
        // added from step 1 and becomes step 3, which stays current.
        t->goTo(RefTarget("PSA", 23));
        t->setNote(2, "n");
        t->setTitle("Titlu");
        const QJsonObject json = t->toJson();
        QCOMPARE(json.value("v").toInt(), 1);
        const QJsonArray nodes = json.value("nodes").toArray();
        // The root writes its missing parent as an explicit null, whereas a missing highlight
        // leaves the key out.
        QVERIFY(nodes[0].toObject().value("parent").isNull());
        QVERIFY(nodes[0].toObject().contains("parent"));
        QCOMPARE(nodes[0].toObject().value("hi").toInt(), 2);
        QVERIFY(!nodes[1].toObject().contains("hi"));

        const auto back = StudyThread::fromJson(json);
        // A thread read from a record counts as saved, unlike a freshly started one.
        QVERIFY(back->saved());
        QCOMPARE(back->toJson(), json);
        QCOMPARE(back->allNodes(), t->allNodes());
        QCOMPARE(back->currentId(), 3);
        QCOMPARE(back->nextId(), 4);
        QCOMPARE(back->noteOf(2)->text, QStringLiteral("n"));
        QCOMPARE(back->created(), t->created());
        QCOMPARE(back->updated(), t->updated());
    }

    void readingRules()
    {
        // Loose but harmless values are accepted: a numeric uid becomes text, 3.0 is read as id 3,
        // and the numeric note text 1 becomes "1". Notes under a key that is no number, or whose
        // value is no object, are dropped; the empty object under 7 stays. The next id is one
        // above the largest, 3 + 1 = 4.
        const auto t = StudyThread::fromJson(parse(
            QStringLiteral(R"({"uid": 5, "current": 9, "nodes": [%1, %2],
                               "notes": {"3": {"t": 1}, "x": {"t": "a"}, "1": "b", "7": {}}})")
                .arg(QString(kStep).arg(1).arg("null").arg(16),
                     QString(kStep).arg("3.0").arg(1).arg(17))));
        QCOMPARE(t->uid(), QStringLiteral("5"));
        QCOMPARE(ids(t->allNodes()), (QList<int>{1, 3}));
        QCOMPARE(t->currentId(), 1); // "current" names no step
        QCOMPARE(t->nextId(), 4);
        QCOMPARE(t->noteOf(3)->text, QStringLiteral("1"));
        QCOMPARE(t->notes().size(), 2); // a note without a step is kept
        QVERIFY(t->notes().contains(7));
        QVERIFY(t->query().isEmpty());
        QVERIFY(t->storedTitle().isEmpty());

        const auto noCurrent = StudyThread::fromJson(parse(
            QStringLiteral(R"({"current": null, "nodes": [%1]})")
                .arg(QString(kStep).arg(4).arg("null").arg(1))));
        // The fallback is the id of the first step in the record, here 4, and not a fixed 1.
        QCOMPARE(noCurrent->currentId(), 4);
    }

    void invalidRecords_data()
    {
        QTest::addColumn<QString>("json");
        // Tells two refusals apart: a record whose step list is missing or empty has its own
        // message, and a record of the wrong shape has another.
        QTest::addColumn<bool>("noSteps");
        const QString step = QString(kStep).arg(1).arg("null").arg(16);
        QTest::newRow("empty nodes") << R"({"uid": "a", "nodes": []})" << true;
        QTest::newRow("missing nodes") << R"({"uid": "a"})" << true;
        QTest::newRow("nodes not list") << R"({"nodes": {}})" << false;
        QTest::newRow("step not object") << R"({"nodes": [1]})" << false;
        QTest::newRow("step without id")
            << R"({"nodes": [{"parent": null, "ref": {"book": "GEN", "chapter": 1}}]})" << false;
        // A step id written as text is refused, although a uid written as a number is accepted:
        // parents and notes refer to steps by number.
        QTest::newRow("id text")
            << R"({"nodes": [{"id": "1", "ref": {"book": "GEN", "chapter": 1}}]})" << false;
        QTest::newRow("step without ref") << R"({"nodes": [{"id": 1}]})" << false;
        QTest::newRow("ref without book") << R"({"nodes": [{"id": 1, "ref": {"chapter": 1}}]})"
                                          << false;
        QTest::newRow("parent text")
            << R"({"nodes": [{"id": 1, "parent": "0", "ref": {"book": "GEN", "chapter": 1}}]})"
            << false;
        // A current step of the wrong type is refused, while null or a number that names no step
        // falls back.
        QTest::newRow("current text") << QStringLiteral(R"({"current": "1", "nodes": [%1]})")
                                             .arg(step)
                                      << false;
    }

    void invalidRecords()
    {
        QFETCH(QString, json);
        QFETCH(bool, noSteps);
        try {
            StudyThread::fromJson(parse(json));
            QFAIL("read an invalid record");
        } catch (const StudyThread::FormatError &error) {
            // Comparing the match with the flag checks both directions: the message must appear
            // for an empty record and must not appear for the others.
            QCOMPARE(QString::fromStdString(error.what()) == QStringLiteral("fir fără pași"),
                     noSteps);
        }
    }

    void mergeIdenticalCopyChangesNothing()
    {
        const auto local = StudyThread::start("q", verse("JHN", 3, 16));
        local->goTo(verse("JHN", 3, 17));
        local->setNote(2, "n");
        const auto remote = copyOf(*local);
        QSignalSpy changed(local.get(), &StudyThread::changed);
        const QJsonObject before = local->toJson();
        // The result says whether the local thread changed. False has to go with no signal and
        // identical JSON, change time included.
        QVERIFY(!local->mergeFrom(*remote));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(local->toJson(), before);
    }

    void mergeAddsMissingSteps()
    {
        const auto local = StudyThread::start("q", verse("JHN", 3, 16));
        local->goTo(verse("JHN", 3, 17)); // local 2
        const auto remote = copyOf(*local);
        // The server's copy grew differently: its step 2 is local 2, then two new steps.
        remote->jumpTo(1);
        const ThreadNode extra = remote->goTo(verse("ROM", 1, 1)); // remote 3
        remote->goTo(verse("ROM", 1, 2));                          // remote 4, under 3
        remote->setNote(4, "de departe");
        local->goTo(verse("GEN", 1, 1)); // local 3, under 2
        const Timestamp localUpdated = local->updated();

        QSignalSpy changed(local.get(), &StudyThread::changed);
        QVERIFY(local->mergeFrom(*remote));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(ids(local->allNodes()), (QList<int>{1, 2, 3, 4, 5}));
        // Remote ids are translated, since remote 3 clashes with the local step 3. Remote 3
        // becomes 4 and remote 4 becomes 5, so the parent of 5 is 4 and the note on remote 4 lands
        // on 5.
        const ThreadNode *added = local->node(4);
        QCOMPARE(added->parent, std::optional<int>(1));
        QCOMPARE(added->ref, extra.ref);
        QCOMPARE(added->createdAt, extra.createdAt);
        QCOMPARE(local->node(5)->parent, std::optional<int>(4));
        QCOMPARE(local->noteOf(5)->text, QStringLiteral("de departe"));
        QCOMPARE(local->nextId(), 6);
        // The merge leaves the reader on the local step, wherever the other copy stood.
        QCOMPARE(local->currentId(), 3);
        QVERIFY(local->updated() >= localUpdated);
        // The merged thread takes the later of the two change times, not the moment of the merge.
        QCOMPARE(local->updated(), std::max(localUpdated, remote->updated()));
    }

    void mergeKeepsNewerLocalNoteAndTitleRules()
    {
        const auto remote = StudyThread::start("q", verse("JHN", 3, 16));
        remote->setNote(1, "vechi");
        remote->setTitle("de pe server");
        const auto local = copyOf(*remote);
        // Edited after the copy was made, so the local note and title are the newer ones and the
        // merge has nothing to take.
        local->setNote(1, "nou");
        local->setTitle("local");
        QVERIFY(!local->mergeFrom(*remote));
        QCOMPARE(local->noteOf(1)->text, QStringLiteral("nou"));
        QCOMPARE(local->storedTitle(), QStringLiteral("local"));

        // A newer copy brings its note and title and its change time.
        remote->setNote(1, "mai nou");
        remote->setTitle("server nou");
        QVERIFY(local->mergeFrom(*remote));
        QCOMPARE(local->noteOf(1)->text, QStringLiteral("mai nou"));
        QCOMPARE(local->storedTitle(), QStringLiteral("server nou"));
        QCOMPARE(local->updated(), remote->updated());
    }

    void mergeSkipsOrphansAndAddsSecondRoot()
    {
        const auto local = StudyThread::start("q", verse("JHN", 3, 16));
        // Remote step 1 is John 3:1, not the local root's 3:16, so it joins as a second root with
        // id 2. Step 2 names the absent parent 9 and is skipped, and step 3 goes with it because
        // its parent was never added.
        const auto remote = StudyThread::fromJson(parse(
            QStringLiteral(R"({"nodes": [%1, %2, %3]})")
                .arg(QString(kStep).arg(1).arg("null").arg(1),
                     QString(kStep).arg(2).arg(9).arg(2),
                     QString(kStep).arg(3).arg(2).arg(3))));
        QVERIFY(local->mergeFrom(*remote));
        QCOMPARE(ids(local->allNodes()), (QList<int>{1, 2}));
        QVERIFY(!local->node(2)->parent);
        QCOMPARE(local->rootNode().id, 1);
        QCOMPARE(local->root(), verse("JHN", 3, 16));
    }
};

QTEST_GUILESS_MAIN(TestStudyThread)
#include "tst_study_thread.moc"
