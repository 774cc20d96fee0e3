/*
 * Runs the sync service against a scripted study service and checks what is kept locally and what
 * is sent. A test fills the fake server's lists and the local stores, signs in, and lets a pass
 * run: threads, then drafts, then studies, with a GET for each kind and a POST when there is
 * something to send. Stores and services are shared instances, so each test sets up its own
 * TestEnv, built on the address of a server that has to exist first. Passes are awaited directly
 * when a test calls sync(), and polled for when sign-in or the schedule starts them.
 */
#include "fake_service.h"
#include "models/draft.h"
#include "models/study.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "services/auth_service.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "services/sync_service.h"
#include "services/thread_store.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::TestEnv;

// Lets a scripted answer travel through a test data column. The macro has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(lumora::test::ScriptedAnswer)

namespace {

// A fixed moment that draft times are counted from, so the results do not depend on the clock.
const Timestamp kTen = *Timestamp::parse(QStringLiteral("2024-05-01T10:00:00.000Z"));

Timestamp at(qint64 offsetMicros)
{
    // Offsets are microseconds, finer than the milliseconds of the text form, so a test can place
    // two times inside the same millisecond.
    return Timestamp::fromMicros(kTen.micros() + offsetMicros);
}

// One minute is 60,000,000 microseconds. The 64-bit type matters for products such as -60 *
// kMinute, which is -3,600,000,000 and does not fit in 32 bits.
constexpr qint64 kMinute = 60LL * 1000 * 1000;

// A study service with one user: answers sign-in and serves the lists the test sets.
class Server
{
public:
    // The handler keeps a pointer to this object, so the server must stay where it was built and
    // outlive the requests.
    Server() { install(); }

    // Forgets the requests so far; the answers stay.
    void clear()
    {
        fake.clear();
        // Sets the handler again after the reset, so answering goes on whatever the fake dropped.
        install();
    }

    void install()
    {
        // Lists and answers are looked up when a request arrives, not when the handler is set, so
        // a test can fill them after building the server as long as it does so before the pass.
        fake.setHandler([this](const RecordedRequest &request) {
            const QString file = request.path.section('/', -1);
            if (file == "auth.php") {
                return ScriptedAnswer::json({{"ok", true},
                                             {"token", "access-1"},
                                             {"refresh_token", "refresh-1"},
                                             {"expires_in", 3600},
                                             {"user", QJsonObject{{"id", 1}, {"email", "a@b.c"}}}});
            }
            // The kind is the file name without its ending: a path that ends in drafts.php gives
            // "drafts", which is both the key looked up here and the name of the list in the
            // answer.
            const QString kind = file.section('.', 0, 0);
            if (request.method == "GET") {
                // A scripted answer replaces just the GET for its kind. Posts are accepted with ok
                // whatever they hold.
                if (answers.contains(kind))
                    return answers.value(kind);
                // A kind the test did not fill is served as an empty list, so a test has to set up
                // just the kind it is about.
                return ScriptedAnswer::json({{"ok", true}, {kind, lists.value(kind)}});
            }
            return ScriptedAnswer::json({{"ok", true}});
        });
    }

    QList<RecordedRequest> sync() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : fake.requests())
            if (!r.path.endsWith("auth.php"))
                out.append(r);
        return out;
    }

    // Gives the body of the first POST for the kind. No value means that nothing was posted, which
    // tests use to check that a pass had nothing to send.
    std::optional<QJsonObject> post(const QString &kind) const
    {
        for (const RecordedRequest &r : fake.requests())
            if (r.method == "POST" && r.path.endsWith("/" + kind + ".php"))
                return r.json();
        return std::nullopt;
    }

    FakeService fake;
    QHash<QString, QJsonArray> lists;
    QHash<QString, ScriptedAnswer> answers;
};

void signIn()
{
    lumora::waitFor(AuthService::instance().login("a@b.c", "password", "lumora"));
}

