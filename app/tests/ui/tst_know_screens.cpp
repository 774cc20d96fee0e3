/*
 * Puts the list, history, test and editor screens in a plain window and talks to them through a
 * fake service that picks its reply by the request's action value. Replies are looked up when a
 * request arrives, so a test fills m_answers before the step that sends it and swaps the entry to
 * change the outcome. Recorded requests are read back through sent(), both to check the JSON and
 * to show that a refused or cancelled step sent nothing. Replies come through the event loop, so
 * the checks that depend on them are polled.
 */
#include "components/know_common.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/chrono_editor_screen.h"
#include "screens/know_list_screen.h"
#include "screens/theme_editor_screen.h"
#include "services/auth_service.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// A coroutine copies its by-value parameters into its frame, so the shared pointer keeps the
// result alive even when the frame finishes after the test has returned. The optional stays empty
// until the history sheet closes.
QCoro::Task<> awaitHistory(QWidget *window, std::shared_ptr<std::optional<bool>> restored)
{
    auto shown = showKnowHistory(window, "theme", "harul");
    *restored = co_await std::move(shown);
}

} // namespace

// The knowledge screens against scripted answers: what they show of each state and what they
// send.
class TestKnowScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    // Built with the fake service's origin, so it is created after the service and destroyed
    // before it.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QWidget> m_window;
    // Answers by action; the last request of each is kept.
    QHash<QString, QJsonObject> m_answers;

    // Keeps the order in which the service recorded the requests, so first() is the earliest and
    // last() the newest. It returns copies, taken afresh at each call, which lets QTRY_COMPARE
    // poll the size.
    QList<RecordedRequest> sent(const QString &action) const
    {
        QList<RecordedRequest> out;
        for (const auto &r : m_fake->requests())
            if (r.queryValue("action") == action)
                out.append(r);
        return out;
    }

    // Looks among the top-level widgets, as the dialogs aren't searched for under the test window.
    // A hidden dialog counts as closed even if it still exists, so tests can wait for dialog() to
    // open and for !dialog() to end.
    static QDialog *dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->objectName() == "KnowDialog")
                return d;
        return nullptr;
    }

    // Three sections with the given items only in S1: enough for a first, a middle and a last one
    // when sections are moved.
    static QJsonObject theme(const QJsonArray &items, const QString &title = "Harul")
    {
        return {{"title", title}, {"about", ""},
                {"sections", QJsonArray{QJsonObject{{"title", "S1"}, {"items", items}},
                                        QJsonObject{{"title", "S2"}, {"items", QJsonArray{}}},
                                        QJsonObject{{"title", "S3"}, {"items", QJsonArray{}}}}}};
    }

