/*
 * Drives the draft store through its public calls and checks what it holds, what it writes and
 * whom it tells. The store is one instance for the whole program, so each test sets up a TestEnv
 * before using it and loads the store itself; a restart and a second load then show what was
 * really saved. Two kinds of notice are counted apart: the changed signal, and the setOnChanged
 * callback, which stands for a wish to sync and stays silent for changes that come from the
 * server.
 */
#include "models/record_json.h"
#include "platform/key_value_store.h"
#include "models/study.h"
#include "services/draft_store.h"
#include "services/store_writer.h"
#include "services/study_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

namespace {

DraftStore &store()
{
    return DraftStore::instance();
}

// Blocks until the task has ended while an event loop keeps turning, so queued work still gets its
// chance. The task is moved because a QCoro task cannot be copied.
void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// With the default colour and note the draft is empty, and put() deletes an empty draft instead of
// storing it. Pass a colour or a note when the draft is meant to stay.
Draft verseDraft(const QString &book, int chapter, int vs, int ve, int color = 0,
                 const QString &note = {})
{
    DraftSource s;
    s.kind = QStringLiteral("verse");
    s.book = book;
    s.chapter = chapter;
    s.vs = vs;
    s.ve = ve;
    Draft d(s);
    d.color = color;
    d.note = note;
    return d;
}

Draft themed(const QStringList &themes)
{
    // Colour 0 and no note, so the themes alone keep this draft from being empty.
    Draft d = verseDraft("GEN", 1, 1, 1);
    d.themes = themes;
    return d;
}

// Handed to setColor as a function, like quote below, so the store can ask by verse number: 7
// gives "Ioan 3:7", which becomes the label of the draft made for that verse.
QString label(int verse)
{
    return QStringLiteral("Ioan 3:%1").arg(verse);
}

QString quote(int verse)
{
    return QStringLiteral("text %1").arg(verse);
}

// Not a coroutine itself: it returns the task of setColor for the caller to run. Colour 0 clears.
QCoro::Task<> color(QList<int> verses, int c)
{
    return store().setColor("JHN", 3, std::move(verses), c, label, quote);
}

// Every write counts: an operation that should not write leaves this unchanged.
QStringList storedItems()
{
    // A key that was never written and a stored empty list look the same here. A test that needs
    // the difference has to ask contains().
    return KeyValueStore::instance().stringList(DraftStore::kItemsKey).value_or(QStringList{});
}

} // namespace

class TestDraftStore : public QObject
{
    Q_OBJECT

private slots:
    void putStoresAndSurvivesRestart()
    {
        test::TestEnv env;
        run(store().load());
        // Both counters start after load(), because loading emits changed as well.
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &DraftStore::changed);
        Draft d = verseDraft("JHN", 3, 16, 16, 0, "notă");
        // An old time on purpose: put() has to replace it with the present one, which the check on
        // the held draft shows.
        d.updatedAt = Timestamp::fromMicros(0);
        run(store().put(d));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(syncCalls, 1);
        // A copy, kept for comparison with the record read back after the restart, times included.
        const Draft held = *store().byUid(d.uid);
        QVERIFY(held.updatedAt > Timestamp::fromMicros(0));