// An undefined value leaves its key out of the record, which is different from writing null. A row
// with "deleted" and no "data" is how the server reports a removal.
QJsonObject row(const QString &uid, const QJsonValue &updated, const QJsonValue &data,
                const QJsonValue &deleted = QJsonValue::Undefined)
{
    QJsonObject o{{"uid", uid}};
    if (!updated.isUndefined())
        o.insert("updated", updated);
    if (!data.isUndefined())
        o.insert("data", data);
    if (!deleted.isUndefined())
        o.insert("deleted", deleted);
    return o;
}

// The creation time is the same for all, so two drafts with one uid differ in change time and note
// alone, and the note tells which copy won.
Draft draftAt(const QString &uid, const Timestamp &updated, const QString &note)
{
    Draft d;
    d.uid = uid;
    d.createdAt = kTen;
    d.updatedAt = updated;
    d.note = note;
    return d;
}

QStringList uidsOf(const QJsonArray &records)
{
    QStringList uids;
    for (const QJsonValue &v : records)
        uids.append(v.toObject().value("uid").toString());
    return uids;
}

} // namespace

class TestSyncService : public QObject
{
    Q_OBJECT

private slots:
    void draftsMergeByTime_data()
    {
        QTest::addColumn<qint64>("local");         // offset of the local copy; -1: none
        QTest::addColumn<QJsonValue>("serverUpdated");
        QTest::addColumn<qint64>("serverData");    // offset inside "data"; -1: no data
        QTest::addColumn<QJsonValue>("serverDeleted");
        QTest::addColumn<QString>("note");          // the note held afterwards; empty: gone
        QTest::addColumn<bool>("sent");

        const QJsonValue none(QJsonValue::Undefined);
        // With no usable server time the server's copy counts as older than anything local, so the
        // local draft stays and is sent.
        QTest::newRow("missing updated counts as the epoch: sent again")
            << qint64(0) << none << qint64(0) << none << "local" << true;
        QTest::newRow("unparsable updated counts as the epoch")
            << qint64(0) << QJsonValue("yesterday") << qint64(0) << none << "local" << true;
        QTest::newRow("equal times: neither taken nor sent")
            << qint64(0) << QJsonValue(at(0).toIso()) << qint64(0) << none << "local" << false;
        QTest::newRow("same instant in another zone")
            << qint64(0) << QJsonValue("2024-05-01T12:00:00+02:00") << qint64(0) << none
            << "local" << false;
        // Times count in whole milliseconds: 500 microseconds past 10:00 is still the server's
        // 10:00:00.000, while the 1000 of the next row is one millisecond newer. Without this the
        // draft would be sent again on each pass, since the text form cannot carry the difference.
        QTest::newRow("0.5 ms newer is not sent")
            << qint64(500) << QJsonValue(at(0).toIso()) << qint64(0) << none << "local" << false;
        QTest::newRow("1 ms newer is sent")
            << qint64(1000) << QJsonValue(at(0).toIso()) << qint64(0) << none << "local" << true;
        QTest::newRow("server newer is taken")
            << qint64(0) << QJsonValue(at(kMinute).toIso()) << kMinute << none << "server" << false;
        QTest::newRow("new on the server")
            << qint64(-1) << QJsonValue(at(0).toIso()) << qint64(0) << none << "server" << false;
        // A deletion competes by time like a change does: the local edit at 10:30 is later than
        // the removal at 10:00, so the draft survives and is sent back.
        QTest::newRow("deleted on the server at 10:00, changed here at 10:30: stays, sent")
            << 30 * kMinute << QJsonValue(at(0).toIso()) << qint64(-1) << QJsonValue(at(0).toIso())
            << "local" << true;
        QTest::newRow("deleted on the server after the local change: removed")
            << qint64(0) << QJsonValue(at(kMinute).toIso()) << qint64(-1)
            << QJsonValue(at(kMinute).toIso()) << "" << false;
        // At equal times a deletion wins, whereas two equal changes leave both sides as they are.
        QTest::newRow("deleted on the server at the same instant: removed")
            << qint64(0) << QJsonValue(at(0).toIso()) << qint64(-1) << QJsonValue(at(0).toIso())
            << "" << false;
    }

