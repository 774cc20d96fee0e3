/*
 * Runs the settings sheet against a scripted local service and checks which cards, labels and
 * switches it shows for a given role, language and set of links. A test sets the service's
 * answers, signs in if it needs a role, calls open(), then looks widgets up by object name through
 * shown(). Language, sign-in, search log and SettingsLinks are reached through process-wide calls,
 * so init() and cleanup() put the language and links back around each test. Changes that arrive
 * through the event loop are awaited with the QTRY macros, the rest is checked at once.
 */
#include "components/app_sheet.h"
#include "components/settings_sheet.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/auth_service.h"
#include "services/search_log.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QCoro/QCoroTask>

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::TestEnv;

namespace {

const QString kAuthPath = QStringLiteral("/Lumora/api/auth.php");

// Body for both sign-in and renewal, since the handlers here answer whatever is asked. The role
// sits inside "user"; the refresh token is what the client sends back at its next renewal, which
// lets a handler tell a first renewal from a later one.
QJsonObject signedIn(const QString &role, const QString &refresh = "refresh-1")
{
    return {{"ok", true},
            {"token", "access-1"},
            {"refresh_token", refresh},
            {"user", QJsonObject{{"id", 3}, {"email", "ana@example.org"}, {"display_name", "Ana"},
                                 {"methods", QJsonArray{"lumora"}}, {"role", role}}}};
}

// Gives null both for a missing widget and for one that is hidden, or sits in a hidden parent, so
// a test need not know which way the sheet leaves a card out.
template<typename T>
T *shown(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name)) {
        if (w->isVisibleTo(root->window()))
            return w;
    }
    return nullptr;
}

} // namespace

