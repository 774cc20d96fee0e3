/*
 * Drives the draft editor, theme picker and drafts picker with clicks and keys, then checks what
 * each hands back and what the draft store holds afterwards. A typical test puts drafts in the
 * store, opens a sheet over a Window, acts on widgets found by object name, and waits for the
 * pending result with lumora::waitFor. Results are optionals: saving or confirming gives a value,
 * dismissing gives an empty one. The store is one shared instance, so init builds a new
 * environment and loads the store again before each test.
 */
#include "components/app_sheet.h"
#include "components/draft_editor.h"
#include "components/drafts_picker.h"
#include "components/theme_picker.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/draft_store.h"
#include "test_env.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace lumora;

namespace {

// The same instance the sheets work on, so a test can prepare drafts here and look here for what a
// sheet changed.
DraftStore &store()
{
    return DraftStore::instance();
}

// Builds a draft for a single verse of JHN 3, so verse(16) is labelled Ioan 3:16. It is not
// stored: a test that needs it in the store has to put it there. Its uid can be used for lookups
// either way.
Draft verse(int v, const QStringList &themes = {}, const QString &note = {})
{
    DraftSource s;
    s.book = "JHN";
    s.chapter = 3;
    s.vs = s.ve = v;
    s.label = QStringLiteral("Ioan 3:%1").arg(v);
    Draft d(s);
    d.quote = "text";
    d.themes = themes;
    d.note = note;
    return d;
}

// The parent that sheets and dialogs open over. It is shown at once, because clicks and visibility
// checks need a widget on screen. Both lookups search all descendants and give null when nothing
// matches; find() expects a QPushButton unless another type is named.
struct Window
{
    QWidget widget;
    Window()
    {
        widget.resize(480, 800);
        widget.show();
    }
    AppSheet *sheet() { return widget.findChild<AppSheet *>(); }
    template<typename T = QPushButton>
    T *find(const QString &name) { return widget.findChild<T *>(name); }
};

// The dialog open over `window`, once it is there.
QDialog *dialogOver(QWidget &window)
{
    // qWaitFor runs the event loop while it polls, so a dialog opened by a queued step can still
    // appear. If none does before the timeout, the caller gets null.
    QDialog *found = nullptr;
    (void)QTest::qWaitFor([&] {
        // Visibility decides, not mere presence, since a dialog already answered may still be a
        // hidden child of the window.
        for (QDialog *d : window.findChildren<QDialog *>("AskDialog"))
            if (d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

// A click on a theme's row, away from its menu button; false when the row is not shown.
bool clickTheme(ThemePicker *picker, const QString &path)
{
    const QModelIndex index = picker->indexOf(path);
    if (!index.isValid())
        return false;
    QTreeView *tree = picker->tree();
    // visualRect depends on the current scroll position, so the row is brought into view before
    // its rectangle is read.
    tree->scrollTo(index);
    const QRect row = tree->visualRect(index);
    // The rectangle starts after the indentation, so a point 48 pixels in falls on the row itself
    // and not on the open mark before it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 48, row.center().y()));
    return true;
}

// A click on the mark that opens or closes a theme, before its row.
bool clickOpenMark(ThemePicker *picker, const QString &path)
{
    const QModelIndex index = picker->indexOf(path);
    if (!index.isValid())
        return false;
    QTreeView *tree = picker->tree();
    const QRect row = tree->visualRect(index);
    // The open mark lies in the indentation just left of the row's rectangle, and half an
    // indentation back hits its middle. With an indentation of 20 and a row starting at 40, the
    // click lands at x = 30.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    return true;
}

// Waits for the question, fills its text field if asked to, and clicks the button of the given
// object name. The button is looked up inside the dialog, so a name the editor uses too, such as
// draft_delete, still finds the dialog's own.
void answer(QWidget &window, const QString &button, const QString &typed = {})
{
    QDialog *dialog = dialogOver(window);
    QVERIFY(dialog);
    // A null string, the default, leaves the field as it is. A blank one is not null and is typed
    // in, which the blank-name step of the rename test needs.
    if (auto *field = dialog->findChild<QLineEdit *>(); field && !typed.isNull()) {
        field->clear();
        field->insert(typed); // the test keyboard knows only Latin-1
    }
    QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
}

// One entry per stored draft, in store order. A draft without themes still counts, as an empty
// string: themes Hară and Lege in one draft and none in the next give "Hară|Lege" and "".
QStringList allThemes()
{
    QStringList out;
    for (const Draft &d : store().all())
        out << d.themes.join('|');
    return out;
}

} // namespace

class TestDraftSheets : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestEnv> m_env;

private slots:
    void init()
    {
        // The environment has to exist first, so that the texts and the store are loaded within
        // it.
        m_env = std::make_unique<test::TestEnv>();
        Localization::instance().load();
        lumora::waitFor(store().load());
    }
    void cleanup() { m_env.reset(); }

    // Saving as it came: a new plain verse draft leaves nothing; a stored one goes, with its
    // deletion recorded.
    void savingAnEmptyVerseDraft_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("new") << false;
        QTest::newRow("stored") << true;
    }
    void savingAnEmptyVerseDraft()
    {
        QFETCH(bool, stored);
        Draft d = verse(16, {}, "notă");
        if (stored)
            lumora::waitFor(store().put(d));
        Window w;
        auto editing = showDraftEditor(&w.widget, d);
        // The delete button is there just for a draft the store already knows.
        QCOMPARE(w.find("draft_delete") != nullptr, stored);
        // Blanks alone count as no note. With no theme and no colour either, the draft has nothing
        // left to keep.
        w.find<QPlainTextEdit>("draft_note")->setPlainText("   ");
        QTest::mouseClick(w.find("draft_save"), Qt::LeftButton);
        // Saving gives true even though the draft is gone from the store, so the value tells that
        // the sheet was saved, not that a draft exists.
        QCOMPARE(lumora::waitFor(std::move(editing)), std::optional<bool>(true));
        QVERIFY(!store().byUid(d.uid));
        QCOMPARE(store().deleted().contains(d.uid), stored);
    }

    void clearingNoteAndThemesKeepsAColouredHighlight()
    {
        Draft d = verse(16, {"Har"}, "notă");
        // The colour is what separates this from the empty draft above: it alone is enough to keep
        // the draft.
        d.color = 2;
        lumora::waitFor(store().put(d));
        Window w;
        auto editing = showDraftEditor(&w.widget, d);
        w.find<QPlainTextEdit>("draft_note")->clear();
        // A click on the chip of a chosen theme takes that theme off the draft.
        QTest::mouseClick(w.find("draft_theme:Har"), Qt::LeftButton);
        QTest::mouseClick(w.find("draft_save"), Qt::LeftButton);
        QCOMPARE(lumora::waitFor(std::move(editing)), std::optional<bool>(true));
        const Draft saved = *store().byUid(d.uid);
        QVERIFY(saved.isHighlightOnly());
        QCOMPARE(saved.color, 2);
    }

    // Colours and themes changed in the sheet go with it; typed text is asked about first.
    void dismissing_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("how");
        QTest::newRow("colour, scrim") << false << "scrim";
        QTest::newRow("colour, escape") << false << "escape";
        QTest::newRow("typed, escape") << true << "escape";
        QTest::newRow("typed, scrim") << true << "scrim";
    }
    void dismissing()
    {
        QFETCH(bool, typed);
        QFETCH(QString, how);
        const Draft d = verse(16, {"Har"}, "veche");
        lumora::waitFor(store().put(d));
        // Read back after the put, so the last check compares two copies that both came from the
        // store.
        const Draft before = *store().byUid(d.uid);
        Window w;
        auto editing = showDraftEditor(&w.widget, d);
        // Every row changes the colour; the typed rows change the note as well, and that alone
        // brings up the question.
        QTest::mouseClick(w.find("draft_color_4"), Qt::LeftButton);
        if (typed)
            QTest::keyClicks(w.find<QPlainTextEdit>("draft_note"), " si noua");
        auto dismiss = [&] {
            // A point near the corner of the sheet widget counts as the scrim.
            if (how == "scrim")
                QTest::mouseClick(w.sheet(), Qt::LeftButton, {}, QPoint(5, 5));
            else
                QTest::keyClick(w.sheet(), Qt::Key_Escape);
        };
        dismiss();
        if (typed) {
            // Keeping on writing leaves the sheet and the text as they were.
            answer(w.widget, "cancel");
            // Lets the event loop turn for a moment, so a closing started by mistake would show in
            // the next check.
            QTest::qWait(10);
            QVERIFY(w.sheet() && !w.sheet()->isClosing());
            QVERIFY(w.find<QPlainTextEdit>("draft_note")->toPlainText().contains("si noua"));
            dismiss();
            answer(w.widget, "draft_discard");
        }
        // An empty optional marks a dismissal, where saving or deleting gives true. The new colour
        // is dropped along with the text.
        QCOMPARE(lumora::waitFor(std::move(editing)), std::optional<bool>());
        QCOMPARE(*store().byUid(d.uid), before);
    }

    void deleteAsksFirst()
    {
        const Draft d = verse(16, {}, "notă");
        lumora::waitFor(store().put(d));
        Window w;
        auto editing = showDraftEditor(&w.widget, d);
        QTest::mouseClick(w.find("draft_delete"), Qt::LeftButton);
        // Refusing keeps both the draft and the sheet, so the same button can be clicked a second
        // time.
        answer(w.widget, "cancel");
        QVERIFY(store().byUid(d.uid));
        QTest::mouseClick(w.find("draft_delete"), Qt::LeftButton);
        answer(w.widget, "draft_delete");
        QCOMPARE(lumora::waitFor(std::move(editing)), std::optional<bool>(true));
        QVERIFY(!store().byUid(d.uid));
        QVERIFY(store().deleted().contains(d.uid));
    }

    void editorTakesThemesFromThePicker()
    {
        // The picker offers themes that stored drafts use, so another draft has to carry this one.
        // The edited draft has no themes and is first stored by the save below.
        lumora::waitFor(store().put(verse(1, {"Har/Iubire"}, "a")));
        const Draft d = verse(16, {}, "notă");
        Window w;
        auto editing = showDraftEditor(&w.widget, d);
        QTest::mouseClick(w.find("theme_choose"), Qt::LeftButton);
        ThemePicker *picker = nullptr;
        // The picker may come up after the click returns, so the lookup is repeated inside the
        // check until it finds something.
        QTRY_VERIFY((picker = w.widget.findChild<ThemePicker *>()));
        // Nodes start closed; the parent has to be open for the sub-theme's row to be clickable.
        picker->toggleOpen("Har");
        QVERIFY(clickTheme(picker, "Har/Iubire"));
        QTest::mouseClick(picker->findChild<QPushButton *>("ok"), Qt::LeftButton);
        QTRY_VERIFY(w.find("draft_theme:Har/Iubire"));
        // With a theme chosen, the editor's button is found as theme_change instead of
        // theme_choose.
        QVERIFY(w.find("theme_change"));
        QTest::mouseClick(w.find("draft_save"), Qt::LeftButton);
        QCOMPARE(lumora::waitFor(std::move(editing)), std::optional<bool>(true));
        QCOMPARE(store().byUid(d.uid)->themes, QStringList{"Har/Iubire"});
    }

    void multipleChoiceReturnsTheChosenPaths()
    {
        lumora::waitFor(store().put(verse(1, {"Har/Iubire", "Lege"}, "a")));
        lumora::waitFor(store().put(verse(2, {"Har"}, "b")));
        Window w;
        auto picking = showThemePicker(&w.widget, true, {"Lege"});
        ThemePicker *picker = w.widget.findChild<ThemePicker *>();
        // Every node starts closed.
        QCOMPARE(picker->shownPaths(), (QStringList{"Har", "Lege"}));
        QVERIFY(clickOpenMark(picker, "Har"));
        QCOMPARE(picker->shownPaths(), (QStringList{"Har", "Har/Iubire", "Lege"}));
        QVERIFY(picker->isOpen("Har"));
        QVERIFY(clickTheme(picker, "Har/Iubire"));
        // Har is added by its row and taken away again by its chip, so it must be missing from the
        // result.
        QVERIFY(clickTheme(picker, "Har"));
        QTest::mouseClick(picker->findChild<QPushButton *>("theme_chip:Har"), Qt::LeftButton);
        QTest::mouseClick(picker->findChild<QPushButton *>("ok"), Qt::LeftButton);
        // The paths come back in the order of choosing: Lege was there from the start and
        // Har/Iubire came later, although the tree shows Har first.
        QCOMPARE(lumora::waitFor(std::move(picking)), std::optional<QStringList>(QStringList{"Lege", "Har/Iubire"}));
    }

    void searchListsMatchesFlatEvenUnderClosedNodes()
    {
        lumora::waitFor(store().put(verse(1, {"Har/Iubire/Jertfă", "Iubire"}, "a")));
        Window w;
        auto picking = showThemePicker(&w.widget, false);
        ThemePicker *picker = w.widget.findChild<ThemePicker *>();
        QTest::keyClicks(picker->findChild<QLineEdit *>("theme_search"), "IUB");
        // Case is ignored and the whole path is searched: Har/Iubire/Jertfă is listed for its
        // middle part, while Har alone does not match.
        QCOMPARE(picker->shownPaths(), (QStringList{"Har/Iubire", "Har/Iubire/Jertfă", "Iubire"}));
        // One choice closes the sheet at once.
        QVERIFY(clickTheme(picker, "Har/Iubire/Jertfă"));
        QCOMPARE(lumora::waitFor(std::move(picking)), std::optional<QStringList>(QStringList{"Har/Iubire/Jertfă"}));
    }

    void newSubThemeOpensItsParentAndIsForgottenUnused()
    {
        lumora::waitFor(store().put(verse(1, {"Har"}, "a")));
        {
            // The inner scope destroys this window and its picker before the next one is opened.
            Window w;
            auto picking = showThemePicker(&w.widget, true);
            ThemePicker *picker = w.widget.findChild<ThemePicker *>();
            auto making = picker->newTheme(QString("Har"));
            // A slash separates the levels of a path, so one inside a typed name becomes a hyphen,
            // and the blank at the end is dropped.
            answer(w.widget, "ok", "Lege/Har ");
            lumora::waitFor(std::move(making));
            QVERIFY(picker->isOpen("Har"));
            QCOMPARE(picker->shownPaths(), (QStringList{"Har", "Har/Lege-Har"}));
            // A new theme is chosen as soon as it is made.
            QCOMPARE(picker->selection(), QStringList{"Har/Lege-Har"});
            // Unchosen and unused, it does not outlive the sheet.
            picker->unselect("Har/Lege-Har");
            w.sheet()->dismiss();
            QCOMPARE(lumora::waitFor(std::move(picking)), std::optional<QStringList>());
        }
        Window w;
        auto picking = showThemePicker(&w.widget, true);
        QCOMPARE(w.widget.findChild<ThemePicker *>()->all(), QStringList{"Har"});
        w.sheet()->dismiss();
        lumora::waitFor(std::move(picking));
    }

    // Renaming to an existing sibling merges the subtrees in every draft without duplicates,
    // in one write; the chosen paths follow.
    void renameMovesTheSubtreeAcrossDrafts()
    {
        const Draft a = verse(1, {"Har/Iubire", "Har/Iubire/Jertfă", "Lege"}, "a");
        const Draft b = verse(2, {"Milă", "Har"}, "b");
        lumora::waitFor(store().put(a));
        lumora::waitFor(store().put(b));
        Window w;
        ThemePicker picker(true, {"Har/Iubire/Jertfă"}, &w.widget);
        int writes = 0;
        // The lambda refers to a local variable, so this connection has to be dropped before the
        // function returns.
        connect(&store(), &DraftStore::changed, this, [&writes] { ++writes; });
        auto renaming = picker.rename("Har");
        // Nothing is called Mil-ă yet, so this is a plain move. Both drafts change, yet the signal
        // comes once.
        answer(w.widget, "ok", "Mil/ă");
        lumora::waitFor(std::move(renaming));
        QCOMPARE(writes, 1);
        QCOMPARE(store().byUid(a.uid)->themes, (QStringList{"Mil-ă/Iubire", "Mil-ă/Iubire/Jertfă", "Lege"}));
        QCOMPARE(picker.selection(), QStringList{"Mil-ă/Iubire/Jertfă"});

        writes = 0;
        renaming = picker.rename("Mil-ă");
        // Draft b now has Milă and Mil-ă. Renaming turns the second into the first, and one Milă
        // is left.
        answer(w.widget, "ok", "Milă");
        lumora::waitFor(std::move(renaming));
        // A null signal and slot drop every connection from the store to this object.
        disconnect(&store(), nullptr, this, nullptr);
        QCOMPARE(writes, 1);
        QCOMPARE(store().byUid(a.uid)->themes, (QStringList{"Milă/Iubire", "Milă/Iubire/Jertfă", "Lege"}));
        QCOMPARE(store().byUid(b.uid)->themes, QStringList{"Milă"});
        QCOMPARE(picker.selection(), QStringList{"Milă/Iubire/Jertfă"});
        QVERIFY(picker.all().contains("Milă/Iubire"));
        QVERIFY(!picker.all().contains("Har"));

        // A blank name changes nothing.
        renaming = picker.rename("Lege");
        answer(w.widget, "ok", "  ");
        lumora::waitFor(std::move(renaming));
        QVERIFY(store().byUid(a.uid)->themes.contains("Lege"));
    }

    void removeTakesTheSubtreeFromDraftsAndChoice()
    {
        // Hară begins with the same letters as Har but is a theme of its own, so removal must
        // compare whole path parts.
        const Draft a = verse(1, {"Har/Iubire", "Hară", "Lege"}, "a");
        const Draft b = verse(2, {"Har"}, "b");
        lumora::waitFor(store().put(a));
        lumora::waitFor(store().put(b));
        Window w;
        ThemePicker picker(true, {"Har/Iubire", "Lege"}, &w.widget);
        auto removing = picker.remove("Har");
        answer(w.widget, "cancel");
        lumora::waitFor(std::move(removing));
        QCOMPARE(store().byUid(b.uid)->themes, QStringList{"Har"});

        removing = picker.remove("Har");
        answer(w.widget, "draft_delete");
        lumora::waitFor(std::move(removing));
        // Draft b loses its only theme but stays in the store, hence the empty second entry.
        QCOMPARE(allThemes(), (QStringList{"Hară|Lege", ""}));
        QCOMPARE(picker.selection(), QStringList{"Lege"});
        // Redrawn on the next turn of the event loop.
        QTRY_COMPARE(picker.shownPaths(), (QStringList{"Hară", "Lege"}));
    }

    void draftsPickerLeavesOutWhatTheStudyHas()
    {
        const QList<Draft> candidates{verse(1, {}, "a"), verse(2, {}, "b"), verse(3, {}, "c")};
        Window w;
        // The last argument holds the uids the study already has.
        auto picking = showDraftsPicker(&w.widget, candidates, {candidates[1].uid});
        auto *picker = w.widget.findChild<DraftsPicker *>();
        auto *add = w.find("study_add_n");
        QVERIFY(!add->isEnabled());
        picker->toggle(candidates[1].uid); // already in the study: stays as it is
        QVERIFY(!add->isEnabled());
        picker->toggle(candidates[2].uid);
        picker->toggle(candidates[0].uid);
        // The count covers the two new choices and leaves out the draft already in the study.
        QCOMPARE(add->text(), loc("study_add_n", {"2"}));
        QTest::mouseClick(add, Qt::LeftButton);
        const auto chosen = lumora::waitFor(std::move(picking));
        QVERIFY(chosen);
        QCOMPARE(chosen->size(), 2);
        // The result follows the order of the candidates, not of the clicks: the third was toggled
        // before the first.
        QCOMPARE(chosen->at(0).uid, candidates[0].uid);
        QCOMPARE(chosen->at(1).uid, candidates[2].uid);
    }
};

// The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestDraftSheets)
#include "tst_draft_sheets.moc"