    void draftsMergeByTime()
    {
        QFETCH(qint64, local);
        QFETCH(QJsonValue, serverUpdated);
        QFETCH(qint64, serverData);
        QFETCH(QJsonValue, serverDeleted);
        QFETCH(QString, note);
        QFETCH(bool, sent);

        Server server;
        TestEnv env(server.fake.origin());
        auto &drafts = DraftStore::instance();
        lumora::waitFor(drafts.load());
        // Stored through putFromServer, which keeps the given change time; the offsets in the
        // table depend on that.
        if (local >= 0)
            lumora::waitFor(drafts.putFromServer(draftAt("d1", at(local), "local")));
        const QJsonValue data = serverData >= 0
                                    ? QJsonValue(draftAt("d1", at(serverData), "server").toJson())
                                    : QJsonValue(QJsonValue::Undefined);
        server.lists["drafts"] = {row("d1", serverUpdated, data, serverDeleted)};
        signIn();

        lumora::waitFor(SyncService::instance().sync());

        QCOMPARE(SyncService::instance().state(), SyncState::Idle);
        QVERIFY(SyncService::instance().lastSync());
        const std::optional<Draft> held = drafts.byUid("d1");
        QCOMPARE(held ? held->note : QString(), note);
        // A removal from the server is not a local deletion to send back.
        QVERIFY(drafts.deleted().isEmpty());
        const auto post = server.post("drafts");
        QCOMPARE(post.has_value(), sent);
        // The draft goes out under "put", and "delete" has to stay empty even in the row where the
        // server had removed it.
        if (post) {
            QCOMPARE(uidsOf(post->value("put").toArray()), QStringList{"d1"});
            QCOMPARE(post->value("delete").toObject(), QJsonObject());
        }
    }

    void passRunsThreadsDraftsStudiesWithTheBearer()
    {
        Server server;
        TestEnv env(server.fake.origin());
        signIn();
        auto draft = draftAt("d1", at(0), "mine");
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(DraftStore::instance().putFromServer(draft));

        lumora::waitFor(SyncService::instance().sync());

        const auto requests = server.sync();
        QStringList order;
        for (const auto &r : requests) {
            order.append(r.method + " " + r.path.section('/', -1));
            QCOMPARE(r.headers.value("authorization"), "Bearer access-1");
            QCOMPARE(r.headers.value("content-type"), "application/json");
            QVERIFY(r.query.isEmpty());
        }
        // Just drafts get a POST, because just they hold something the server lacks; threads and
        // studies end with their GET.
        QCOMPARE(order, (QStringList{"GET threads.php", "GET drafts.php", "POST drafts.php",
                                     "GET studies.php"}));
        // The draft is sent in its own JSON form, without the wrapper of uid and data that the
        // server's rows have.
        QCOMPARE(server.post("drafts")->value("put").toArray().at(0).toObject(), draft.toJson());
    }

    void studyDeletedHereVersusChangedOnTheServer_data()
    {
        QTest::addColumn<qint64>("serverChange"); // relative to the local deletion
        QTest::addColumn<bool>("comesBack");

        QTest::newRow("changed an hour before the deletion") << -60 * kMinute << false;
        QTest::newRow("changed five minutes after the deletion") << 5 * kMinute << true;
    }

