/*
 * Keeps a search answer as a study in one installation, registers an account, syncs, and checks
 * that the study arrives unchanged in a second one. An installation is a temporary folder of its
 * own: the services are reset and pointed at it, so both take turns in one process and meet only
 * through the reference service. Each side must be signed in before it syncs.
 */
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "reference_service.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "services/auth_service.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "services/sync_service.h"
#include "services/thread_store.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

// An answer kept as a study follows its user to another installation.
class TestStudyE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QUrl m_origin;
    QTemporaryDir m_first;
    QTemporaryDir m_second;
    const QString m_email = QStringLiteral("studii@example.org");
    const QString m_password = QStringLiteral("parola studiilor 7");

    void useInstallation(const QTemporaryDir &dir)
    {
        // Secrets are held in memory and not in the folder, so a switch starts signed out. The
        // stores are loaded after the reset, which brings back what the folder holds.
        Platform::configure({dir.path(), m_origin, SecureBackend::Memory});
        Platform::resetForTests();
        Localization::instance().load();
        lumora::waitFor(AuthService::instance().load());
        lumora::waitFor(ThreadStore::instance().load());
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(StudyStore::instance().load());
    }

    // An item without a reference adds an empty string, so two lists agree only if length and
    // order agree too.
    static QStringList refsOf(const Study &study)
    {
        QStringList out;
        for (const StudyItem &item : study.items)
            out << (item.ref ? item.ref->apiRef() : QString());
        return out;
    }

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        const QString problem = m_service.start({"JHN", "1JN"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
    }

    void savedAnswerReachesTheSecondInstallation()
    {
        useInstallation(m_first);
        // Shared ownership keeps the study alive after the screen is gone and the store has been
        // reset, so it can still be compared at the end.
        std::shared_ptr<Study> saved;
        {
            // The screen lives only in this block and is destroyed before the services under it
            // are reset.
            SearchScreen screen;
            screen.resize(800, 700);
            screen.show();
            screen.searchBox()->setText("God so loved the world that he gave his son");
            screen.newSearch();
            QTRY_VERIFY_WITH_TIMEOUT(!screen.state().busy && screen.state().response.has_value(),
                                     15000);
            QVERIFY(!screen.state().response->results.isEmpty());
            // The header's own button keeps the answer.
            QPushButton *save = nullptr;
            QTRY_VERIFY((save = screen.findChild<QPushButton *>("study_save_search")));
            QTest::mouseClick(save, Qt::LeftButton);
            // Saving finishes some time after the click, so the test waits for the study to show
            // up in the store.
            QTRY_COMPARE(StudyStore::instance().studies().size(), 1);
            saved = StudyStore::instance().studies().first();
            QCOMPARE(saved->title, screen.state().response->query);
            QCOMPARE(saved->items.size(), screen.state().response->results.size());
        }
        const QString uid = saved->uid;
        const QStringList refs = refsOf(*saved);
        QVERIFY(refs.contains("JHN.3:16"));

        // The study was made before the account existed, so the sync has to send records created
        // while signed out.
        lumora::waitFor(AuthService::instance().registerAccount(m_email, m_password, QString()));
        lumora::waitFor(SyncService::instance().sync());
        QCOMPARE(SyncService::instance().state(), SyncState::Idle);

        useInstallation(m_second);
        // An empty store before login proves that the study found later came through the service
        // and not from shared local data.
        QVERIFY(StudyStore::instance().studies().isEmpty());
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        lumora::waitFor(SyncService::instance().sync());
        const std::shared_ptr<Study> arrived = StudyStore::instance().byUid(uid);
        QVERIFY(arrived);
        // saved is still the first installation's object, so these lines compare both sides
        // directly.
        QCOMPARE(arrived->title, saved->title);
        QCOMPARE(arrived->query, saved->query);
        QCOMPARE(refsOf(*arrived), refs);
        QCOMPARE(arrived->items.first().text, saved->items.first().text);
        QCOMPARE(arrived->items.first().query, saved->items.first().query);
    }
};

QTEST_MAIN(TestStudyE2e)
#include "tst_study_e2e.moc"