        env.restart();
        run(store().load());
        QCOMPARE(store().all().size(), 1);
        QCOMPARE(*store().byUid(d.uid), held);
    }

    void putOfEmptyDraftDeletesIt()
    {
        test::TestEnv env;
        run(store().load());
        Draft d = verseDraft("JHN", 3, 16, 16, 2);
        run(store().put(d));
        QVERIFY(store().deleted().isEmpty());

        // With the colour gone there is no note or theme left either, so the same put() now
        // removes the draft and records the deletion under its uid.
        d.color = 0;
        run(store().put(d));
        QVERIFY(!store().byUid(d.uid));
        QVERIFY(store().deleted().contains(d.uid));

        // Storing it again takes the deletion back.
        d.color = 1;
        run(store().put(d));
        QVERIFY(!store().deleted().contains(d.uid));

        // An empty draft that never existed leaves no trace.
        const Draft never = verseDraft("JHN", 3, 17, 17);
        run(store().put(never));
        QVERIFY(!store().byUid(never.uid));
        QVERIFY(!store().deleted().contains(never.uid));
    }

    void removeUnknownUidDoesNothing()
    {
        test::TestEnv env;
        run(store().load());
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &DraftStore::changed);
        run(store().remove("missing"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(syncCalls, 0);
        QVERIFY(store().deleted().isEmpty());
        // Asks for the key itself, since storedItems() would read as empty either way. Removing an
        // unknown uid must not write at all.
        QVERIFY(!KeyValueStore::instance().contains(DraftStore::kItemsKey));

        const Draft d = verseDraft("GEN", 1, 1, 1, 0, "x");
        run(store().put(d));
        run(store().remove(d.uid));
        // One notice for the put and one for the removal; the call with the unknown uid added
        // none.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(syncCalls, 2);
        QVERIFY(store().all().isEmpty());
        QVERIFY(store().deleted().contains(d.uid));
    }

    void setColorOnSingleVerses()
    {
        test::TestEnv env;
        run(store().load());
        // Both drafts have colour 5 on a single verse. The note is the sole difference, and it
        // decides whether clearing the colour keeps the draft or deletes it.
        const Draft withNote = verseDraft("JHN", 3, 2, 2, 5, "păstrată");
        const Draft plain = verseDraft("JHN", 3, 3, 3, 5);
        run(store().put(withNote));
        run(store().put(plain));
        const Timestamp noteTime = store().byUid(withNote.uid)->updatedAt;
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &DraftStore::changed);

        // Three verses with three different outcomes in one call, and still one notice of each
        // kind.
        run(color({1, 2, 3}, 0));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(syncCalls, 1);
        // Verse 1 had nothing: nothing made.
        QVERIFY(store().forVerse("JHN", 3, 1).isEmpty());
        // A written draft stays with no colour and a new change time.
        const Draft kept = *store().byUid(withNote.uid);
        QCOMPARE(kept.color, 0);
        QVERIFY(kept.updatedAt > noteTime);
        // A highlight-only draft goes and its deletion is recorded.
        QVERIFY(!store().byUid(plain.uid));
        QVERIFY(store().deleted().contains(plain.uid));
        QCOMPARE(store().all().size(), 1);

        // Verse 7 has no draft yet, so one is made for exactly that verse, with label and quote
        // taken from the two functions.
        run(color({7}, 4));
        const QList<Draft> made = store().forVerse("JHN", 3, 7);
        QCOMPARE(made.size(), 1);
        QCOMPARE(made[0].color, 4);
        QCOMPARE(made[0].source.label, QStringLiteral("Ioan 3:7"));
        QCOMPARE(made[0].quote, QStringLiteral("text 7"));
        QCOMPARE(made[0].source.vs, 7);
        QCOMPARE(made[0].source.ve, 7);
        QCOMPARE(made[0].source.kind, QStringLiteral("verse"));
    }

    void setColorLeavesRangesAndColorOfFollowsLatest()
    {
        test::TestEnv env;
        run(store().load());
        // The range 4 to 6 covers verse 5 without being a draft of that verse alone. Colouring 5
        // therefore leaves the range as it is and adds a second draft beside it.
        const Draft range = verseDraft("JHN", 3, 4, 6, 1);
        run(store().put(range));
        QCOMPARE(store().colorOf("JHN", 3, 5), 1);
        QCOMPARE(store().colorOf("JHN", 3, 7), 0);

        run(color({5}, 3));
        QCOMPARE(store().byUid(range.uid)->color, 1);
        QCOMPARE(store().forVerse("JHN", 3, 5).size(), 2);
        // Verse 5 now has 1 from the range and 3 from its own draft, and the later change wins.
        // Verse 4 is covered by the range alone and keeps 1.
        QCOMPARE(store().colorOf("JHN", 3, 5), 3);
        QCOMPARE(store().colorOf("JHN", 3, 4), 1);

        // The range changed last wins again.
        Draft again = *store().byUid(range.uid);
        again.color = 6;
        // put() renews the change time, and that is what brings the range ahead of the draft on
        // verse 5.
        run(store().put(again));
        QCOMPARE(store().colorOf("JHN", 3, 5), 6);

        // A coloured commentary draft is no highlight.
        Draft commentary = verseDraft("JHN", 3, 8, 8, 2, "x");
        commentary.source.kind = "commentary";
        run(store().put(commentary));
        QCOMPARE(store().colorOf("JHN", 3, 8), 0);
    }

    void colorOfEqualTimesTakesStoreOrder()
    {
        test::TestEnv env;
        run(store().load());
        Draft first = verseDraft("JHN", 3, 1, 1, 2);
        Draft second = verseDraft("JHN", 3, 1, 2, 5);
        // With equal times the tie rule alone decides: the draft that comes first in the store
        // wins, so the answer is 2 and not 5. They go in through putFromServer because put() would
        // overwrite the times.
        first.updatedAt = second.updatedAt = Timestamp::fromMicros(1000);
        run(store().putFromServer(first));
        run(store().putFromServer(second));
        QCOMPARE(store().colorOf("JHN", 3, 1), 2);
    }

    void notesAndVerses()
    {
        test::TestEnv env;
        run(store().load());
        run(store().put(verseDraft("JHN", 3, 1, 1, 2)));
        // A colour alone is no note.
        QVERIFY(!store().hasNote("JHN", 3, 1));
        run(store().put(verseDraft("JHN", 3, 1, 3, 0, "n")));
        // The range 1 to 3 carries its note to verse 2, but not to 4.
        QVERIFY(store().hasNote("JHN", 3, 2));
        QVERIFY(!store().hasNote("JHN", 3, 4));
        // Waited for directly, because run() takes tasks without a result and the new bookmark is
        // needed below.
        const Draft bookmark = QCoro::waitFor(store().addBookmark("aici", "JHN", 3, 9, "Ioan 3:9"));
        // A bookmark is found at its verse but counts neither as a note nor among drafts(): two
        // drafts and one bookmark make the three in all().
        QVERIFY(!store().hasNote("JHN", 3, 9));
        QCOMPARE(store().forVerse("JHN", 3, 9).size(), 1);
        QCOMPARE(store().bookmarks().size(), 1);
        QCOMPARE(store().bookmarks()[0].bookmarkName(), QStringLiteral("aici"));
        QCOMPARE(store().drafts().size(), 2);
        QCOMPARE(store().all().size(), 3);
        QVERIFY(bookmark.isBookmark());
    }

    void bookmarks()
    {
        test::TestEnv env;
        run(store().load());
        const Draft b = QCoro::waitFor(store().addBookmark("a", "GEN", 1, 1, "Geneza 1:1"));
        QCOMPARE(b.meta.value("name").toString(), QStringLiteral("a"));
        QCOMPARE(b.source.kind, QStringLiteral("bookmark"));
        QSignalSpy changed(&store(), &DraftStore::changed);
        // The place is the one it already has, so the call does nothing, even though the label
        // differs.
        run(store().moveBookmark(b, "GEN", 1, 1, "alt"));
        QCOMPARE(changed.size(), 0);
        run(store().moveBookmark(b, "EXO", 2, 3, "Exodul 2:3"));
        // Read again from the store, because b still holds the place from before the move.
        Draft moved = *store().byUid(b.uid);
        QCOMPARE(moved.source.book, QStringLiteral("EXO"));
        QCOMPARE(moved.source.vs, 3);
        QCOMPARE(moved.source.ve, 3);
        QCOMPARE(moved.source.label, QStringLiteral("Exodul 2:3"));
        // The extra key exists in this local copy alone, yet the store has it after the rename. So
        // renameBookmark saves the draft it is given and replaces just the name inside meta; an
        // outdated copy would bring old values back.
        moved.meta.insert("extra", 1);
        run(store().renameBookmark(moved, "b"));
        QCOMPARE(store().byUid(b.uid)->bookmarkName(), QStringLiteral("b"));
        QCOMPARE(store().byUid(b.uid)->meta.value("extra").toInt(), 1);
    }

    void listsNewestFirst()
    {
        test::TestEnv env;
        run(store().load());
        Draft a = verseDraft("GEN", 1, 1, 1, 0, "a");
        Draft b = verseDraft("GEN", 1, 2, 2, 0, "b");
        // Set by hand and stored through putFromServer, which keeps them, so that a is the newer
        // of the two.
        a.updatedAt = Timestamp::fromMicros(2000);
        b.updatedAt = Timestamp::fromMicros(1000);
        run(store().putFromServer(a));
        run(store().putFromServer(b));
        QCOMPARE(store().drafts()[0].uid, a.uid);
        // all() keeps store order and a replaced record keeps its place.
        run(store().put(a));
        QCOMPARE(store().all()[0].uid, a.uid);
        // Now b has the latest change, so drafts() begins with b while all() still begins with a.
        run(store().put(b));
        QCOMPARE(store().all()[0].uid, a.uid);
        QCOMPARE(store().drafts()[0].uid, b.uid);
    }

    void themesAndTree()
    {
        test::TestEnv env;
        run(store().load());
        run(store().put(themed({"b/x", "a"})));
        run(store().put(themed({"b/x"})));
        run(store().put(themed({"B/y", "b/x"})));
        // Each theme appears once, in the order in which the themes turn up going through the
        // drafts as they were put.
        QCOMPARE(store().themes(), (QStringList{"b/x", "a", "B/y"}));
        // The tree adds the ancestors b and B, which no draft names directly. Sorting ignores case
        // at first, so b/x stands before B/y because x comes before y, and B goes before b where
        // nothing else separates them.
        QCOMPARE(store().themeTree(), (QStringList{"a", "B", "b", "b/x", "B/y"}));
        // Counts the drafts at the path or below it, and here case does matter: all three have
        // b/x, but just one has B/y.
        QCOMPARE(store().countIn("b"), 3);
        QCOMPARE(store().countIn("B"), 1);
        QCOMPARE(store().countIn("b/x"), 3);
        QCOMPARE(store().countIn("c"), 0);
        // All counts at once agree with countIn for every theme and ancestor, unnormalised
        // ones included.
        run(store().put(themed({" c /d", "c"})));
        // A path without an entry gives 0 from value(), so unused paths can be compared with
        // countIn as well.
        const QHash<QString, int> counts = store().themeCounts();
        for (const char *path : {"a", "b", "B", "b/x", "B/y", " c ", " c /d", "c", "c/d"})
            QCOMPARE(counts.value(path), store().countIn(path));
        // The parent of " c /d" is " c " with its blanks, since nothing is normalised here. It is
        // counted apart from "c", and the one draft gives each of them 1.
        QCOMPARE(counts.value(" c "), 1);
        QCOMPARE(counts.value("c"), 1);
    }

    void renameTheme_data()
    {
        QTest::addColumn<QStringList>("themes");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("after");
        // A/x, B/x and A first become B/x, B/x and B. The repeated entry is dropped and the first
        // keeps its place.
        QTest::newRow("merges siblings") << QStringList{"A/x", "B/x", "A"} << "A" << "B"
                                         << QStringList{"B/x", "B"};
        // The new name is normalised to B/C before use. AB shares a letter with A but is not below
        // it.
        QTest::newRow("deeper") << QStringList{"A/x", "AB"} << "A" << " B / C "
                                << QStringList{"B/C/x", "AB"};
        // Just A/x and what lies below it moves; the parent A stays.
        QTest::newRow("subtree only") << QStringList{"A/x/y", "A"} << "A/x" << "Z"
                                      << QStringList{"Z/y", "A"};
    }

    void renameTheme()
    {
        QFETCH(QStringList, themes);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, after);
        test::TestEnv env;
        run(store().load());
        Draft d = themed(themes);
        run(store().put(d));
        const Timestamp before = store().byUid(d.uid)->updatedAt;
        run(store().renameTheme(from, to));
        QCOMPARE(store().byUid(d.uid)->themes, after);
        // A rename counts as an edit of each draft it touches, so the change time moves on.
        QVERIFY(store().byUid(d.uid)->updatedAt > before);
    }

    void renameThemeToNothing_data()
    {
        QTest::addColumn<QString>("to");
        // Three targets that leave nothing to do: " / " has no parts at all, while "A" and " A "
        // both come down to the present name.
        QTest::newRow("blank") << " / ";
        QTest::newRow("same") << "A";
        QTest::newRow("same after trimming") << " A ";
    }

    void renameThemeToNothing()
    {
        QFETCH(QString, to);
        test::TestEnv env;
        run(store().load());
        const Draft d = themed({"A/x"});
        run(store().put(d));
        // The stored text is kept for comparison, so that a rewrite which merely renewed a time
        // would show up.
        const QStringList written = storedItems();
        const Timestamp time = store().byUid(d.uid)->updatedAt;
        QSignalSpy changed(&store(), &DraftStore::changed);
        run(store().renameTheme("A", to));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(store().byUid(d.uid)->updatedAt, time);
        QCOMPARE(store().byUid(d.uid)->themes, QStringList{"A/x"});
        QCOMPARE(storedItems(), written);
    }

    void removeTheme()
    {
        test::TestEnv env;
        run(store().load());
        // A and A/b belong to the subtree and go. AB only begins with the same letter and stays,
        // as does C.
        const Draft d = themed({"A", "AB", "A/b", "C"});
        const Draft other = themed({"C"});
        run(store().put(d));
        run(store().put(other));
        const Timestamp otherTime = store().byUid(other.uid)->updatedAt;
        QSignalSpy changed(&store(), &DraftStore::changed);
        run(store().removeTheme("A"));
        QCOMPARE(store().byUid(d.uid)->themes, (QStringList{"AB", "C"}));
        // The second draft has no theme under A, so it must not be stamped with a new time.
        QCOMPARE(store().byUid(other.uid)->updatedAt, otherTime);
        QCOMPARE(changed.size(), 1);
        // Also when nothing matched.
        run(store().removeTheme("none"));
        QCOMPARE(changed.size(), 2);
    }

    // Hundreds of drafts renamed: one write, whether the rename is awaited, the program ends
    // right after it, or a change of another draft is written in the middle of it; after a
    // restart every draft carries the new name.
    void manyRenamedDraftsAreOneWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("awaited") << "awaited";
        QTest::newRow("program ends at once") << "ends";
        QTest::newRow("another change meanwhile") << "put";
    }

    void manyRenamedDraftsAreOneWrite()
    {
        QFETCH(QString, how);
        test::TestEnv env;
        run(store().load());
        constexpr int kDrafts = 600;
        // The themes run from A/0 to A/6, so the rename moves children and not A itself. B stands
        // beside them and must come through unchanged.
        for (int i = 0; i < kDrafts; ++i)
            run(store().putFromServer(themed({QStringLiteral("A/%1").arg(i % 7), "B"})));
        const Draft other = verseDraft("JHN", 1, 1, 1, 0, "alta");
        run(store().put(other));
        // Taken after the setup, so the difference later on covers the rename and what happens
        // during it.
        const quint64 writes = KeyValueStore::instance().writeCount();
        QSignalSpy changed(&store(), &DraftStore::changed);

        // The task is kept and not yet waited for, to let something else happen in between. A
        // QCoro task starts running when it is called, so the rename is already under way on the
        // next line.
        auto renaming = store().renameTheme("A", "C");
        if (how == "ends") {
            // Writes what is pending at once, as at the end of the program. The task is not waited
            // for in this case, so the renamed drafts must already be among the pending changes.
            StoreWriter::writeAllNow();
        } else if (how == "put") {
            Draft edited = other;
            edited.note = "schimbată";
            // This edit touches a draft outside the renamed theme. It has to go out in the same
            // write as the rename, and neither may undo the other.
            run(store().put(edited));
            run(std::move(renaming));
        } else {
            run(std::move(renaming));
            // 600 drafts change and one notice goes out. The put() case would add a notice of its
            // own, so the count is checked here.
            QCOMPARE(changed.size(), 1);
        }
        QCOMPARE(KeyValueStore::instance().writeCount(), writes + 1);

        env.restart();
        run(store().load());
        // The 600 themed drafts and the one unrelated draft, which the loop checks separately.
        QCOMPARE(store().all().size(), kDrafts + 1);
        int renamed = 0;
        for (const Draft &d : store().all()) {
            if (d.uid == other.uid) {
                QCOMPARE(d.note, how == "put" ? QStringLiteral("schimbată") : QStringLiteral("alta"));
                continue;
            }
            QCOMPARE(d.themes.size(), 2);
            QVERIFY2(d.themes[0].startsWith("C/"), qPrintable(d.themes[0]));
            ++renamed;
        }
        QCOMPARE(renamed, kDrafts);
    }

    void serverOperationsDoNotAskForSync()
    {
        test::TestEnv env;
        run(store().load());
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &DraftStore::changed);

        Draft remote = verseDraft("GEN", 1, 1, 1, 0, "de pe server");
        // A time from the server has to stay as it is. Stamping it with the present, as put()
        // does, would make the record look like a fresh local edit.
        remote.updatedAt = *Timestamp::parse("2020-01-01T00:00:00.000Z");
        run(store().putFromServer(remote));
        QCOMPARE(store().byUid(remote.uid)->updatedAt, remote.updatedAt);
        QCOMPARE(changed.size(), 1);

        const Draft local = verseDraft("GEN", 1, 2, 2, 0, "local");
        run(store().put(local));
        run(store().remove(local.uid));
        // The local put and the local removal; the record from the server asked for nothing.
        QCOMPARE(syncCalls, 2);

        run(store().removeFromServer(remote.uid));
        QVERIFY(!store().byUid(remote.uid));
        // The deletion came from the server, so there is nothing to report back and no entry is
        // kept.
        QVERIFY(!store().deleted().contains(remote.uid));
        // putFromServer, put, remove and removeFromServer gave one signal each. Repeating the last
        // call finds nothing to remove and stays silent.
        QCOMPARE(changed.size(), 4);
        run(store().removeFromServer(remote.uid));
        QCOMPARE(changed.size(), 4);

        // Drops the recorded deletion of the given uid. No draft changes by it, so neither the
        // signal nor the callback fires.
        run(store().forgetDeleted({local.uid}));
        QVERIFY(store().deleted().isEmpty());
        QCOMPARE(changed.size(), 4);
        QCOMPARE(syncCalls, 2);

        env.restart();
        // Loaded again to show that the forgetting was saved too; otherwise the deletion would
        // return with the next start.
        run(store().load());
        QVERIFY(store().deleted().isEmpty());
        QVERIFY(store().all().isEmpty());
    }

    void loadSkipsUnreadableEntries()
    {
        test::TestEnv env;
        const Draft good = verseDraft("GEN", 1, 1, 1, 0, "bun");
        Draft replaced = verseDraft("GEN", 1, 2, 2, 0, "vechi");
        // Encoded before the note changes, so the list below holds two records with the same uid.
        // The later one wins but takes the place of the first.
        const QString firstCopy = RecordJson::encode(replaced.toJson());
        replaced.note = "nou";
        // Written straight to storage before load(), to plant entries that cannot be read. Of the
        // six records three are skipped: broken JSON, a chapter given as text, and an array. The
        // two copies with one uid become one draft, which leaves two.
        KeyValueStore::instance().write(
            {{DraftStore::kItemsKey,
              QStringList{firstCopy, "{not json", R"({"uid":"x","source":{"chapter":"3"}})",
                          RecordJson::encode(good.toJson()), "[1,2]",
                          RecordJson::encode(replaced.toJson())}},
             {DraftStore::kDeletedKey,
              QString(R"({"a":"2024-05-01T10:20:30.123Z","b":"ieri","c":5})")}});
        QSignalSpy changed(&store(), &DraftStore::changed);
        run(store().load());
        // One notice for the whole load, not one for each record.
        QCOMPARE(changed.size(), 1);
        const QList<Draft> all = store().all();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].uid, replaced.uid);
        QCOMPARE(all[0].note, QStringLiteral("nou"));
        QCOMPARE(all[1], good);
        // Just a has a readable time. The word under b and the number under c are passed over
        // without losing the rest of the map.
        QCOMPARE(store().deleted().keys(), QStringList{"a"});
        QCOMPARE(store().deleted().value("a").toIso(), QStringLiteral("2024-05-01T10:20:30.123Z"));

        // A second load reads nothing again.
        run(store().load());
        QCOMPARE(changed.size(), 1);
    }

    void unreadableDeletionMapIsIgnored()
    {
        test::TestEnv env;
        const Draft good = verseDraft("GEN", 1, 1, 1, 0, "bun");
        // The broken map costs the deletions alone; the drafts stored beside it still load.
        KeyValueStore::instance().write(
            {{DraftStore::kItemsKey, QStringList{RecordJson::encode(good.toJson())}},
             {DraftStore::kDeletedKey, QString("[oops")}});
        run(store().load());
        QCOMPARE(store().all().size(), 1);
        QVERIFY(store().deleted().isEmpty());
    }

    void writesRecordsAndDeletionsTogether()
    {
        test::TestEnv env;
        run(store().load());
        const Draft d = verseDraft("GEN", 1, 1, 1, 0, "n");
        run(store().put(d));
        run(store().remove(d.uid));
        QCOMPARE(storedItems(), QStringList{});
        // Deletions are stored as one JSON object that leads from uid to time, with the time
        // written in UTC.
        const QJsonObject deletions =
            QJsonDocument::fromJson(
                KeyValueStore::instance().string(DraftStore::kDeletedKey)->toUtf8())
                .object();
        QCOMPARE(deletions.keys(), QStringList{d.uid});
        QVERIFY(Timestamp::parse(deletions.value(d.uid).toString()));
        QVERIFY(deletions.value(d.uid).toString().endsWith('Z'));
    }

    // A study keeps its own copy of a draft's quote, note and colour: deleting the draft
    // leaves the item readable after a restart, with no linked draft to find.
    void studyItemOutlivesItsDraft()
    {
        test::TestEnv env;
        run(store().load());
        // The study store is loaded separately from the draft store, here and again after the
        // restart.
        run(StudyStore::instance().load());
        Draft d = verseDraft("JHN", 3, 16, 16, 3, "notă");
        d.quote = "Fiindcă atât de mult a iubit";
        run(store().put(d));
        // The item takes its copy of quote, note and colour at this point, while the draft still
        // exists.
        auto study = QCoro::waitFor(StudyStore::instance().create("Iubirea", {StudyItems::fromDraft(d)}));
        run(store().remove(d.uid));
        env.restart();
        run(store().load());
        run(StudyStore::instance().load());
        const auto loaded = StudyStore::instance().byUid(study->uid);
        QVERIFY(loaded);
        QCOMPARE(loaded->items.size(), 1);
        const StudyItem &item = loaded->items.first();
        QCOMPARE(item.draftUid, std::optional<QString>(d.uid));
        // The item keeps the uid although it no longer leads anywhere, so code that follows it
        // must be ready for byUid to find nothing.
        QVERIFY(!store().byUid(*item.draftUid));
        QCOMPARE(item.text, d.quote);
        QCOMPARE(item.note, QString("notă"));
        QCOMPARE(item.color, 3);
    }
};

// Creates a QCoreApplication without a window, which the event loop inside QCoro::waitFor relies
// on.
QTEST_GUILESS_MAIN(TestDraftStore)
#include "tst_draft_store.moc"
