/*
 * Drives the real widgets and services through one user story: search, open a thread from the hit,
 * follow three references, write a note and a name, register and sync. It then points the
 * application-wide services at a second, empty data directory, logs in to the same account and
 * syncs again. The thread's uid is the one value carried across to find the thread there. The
 * switch between installations happens inside one process, so the steps have to run in this order.
 */
#include "components/app_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "reference_service.h"
#include "screens/search/result_card.h"
#include "screens/thread/step_view.h"
#include "screens/thread/thread_screen.h"
#include "services/auth_service.h"
#include "services/search_api.h"
#include "services/sync_service.h"
#include "services/thread_store.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace lumora;

namespace {

// Gives the last sheet under the window that is not closing, or null when there is none. A sheet
// on its way out can still be a child of the window, so it has to be passed over.
AppSheet *openSheet(QWidget *window)
{
    AppSheet *found = nullptr;
    for (AppSheet *sheet : window->findChildren<AppSheet *>())
        if (!sheet->isClosing())
            found = sheet;
    return found;
}

// Null both when no sheet is open and when the open one has no such child, which lets the callers
// poll it with QTRY_VERIFY until the widget turns up.
template<typename T>
T *inSheet(QWidget *window, const QString &name)
{
    AppSheet *sheet = openSheet(window);
    return sheet ? sheet->findChild<T *>(name) : nullptr;
}

} // namespace

// A thread followed from a search hit against the real service reaches a second installation
// of the same user with its steps and notes.
class TestThreadE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    QUrl m_origin;
    QTemporaryDir m_first;
    QTemporaryDir m_second;
    const QString m_email = QStringLiteral("ioan@example.org");
    const QString m_password = QStringLiteral("parola bună 2");

    // The directory is configured before the reset and the loads, so that both services load from
    // the new place. Each load is waited for, and the test goes on only with both finished.
    void useInstallation(const QTemporaryDir &dir)
    {
        Platform::configure({dir.path(), m_origin, SecureBackend::Memory});
        Platform::resetForTests();
        lumora::waitFor(AuthService::instance().load());
        lumora::waitFor(ThreadStore::instance().load());
    }

private slots:
    // A skip or a failure here keeps the test function from running. The origin can be read only
    // after a successful start, and useInstallation() passes it on.
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        const QString problem = m_service.start(QStringLiteral("JHN").split(QLatin1Char(',')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
        Localization::instance().load();
        ThreadScreen::registerOpener();
    }

    void followedThreadReachesAnotherInstallation()
    {
        useInstallation(m_first);
        // Declared outside the block because the window, the screen and the thread pointer end
        // with it, before the second installation is set up.
        QString uid;
        {
            SearchApi api;
            const SearchResponse response = lumora::waitFor(
                api.search(QStringLiteral("God so loved the world"), SearchScope(), {3, false}));
            QVERIFY(!response.results.isEmpty());
            SearchResult hit = response.results.first();
            // The long press needs commentary or a move; the hit is opened by its button then.
            QWidget window;
            window.resize(420, 800);
            auto *card = new ResultCard(hit, response.query, false, false, {}, 0, &window);
            window.show();
            card->openThread(true);
            auto *screen = window.findChild<ThreadScreen *>();
            QVERIFY(screen);
            const auto thread = screen->thread();
            QCOMPARE(thread->root().apiRef(), hit.target().apiRef());

            // Three references followed, each from the step before.
            for (const char *ref : {"JHN.1:1", "JHN.1:14", "JHN.3:36"}) {
                // For "JHN.3:36", the part after the dot is "3:36", whose piece before the colon
                // gives chapter 3; the part after the colon of the whole text gives verse 36.
                const RefTarget target = RefTarget::verse(
                    "JHN", QString::fromLatin1(ref).section('.', 1).section(':', 0, 0).toInt(),
                    QString::fromLatin1(ref).section(':', 1).toInt());
                // Not waited for: the loop has to go on and press the sheet's button itself.
                fireAndForget(screen->openRef({target}), "test");
                QTRY_VERIFY_WITH_TIMEOUT(inSheet<QPushButton>(&window, "go_here"), 15000);
                inSheet<QPushButton>(&window, "go_here")->click();
                // The next reference must start from this step, so the loop waits until the thread
                // has moved on to it.
                QTRY_COMPARE(thread->current().ref.apiRef(), QString::fromLatin1(ref));
            }
            // The root and the three followed references.
            QCOMPARE(thread->allNodes().size(), 4);

            // A note on the second step, then a name.
            thread->jumpTo(2);
            // Step 2 is the first followed reference. The checks on the second installation use
            // the same numbering: 4 for the last step, 2 for the note.
            QCOMPARE(screen->stepView()->ref().apiRef(), QStringLiteral("JHN.1:1"));
            screen->stepView()->findChild<QToolButton *>("note_button")->click();
            QTRY_VERIFY(inSheet<QPlainTextEdit>(&window, "note_field"));
            inSheet<QPlainTextEdit>(&window, "note_field")->setPlainText("La început era Cuvântul");
            inSheet<QPushButton>(&window, "save")->click();
            // Both the note sheet and the name sheet have a button named "save". Waiting here, and
            // openSheet() passing over closing sheets, keeps the second click off the first sheet.
            QTRY_VERIFY(thread->saved());
            screen->findChild<QToolButton *>("thread_save")->click();
            QTRY_VERIFY(inSheet<QLineEdit>(&window, "thread_name_field"));
            inSheet<QLineEdit>(&window, "thread_name_field")->setText("Cuvântul");
            inSheet<QPushButton>(&window, "save")->click();
            QTRY_COMPARE(thread->storedTitle(), QStringLiteral("Cuvântul"));
            uid = thread->uid();
        }

        // The account is made only now, so the thread was created before anyone signed in.
        lumora::waitFor(AuthService::instance().registerAccount(m_email, m_password, "Ioan"));
        lumora::waitFor(SyncService::instance().sync());
        QCOMPARE(SyncService::instance().state(), SyncState::Idle);

        useInstallation(m_second);
        // Without this check, data left from the first installation could pass for a synced
        // thread.
        QVERIFY(!ThreadStore::instance().byUid(uid));
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        lumora::waitFor(SyncService::instance().sync());
        const auto arrived = ThreadStore::instance().byUid(uid);
        QVERIFY(arrived);
        QCOMPARE(arrived->storedTitle(), QStringLiteral("Cuvântul"));
        QStringList refs;
        for (const ThreadNode &n : arrived->pathTo(4))
            refs << n.ref.apiRef();
        // The first entry is the root, whose reference depends on the search hit, so only the
        // three followed steps are compared.
        QCOMPARE(refs.mid(1), (QStringList{"JHN.1:1", "JHN.1:14", "JHN.3:36"}));
        QVERIFY(arrived->noteOf(2));
        QCOMPARE(arrived->noteOf(2)->text, QStringLiteral("La început era Cuvântul"));
    }
};

QTEST_MAIN(TestThreadE2e)
#include "tst_thread_e2e.moc"
