/*
 * Drives the app's service singletons, and later its settings sheet and admin screen, against a
 * reference service that is started once before the tests. useInstallation points the global
 * platform state at a data directory, so one program plays the administrator and an ordinary
 * member in turn. The second test logs in to the account that the first one registered and had
 * promoted, so the two depend on their order. Calls with a result are run to their end with
 * waitFor, while effects that arrive in the background are polled with the QTRY macros.
 */
#include "components/app_sheet.h"
#include "components/settings_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "platform/service_error.h"
#include "reference_service.h"
#include "screens/admin/admin_screen.h"
#include "services/admin_api.h"
#include "services/admin_question_log.h"
#include "services/auth_service.h"
#include "services/feedback_api.h"
#include "services/search_api.h"
#include "services/search_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

using namespace lumora;

namespace {

// The question's row in the administrators' log, by its log id.
std::optional<QJsonObject> logRow(qint64 id)
{
    // The log is fetched anew on every call, so a caller can poll until a row changes. Only the
    // rows of this one answer are searched: an id outside them gives nullopt, just as an unknown
    // id does.
    const QJsonObject page = lumora::waitFor(AdminApi::instance().log(QStringLiteral("all"), 0));
    for (const QJsonValue &r : page.value(QLatin1String("rows")).toArray())
        if (r.toObject().value(QLatin1String("id")).toInteger() == id)
            return r.toObject();
    return std::nullopt;
}

} // namespace