private slots:
    void init()
    {
        // The service comes first because the environment needs its origin.
        m_fake = std::make_unique<FakeService>();
        m_env = std::make_unique<TestEnv>(m_fake->origin());
        Localization::instance().load();
        Localization::instance().setLanguage("en");
        m_answers.clear();
        // Reads m_answers at the time of the request, so entries set later in a test still apply.
        // An action without an entry gets a bare ok, and sign-in is answered apart, with a user in
        // the editor role.
        m_fake->setHandler([this](const RecordedRequest &r) {
            if (r.path.endsWith("auth.php"))
                return ScriptedAnswer::json({{"ok", true}, {"token", "t"}, {"refresh_token", "r"},
                                             {"expires_in", 3600},
                                             {"user", QJsonObject{{"id", 1}, {"email", "e@x.ro"}, {"role", "editor"}}}});
            return ScriptedAnswer::json(m_answers.value(r.queryValue("action"), {{"ok", true}}));
        });
        // Signing in is itself a request to the fake service, so the handler has to be in place
        // before it. It is waited for, so the screens open with the session ready.
        lumora::waitFor(AuthService::instance().login("e@x.ro", "password", "lumora"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 900);
        m_window->show();
    }

    // Takes things down in the reverse of their dependence: widgets, then the environment, then
    // the service it points to.
    void cleanup()
    {
        m_window.reset();
        m_env.reset();
        m_fake.reset();
    }

    // The two documents are opposites: one published, without draft or errors, the other a draft
    // with two errors. Each mark can so be checked both where it must appear and where it must be
    // absent.
    void listShowsStatesTagsAndTimes()
    {
        m_answers["list"] = {{"ok", true}, {"docs", QJsonArray{
            QJsonObject{{"kind", "chrono"}, {"slug", "cronologie"}, {"title", "Cronologie"},
                        {"published", true}, {"draft", false}, {"count", 11}, {"errors", 0},
                        {"published_by", "ana@x.ro"}, {"published_at", "2025-03-04T10:20:30.000Z"}},
            QJsonObject{{"kind", "theme"}, {"slug", "harul"}, {"title", "Harul"},
                        {"published", false}, {"draft", true}, {"count", 5}, {"errors", 2},
                        {"draft_at", "2025-03"}}}}};
        auto *list = KnowListScreen::open(m_window.get());
        QTRY_VERIFY(list->findChild<QWidget *>("ke_list"));
        // Rows are numbered from one in the order of the answer.
        auto *chrono = list->findChild<QPushButton *>("ke_doc_1");
        auto *theme = list->findChild<QPushButton *>("ke_doc_2");
        QVERIFY(chrono->findChild<QWidget *>("ke_published"));
        QVERIFY(!chrono->findChild<QWidget *>("ke_draft"));
        QVERIFY(!chrono->findChild<QWidget *>("ke_n_bad"));
        // The count is worded by kind: 11 periods for the chronology, 5 references for the theme.
        QCOMPARE(chrono->findChild<QLabel *>("ke_count")->text(), loc("ke_n_periods", {"11"}));
        // The time is cut to minutes: 2025-03-04T10:20:30.000Z becomes 2025-03-04 10:20. In the
        // draft below, 2025-03 is too short to cut and stays as it is, and the missing author
        // becomes a dash.
        QCOMPARE(chrono->findChild<QLabel *>("ke_doc_line")->text(),
                 loc("ke_published_by", {"ana@x.ro", "2025-03-04 10:20"}));
        QVERIFY(!theme->findChild<QWidget *>("ke_published"));
        QVERIFY(theme->findChild<QWidget *>("ke_draft"));
        QCOMPARE(theme->findChild<QLabel *>("ke_n_bad")->text(), loc("ke_n_bad", {"2"}));
        QCOMPARE(theme->findChild<QLabel *>("ke_count")->text(), loc("ke_n_refs", {"5"}));
        QCOMPARE(theme->findChild<QLabel *>("ke_doc_line")->text(), loc("ke_draft_by", {"—", "2025-03"}));

        // The same screen now gets a refusal, so the reload must replace the rows with the error
        // and offer a retry.
        m_answers["list"] = {{"ok", false}, {"error", "forbidden"}};
        list->findChild<QPushButton *>("ke_list_reload")->click();
        QTRY_VERIFY(list->findChild<QLabel *>("ke_error") && list->findChild<QLabel *>("ke_error")->isVisible());
        QCOMPARE(list->findChild<QLabel *>("ke_error")->text(), loc("ke_error", {"forbidden"}));
        QVERIFY(list->findChild<QPushButton *>("retry"));
    }

    // The version ids differ from the row numbers on purpose: row 2 holds id 8, so a restore that
    // sent the row number would be caught.
    void historyRowsAndAFailedRestore()
    {
        m_answers["history"] = {{"ok", true}, {"versions", QJsonArray{
            QJsonObject{{"id", 9}, {"action", "delete"}, {"created_at", "2025-03-04T10:20:30.123Z"}},
            QJsonObject{{"id", 8}, {"action", "publish"}, {"created_at", "2025-03-04T10:00:00.000Z"}, {"user", "ana@x.ro"}}}}};
        m_answers["restore"] = {{"ok", false}, {"error", "not_found"}};
        // Shared, not a local: the sheet is still open when the test ends, and the window's end
        // finishes the waiting frame afterwards.
        auto restored = std::make_shared<std::optional<bool>>();
        fireAndForget(awaitHistory(m_window.get(), restored), "test");
        QWidget *sheet = nullptr;
        // Once the second row is there the first is too, so that one is looked up without waiting.
        QTRY_VERIFY((sheet = m_window->findChild<QWidget *>("ke_version_2")));
        auto *deleted = m_window->findChild<QWidget *>("ke_version_1");
        // A deletion left no content to go back to, so its row has no restore button.
        QVERIFY(!deleted->findChild<QPushButton *>("ke_restore"));
        QCOMPARE(deleted->findChild<QLabel *>("ke_version_action")->text(), loc("ke_act_delete"));
        // History keeps the seconds and drops only the milliseconds; the entry without a user
        // shows a dash.
        QVERIFY(deleted->findChildren<QLabel *>().last()->text().startsWith("2025-03-04 10:20:30 · —"));
        sheet->findChild<QPushButton *>("ke_restore")->click();
        QTRY_COMPARE(sent("restore").size(), 1);
        QCOMPARE(sent("restore").first().json(), (QJsonObject{{"id", 8}}));
        QTRY_VERIFY(Snackbar::current(m_window.get()));
        QCOMPARE(Snackbar::current(m_window.get())->text(), loc("ke_error", {"not_found"}));
        QVERIFY(!restored->has_value()); // the sheet stays open
    }

    void testSheetSendsTheEditedDocumentAndShowsTheAnswer()
    {
        m_answers["test"] = {{"ok", true}, {"recognized", true}, {"score", 0.456},
                             {"threshold_alone", 0.5}, {"best_section", "S1"},
                             {"hits", QJsonArray{"Ioan 3:16"}},
                             {"panel", QJsonArray{QJsonObject{{"label", "Ioan 3:16"}, {"note", "n"}, {"star", true}}}}};
        // Captured by reference below and changed while the sheet is open. The request must carry
        // "edited", which shows that the document is fetched for each question and not once at
        // opening.
        QJsonObject doc{{"title", "first"}};
        fireAndForget(showKnowTest(m_window.get(), "theme", [&doc] { return doc; }), "test");
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = m_window->findChild<QLineEdit *>("ke_test_question")));
        // Spaces only, so nothing is left after trimming. The short wait that follows gives a
        // wrongly sent request time to arrive before the count is checked.
        field->setText("   ");
        emit field->returnPressed();
        QTest::qWait(50);
        QCOMPARE(sent("test").size(), 0); // an empty question sends nothing
        doc = {{"title", "edited"}};
        field->setText("  har  ");
        emit field->returnPressed();
        QTRY_VERIFY(m_window->findChild<QLabel *>("ke_test_score"));
        // The question goes out trimmed: "  har  " is sent as "har".
        QCOMPARE(sent("test").first().json(),
                 (QJsonObject{{"kind", "theme"}, {"doc", doc}, {"question", "har"}}));
        // Fractions are shown as rounded percentages: 0.456 gives 46% and 0.5 gives 50%.
        QCOMPARE(m_window->findChild<QLabel *>("ke_test_score")->text(), loc("ke_test_score", {"46%", "50%", "—"}));
        QVERIFY(m_window->findChild<QLabel *>("ke_test_yes"));
        // The star comes from the flag in the answer and the note follows the label after a dash.
        QCOMPARE(m_window->findChild<QLabel *>("ke_test_panel_item")->text(), QStringLiteral("★ Ioan 3:16 — n"));
    }

    // One editor goes through its whole life here, and each step starts from the state the last
    // one left: slug, base, draft and sections all come from the first save.
    void themeEditorSavesPublishesAndMoves()
    {
        // A new theme: a blank title is refused locally; the first save sends no slug and no base.
        auto *editor = ThemeEditorScreen::open(m_window.get());
        QTRY_VERIFY(editor->doc().has_value());
        // With nothing stored yet there is no history, draft or published text to act on, so the
        // menu is empty.
        QVERIFY(editor->buildMenu()->actions().isEmpty());
        editor->publishButton()->click();
        QTRY_VERIFY(Snackbar::current(editor));
        QCOMPARE(Snackbar::current(editor)->text(), loc("ke_title_required"));
        QCOMPARE(sent("save").size() + sent("publish").size(), 0);

        // The editor takes over the document in this reply. Its two items are marked not ok, which
        // gives the count of 2 in the message, the two marked labels and the later question about
        // publishing.
        m_answers["save"] = {{"ok", true}, {"slug", "harul"}, {"base", "5"},
                             {"doc", theme({QJsonObject{{"ref", "JHN.3:16"}, {"ok", false}},
                                            QJsonObject{{"ref", "XYZ"}, {"ok", false}}})}};
        auto *title = editor->body()->findChild<QLineEdit *>("ke_f_title");
        QTest::keyClicks(title, "Harul");
        editor->saveButton()->click();
        QTRY_VERIFY(!editor->isDirty() && !editor->isBusy());
        // QJsonObject lists its keys sorted, hence doc before kind. The exact list also shows that
        // slug and base are absent.
        QCOMPARE(sent("save").first().json().keys(), (QStringList{"doc", "kind"}));
        QCOMPARE(Snackbar::current(editor)->text(), loc("ke_saved_bad", {"2"}));
        QCOMPARE(editor->body()->findChildren<QLabel *>("ke_ref_bad").size(), 2);

        // Publishing asks about the two unrecognised references; cancel publishes nothing.
        editor->publishButton()->click();
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel *>("know_dialog_body")->text(), loc("ke_publish_bad", {"2"}));
        dialog()->findChild<QPushButton *>("cancel")->click();
        QTRY_VERIFY(!dialog());
        QCOMPARE(sent("publish").size(), 0);
        QCOMPARE(sent("save").size(), 1); // an unchanged draft is not saved again

        // A later save names the slug and the base it holds.
        QTest::keyClicks(editor->body()->findChild<QLineEdit *>("ke_f_title"), " lui Dumnezeu");
        editor->saveButton()->click();
        QTRY_COMPARE(sent("save").size(), 2);
        QCOMPARE(sent("save").last().json().value("slug").toString(), QStringLiteral("harul"));
        QCOMPARE(sent("save").last().json().value("base").toString(), QStringLiteral("5"));
        QTRY_VERIFY(!editor->isBusy());

        // Moving sections: the first has no "up", the last no "down".
        QMenu *first = editor->sectionMenu(0);
        QVERIFY(!first->findChild<QAction *>("ke_move_up"));
        QVERIFY(first->findChild<QAction *>("ke_move_down"));
        QMenu *last = editor->sectionMenu(2);
        QVERIFY(!last->findChild<QAction *>("ke_move_down"));
        // Moves S2 from index 1 to index 0. That happens at once and locally, so no request is
        // awaited, and the editor becomes dirty.
        editor->sectionMenu(1)->findChild<QAction *>("ke_move_up")->trigger();
        QCOMPARE(editor->doc()->sections.at(0)->title, QStringLiteral("S2"));
        QVERIFY(editor->isDirty());
        QCOMPARE(editor->body()->findChild<QLabel *>("ke_status")->text(), loc("ke_status_unsaved"));

        // The menu now offers history and discard, not delete (never published).
        QMenu *menu = editor->buildMenu();
        QVERIFY(menu->findChild<QAction *>("ke_history"));
        QVERIFY(menu->findChild<QAction *>("ke_discard"));
        QVERIFY(!menu->findChild<QAction *>("ke_delete"));
        // Discarding the draft of a theme never published closes the editor.
        QPointer<ThemeEditorScreen> alive(editor);
        menu->findChild<QAction *>("ke_discard")->trigger();
        QTRY_VERIFY(!alive);
    }

    void chronologySaveConflictCancelKeepsTheChanges()
    {
        // Published and without a draft: there is nothing new to publish and nothing to discard,
        // so the button is disabled and the menu entry missing until addPeriod() changes the
        // document.
        m_answers["get"] = {{"ok", true}, {"base", "3"}, {"is_draft", false}, {"published", true},
                            {"doc", QJsonObject{{"periods", QJsonArray{QJsonObject{{"key", "p"}, {"title", "P"}, {"words", QJsonArray{"w"}}}}}}}};
        auto *editor = ChronoEditorScreen::open(m_window.get());
        QTRY_VERIFY(editor->doc().has_value());
        QVERIFY(!editor->publishButton()->isEnabled());
        QVERIFY(!editor->buildMenu()->findChild<QAction *>("ke_discard"));
        editor->addPeriod();
        QCOMPARE(editor->doc()->periods.last()->title, loc("ke_new_period"));
        QVERIFY(editor->publishButton()->isEnabled());

        // This conflict comes as an ordinary reply with an error field, while the later one has
        // status 409; both must bring up the dialog.
        m_answers["save"] = {{"ok", false}, {"error", "conflict"}};
        editor->saveButton()->click();
        QTRY_VERIFY(dialog());
        dialog()->findChild<QPushButton *>("cancel")->click();
        QTRY_VERIFY(!editor->isBusy());
        QVERIFY(editor->isDirty());
        // The loaded period and the added one; cancelling must neither drop the addition nor load
        // the stored version.
        QCOMPARE(editor->doc()->periods.size(), 2);
        QCOMPARE(sent("save").size(), 1);
        QVERIFY(!sent("save").first().json().contains("force"));

        // Overwriting sends the same document again with force.
        m_answers["save"] = {{"ok", true}, {"base", "4"}, {"doc", editor->doc()->toJson()}};
        // The counter lives in the lambda and, because of the short-circuit, moves only on saves:
        // the first finds 0 and gets the conflict, the second finds 1 and gets the scripted
        // success. This handler replaces the one from init(), including its sign-in branch.
        m_fake->setHandler([this, n = 0](const RecordedRequest &r) mutable {
            if (r.queryValue("action") == "save" && n++ == 0)
                return ScriptedAnswer::json({{"ok", false}, {"error", "conflict"}}, 409);
            return ScriptedAnswer::json(m_answers.value(r.queryValue("action"), {{"ok", true}}));
        });
        editor->saveButton()->click();
        QTRY_VERIFY(dialog());
        dialog()->findChild<QPushButton *>("ke_overwrite")->click();
        QTRY_VERIFY(!editor->isDirty() && !editor->isBusy());
        QCOMPARE(sent("save").last().json().value("force"), QJsonValue(true));
        // The forced save still names base 3, the one loaded, since failed saves bring no new
        // base. Only the success moves the editor to 4 and makes it a draft.
        QCOMPARE(sent("save").last().json().value("base").toString(), QStringLiteral("3"));
        QCOMPARE(editor->base().value_or(QString()), QStringLiteral("4"));
        QVERIFY(editor->isDraft());
    }
};

QTEST_MAIN(TestKnowScreens)
#include "tst_know_screens.moc"
