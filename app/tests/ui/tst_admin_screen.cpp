/*
 * Runs the admin tabs and the single-question record against a fake HTTP service, and checks both
 * what the widgets show and which requests went out. init() sets up the service, an environment
 * pointing at it, a signed-in admin and an exposed window. A test then fills in m_answers before
 * it opens a screen, because opening one sends requests. The handler picks its reply from
 * m_answers by the request's action and notes the request in m_actions, which the tests compare or
 * clear. Replies arrive through the event loop, so checks that depend on them use the QTRY macros.
 */
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/admin/admin_entry_screen.h"
#include "screens/admin/admin_screen.h"
#include "services/admin_question_log.h"
#include "services/auth_service.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;
using test::TestEnv;

namespace {

// `top` is a QJsonValue rather than a number, so that a test can pass null for a question without
// a best score.
QJsonObject row(int id, const QJsonValue &top)
{
    return {{"id", id},
            {"query", QStringLiteral("q%1").arg(id)},
            {"platform", "windows"},
            {"created_at", "2025-03-04T09:15:42"},
            {"total", 4},
            {"top_score", top},
            {"themes", QJsonArray()},
            {"events", QJsonArray()}};
}

// Returns the first descendant of this type and name that is not hidden inside its window, or
// null. Hidden widgets of the same name are passed over, so a null result lets a test assert that
// something is not on show even though the widget still exists.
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

class TestAdminScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    // Carries the service's origin, so it is built after the service and dropped before it.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QWidget> m_window;
    QHash<QString, QList<QJsonObject>> m_answers; // per action, taken in order, the last repeats
    // One entry per request other than sign-in: action, page and filter run together, as in
    // "log0weak". A parameter the request lacks adds nothing, so a summary request is plain
    // "summary".
    QStringList m_actions;