class TestSettingsSheet : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fake = std::make_unique<FakeService>();
        // The environment takes the service's address, so the service has to exist first.
        m_env = std::make_unique<TestEnv>(m_fake->origin());
        Localization::instance().load();
        Localization::instance().setLanguage("ro");
        m_opened.clear();
        SettingsLinks::setKnowledge([this](QWidget *) { m_opened << "know"; });
        SettingsLinks::setAdmin([this](QWidget *) { m_opened << "admin"; });
        // No update check by default; cardsWithoutTheirScreenAreNotShown() relies on this for its
        // last line.
        SettingsLinks::setUpdateCheck({});
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, and the sheet with it, while the environment and service its
        // widgets may use still exist.
        m_window.reset();
        SettingsLinks::setKnowledge({});
        SettingsLinks::setAdmin({});
        // The links outlive the test and may hold a lambda that refers to its local variables, as
        // the counter in aManualCheckThatOffersNothingSaysSo(), so they are emptied here.
        SettingsLinks::setUpdateCheck({});
        Localization::instance().setLanguage("ro");
        m_env.reset();
        m_fake.reset();
    }

    void roleCardsFollowTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("know");
        QTest::addColumn<bool>("admin");
        QTest::newRow("signed out") << QString() << false << false;
        QTest::newRow("user") << "user" << false << false;
        QTest::newRow("editor") << "editor" << true << false;
        QTest::newRow("admin") << "admin" << true << true;
    }
    void roleCardsFollowTheRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, know);
        QFETCH(bool, admin);
        // An empty role stands for the signed-out row: no login takes place.
        if (!role.isEmpty()) {
            m_fake->setHandler([role](const RecordedRequest &) {
                return ScriptedAnswer::json(signedIn(role));
            });
            lumora::waitFor(AuthService::instance().login("ana@example.org", "secret12", "lumora"));
        }
        open();
        QCOMPARE(shown<QPushButton>(m_window.get(), "settings_know") != nullptr, know);
        QCOMPARE(shown<QPushButton>(m_window.get(), "settings_admin") != nullptr, admin);
        if (admin) {
            shown<QPushButton>(m_window.get(), "settings_admin")->click();
            QCOMPARE(m_opened, QStringList{"admin"});
            // The click must also close the sheet; its removal may take some turns of the event
            // loop, hence the retry.
            QTRY_VERIFY(!m_window->findChild<AppSheet *>());
        }
    }

    void aRoleGivenOnTheServerShowsOnceTheProfileIsRenewed()
    {
        m_fake->setHandler([](const RecordedRequest &) { return ScriptedAnswer::json(signedIn("user")); });
        lumora::waitFor(AuthService::instance().login("ana@example.org", "secret12", "lumora"));
        // The renewal the sheet asks for on opening answers with the new role.
        m_fake->setHandler([](const RecordedRequest &request) {
            // Login handed out "refresh-1", so the first renewal carries it and is answered 200 ms
            // late. That delay leaves time to see the sheet with the old role; a renewal with
            // "refresh-2" would be answered without it.
            ScriptedAnswer answer = ScriptedAnswer::json(signedIn("admin", "refresh-2"));
            if (request.json().value("refresh_token").toString() == "refresh-1")
                answer.delayMs = 200;
            return answer;
        });
        open();
        QVERIFY(!shown<QPushButton>(m_window.get(), "settings_admin"));
        QTRY_VERIFY(shown<QPushButton>(m_window.get(), "settings_admin"));
        QVERIFY(shown<QPushButton>(m_window.get(), "settings_know"));
    }

    void cardsWithoutTheirScreenAreNotShown()
    {
        // An admin would get this card by role, so its absence shows that the link is needed as
        // well.
        SettingsLinks::setKnowledge({});
        m_fake->setHandler([](const RecordedRequest &) { return ScriptedAnswer::json(signedIn("admin")); });
        lumora::waitFor(AuthService::instance().login("ana@example.org", "secret12", "lumora"));
        open();
        QVERIFY(!shown<QPushButton>(m_window.get(), "settings_know"));
        QVERIFY(shown<QPushButton>(m_window.get(), "settings_admin"));
        QVERIFY(!shown<QPushButton>(m_window.get(), "settings_check_update"));
    }

    void switchingLanguageRelabelsTheSheetAtOnce()
    {
        open();
        auto *english = shown<QPushButton>(m_window.get(), "lang_en");
        auto *romanian = shown<QPushButton>(m_window.get(), "lang_ro");
        QVERIFY(romanian->isChecked());
        QCOMPARE(shown<QLabel>(m_window.get(), "settings_title")->text(), loc("settings"));
        // loc() answers in the current language, so the Romanian title is kept before the switch.
        const QString romanianTitle = loc("settings");
        english->click();
        QCOMPARE(Localization::instance().language(), QStringLiteral("en"));
        QVERIFY(english->isChecked());
        QCOMPARE(shown<QLabel>(m_window.get(), "settings_title")->text(), loc("settings"));
        // Without this, a label that never changed would pass if both languages had the same
        // title.
        QVERIFY(loc("settings") != romanianTitle);
        QCOMPARE(shown<QCheckBox>(m_window.get(), "searchlog_switch")->text(), loc("searchlog_title"));
        // The language names stay in their own language.
        QCOMPARE(english->text(), QStringLiteral("English"));
        QCOMPARE(romanian->text(), QStringLiteral("Română"));
    }

    void theSwitchFollowsTheSearchLog()
    {
        lumora::waitFor(SearchLog::set(true));
        open();
        auto *toggle = shown<QCheckBox>(m_window.get(), "searchlog_switch");
        QVERIFY(toggle->isChecked());
        toggle->click();
        // The click starts the change and returns, so the stored value is polled.
        QTRY_VERIFY(!SearchLog::enabled().value());
        // Now the other way round: the log is changed from outside and the open sheet's box must
        // follow.
        lumora::waitFor(SearchLog::set(true));
        QVERIFY(toggle->isChecked());
    }

    void theVersionShowsOnceRead()
    {
        QCoreApplication::setApplicationVersion("3.2.1");
        open();
        QTRY_COMPARE(shown<QLabel>(m_window.get(), "settings_version")->text(),
                     loc("settings_version", {"3.2.1"}));
    }

    void aManualCheckThatOffersNothingSaysSo()
    {
        int checks = 0;
        // Returning false means that no update was offered, which is the case where the sheet
        // itself has to tell the user.
        SettingsLinks::setUpdateCheck([&checks](QWidget *) -> QCoro::Task<bool> {
            ++checks;
            co_return false;
        });
        open();
        shown<QPushButton>(m_window.get(), "settings_check_update")->click();
        QTRY_VERIFY(Snackbar::current(m_window.get()));
        QCOMPARE(Snackbar::current(m_window.get())->text(), loc("settings_up_to_date"));
        QCOMPARE(checks, 1);
    }

private:
    // The task is kept in a member and not awaited, so the test can go on while the sheet is up.
    // The check right after it needs the sheet to be created before the call first suspends.
    void open()
    {
        m_pending = std::make_unique<QCoro::Task<>>(showSettingsSheet(m_window.get()));
        QVERIFY(m_window->findChild<AppSheet *>());
    }

    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QCoro::Task<>> m_pending;
    QStringList m_opened;
};

QTEST_MAIN(TestSettingsSheet)
#include "tst_settings_sheet.moc"
