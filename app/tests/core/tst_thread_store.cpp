/*
 * Drives the shared thread store through saving, changing, removing, loading and server updates,
 * and compares what it holds in memory with the raw strings under its storage keys. Tests start
 * from a fresh TestEnv and call load() before they use the store. A restart is played by
 * env.restart() followed by another load(), after which a thread has to be looked up again by its
 * uid. Two observers are told apart throughout: the changed signal, and the callback given to
 * setOnChanged, which server updates must not trigger.
 */
#include "models/record_json.h"
#include "platform/key_value_store.h"
#include "services/thread_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QSignalSpy>
#include <QTest>

using namespace lumora;

namespace {

ThreadStore &store()
{
    return ThreadStore::instance();
}

// Blocks by spinning an event loop until the task has finished, so the lines after a call can rely
// on its result. Timers and queued events may also fire during that wait.
void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

std::shared_ptr<StudyThread> newThread(const QString &query = QStringLiteral("q"))
{
    return StudyThread::start(query, RefTarget::verse("JHN", 3, 16, "Ioan 3:16"));
}

// Reads the raw list past the store, one JSON text per thread. A key that was never written gives
// an empty list, so a size check fails cleanly.
QStringList stored()
{
    return KeyValueStore::instance().stringList(ThreadStore::kItemsKey).value_or(QStringList{});
}

} // namespace

class TestThreadStore : public QObject
{
    Q_OBJECT

private slots:
    void saveWritesAtOnceAndSurvivesRestart()
    {
        test::TestEnv env;
        run(store().load());
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &ThreadStore::changed);
        const auto t = newThread();
        t->goTo(RefTarget::verse("ROM", 5, 8));
        run(store().save(t, QStringLiteral(" Har ")));
        QVERIFY(t->saved());
        QCOMPARE(t->storedTitle(), QStringLiteral("Har"));
        QCOMPARE(store().byUid(t->uid()), t);
        QCOMPARE(syncCalls, 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(stored().size(), 1);

        env.restart();
        run(store().load());
        const auto back = store().byUid(t->uid());
        QVERIFY(back);
        QVERIFY(back->saved());
        // Comparing the whole JSON covers every serialised field, including the step added before
        // the save.
        QCOMPARE(back->toJson(), t->toJson());
    }

    void notesKeepTheirOrderAcrossRestart()
    {
        test::TestEnv env;
        run(store().load());
        const auto t = newThread();
        // Ten steps and more, so that text order ("10" before "2") and step order differ.
        for (int v = 1; v <= 11; ++v)
            t->goTo(RefTarget::verse("ROM", 8, v));
        // The thread starts with step 1, so the eleven goTo calls create steps 2 to 12. Sorted as
        // text these ids would come back as 10, 12, 2, 3.
        const QList<int> noted{2, 3, 10, 12};
        for (int id : noted)
            t->setNote(id, QStringLiteral("nota %1").arg(id));
        run(store().save(t));

        env.restart();
        run(store().load());
        const auto back = store().byUid(t->uid());
        QVERIFY(back);
        QList<int> order;
        for (const auto &[step, note] : back->notedSteps()) {
            QCOMPARE(note.text, QStringLiteral("nota %1").arg(step.id));
            order.append(step.id);
        }
        QCOMPARE(order, noted);
    }

    void changesOfHeldThreadAreWrittenOnceAfterBurst()
    {
        test::TestEnv env;
        run(store().load());
        const auto t = newThread();
        run(store().save(t));
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &ThreadStore::changed);
        // Taken after the first save, so it shows what storage holds while the burst is still
        // waiting.
        const QStringList before = stored();

        t->goTo(RefTarget::verse("ROM", 5, 8));
        t->setNote(2, "n");
        t->goUp();
        // No event loop runs between the three changes and these checks, so the delayed write
        // cannot have fired yet.
        QVERIFY(store().savePending());
        QCOMPARE(stored(), before);
        QCOMPARE(syncCalls, 0);