    void studyDeletedHereVersusChangedOnTheServer()
    {
        QFETCH(qint64, serverChange);
        QFETCH(bool, comesBack);
        Server server;
        TestEnv env(server.fake.origin());
        auto &studies = StudyStore::instance();
        lumora::waitFor(studies.load());
        const std::shared_ptr<Study> study = lumora::waitFor(studies.create("Har"));
        // A copy by value, taken before the removal, since the test still needs the study's
        // content to play the server's version.
        Study copy = *study;
        lumora::waitFor(studies.remove(copy.uid));
        // The deletion time is read back from the store and not from the clock, so the offset is
        // exact: an hour earlier loses to the deletion, five minutes later brings the study back.
        const Timestamp deletedAt = studies.deleted().value(copy.uid);
        copy.updatedAt = Timestamp::fromMicros(deletedAt.micros() + serverChange);
        copy.title = "from the server";
        server.lists["studies"] = {row(copy.uid, copy.updatedAt.toIso(), copy.toJson())};
        signIn();

        lumora::waitFor(SyncService::instance().sync());

        const auto back = studies.byUid(copy.uid);
        QCOMPARE(back != nullptr, comesBack);
        if (back)
            QCOMPARE(back->title, "from the server");
        // The deletion is sent either way, and forgotten once the server took it.
        const auto post = server.post("studies");
        QVERIFY(post);
        // The time sent is that of the local deletion, also when the study has come back.
        QCOMPARE(post->value("delete").toObject(), (QJsonObject{{copy.uid, deletedAt.toIso()}}));
        QVERIFY(studies.deleted().isEmpty());
    }

    void threadDeletedOnTheServerIsDeletedHereAndSentBack()
    {
        Server server;
        TestEnv env(server.fake.origin());
        auto &threads = ThreadStore::instance();
        lumora::waitFor(threads.load());
        auto thread = StudyThread::start("har", RefTarget::verse("JHN", 3, 16));
        lumora::waitFor(threads.save(thread, QString("Ioan")));
        const QString uid = thread->uid();
        // One minute after the last local change, so the deletion is the newer event and wins.
        const QString deletedOnServer = Timestamp::fromMicros(thread->updated().micros() + kMinute).toIso();
        server.lists["threads"] = {row(uid, deletedOnServer, QJsonValue::Undefined, deletedOnServer)};

        auto &sync = SyncService::instance();
        // From here on the service reacts to sign-in and to changes in the stores by itself.
        // Nobody is signed in yet, so its state is Off.
        sync.init();
        QCOMPARE(sync.state(), SyncState::Off);
        signIn(); // starts a pass at once
        // This pass was started by the sign-in, so there is no task to wait for and its end is
        // polled.
        QTRY_VERIFY(!sync.isRunning() && sync.state() == SyncState::Idle);

        QVERIFY(!threads.byUid(uid));
        const auto post = server.post("threads");
        QVERIFY(post);
        // Unlike a draft, a thread removed by the server goes through a local deletion, so its uid
        // is posted back and then forgotten.
        QVERIFY(post->value("delete").toObject().contains(uid));
        QVERIFY(threads.deleted().isEmpty());
        // The local deletion asked for a further pass.
        QVERIFY(sync.isScheduled());
    }

    void threadOnBothSidesIsMerged()
    {
        Server server;
        TestEnv env(server.fake.origin());
        auto &threads = ThreadStore::instance();
        lumora::waitFor(threads.load());
        auto local = StudyThread::start("har", RefTarget::verse("JHN", 3, 16));
        lumora::waitFor(threads.save(local));
        // The server's copy went one step further.
        auto remote = StudyThread::fromJson(local->toJson());
        // Adds step 2 to the separate copy and makes it newer. The local thread still has one step
        // until the pass.
        remote->goTo(RefTarget::verse("ROM", 5, 8));
        server.lists["threads"] = {row(local->uid(), remote->updated().toIso(), remote->toJson())};
        signIn();

        lumora::waitFor(SyncService::instance().sync());

        // The merge goes into the object the store already holds, so code that keeps a pointer to
        // the thread sees the new step without asking the store again.
        QCOMPARE(threads.byUid(local->uid()).get(), local.get());
        QCOMPARE(local->allNodes().size(), 2);
        QVERIFY(threads.byUid(local->uid())->allTargets().contains(RefTarget::verse("ROM", 5, 8)));
    }

