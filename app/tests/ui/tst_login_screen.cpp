/*
 * Drives the sign-in screen and the account tile with simulated keys and clicks while a scripted
 * service plays the server. Before a test or data row runs, it gets a new service, an environment
 * pointed at that service's origin, and a shown window in which the widgets are opened. An answer
 * has to be scripted before the action that sends the request. The screen tests then wait for the
 * screen to stop being busy or to be destroyed, while the tile tests compare its two texts with
 * localized strings as the sign-in and sync state change.
 */
#include "components/account_tile.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/login_screen.h"
#include "services/auth_service.h"
#include "services/sync_service.h"
#include "test_env.h"
#include "widgets/app_navigator.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::TestEnv;

// The mode is carried through QVariant as a test data column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(lumora::LoginScreen::Mode)

namespace {

// Signing in and registering both post to this path; the "action" query value tells a registration
// apart.
const QString kAuthPath = QStringLiteral("/Lumora/api/auth.php");

// The body of a successful sign-in. Only the list of methods varies between tests, because the
// tile adds a suffix to its status when "velmar" is among them.
QJsonObject signedIn(const QJsonArray &methods = {"lumora"})
{
    return {{"ok", true},
            {"token", "access-1"},
            {"refresh_token", "refresh-1"},
            {"user", QJsonObject{{"id", 3}, {"email", "ana@example.org"}, {"display_name", "Ana"},
                                 {"methods", methods}}}};
}

} // namespace

