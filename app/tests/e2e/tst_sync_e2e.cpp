/*
 * Plays two installations of one user in turn within a single process, without any interface, and
 * compares their drafts, studies and threads after syncing through one reference service.
 * Switching installations drops the sign-in, so a login and a sync come before synced records are
 * compared. The snapshot helpers reduce each store to a map by uid, which makes both sides
 * comparable whatever their order. The tests depend on their own order: the first registers the
 * account that the second signs in with.
 */
#include "reference_service.h"
#include "models/draft.h"
#include "models/study.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/platform.h"
#include "platform/service_error.h"
#include "services/auth_service.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "services/sync_service.h"
#include "services/thread_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

// Two installations of the same user meet through the real reference service.
class TestSyncE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QUrl m_origin;
    QTemporaryDir m_first;
    QTemporaryDir m_second;
    const QString m_email = QStringLiteral("ana@example.org");
    const QString m_password = QStringLiteral("parola bună 1");

    // Runs as the installation whose data lives in `dir`: a fresh run with nothing signed in.
    void useInstallation(const QTemporaryDir &dir)
    {
        Platform::configure({dir.path(), m_origin, SecureBackend::Memory});
        Platform::resetForTests();
        lumora::waitFor(AuthService::instance().load());
        lumora::waitFor(ThreadStore::instance().load());
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(StudyStore::instance().load());
    }

    // A sync can return normally and still leave another state behind, so the state is checked as
    // well.
    void syncNow()
    {
        lumora::waitFor(SyncService::instance().sync());
        QCOMPARE(SyncService::instance().state(), SyncState::Idle);
    }

    // Keyed by uid, so two snapshots are equal only if the same records exist with the same notes.
    static QMap<QString, QString> draftNotes()
    {
        QMap<QString, QString> notes;
        for (const Draft &d : DraftStore::instance().all())
            notes.insert(d.uid, d.note);
        return notes;
    }

    static QMap<QString, QString> studyTitles()
    {
        QMap<QString, QString> titles;
        for (const auto &s : StudyStore::instance().studies())
            titles.insert(s->uid, s->title);
        return titles;
    }

    // Threads are compared by their number of nodes, so a thread that arrives with steps lost
    // shows up as a difference.
    static QMap<QString, int> threadSteps()
    {
        QMap<QString, int> steps;
        for (const auto &t : ThreadStore::instance().threads())
            steps.insert(t->uid(), static_cast<int>(t->allNodes().size()));
        return steps;
    }

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        const QString problem = m_service.start(QStringLiteral("JHN").split(QLatin1Char(',')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
    }


    void registeringAndSigningIn()
    {
        useInstallation(m_first);
        auto &auth = AuthService::instance();
        // The blanks around the name are there on purpose: the stored display name must come back
        // trimmed.
        lumora::waitFor(auth.registerAccount(m_email, m_password, QStringLiteral(" Ana ")));
        QVERIFY(auth.isSignedIn());
        QCOMPARE(auth.user()->displayName, "Ana");
        QVERIFY(auth.user()->methods.contains("lumora"));
        // QFAIL is reached only if no exception was thrown. The code is compared too, so a refusal
        // for some other reason does not pass.
        try {
            lumora::waitFor(auth.registerAccount(m_email, m_password, QString()));
            QFAIL("the same e-mail was registered twice");
        } catch (const AuthException &error) {
            QCOMPARE(error.code(), "email_taken");
        }
        try {
            lumora::waitFor(auth.login(m_email, QStringLiteral("greșită"), "lumora"));
            QFAIL("a wrong password signed in");
        } catch (const AuthException &error) {
            QCOMPARE(error.code(), "invalid_credentials");
        }
        lumora::waitFor(auth.logout());
        QVERIFY(!auth.isSignedIn());
        // The signed-out refresh token no longer renews anything.
        lumora::waitFor(auth.login(QStringLiteral("  ") + m_email, m_password, "lumora"));
        QVERIFY(lumora::waitFor(auth.accessToken()).has_value());
    }

    void recordsFollowTheUser()
    {
        // First installation: material made before and after signing in.
        useInstallation(m_first);
        Draft quote;
        quote.note = QStringLiteral("Dumnezeu a iubit lumea");
        // The uid of this draft is used further down to find the same record in either
        // installation.
        lumora::waitFor(DraftStore::instance().put(quote));
        Draft second;
        second.note = QStringLiteral("a doua");
        lumora::waitFor(DraftStore::instance().put(second));
        const auto study = lumora::waitFor(StudyStore::instance().create(QStringLiteral("Harul")));
        auto thread = StudyThread::start(QStringLiteral("har"), RefTarget::verse("JHN", 3, 16));
        // A move to a second verse gives the thread more than its starting point, so the step
        // counts compared later have something to lose.
        thread->goTo(RefTarget::verse("JHN", 1, 14));
        lumora::waitFor(ThreadStore::instance().save(thread, QStringLiteral("Ioan")));
        // The drafts, the study and the thread all exist before this login, so the sync must pick
        // up records made while signed out.
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        syncNow();
        // Kept as copies, because the stores are reset at the next switch.
        const auto drafts = draftNotes();
        const auto studies = studyTitles();
        const auto threads = threadSteps();
        QCOMPARE(drafts.size(), 2);

        // Second installation: everything arrives.
        useInstallation(m_second);
        // Nothing may be here before the login; otherwise the comparison after the sync would
        // prove nothing.
        QVERIFY(draftNotes().isEmpty());
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        syncNow();
        QCOMPARE(draftNotes(), drafts);
        QCOMPARE(studyTitles(), studies);
        QCOMPARE(threadSteps(), threads);
        QCOMPARE(ThreadStore::instance().byUid(thread->uid())->title(), "Ioan");

        // Changes on both sides, a deletion on one.
        Draft changed = *DraftStore::instance().byUid(quote.uid);
        changed.note = QStringLiteral("schimbată în a doua");
        lumora::waitFor(DraftStore::instance().put(changed));
        lumora::waitFor(StudyStore::instance().remove(study->uid));
        syncNow();

        useInstallation(m_first);
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        // This side edits a different draft from the one changed in the second installation, so
        // the two edits do not compete and both must survive.
        Draft other = *DraftStore::instance().byUid(second.uid);
        other.note = QStringLiteral("schimbată în prima");
        lumora::waitFor(DraftStore::instance().put(other));
        Draft fresh;
        fresh.note = QStringLiteral("nouă în prima");
        lumora::waitFor(DraftStore::instance().put(fresh));
        syncNow();
        // One sync both fetches and sends: the other side's edit and deletion arrive here, while
        // the local edit and the new draft go out.
        QCOMPARE(DraftStore::instance().byUid(quote.uid)->note, "schimbată în a doua");
        QVERIFY(!StudyStore::instance().byUid(study->uid));
        const auto firstDrafts = draftNotes();
        // Two drafts from the start and one new one make three; the edits must not have created
        // duplicates.
        QCOMPARE(firstDrafts.size(), 3);

        // The second installation has to sync once more to see what the first sent after their
        // last exchange.
        useInstallation(m_second);
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        syncNow();
        QCOMPARE(draftNotes(), firstDrafts);
        // The study removed here earlier must not come back from the other side.
        QVERIFY(studyTitles().isEmpty());
        QCOMPARE(threadSteps(), threads);
        // Nothing is left to send or forget.
        QVERIFY(DraftStore::instance().deleted().isEmpty());
        QVERIFY(StudyStore::instance().deleted().isEmpty());
    }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestSyncE2e)
#include "tst_sync_e2e.moc"