    void badAnswersFailThePassAndKeepLocalRecords_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::newRow("not json") << ScriptedAnswer{200, "<html>", "text/html", 0};
        // The list itself is fine, but an answer that does not say ok is refused all the same.
        QTest::newRow("ok missing") << ScriptedAnswer::json({{"threads", QJsonArray()}});
        QTest::newRow("ok false") << ScriptedAnswer::json({{"ok", false}, {"error", "server"}}, 500);
        QTest::newRow("list of the wrong type") << ScriptedAnswer::json({{"ok", true}, {"threads", "x"}});
    }

    void badAnswersFailThePassAndKeepLocalRecords()
    {
        QFETCH(ScriptedAnswer, answer);
        Server server;
        TestEnv env(server.fake.origin());
        server.answers["threads"] = answer;
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(DraftStore::instance().putFromServer(draftAt("d1", at(0), "mine")));
        signIn();

        lumora::waitFor(SyncService::instance().sync());

        QCOMPARE(SyncService::instance().state(), SyncState::Error);
        // A failed pass leaves no time of last sync, so it cannot be taken for a finished one.
        QVERIFY(!SyncService::instance().lastSync());
        // A failure in threads skips drafts and studies.
        QCOMPARE(server.sync().size(), 1);
        QCOMPARE(DraftStore::instance().byUid("d1")->note, "mine");
    }

    void oddServerRecordsAreSkipped()
    {
        Server server;
        TestEnv env(server.fake.origin());
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(DraftStore::instance().putFromServer(draftAt("d1", at(0), "mine")));
        // The rows carry a time one minute newer than the local draft and would win if they were
        // read. That "mine" survives therefore shows that they were skipped, not that they were
        // older.
        server.lists["drafts"] = {
            QJsonValue("not an object"),
            row("", at(kMinute).toIso(), draftAt("d1", at(kMinute), "no uid").toJson()),
            row("d1", at(kMinute).toIso(), QJsonValue("data is text")),
            row("d1", at(kMinute).toIso(), draftAt("other", at(kMinute), "uid differs").toJson()),
            row("d1", at(kMinute).toIso(), QJsonObject{{"uid", "d1"}, {"source", 5}}),
        };
        signIn();

        lumora::waitFor(SyncService::instance().sync());

        // Odd records inside a good list do not fail the pass, in contrast to a list of the wrong
        // type.
        QCOMPARE(SyncService::instance().state(), SyncState::Idle);
        QCOMPARE(DraftStore::instance().byUid("d1")->note, "mine");
        QVERIFY(!DraftStore::instance().byUid("other"));
    }

    void noTokenFailsThePass()
    {
        FakeService fake;
        TestEnv env(fake.origin());
        // The token needs renewing at once, and the renewal is refused for now.
        fake.setHandler([](const RecordedRequest &request) {
            // Just the login succeeds, with a lifetime of 0 seconds; the renewal that follows gets
            // the 500.
            if (request.queryValue("action") == "login")
                return ScriptedAnswer::json({{"ok", true}, {"token", "t"}, {"refresh_token", "r"},
                                             {"expires_in", 0}, {"user", QJsonObject{{"id", 1}}}});
            return ScriptedAnswer::json({{"ok", false}, {"error", "server"}}, 500);
        });
        signIn();
        lumora::waitFor(SyncService::instance().sync());
        QCOMPARE(SyncService::instance().state(), SyncState::Error);
        // A server error during renewal fails the pass but does not sign the user out.
        QVERIFY(AuthService::instance().isSignedIn());
        // Without a valid token no list is asked for, so the requests seen are those to auth.php.
        for (const auto &r : fake.requests())
            QVERIFY(r.path.endsWith("auth.php"));
    }

    void signOutDuringAPassEndsItQuietly()
    {
        Server server;
        TestEnv env(server.fake.origin());
        server.answers["threads"] = ScriptedAnswer{200, R"({"ok":true,"threads":[]})", "application/json", 300};
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(DraftStore::instance().putFromServer(draftAt("d1", at(0), "mine")));
        signIn();
        auto &sync = SyncService::instance();
        // The user is already signed in at this point, so init itself gets a pass going.
        sync.init();
        QTRY_VERIFY(sync.isRunning());
        lumora::waitFor(AuthService::instance().logout());
        // The state turns to Off with the logout itself, without waiting for the running pass to
        // wind up.
        QCOMPARE(sync.state(), SyncState::Off);
        QTRY_VERIFY(!sync.isRunning());

        // Checked again after the pass has ended, because a late result must not overwrite Off
        // with Idle or Error.
        QCOMPARE(sync.state(), SyncState::Off);
        QVERIFY(!sync.lastSync());
        QCOMPARE(DraftStore::instance().byUid("d1")->note, "mine");
        // The local draft would have been posted had the pass gone on to drafts.
        QVERIFY(!server.post("drafts"));
        // Nothing is scheduled while nobody is signed in.
        sync.schedule();
        QVERIFY(!sync.isScheduled());
    }

    void manyChangesGiveOnePass()
    {
        Server server;
        TestEnv env(server.fake.origin());
        auto &sync = SyncService::instance();
        lumora::waitFor(DraftStore::instance().load());
        sync.init();
        signIn();
        // The pass started by the sign-in has to finish first; otherwise its requests would be
        // counted with those of the ten changes.
        QTRY_VERIFY(!sync.isRunning() && sync.lastSync());
        server.clear();
        // Long enough for the ten puts to land before the delayed pass starts, which is what lets
        // one pass carry them all.
        sync.setDelay(std::chrono::milliseconds(200));

        for (int i = 0; i < 10; ++i) {
            Draft d;
            d.note = QString::number(i);
            lumora::waitFor(DraftStore::instance().put(d));
        }
        QVERIFY(sync.isScheduled());
        // The check for requests keeps the wait from ending before the pass has done anything.
        QTRY_VERIFY(!sync.isScheduled() && !sync.isRunning() && !server.sync().isEmpty());
        QTRY_VERIFY(server.post("drafts").has_value());
        int draftGets = 0;
        // The condition adds 1 for a GET of drafts and 0 for other requests.
        for (const auto &r : server.sync())
            draftGets += r.method == "GET" && r.path.endsWith("drafts.php");
        QCOMPARE(draftGets, 1);
        QCOMPARE(server.post("drafts")->value("put").toArray().size(), 10);
    }

    void aCallDuringAPassLeadsToOneMore()
    {
        Server server;
        TestEnv env(server.fake.origin());
        server.answers["threads"] = ScriptedAnswer{200, R"({"ok":true})", "application/json", 200};
        signIn();
        auto &sync = SyncService::instance();
        sync.setDelay(std::chrono::milliseconds(50));
        // Not awaited yet, so the pass is under way while the next two calls come in.
        auto first = sync.sync();
        QVERIFY(sync.isRunning());
        // A call during a pass returns without waiting for it and without starting another; it
        // just leaves a mark that one more is wanted.
        lumora::waitFor(sync.sync());
        lumora::waitFor(sync.sync());
        // The further pass is scheduled when the running one ends, not when it is asked for.
        QVERIFY(!sync.isScheduled());
        lumora::waitFor(std::move(first));
        // Two calls during the pass: one delayed pass.
        QVERIFY(sync.isScheduled());
        QTRY_VERIFY(!sync.isScheduled() && !sync.isRunning());
        int threadGets = 0;
        for (const auto &r : server.sync())
            threadGets += r.path.endsWith("threads.php");
        // One GET for the first pass and one for the follow-up: the two calls in between are
        // joined, so the count is 2 and not 3.
        QCOMPARE(threadGets, 2);
    }

    void signOutClearsTheStateAndSignInStartsAPass()
    {
        Server server;
        TestEnv env(server.fake.origin());
        auto &sync = SyncService::instance();
        sync.init();
        QCOMPARE(sync.state(), SyncState::Off);
        signIn();
        QTRY_VERIFY(sync.lastSync().has_value());
        QCOMPARE(sync.state(), SyncState::Idle);
        lumora::waitFor(AuthService::instance().logout());
        QCOMPARE(sync.state(), SyncState::Off);
        // The time of the last sync belongs to the user who signed out and must not be shown to
        // the next one.
        QVERIFY(!sync.lastSync());
    }
};

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_sync_service.moc"
