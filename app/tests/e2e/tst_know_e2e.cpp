/*
 * Opens the knowledge editors as a signed-in editor, works them through their fields, buttons and
 * dialogs, and compares the screen with what the service has stored. The account is registered and
 * given its role once; each test then gets a new environment, a new login and a new window. The
 * service and its data live on through the run, so the tests work on different documents: a new
 * theme, "credinta", "harul" and the chronology. Dialogs open some time after the click that
 * causes them, so the helpers wait for them.
 */
#include "components/know_common.h"
#include "components/theme_panel.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "reference_service.h"
#include "screens/chrono_editor_screen.h"
#include "screens/know_list_screen.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "screens/theme_editor_screen.h"
#include "services/auth_service.h"
#include "services/know_api.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace lumora;

// The knowledge editors against the real reference service: what an editor publishes reaches
// the search screen; conflicts and the history lose nothing.
class TestKnowE2e : public QObject
{
    Q_OBJECT

    test::ReferenceService m_service;
    std::unique_ptr<test::TestEnv> m_env;
    // Registered once in initTestCase and used by init to log in again before each test, since the
    // environment is made anew every time.
    QString m_email = QStringLiteral("editor@example.ro");
    QString m_password = QStringLiteral("parola-buna");

    // A window the screens are pushed over, as the home shell is.
    std::unique_ptr<QWidget> m_window;

    // Runs the event loop for up to 15 seconds until the screen has its document, and gives false
    // if it never arrives. As a template it serves both the theme and the chronology editor, which
    // share doc() by name.
    template<typename Screen>
    static bool loaded(Screen *screen)
    {
        return QTest::qWaitFor([screen] { return screen->doc().has_value(); }, 15000);
    }