class TestLoginScreen : public QObject
{
    Q_OBJECT

private slots:
    // The service comes first because the environment needs its origin. The language is fixed
    // before a widget exists, so the widgets' texts and the loc() calls in the tests agree. If a
    // check fails here, Qt Test skips the test function.
    void init()
    {
        m_fake = std::make_unique<FakeService>();
        m_env = std::make_unique<TestEnv>(m_fake->origin());
        Localization::instance().load();
        Localization::instance().setLanguage("ro");
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Takes things down in the reverse order of init(): the window deletes the tiles parented to
    // it while the environment and the service still exist.
    void cleanup()
    {
        m_window.reset();
        m_env.reset();
        m_fake.reset();
    }

    void opensInTheMakersAccountMode()
    {
        LoginScreen *screen = open();
        QCOMPARE(screen->mode(), LoginScreen::Mode::Velmar);
        // isHidden() asks about the widget's own state; unlike !isVisible(), it does not turn true
        // merely because a parent is not on display.
        QVERIFY(find<QLineEdit>(screen, "name")->isHidden());
        QVERIFY(find<QPushButton>(screen, "login_switch")->isHidden());
        QVERIFY(find<QPushButton>(screen, "login_velmar")->isChecked());
        QCOMPARE(find<QLabel>(screen, "login_note")->text(), loc("login_velmar_note"));
        QCOMPARE(find<QPushButton>(screen, "login_submit")->text(), loc("login"));
        QCOMPARE(find<QLineEdit>(screen, "password")->echoMode(), QLineEdit::Password);
    }

    void createAccountShowsTheRegisterForm()
    {
        LoginScreen *screen = open();
        QTest::mouseClick(find<QPushButton>(screen, "login_lumora"), Qt::LeftButton);
        QCOMPARE(screen->mode(), LoginScreen::Mode::Lumora);
        // Fetched once and used to the end of the test, so a mode change has to alter this button,
        // not replace it with a new one.
        auto *switcher = find<QPushButton>(screen, "login_switch");
        QVERIFY(!switcher->isHidden());
        QCOMPARE(switcher->text(), loc("create_account"));
        QVERIFY(find<QLineEdit>(screen, "name")->isHidden());

        QTest::mouseClick(switcher, Qt::LeftButton);
        QCOMPARE(screen->mode(), LoginScreen::Mode::Register);
        QVERIFY(!find<QLineEdit>(screen, "name")->isHidden());
        QVERIFY(!find<QLabel>(screen, "password_rule")->isHidden());
        QCOMPARE(find<QPushButton>(screen, "login_submit")->text(), loc("register"));
        QCOMPARE(find<QLabel>(screen, "login_note")->text(), loc("register_note"));
        QCOMPARE(find<QLineEdit>(screen, "password")->property("autofill").toString(), "newPassword");
        // The app's own kind of account stays the chosen one.
        QVERIFY(find<QPushButton>(screen, "login_lumora")->isChecked());
        QVERIFY(!find<QPushButton>(screen, "login_velmar")->isChecked());
        QCOMPARE(switcher->text(), loc("have_account"));

        // The same button leads both ways: from Lumora to Register, and from Register back to
        // Lumora, never straight to Velmar.
        QTest::mouseClick(switcher, Qt::LeftButton);
        QCOMPARE(screen->mode(), LoginScreen::Mode::Lumora);
        QTest::mouseClick(find<QPushButton>(screen, "login_velmar"), Qt::LeftButton);
        QCOMPARE(screen->mode(), LoginScreen::Mode::Velmar);
        QVERIFY(switcher->isHidden());
    }

    void passwordCanBeShown()
    {
        LoginScreen *screen = open();
        auto *password = find<QLineEdit>(screen, "password");
        auto *reveal = screen->findChild<QAction *>("password_reveal");
        QVERIFY(reveal);
        // The tooltip names what the next trigger will do, so it offers to show the password while
        // the echo mode still hides it.
        QCOMPARE(reveal->toolTip(), loc("show_password"));
        reveal->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(reveal->toolTip(), loc("hide_password"));
        reveal->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    void refusalsAreShownInTheLanguage_data()
    {
        QTest::addColumn<LoginScreen::Mode>("mode");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("shown");

        // Serves two rows that differ only in the mode: in Lumora the code picks the localized
        // text, in Velmar the message is shown as the server sent it.
        const QJsonObject wrong{{"ok", false}, {"error", "invalid_credentials"}, {"message", "Parolă greșită la Velmar"}};
        QTest::newRow("known code") << LoginScreen::Mode::Lumora << wrong << loc("auth_err_invalid_credentials");
        QTest::newRow("the maker's message in velmar mode")
            << LoginScreen::Mode::Velmar << wrong << "Parolă greșită la Velmar";
        // With no message to show, Velmar mode falls back to the text for the code, as Lumora mode
        // does.
        QTest::newRow("velmar without message")
            << LoginScreen::Mode::Velmar << QJsonObject{{"ok", false}, {"error", "invalid_credentials"}}
            << loc("auth_err_invalid_credentials");
        // A code with no localized text of its own ends in the general server error, so the raw
        // code is not shown to the user.
        QTest::newRow("code without a text")
            << LoginScreen::Mode::Register << QJsonObject{{"ok", false}, {"error", "martian_error"}}
            << loc("auth_err_server");
        QTest::newRow("taken e-mail")
            << LoginScreen::Mode::Register << QJsonObject{{"ok", false}, {"error", "email_taken"}}
            << loc("auth_err_email_taken");
    }

    void refusalsAreShownInTheLanguage()
    {
        QFETCH(LoginScreen::Mode, mode);
        QFETCH(QJsonObject, answer);
        // The status is 401 in each row, so the differences in the shown text come from the mode
        // and the JSON alone. The Register rows leave the name empty and still expect the server's
        // refusal: a blank name must not stop the request.
        m_fake->onJson("POST", kAuthPath, answer, 401);
        QPointer<LoginScreen> screen = open();
        screen->setMode(mode);
        QTest::keyClicks(find<QLineEdit>(screen, "email"), "ana@example.org");
        QTest::keyClicks(find<QLineEdit>(screen, "password"), "wrong one");
        screen->submit();
        // This wait has something to wait for because submitting marks the screen busy at once,
        // which enterSubmitsOnceAndSuccessCloses() checks.
        QTRY_VERIFY(!screen->isBusy());
        // QTEST compares with the "shown" column of the current row, so that column is not fetched
        // above.
        QTEST(screen->errorText(), "shown");
        // The fields keep what was typed.
        QCOMPARE(find<QLineEdit>(screen, "email")->text(), "ana@example.org");
        QCOMPARE(find<QLineEdit>(screen, "password")->text(), "wrong one");

        // Choosing another mode clears the error.
        screen->setMode(LoginScreen::Mode::Lumora);
        QCOMPARE(screen->errorText(), QString());
    }

    void enterSubmitsOnceAndSuccessCloses()
    {
        // The last field holds the answer back, so that the request is still open when the extra
        // Enter presses arrive.
        m_fake->on("POST", kAuthPath, {200, QJsonDocument(signedIn()).toJson(), "application/json", 300});
        QPointer<LoginScreen> screen = open();
        screen->setMode(LoginScreen::Mode::Lumora);
        // The e-mail loses its outer blanks on the way to the server, but the password keeps them:
        // " p4ss word " must arrive with both spaces, since they may be part of it.
        QTest::keyClicks(find<QLineEdit>(screen, "email"), " ana@example.org ");
        auto *password = find<QLineEdit>(screen, "password");
        QTest::keyClicks(password, " p4ss word ");
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(screen->isBusy());
        QVERIFY(!find<QPushButton>(screen, "login_submit")->isEnabled());
        // While the request runs, Enter does nothing.
        QTest::keyClick(password, Qt::Key_Return);
        QTest::keyClick(password, Qt::Key_Enter);

        // Success deletes the screen, which turns the QPointer null. The password pointer dangles
        // from here on.
        QTRY_VERIFY(screen.isNull());
        // Counted after the screen has closed: three presses of Enter, one request.
        QCOMPARE(m_fake->requests().size(), 1);
        // Compares the whole object, so an extra field would fail too. The provider follows from
        // the mode.
        QCOMPARE(m_fake->requests()[0].json(),
                 (QJsonObject{{"email", "ana@example.org"}, {"password", " p4ss word "}, {"provider", "lumora"}}));
        QVERIFY(AuthService::instance().isSignedIn());
    }

    void registerSendsTheName()
    {
        m_fake->onJson("POST", kAuthPath, signedIn());
        QPointer<LoginScreen> screen = open();
        screen->setMode(LoginScreen::Mode::Register);
        QTest::keyClicks(find<QLineEdit>(screen, "name"), "  Ana  ");
        QTest::keyClicks(find<QLineEdit>(screen, "email"), "ana@example.org");
        QTest::keyClicks(find<QLineEdit>(screen, "password"), "secret123");
        QTest::mouseClick(find<QPushButton>(screen, "login_submit"), Qt::LeftButton);
        QTRY_VERIFY(screen.isNull());
        const RecordedRequest request = m_fake->requests().at(0);
        QCOMPARE(request.queryValue("action"), "register");
        QCOMPARE(request.json().value("name").toString(), "Ana");
    }

    void tileInvitesWhileSignedOut()
    {
        // Made without a sign-in in the new environment, so the tile shows its invitation. The
        // window owns it.
        auto *tile = new AccountTile(m_window.get());
        tile->show();
        QCOMPARE(tile->titleText(), loc("sync_invite_title"));
        QCOMPARE(tile->statusText(), loc("sync_invite_body"));
        QSignalSpy asked(tile, &AccountTile::signInRequested);
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        QTest::keyClick(tile, Qt::Key_Return);
        QCOMPARE(asked.size(), 2);
    }

    void tileShowsTheSyncState_data()
    {
        QTest::addColumn<QJsonArray>("methods");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("own account") << QJsonArray{"lumora"} << "";
        QTest::newRow("linked to the maker's account") << QJsonArray{"lumora", "velmar"}
                                                      << QString(" · " + loc("via_velmar"));
    }

    void tileShowsTheSyncState()
    {
        QFETCH(QJsonArray, methods);
        QFETCH(QString, suffix);
        // The handler outlives this function's locals until cleanup(), so it holds the methods by
        // value. Requests to other paths get a bare success, which is enough for the sync to
        // finish.
        m_fake->setHandler([methods](const RecordedRequest &request) {
            if (request.path == kAuthPath)
                return ScriptedAnswer::json(signedIn(methods));
            return ScriptedAnswer::json({{"ok", true}});
        });
        // Made before the sign-in, so the tile has to react to the change and not just read the
        // account when it is built.
        auto *tile = new AccountTile(m_window.get());
        lumora::waitFor(AuthService::instance().login("ana@example.org", "x", "lumora"));
        QCOMPARE(tile->titleText(), "Ana");
        QCOMPARE(tile->statusText(), loc("sync_pending") + suffix);

        auto &sync = SyncService::instance();
        lumora::waitFor(sync.sync());
        QVERIFY(sync.lastSync());
        // The expected time is taken from lastSync() itself, so a minute turning over during the
        // test does no harm.
        QCOMPARE(tile->statusText(),
                 loc("sync_done", {sync.lastSync()->toString("HH:mm")}) + suffix);

        m_fake->setHandler([](const RecordedRequest &) {
            return ScriptedAnswer::json({{"ok", false}}, 500);
        });
        // A failed sync changes the state but not the account: the suffix from the sign-in methods
        // is still expected below.
        lumora::waitFor(sync.sync());
        QCOMPARE(sync.state(), SyncState::Error);
        QCOMPARE(tile->statusText(), loc("sync_error") + suffix);
    }

    void logoutShowsTheInvitationAtOnce()
    {
        // This answer serves the sign-in only; the second script for the same path is set once the
        // login has finished.
        m_fake->on("POST", kAuthPath, ScriptedAnswer::json(signedIn()));
        lumora::waitFor(AuthService::instance().login("ana@example.org", "x", "lumora"));
        // The server takes its time to answer the sign-out.
        m_fake->on("POST", kAuthPath, {200, R"({"ok":true})", "application/json", 2000});
        // Made after the sign-in, so this tile must read the account that is already there.
        auto *tile = new AccountTile(m_window.get());
        QCOMPARE(tile->titleText(), "Ana");
        QMenu *menu = tile->buildMenu();
        QAction *logout = menu->findChild<QAction *>("logout");
        QVERIFY(logout);
        QVERIFY(menu->findChild<QAction *>("sync_now"));
        logout->trigger();
        QTRY_COMPARE(tile->titleText(), loc("sync_invite_title"));
        QVERIFY(!AuthService::instance().user());
    }

private:
    // The returned pointer lives only as long as the screen does. Tests that sign in keep it in a
    // QPointer, because success deletes the screen.
    LoginScreen *open()
    {
        auto *screen = new LoginScreen;
        AppNavigator::push(m_window.get(), screen);
        return screen;
    }

    // Ends the whole program when the name is unknown, so callers use the result without a check.
    // QVERIFY would not compile here, since it returns without a value.
    template<typename T>
    static T *find(QWidget *in, const char *name)
    {
        T *w = in->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }

    // Members are destroyed last to first, so this order gives the same teardown as cleanup().
    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