        // Spins the event loop until the delayed write announces itself, or fails after five
        // seconds.
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(syncCalls, 1);
        QVERIFY(!store().savePending());
        const auto written = StudyThread::fromJson(*RecordJson::decodeObject(stored().first()));
        // The two nodes are the start and ROM 5:8. goUp() moved the current step back to 1 but
        // removed nothing, so step 2 keeps its note.
        QCOMPARE(written->allNodes().size(), 2);
        QCOMPARE(written->noteOf(2)->text, QStringLiteral("n"));
        QCOMPARE(written->currentId(), 1);
    }

    void removeDropsAndRecords()
    {
        test::TestEnv env;
        run(store().load());
        const auto t = newThread();
        run(store().save(t));
        run(store().remove(t->uid()));
        QVERIFY(!t->saved());
        QVERIFY(!store().byUid(t->uid()));
        QVERIFY(store().deleted().contains(t->uid()));
        // The store no longer listens to it.
        t->goTo(RefTarget::verse("ROM", 1, 1));
        QVERIFY(!store().savePending());

        // Also a uid that was never held.
        run(store().remove(QStringLiteral("never")));
        QVERIFY(store().deleted().contains(QStringLiteral("never")));

        // Saving again takes the deletion back.
        run(store().save(t));
        QVERIFY(t->saved());
        QVERIFY(!store().deleted().contains(t->uid()));

        env.restart();
        run(store().load());
        // Only the uid that was never held is left, because saving t again erased its own deletion
        // record, and that too was stored.
        QCOMPARE(store().deleted().keys(), QStringList{"never"});
        QCOMPARE(store().threads().size(), 1);
    }

    void threadsNewestFirst()
    {
        test::TestEnv env;
        run(store().load());
        const auto a = newThread("a");
        const auto b = newThread("b");
        run(store().save(a));
        run(store().save(b));
        // a was saved first, so only this later change can put it ahead of b.
        a->setTitle("mai nou");
        const auto list = store().threads();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0], a);
        QCOMPARE(list[1], b);
    }

    void serverOperations()
    {
        test::TestEnv env;
        run(store().load());
        const auto local = newThread();
        run(store().save(local));
        int syncCalls = 0;
        store().setOnChanged([&] { ++syncCalls; });
        QSignalSpy changed(&store(), &ThreadStore::changed);

        // The round trip through JSON gives a second object with the same uid, as an answer from a
        // server would.
        const auto remote = StudyThread::fromJson(local->toJson());
        remote->setTitle("de pe server");
        run(store().putFromServer(remote));
        QCOMPARE(store().byUid(local->uid()), remote);
        QCOMPARE(store().threads().size(), 1);
        // The update is announced to listeners but not to the sync callback, which would otherwise
        // send the server its own data back.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(syncCalls, 0);
        // The replaced object is no longer listened to.
        local->goTo(RefTarget::verse("ROM", 1, 1));
        QVERIFY(!store().savePending());

        run(store().remove(remote->uid()));
        QCOMPARE(syncCalls, 1);
        run(store().forgetDeleted({remote->uid()}));
        QVERIFY(store().deleted().isEmpty());
        // The two signals come from putFromServer() and remove(). Forgetting the deletion record
        // raises neither the signal nor the sync callback.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(syncCalls, 1);
    }

    void loadSkipsUnreadable()
    {
        test::TestEnv env;
        const auto first = newThread("first");
        const auto other = newThread("other");
        auto duplicate = first->toJson();
        duplicate.insert("query", "replaced");
        // Of six entries three are readable, and two of those share a uid. The others are broken
        // JSON, a thread without nodes and a node with nothing but an id. In the deletion map, b
        // has a number where a date text is expected.
        KeyValueStore::instance().write(
            {{ThreadStore::kItemsKey,
              QStringList{RecordJson::encode(first->toJson()), "{broken",
                          R"({"uid":"x","nodes":[]})", R"({"uid":"y","nodes":[{"id":1}]})",
                          RecordJson::encode(other->toJson()), RecordJson::encode(duplicate)}},
             {ThreadStore::kDeletedKey, QString(R"({"a":"2024-01-01T00:00:00.000Z","b":1})")}});
        QSignalSpy changed(&store(), &ThreadStore::changed);
        run(store().load());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store().deleted().keys(), QStringList{"a"});
        const auto held = store().byUid(first->uid());
        QCOMPARE(held->query(), QStringLiteral("replaced"));
        QVERIFY(store().byUid(other->uid()));
        QVERIFY(!store().byUid("x"));

        // The later duplicate kept the first one's place and is the one listened to.
        held->setTitle("t");
        QVERIFY(store().savePending());
        QVERIFY(changed.wait(5000));
        const QStringList written = stored();
        // Both the unreadable entries and the extra copy are gone from storage after the next
        // write, leaving one text for each held thread.
        QCOMPARE(written.size(), 2);
        QCOMPARE(RecordJson::decodeObject(written[0])->value("title").toString(),
                 QStringLiteral("t"));
    }
};

QTEST_GUILESS_MAIN(TestThreadStore)
#include "tst_thread_store.moc"