    QJsonObject answer(const QString &action)
    {
        // With two scripted answers A and B, successive calls give A, B, B and so on, since the
        // last one is not taken out. An action without a script gets a bare ok.
        auto &list = m_answers[action];
        if (list.isEmpty())
            return {{"ok", true}};
        return list.size() > 1 ? list.takeFirst() : list.first();
    }

private slots:
    void init()
    {
        m_fake = std::make_unique<FakeService>();
        m_env = std::make_unique<TestEnv>(m_fake->origin());
        Localization::instance().load();
        Localization::instance().setLanguage("en");
        m_answers.clear();
        m_actions.clear();
        // Defaults, so that a test scripts just the actions it is about. "log" has none here, and
        // each test that opens AdminScreen sets it.
        m_answers["summary"] = {{{"ok", true}, {"summary", QJsonObject{{"total", 120}, {"weak", 30}}}}};
        m_answers["groups"] = {{{"ok", true}, {"groups", QJsonArray()}, {"pending", 0}}};
        m_answers["users"] = {{{"ok", true}, {"users", QJsonArray()}}};
        m_fake->setHandler([this](const RecordedRequest &request) {
            // Sign-in returns before the trace is written, so m_actions never holds it.
            if (request.path.endsWith("auth.php"))
                return ScriptedAnswer::json(
                    {{"ok", true}, {"token", "access-1"}, {"refresh_token", "refresh-1"},
                     {"user", QJsonObject{{"id", 1}, {"email", "a@b.c"}, {"role", "admin"}}}});
            const QString action = request.queryValue("action");
            m_actions << action + request.queryValue("page") + request.queryValue("filter");
            return ScriptedAnswer::json(answer(action));
        });
        // The handler must be in place before this, as the login is answered by it. Signing in
        // ahead of opening any screen means the screens start with an admin account.
        lumora::waitFor(AuthService::instance().login("a@b.c", "password", "lumora"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, so that its screens are destroyed while the environment and the
        // service they use still exist.
        m_window.reset();
        m_env.reset();
        m_fake.reset();
    }

    void questionsLoadPageByPage()
    {
        QJsonArray first{row(1, 0.61), row(2, 0.62), row(3, QJsonValue::Null)};
        // has_more drives the load button: true on the first page brings it up, false on the
        // second takes it away for good.
        m_answers["log"] = {{{"ok", true}, {"rows", first}, {"has_more", true}},
                            {{"ok", true}, {"rows", QJsonArray{row(4, 0.9)}}, {"has_more", false}}};
        auto *screen = AdminScreen::open(m_window.get());
        AdminQuestionLog *log = screen->questions()->log();
        QTRY_COMPARE(log->rowCount(), 3);
        QTRY_VERIFY(!log->isLoading());
        // The warning marks a missing best score or one below 0.62.
        QCOMPARE(log->index(0).data(AdminQuestionLog::WeakRole).toBool(), true);
        QCOMPARE(log->index(1).data(AdminQuestionLog::WeakRole).toBool(), false);
        QCOMPARE(log->index(2).data(AdminQuestionLog::WeakRole).toBool(), true);
        // The row's "2025-03-04T09:15:42" is expected with a space for the T and without its
        // seconds.
        QVERIFY(log->index(0).data(AdminQuestionLog::SubtitleRole).toString().contains("2025-03-04 09:15 ·"));
        QCOMPARE(shown<QWidget>(screen, "adm_stat_total")->findChild<QLabel *>("value")->text(), "120");
        // The scripted summary has just `total` and `weak`, and this figure is expected to read 0
        // rather than stay blank.
        QCOMPARE(shown<QWidget>(screen, "adm_stat_none")->findChild<QLabel *>("value")->text(), "0");

        auto *more = shown<QPushButton>(screen, "adm_load_more");
        QVERIFY(more);
        more->click();
        QVERIFY(!shown<QPushButton>(screen, "adm_load_more")); // not while the page loads
        QTRY_COMPARE(log->rowCount(), 4);
        QTRY_VERIFY(!log->isLoading());
        QVERIFY(!shown<QPushButton>(screen, "adm_load_more"));
        // The other tabs send requests as well, such as "users" and "groupsweak". With those
        // dropped, the trace shows that pages count from 0, that "weak" is the filter at the
        // start, and that loading a second page does not ask for the summary again.
        m_actions.removeIf([](const QString &a) { return !a.startsWith("summary") && !a.startsWith("log"); });
        QCOMPARE(m_actions, (QStringList{"summary", "log0weak", "log1weak"}));

        // Opening a question pushes its record.
        m_answers["entry"] = {{{"ok", true}, {"entry", QJsonObject{{"query", "q4"}}}}};
        auto *list = shown<QListView>(screen, "adm_log");
        // Stands in for the user activating a row. Row 3 is the one the second page added, with id
        // 4, so this also covers opening a question that was loaded later.
        emit list->activated(log->index(3));
        QTRY_VERIFY(m_window->findChild<AdminEntryScreen *>());
        QCOMPARE(m_window->findChild<AdminEntryScreen *>()->id(), 4);
    }

    void aFilterStartsAgainWithFreshFigures()
    {
        m_answers["log"] = {{{"ok", true}, {"rows", QJsonArray{row(1, 0.3), row(2, 0.3)}}, {"has_more", false}},
                            {{"ok", true}, {"rows", QJsonArray{row(9, 0.9)}}, {"has_more", false}}};
        auto *screen = AdminScreen::open(m_window.get());
        AdminQuestionLog *log = screen->questions()->log();
        QTRY_COMPARE(log->rowCount(), 2);
        QTRY_VERIFY(!log->isLoading());
        // Waiting for these requests before the trace is cleared keeps a late one from turning up
        // in the comparison below.
        QTRY_VERIFY(m_actions.contains("users") && m_actions.contains("groupsweak")); // the other tabs
        m_actions.clear();
        shown<QPushButton>(screen, "adm_f_web")->click();
        // The wait relies on the click having started the load by the time it returns. Were the
        // load to start later, the row count could still be the old 2.
        QTRY_VERIFY(!log->isLoading());
        QCOMPARE(log->rowCount(), 1);
        QCOMPARE(log->index(0).data(AdminQuestionLog::IdRole).toLongLong(), 9);
        // A new filter goes back to page 0 and asks for the summary again, but leaves the groups
        // and users alone.
        QCOMPARE(m_actions, (QStringList{"summary", "log0web"}));
        QVERIFY(shown<QPushButton>(screen, "adm_f_web")->property("active").toBool());
        QVERIFY(!shown<QPushButton>(screen, "adm_f_weak")->property("active").toBool());
    }

    void aFailedFirstPageOffersRetry()
    {
        // The first answer is the refusal, the second is the reply to the retry.
        m_answers["log"] = {{{"ok", false}, {"error", "forbidden"}},
                            {{"ok", true}, {"rows", QJsonArray{row(1, 0.3)}}, {"has_more", false}}};
        auto *screen = AdminScreen::open(m_window.get());
        QTRY_VERIFY(shown<QLabel>(screen, "adm_error"));
        QVERIFY(shown<QLabel>(screen, "adm_error")->text().contains(loc("adm_err_forbidden")));
        // A failed load must not pass for an empty log.
        QVERIFY(!shown<QLabel>(screen, "adm_empty"));
        // Searched under the questions tab and not the whole screen, so a button of the same name
        // on another tab cannot be the one clicked.
        shown<QPushButton>(screen->questions(), "retry")->click();
        QTRY_COMPARE(screen->questions()->log()->rowCount(), 1);
        QTRY_VERIFY(!shown<QLabel>(screen, "adm_error"));
    }

    void ownRowHasNoChoiceAndOthersChangeRole()
    {
        m_answers["log"] = {{{"ok", true}, {"rows", QJsonArray()}, {"has_more", false}}};
        // Id 1 is the account init() signed in and is marked `me`. Id 2 has an empty display name,
        // so its email has to serve as the name.
        const QJsonArray users{
            QJsonObject{{"id", 1}, {"display_name", "Ana"}, {"email", "a@b.c"}, {"role", "admin"}, {"me", true},
                        {"last_login", "2026-12-17T10:00:00.000Z"}},
            QJsonObject{{"id", 2}, {"display_name", ""}, {"email", "ion@b.c"}, {"role", "user"}, {"me", false},
                        {"last_login", ""}}};
        m_answers["users"] = {{{"ok", true}, {"users", users}}};
        auto *screen = AdminScreen::open(m_window.get());
        QTRY_VERIFY(shown<QLabel>(screen, "adm_empty"));
        screen->selectTab(2);
        // Two users but one choice box: the own row carries a fixed chip instead, so admins cannot
        // change their own role here.
        QTRY_COMPARE(screen->users()->findChildren<QComboBox *>("adm_role_choice").size(), 1);
        QCOMPARE(screen->users()->findChildren<QLabel *>("adm_role_chip").size(), 1);
        QCOMPARE(screen->users()->findChild<QLabel *>("adm_role_chip")->text(), loc("adm_role_admin"));
        QStringList names;
        for (auto *l : screen->users()->findChildren<QLabel *>("adm_user_name"))
            names << l->text();
        QCOMPARE(names, (QStringList{"Ana", "ion@b.c"}));

        auto *choice = screen->users()->findChild<QComboBox *>("adm_role_choice");
        QCOMPARE(choice->currentData().toString(), "user");
        m_actions.clear();
        emit choice->activated(0); // the current role: nothing is sent
        QCOMPARE(m_actions, QStringList());
        emit choice->activated(1);
        // A saved role is followed by a fresh request for the users, so the list is filled from
        // the service again.
        QTRY_COMPARE(m_actions, (QStringList{"set_role", "users"}));
        QTRY_VERIFY(Snackbar::current(screen));
        QCOMPARE(Snackbar::current(screen)->text(), loc("adm_role_saved", {"ion@b.c", loc("adm_role_editor")}));
        // The body of the first set_role request, or an empty object when none was sent, which
        // fails the comparison below.
        const auto sent = [this] {
            for (const auto &r : m_fake->requests())
                if (r.queryValue("action") == "set_role")
                    return r.json();
            return QJsonObject();
        }();
        QCOMPARE(sent, (QJsonObject{{"user_id", 2}, {"role", "editor"}}));
    }

    void recordShowsWhatWasShownAndTheExpectedAnswer()
    {
        auto result = [](int pos, const QString &ref) {
            return QJsonObject{{"pos", pos}, {"label", "Ioan 3:" + QString::number(pos)}, {"score", 0.5},
                               {"text", "text"}, {"dense", 0.4}, {"overlap", 0.2},
                               {"via", QJsonArray{"lexical", "semantic"}}, {"ref", ref}};
        };
        // `shown` is 5, so the result at position 5 was on the user's screen and the one at 6 was
        // not. The second event has no detail and must be printed without brackets.
        QJsonObject entry{{"query", "dragostea lui Dumnezeu"},
                          {"created_at", "2025-03-04T09:15:42.123Z"},
                          {"platform", "windows"}, {"app_ver", "1.2.0"}, {"ms", 31},
                          {"shown", 5}, {"total", 40},
                          {"themes", QJsonArray{QJsonObject{{"id", "iubire"}, {"score", 0.81}}}},
                          {"periods", QJsonArray()},
                          {"events", QJsonArray{QJsonObject{{"event", "more"}, {"detail", "40"}}, QJsonObject{{"event", "study_save"}}}},
                          {"test", QJsonValue::Null},
                          {"results", QJsonArray{result(5, "JHN.3.5"), result(6, "JHN.3.6")}}};
        QJsonObject after = entry;
        // The ref is that of position 6, so the expected answer is a result the user was not
        // shown.
        after["test"] = QJsonObject{{"label", "#3 · Ioan 3:6"}, {"ref", "JHN.3.6"}};
        m_answers["entry"] = {{{"ok", true}, {"entry", entry}}, {{"ok", true}, {"entry", after}}};

        auto *screen = AdminEntryScreen::open(m_window.get(), 77);
        QTRY_VERIFY(shown<QLabel>(screen, "adm_info"));
        // The creation time loses its fraction and zone, and the theme's score of 0.81 is shown as
        // 81%.
        QCOMPARE(shown<QLabel>(screen, "adm_info")->text(),
                 "2025-03-04 09:15:42 · windows 1.2.0 · 31 ms · " + loc("adm_shown_total", {"5", "40"}) +
                     " · ◆ iubire 81%");
        QCOMPARE(shown<QLabel>(screen, "adm_events")->text(), loc("adm_events", {"more (40), study_save"}));
        QVERIFY(!shown<QWidget>(screen, "adm_in_test"));
        // Position 6 of 5 shown is tinted; position 5 is not.
        QCOMPARE(screen->findChildren<QWidget *>("adm_result").size(), 1);
        QCOMPARE(screen->findChildren<QWidget *>("adm_result_hidden").size(), 1);

        // With `test` null, no result may be marked as the expected one.
        QVERIFY(!screen->findChild<QWidget *>("adm_result_hidden")->findChild<QPushButton *>("adm_test_add")
                     ->property("expected").toBool());

        // A record already in the test set shows it, and its expected result carries the check.
        auto *marked = AdminEntryScreen::open(m_window.get(), 77);
        // The first entry screen is still in the window with widgets of the same names, so the
        // lookups start at `marked`.
        QTRY_VERIFY(shown<QWidget>(marked, "adm_in_test"));
        QVERIFY(marked->findChild<QWidget *>("adm_result_hidden")->findChild<QPushButton *>("adm_test_add")
                    ->property("expected").toBool());
        QVERIFY(!marked->findChild<QWidget *>("adm_result")->findChild<QPushButton *>("adm_test_add")
                     ->property("expected").toBool());
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included
// after it.
QTEST_MAIN(TestAdminScreen)
#include "tst_admin_screen.moc"