    // Finds the open question among the top-level widgets. Visibility is tested as well as the
    // name, so that a dialog already answered but not yet destroyed is not taken for the next one.
    static QDialog *dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == "KnowDialog")
                return d;
        return nullptr;
    }

    // Waits for a dialog and presses the button with the given object name. The wait is needed
    // because a save has to hear from the service before it can ask about a conflict.
    static void answer(const char *button)
    {
        QTRY_VERIFY_WITH_TIMEOUT(dialog() != nullptr, 10000);
        auto *b = dialog()->findChild<QPushButton *>(button);
        QVERIFY2(b, button);
        b->click();
    }

    // Replaces the text of a field by typing, so the editor gets the same signals as from a user.
    // Fields in repeated rows share one name and index chooses among them: 1 is the second
    // "ke_ref", which exists only after "ke_add_ref" was pressed.
    static void type(QWidget *root, const char *name, const QString &text, int index = 0)
    {
        const auto fields = root->findChildren<QLineEdit *>(name);
        QVERIFY2(fields.size() > index, name);
        QLineEdit *field = fields.at(index);
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Asks the service and not the editor, so a check on the result shows what was really saved.
    // The theme's own fields lie under "doc".
    QJsonObject stored(const QString &slug)
    {
        return lumora::waitFor(KnowApi::instance().get("theme", slug));
    }

private slots:
    void initTestCase()
    {
        if (!test::ReferenceService::isBuilt())
            QSKIP("the reference service is not built");
        const QString problem = m_service.start({"GEN", "MAT", "JHN", "ROM", "1JN"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // This environment serves only the registration and ends with the function. The account
        // must exist before setRole can name it.
        test::TestEnv env(m_service.origin());
        lumora::waitFor(AuthService::instance().registerAccount(m_email, m_password, QStringLiteral("Ana")));
        const QString role = m_service.setRole(m_email, "editor");
        QVERIFY2(role.isEmpty(), qPrintable(role));
    }

    void init()
    {
        m_env = std::make_unique<test::TestEnv>(m_service.origin());
        Localization::instance().load();
        // The login comes after the role was given, so the editor's rights already apply when a
        // screen opens.
        lumora::waitFor(AuthService::instance().login(m_email, m_password, "lumora"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 800);
        m_window->show();
    }

    void cleanup()
    {
        // The window goes first, taking its screens with it, so that they are destroyed while the
        // environment they work in still exists.
        m_window.reset();
        m_env.reset();
    }

    void aPublishedThemeShowsInTheSearch()
    {
        auto *editor = ThemeEditorScreen::open(m_window.get());
        QVERIFY(loaded(editor));
        QVERIFY(!editor->publishButton()->isHidden());
        QVERIFY(editor->publishButton()->isEnabled());
        type(editor->body(), "ke_f_title", "Lumina lumii");
        QVERIFY(editor->isDirty());
        auto *about = editor->body()->findChild<QPlainTextEdit *>("ke_f_about");
        about->setPlainText("Isus, lumina lumii; light of the world.");
        type(editor->body(), "ke_ref", "JHN.8:12");
        type(editor->body(), "ke_note", "Eu sunt lumina lumii");
        editor->body()->findChild<QPushButton *>("ke_add_ref")->click();
        QTRY_COMPARE(editor->body()->findChildren<QLineEdit *>("ke_ref").size(), 2);
        // No book has the code XYZ, so this row is the one bad reference that the save message
        // counts with "1".
        type(editor->body(), "ke_ref", "XYZ.1:1", 1);

        editor->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isBusy() && !editor->isDirty(), 15000);
        QCOMPARE(Snackbar::current(editor)->text(), loc("ke_saved_bad", {"1"}));
        QVERIFY(editor->body()->findChild<QWidget *>("ke_ref_bad"));
        // The new theme was opened without a slug; the title "Lumina lumii" is stored under
        // "lumina-lumii".
        QCOMPARE(stored("lumina-lumii").value("doc").toObject().value("title").toString(),
                 QStringLiteral("Lumina lumii"));

        // Publishing with an unrecognised reference asks first.
        editor->publishButton()->click();
        answer("ke_publish");
        QTRY_VERIFY_WITH_TIMEOUT(editor->isPublished() && !editor->isDraft(), 15000);
        QCOMPARE(editor->body()->findChild<QLabel *>("ke_status")->text(), loc("ke_status_published"));
        QVERIFY(!editor->publishButton()->isEnabled());

        SearchScreen search;
        search.resize(800, 900);
        search.show();
        search.searchBox()->setText("lumina lumii");
        search.newSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!search.state().busy && search.state().response.has_value(), 20000);
        bool found = false;
        for (const auto &panel : search.state().response->themes)
            found = found || (panel.title == "Lumina lumii" && panel.items.size() == 1);
        QVERIFY(found);
        QTRY_VERIFY(!search.findChildren<ThemePanelCard *>().isEmpty());
    }

    // Two editors in one window load the same version of the theme. Whichever saves second works
    // from a version that is no longer the newest, and so is asked what to do; the three possible
    // answers are tried in turn.
    void aConflictIsResolvedByReloadOrByForce()
    {
        auto *mine = ThemeEditorScreen::open(m_window.get(), QString("credinta"));
        auto *theirs = ThemeEditorScreen::open(m_window.get(), QString("credinta"));
        QVERIFY(loaded(mine) && loaded(theirs));
        theirs->body()->findChild<QPlainTextEdit *>("ke_f_about")->setPlainText("their words");
        theirs->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!theirs->isDirty(), 15000);

        auto *about = mine->body()->findChild<QPlainTextEdit *>("ke_f_about");
        about->setPlainText("my words");
        mine->saveButton()->click();
        // Cancel ends the save without storing anything: the editor stays dirty with its own
        // words, while the service keeps the other editor's.
        answer("cancel");
        QTRY_VERIFY(!mine->isBusy());
        // Nothing typed is lost.
        QVERIFY(mine->isDirty());
        QCOMPARE(mine->doc()->about, QStringLiteral("my words"));
        QCOMPARE(mine->body()->findChild<QLabel *>("ke_status")->text(), loc("ke_status_unsaved"));
        QCOMPARE(stored("credinta").value("doc").toObject().value("about").toString(), QStringLiteral("their words"));

        // Reload: the other version replaces the unsaved text, after asking.
        QMenu *menu = mine->buildMenu();
        // The menu is never shown. Its action is found by name and triggered directly, and the
        // test deletes the menu itself.
        menu->findChild<QAction *>("ke_reload")->trigger();
        answer("ke_reload");
        QTRY_VERIFY_WITH_TIMEOUT(!mine->isDirty() && mine->doc()->about == "their words", 15000);
        delete menu;

        // Force: a second conflict answered with overwrite; the overwritten version stays in the history.
        theirs->body()->findChild<QPlainTextEdit *>("ke_f_about")->setPlainText("their second words");
        theirs->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!theirs->isDirty(), 15000);
        // The reload brought this editor up to "their words", but the save just made by the other
        // one has outdated it again, so this save meets a second conflict.
        mine->body()->findChild<QPlainTextEdit *>("ke_f_about")->setPlainText("my words again");
        mine->saveButton()->click();
        answer("ke_overwrite");
        QTRY_VERIFY_WITH_TIMEOUT(!mine->isDirty() && !mine->isBusy(), 15000);
        QCOMPARE(stored("credinta").value("doc").toObject().value("about").toString(), QStringLiteral("my words again"));
        const QJsonArray versions = lumora::waitFor(KnowApi::instance().history("theme", "credinta"));
        // The three saves that reached the service come on top of the version the theme started
        // with, which makes at least four. The newest is first: index 0 is the overwrite and index
        // 1 the version it replaced.
        QVERIFY(versions.size() >= 4);
        QCOMPARE(versions.at(1).toObject().value("action").toString(), QStringLiteral("save"));
    }

    void aVersionIsRestoredFromTheHistory()
    {
        auto *editor = ThemeEditorScreen::open(m_window.get(), QString("harul"));
        QVERIFY(loaded(editor));
        // Kept aside because the save replaces the editor's document; the restored text is
        // compared with it at the end.
        const QString original = editor->doc()->about;
        editor->body()->findChild<QPlainTextEdit *>("ke_f_about")->setPlainText("a worse explanation");
        editor->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isDirty(), 15000);
        QCOMPARE(editor->doc()->about, QStringLiteral("a worse explanation"));

        QMenu *menu = editor->buildMenu();
        menu->findChild<QAction *>("ke_history")->trigger();
        delete menu;
        QWidget *sheet = nullptr;
        // The sheet appears before its rows have arrived, so the poll also asks for two restore
        // buttons, one for the save and one for the import.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = m_window->findChild<QWidget *>("KnowHistory"))
                                     && sheet->findChildren<QPushButton *>("ke_restore").size() >= 2,
                                 15000);
        // Newest first: the save, then the import of the starter knowledge.
        const auto rows = sheet->findChildren<QLabel *>("ke_version_action");
        QCOMPARE(rows.first()->text(), loc("ke_act_save"));
        QCOMPARE(rows.last()->text(), loc("ke_act_import"));
        // The last button belongs to the oldest version, the import, which holds the original
        // text.
        sheet->findChildren<QPushButton *>("ke_restore").last()->click();
        // The old text comes back as a draft, so a restore does not publish anything by itself.
        QTRY_VERIFY_WITH_TIMEOUT(editor->doc() && editor->doc()->about == original && editor->isDraft(), 15000);
        QTRY_COMPARE(Snackbar::current(editor)->text(), loc("ke_restored"));
        const QJsonArray versions = lumora::waitFor(KnowApi::instance().history("theme", "harul"));
        // A restore adds an entry of its own at the top of the history and does not cut off the
        // versions after the one restored.
        QCOMPARE(versions.at(0).toObject().value("action").toString(), QStringLiteral("restore"));
    }

    void theListShowsStatesAndOpensEditors()
    {
        auto *list = KnowListScreen::open(m_window.get());
        QTRY_VERIFY_WITH_TIMEOUT(list->findChild<QWidget *>("ke_list"), 15000);
        auto *first = list->findChild<QPushButton *>("ke_doc_1");
        QVERIFY(first);
        // The entry must be the published chronology: the click below has to open a
        // ChronoEditorScreen, and its publish button must start out disabled.
        QVERIFY(first->findChild<QWidget *>("ke_published"));
        QCOMPARE(first->findChild<QLabel *>("ke_doc_title")->text(), QStringLiteral("Cronologie"));
        first->click();
        ChronoEditorScreen *chrono = nullptr;
        QTRY_VERIFY((chrono = m_window->findChild<ChronoEditorScreen *>()));
        QVERIFY(loaded(chrono));
        QVERIFY(chrono->doc()->periods.size() >= 10);
        // Publishing is offered only for a draft or changes; a period deleted asks before leaving.
        QVERIFY(!chrono->publishButton()->isEnabled());
        // The delete button is looked for only after the period has been expanded, and by polling,
        // since the body may take a moment to show it.
        chrono->setExpanded(chrono->doc()->periods.first().get(), true);
        QTRY_VERIFY(chrono->body()->findChild<QPushButton *>("ke_delete_period"));
        chrono->body()->findChild<QPushButton *>("ke_delete_period")->click();
        // The deletion itself asks nothing and makes the editor dirty at once. The question comes
        // only on leaving.
        QVERIFY(chrono->isDirty());
        QVERIFY(chrono->publishButton()->isEnabled());
        fireAndForget(chrono->leave(), "test");
        // leave() was started without waiting, because it cannot finish before this answer.
        // Staying ends that call with the editor still open, so a second call is needed to leave
        // for real.
        answer("ke_stay");
        QVERIFY(m_window->findChild<ChronoEditorScreen *>());
        fireAndForget(chrono->leave(), "test");
        answer("ke_leave");
        // Closing the editor asks the list again.
        QTRY_VERIFY(!m_window->findChild<ChronoEditorScreen *>());
        QTRY_VERIFY_WITH_TIMEOUT(list->findChild<QWidget *>("ke_list"), 15000);
    }
};

QTEST_MAIN(TestKnowE2e)
#include "tst_know_e2e.moc"