// The app's searches reach the administrators' log through the real reference service, and
// what an administrator does there reaches other users.
class TestAdminE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    // Known only once the service has started. useInstallation and the plain HTTP client in the
    // second test both read it.
    QUrl m_origin;
    // One data directory for each simulated installation, kept for the whole run so that the
    // administrator's can be configured again in the second test.
    QTemporaryDir m_admin;
    QTemporaryDir m_member;

    // The services are singletons, so a change of user is a change of configuration. The order
    // matters: the new directory is configured, the old state is reset, and only then do the loads
    // run under the new settings.
    void useInstallation(const QTemporaryDir &dir)
    {
        Platform::configure({dir.path(), m_origin, SecureBackend::Memory});
        Platform::resetForTests();
        lumora::waitFor(AuthService::instance().load());
        lumora::waitFor(SearchLog::load());
    }

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        // The split turns the text into the list of book codes that start takes, here just JHN. An
        // empty answer means the service is up; otherwise the text tells what went wrong.
        const QString problem = m_service.start(QStringLiteral("JHN").split(QLatin1Char(',')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        m_origin = m_service.origin();
        Localization::instance().load();
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void searchesReachTheLogAndAnExpectedAnswerBecomesATestEntry()
    {
        useInstallation(m_admin);
        // The second test logs in with this address and password, so a change here must be made
        // there too.
        lumora::waitFor(AuthService::instance().registerAccount("admin@example.org", "parola bună 1", "Ana"));
        // A signed-in user who is not an administrator is refused by the service.
        try {
            lumora::waitFor(AdminApi::instance().summary());
            // Reached only if summary() did not throw. An exception of another type than
            // AdminError is not caught here and so cannot pass for a refusal.
            QFAIL("a user reached the administration");
        } catch (const AdminError &e) {
            QCOMPARE(e.code(), "forbidden");
        }
        // The role is given by a service command, outside the app, so the app learns of it only
        // through refreshProfile. That is why isAdmin is checked after the refresh.
        const QString made = m_service.command({"user", "role", "admin@example.org", "admin"});
        QVERIFY2(made.isEmpty(), qPrintable(made));
        lumora::waitFor(AuthService::instance().refreshProfile());
        QVERIFY(AuthService::instance().user()->isAdmin());

        SearchApi search;
        const QString question = QStringLiteral("light of the world");
        const SearchResponse answer = lumora::waitFor(search.search(question, SearchScope()));
        QVERIFY(answer.logId);
        // Two results are the least the test can work with: the first is marked as feedback, and
        // the second logged one later serves as the expected answer.
        QVERIFY(answer.results.size() >= 2);
        SearchLog::event(answer.logId, QStringLiteral("more"), QString::number(answer.total));
        const SearchResult &first = answer.results.first();
        const RefTarget firstVerse = RefTarget::verse(first.book, first.chapter, first.verse, first.ref);
        // This call is waited for, unlike the event before it, so only "more" has to be polled for
        // below. The mark must then stand in the row as a second event.
        lumora::waitFor(FeedbackApi::instance().setMarked(question, firstVerse, true));

        // The event goes out in the background.
        QTRY_VERIFY_WITH_TIMEOUT(logRow(*answer.logId).value_or(QJsonObject())
                                     .value("events").toArray().contains("more"), 10000);
        // The poll has just seen a row with this id, so the optional holds a value. It is kept in
        // a variable so that the checks below look at one and the same answer.
        const QJsonObject row = *logRow(*answer.logId);
        QCOMPARE(row.value("query").toString(), question);
        QVERIFY(!row.value("platform").toString().isEmpty() && row.value("platform").toString() != "web");
        QCOMPARE(row.value("events").toArray(), (QJsonArray{"more", "mark"}));
        QCOMPARE(row.value("total").toInt(), answer.total);

        const QJsonObject entry = lumora::waitFor(AdminApi::instance().entry(*answer.logId));
        QCOMPARE(entry.value("shown").toInt(), static_cast<int>(answer.results.size()));
        QCOMPARE(entry.value("app_ver").toString(), lumora::waitFor(SearchLog::version()));
        // Null means that no expected answer is recorded yet; addTest below turns it into an
        // object with a ref and a label.
        QVERIFY(entry.value("test").isNull());
        const QJsonArray results = entry.value("results").toArray();
        // The log may keep more results than the app was given, so only a lower bound is checked
        // here. The number the app received is compared exactly, through "shown".
        QVERIFY(results.size() >= answer.results.size());
        QCOMPARE(results.at(0).toObject().value("label").toString(), first.ref);
        const QJsonArray events = entry.value("events").toArray();
        QCOMPARE(events.at(0).toObject().value("event").toString(), "more");
        QCOMPARE(events.at(1).toObject().value("event").toString(), "mark");

        // The reference goes back to the service just as the log gave it. The label that addTest
        // returns only has to contain the result's own label, but it must equal the one stored
        // with the entry.
        const QString expected = results.at(1).toObject().value("ref").toString();
        const QString label = lumora::waitFor(AdminApi::instance().addTest(*answer.logId, expected));
        QVERIFY(label.contains(results.at(1).toObject().value("label").toString()));
        const QJsonObject marked = lumora::waitFor(AdminApi::instance().entry(*answer.logId));
        QCOMPARE(marked.value("test").toObject().value("ref").toString(), expected);
        QCOMPARE(marked.value("test").toObject().value("label").toString(), label);
    }

    // The role is granted by a plain HTTP request with the administrator's token, because the
    // singletons are signed in as the member at that point. The member's loaded profile therefore
    // knows nothing of the new role until the settings sheet fetches it again.
    void aRoleGivenShowsInThatUsersSettingsAfterTheProfileRefresh()
    {
        // The administrator's token, kept from their installation.
        useInstallation(m_admin);
        lumora::waitFor(AuthService::instance().login("admin@example.org", "parola bună 1", "lumora"));
        const QString adminToken = *lumora::waitFor(AuthService::instance().accessToken());

        useInstallation(m_member);
        lumora::waitFor(AuthService::instance().registerAccount("ion@example.org", "parola bună 2", "Ion"));
        const qint64 ionId = AuthService::instance().user()->id;
        QVERIFY(!AuthService::instance().user()->isAdmin());

        httplib::Client admin(m_origin.host().toStdString(), m_origin.port());
        const std::string body = QJsonDocument(QJsonObject{{"user_id", ionId}, {"role", "admin"}})
                                     .toJson(QJsonDocument::Compact).toStdString();
        auto given = admin.Post("/Lumora/api/admin.php?action=set_role",
                                httplib::Headers{{"Authorization", "Bearer " + adminToken.toStdString()}},
                                body, "application/json");
        // The result is false when no answer came at all, so this must be checked before the
        // status is read through it.
        QVERIFY(given);
        QCOMPARE(given->status, 200);

        AdminScreen::registerOpener();
        QWidget window;
        window.resize(480, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Started but not waited for, because the sheet has to stay open while the test clicks in
        // it. The pointer keeps the task object until the test ends.
        auto sheet = std::make_unique<QCoro::Task<>>(showSettingsSheet(&window));
        // The sheet renews the profile on opening; the new role brings the card.
        QPushButton *card = nullptr;
        // The assignment inside the macro is meant: the lookup is repeated until the button
        // exists, and the pointer is then ready for the click.
        QTRY_VERIFY_WITH_TIMEOUT((card = window.findChild<QPushButton *>("settings_admin")), 10000);
        card->click();
        AdminScreen *screen = nullptr;
        QTRY_VERIFY((screen = window.findChild<AdminScreen *>()));
        fireAndForget(screen->questions()->log()->setFilter(QStringLiteral("all")), "test");
        // An idle list alone could also be one whose load has not begun, so the poll asks for at
        // least one row as well.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->questions()->log()->isLoading()
                                     && screen->questions()->log()->rowCount() > 0, 10000);
        QVERIFY(!screen->questions()->log()->error());
        // The link is static state that would outlive this window, so it is emptied at the end.
        SettingsLinks::setAdmin({});
    }
};

QTEST_MAIN(TestAdminE2e)
#include "tst_admin_e2e.moc"
