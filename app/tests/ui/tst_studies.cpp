/*
 * Exercises studies from end to end: the text dialogs, the picker that adds items, the Studies
 * tab, the study page and what remains after a restart. Calls that put up a dialog or sheet return
 * a task; a test starts one, answers through answer() or a click, and then waits for the task's
 * result. The stores are process-wide singletons, so init() loads them anew in a fresh environment
 * and tests count on starting without studies. Order is compared through versesOf(), and
 * persistence by restarting the environment and loading the store again.
 */
#include "components/app_sheet.h"
#include "components/ask_dialog.h"
#include "components/study_picker.h"
#include "fake_service.h"
#include "models/search_result.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "screens/search/result_card.h"
#include "screens/search/search_screen.h"
#include "screens/studies_screen.h"
#include "screens/study_detail/study_detail_screen.h"
#include "services/draft_store.h"
#include "services/reader_controller.h"
#include "services/study_store.h"
#include "test_env.h"
#include "widgets/snackbar.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

StudyStore &store()
{
    return StudyStore::instance();
}

// The text is the same by default, so items are told apart by verse number: verse(16) refers to
// JHN 3:16 and is labelled "Ioan 3:16".
StudyItem verse(int v, const QString &text = QStringLiteral("Textul"))
{
    StudyItem item(QStringLiteral("verse"), text);
    item.ref = RefTarget::verse("JHN", 3, v, QStringLiteral("Ioan 3:%1").arg(v));
    return item;
}

// Uses the same book, chapter and label form as verse(), so a hit and an item for the same number
// mean the same place.
SearchResult hit(int v)
{
    SearchResult out;
    out.ref = QStringLiteral("Ioan 3:%1").arg(v);
    out.book = QStringLiteral("JHN");
    out.chapter = 3;
    out.verse = v;
    out.score = 0.8;
    out.verseText = QStringLiteral("Versetul %1").arg(v);
    return out;
}

// Reduces a study to its verse numbers in order, so one comparison covers content and position. An
// item without a reference, or whose reference has no verse, counts as 0.
QList<int> versesOf(const Study &study)
{
    QList<int> out;
    for (const StudyItem &item : study.items)
        out << (item.ref ? item.ref->vs().value_or(0) : 0);
    return out;
}

// The dialog open over `window`, once it is there.
QDialog *dialogOver(QWidget &window)
{
    // The wait's own result is dropped because `found` says the same: it stays null when the time
    // runs out, and callers check for that.
    QDialog *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QDialog *d : window.findChildren<QDialog *>("AskDialog"))
            if (d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

// Types `typed` (when given) and presses `button` in the dialog over the window.
void answer(QWidget &window, const QString &button, const QString &typed = {})
{
    QDialog *dialog = dialogOver(window);
    QVERIFY(dialog);
    // Null and empty differ here: the default argument leaves the prefilled text alone, while an
    // empty but non-null string would clear it.
    if (!typed.isNull()) {
        if (auto *line = dialog->findChild<QLineEdit *>()) {
            // The field may hold a suggestion; without clearing, the typed text would be joined to
            // it.
            line->clear();
            line->insert(typed);
        } else if (auto *text = dialog->findChild<QPlainTextEdit *>()) {
            text->setPlainText(typed);
        }
    }
    // Buttons are found by object name, not by label: "ok", "cancel" or the key of the extra
    // action.
    auto *b = dialog->findChild<QPushButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

AppSheet *sheetOver(QWidget &window)
{
    AppSheet *found = nullptr;
    (void)QTest::qWaitFor([&] {
        // A closing sheet can still be a child of the window. Skipping it matters when one sheet
        // follows another, as in the second round of hitAddedToAnExistingStudy().
        for (AppSheet *s : window.findChildren<AppSheet *>())
            if (!s->isClosing())
                found = s;
        return found != nullptr;
    });
    return found;
}

QPushButton *studyRow(AppSheet *sheet, const QString &uid)
{
    // The rows share one object name, so the uid stored as a property tells which study a row
    // stands for.
    for (QPushButton *row : sheet->findChildren<QPushButton *>("study_row"))
        if (row->property("studyUid").toString() == uid)
            return row;
    return nullptr;
}

// Empty when no message is up, so it can be polled with QTRY_COMPARE before the message appears.
QString snackbarText(QWidget &window)
{
    Snackbar *bar = Snackbar::current(&window);
    return bar ? bar->text() : QString();
}

} // namespace

class TestStudies : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // restart() followed by store().load() is how the tests look at what was saved instead of what
    // is still in memory.
    std::unique_ptr<test::TestEnv> m_env;
    // Parent of the screens, dialogs and sheets under test, so resetting it removes them too.
    std::unique_ptr<QWidget> m_window;

    QWidget &window() { return *m_window; }

    // Builds all the cards at once, so that a test can ask for any item's card straight away.
    // openingFocusesTheFirstItem() does without this, as it checks the page just as it opens.
    StudyDetailScreen *openDetail(const std::shared_ptr<Study> &study)
    {
        StudyDetailScreen *screen = StudyDetailScreen::open(m_window.get(), study);
        screen->buildAll();
        return screen;
    }

private slots:
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_service->setHandler([](const RecordedRequest &r) {
            // The last part of the path picks the answer, so a request ending in "/verse.php" gets
            // the verse below wherever the service is rooted.
            const QString file = r.path.section('/', -1);
            // One book with three entries under "verses", enough for the typed references to
            // chapter 3 used here.
            if (file == "books.php")
                return ScriptedAnswer::json(
                    {{"ok", true},
                     {"books", QJsonArray{QJsonObject{{"code", "JHN"},
                                                      {"name", "Ioan"},
                                                      {"testament", "nt"},
                                                      {"verses", QJsonArray{51, 25, 36}}}}}});
            // The text carries markup on purpose: addingAReference() expects it back without the
            // tags.
            if (file == "verse.php")
                return ScriptedAnswer::json(
                    {{"ok", true},
                     {"label", "Ioan 3:16"},
                     {"book", "JHN"},
                     {"chapter", 3},
                     {"verses", QJsonArray{QJsonObject{{"verse", 16},
                                                       {"text", "Fiindcă atât de mult <b>a iubit</b>"}}}}});
            // Other requests fail, so a test that comes to need another endpoint has to give it an
            // answer here.
            return ScriptedAnswer{404, R"({"ok": false})", "application/json", 0};
        });
        // The stores are loaded after the environment is in place, so they start from its data and
        // not from that of the test before.
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        lumora::waitFor(store().load());
        lumora::waitFor(DraftStore::instance().load());
        // Needed for the tests where the page is reached through the message's action or the
        // Studies tab, not by a direct call to open().
        StudyDetailScreen::registerOpener();
        m_window = std::make_unique<QWidget>();
        m_window->resize(520, 860);
        m_window->show();
        // Mouse positions and keyboard focus, which several tests depend on, need a window that is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Widgets go before the environment and service they work with. The pointer may already be
        // null, as reorderByKeyboardAndDrag() resets it itself; resetting it again does nothing.
        m_window.reset();
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    // The text comes back as typed, not trimmed; cancel gives none; the confirming button
    // carries the given label.
    void askTextAnswers_data()
    {
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hasAnswer");
        QTest::newRow("line ok") << false << "ok" << "  Harul " << true;
        // The cancel rows type something too, which shows that the typed text is dropped and not
        // merely missing.
        QTest::newRow("line cancel") << false << "cancel" << "Harul" << false;
        QTest::newRow("paragraph ok") << true << "ok" << "unu\ndoi " << true;
        QTest::newRow("paragraph cancel") << true << "cancel" << "unu" << false;
    }
    void askTextAnswers()
    {
        QFETCH(bool, multiline);
        QFETCH(QString, button);
        QFETCH(QString, typed);
        // Not awaited yet: the task ends when the dialog is answered, so waiting here would block
        // the test.
        auto asking = askText(&window(), "Titlu", "început", "study_note_hint", multiline, "Gata");
        QDialog *dialog = dialogOver(window());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QPushButton *>("ok")->text(), "Gata");
        if (multiline)
            QCOMPARE(dialog->findChild<QPlainTextEdit *>()->toPlainText(), "început");
        else
            QCOMPARE(dialog->findChild<QLineEdit *>()->text(), "început");
        answer(window(), button, typed);
        const std::optional<QString> result = lumora::waitFor(std::move(asking));
        // QTEST compares with the named column of the current row, so no QFETCH is needed for it.
        QTEST(result.has_value(), "hasAnswer");
        if (result)
            QCOMPARE(*result, typed);
    }

    // With one more action: its button answers that action and no text; without it, the
    // dialog has no such button and answers as askText does.
    void askTextOrAnswers_data()
    {
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<QString>("extraKey");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        const QString del = QStringLiteral("map_link_delete");
        // The enum is passed as int, which QTest can keep in a column and print without further
        // declarations.
        const int cancel = int(TextAnswer::Action::Cancel);
        const int extra = int(TextAnswer::Action::Extra);
        const int confirm = int(TextAnswer::Action::Confirm);
        QTest::newRow("line ok") << false << del << "ok" << " nou " << confirm << " nou ";
        // Text is typed here as well, yet none is expected back. QString() compares equal to an
        // empty string, so the row accepts either.
        QTest::newRow("line extra") << false << del << del << "nou" << extra << QString();
        QTest::newRow("line cancel") << false << del << "cancel" << "nou" << cancel << QString();
        QTest::newRow("paragraph extra") << true << del << del << "unu" << extra << QString();
        QTest::newRow("paragraph ok") << true << del << "ok" << "unu\ndoi" << confirm
                                      << "unu\ndoi";
        QTest::newRow("no extra, ok") << false << QString() << "ok" << "nou" << confirm << "nou";
    }
    void askTextOrAnswers()
    {
        QFETCH(bool, multiline);
        QFETCH(QString, extraKey);
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(int, action);
        auto asking = askTextOr(&window(), extraKey, "Titlu", "început", "map_link_hint",
                                multiline);
        QDialog *dialog = dialogOver(window());
        QVERIFY(dialog);
        // One key serves as the extra action's argument and its button's object name; with an
        // empty key the button must not exist.
        QCOMPARE(dialog->findChild<QPushButton *>("map_link_delete") != nullptr,
                 !extraKey.isEmpty());
        answer(window(), button, typed);
        const TextAnswer result = lumora::waitFor(std::move(asking));
        QCOMPARE(int(result.action), action);
        QTEST(result.text, "text");
    }

    void addToStudyWithNothingShowsNothing()
    {
        // Nobody answers a sheet here, so the wait ends only because the call finishes by itself
        // when there are no items.
        const auto study = lumora::waitFor(addToStudy(&window(), {}, {}, "x"));
        QVERIFY(!study);
        QVERIFY(window().findChildren<AppSheet *>().isEmpty());
    }

    // The picker offers the study that last received items first; a hit added through the
    // result card lands there and says so, and a second time says it was already there.
    void hitAddedToAnExistingStudy()
    {
        // The two orders are set against each other: the newer study comes first in the store, but
        // the older one is the last that received an item, so the picker must list it first.
        const auto older = lumora::waitFor(store().create("Mai vechi"));
        lumora::waitFor(store().addItems(older, {verse(1)}));
        const auto newer = lumora::waitFor(store().create("Mai nou"));
        QCOMPARE(store().studies().first()->uid, newer->uid);

        ResultCard card(hit(16), "ce este dragostea", false, false, {}, 0, &window());
        card.show();
        // Round 0 adds verse 16 to a study holding verse 1; round 1 picks the same study again and
        // must change nothing, which leaves {1, 16} at the end.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(card.findChild<QToolButton *>("study_add_to"), Qt::LeftButton);
            AppSheet *sheet = sheetOver(window());
            QVERIFY(sheet);
            const auto rows = sheet->findChildren<QPushButton *>("study_row");
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.first()->property("studyUid").toString(), older->uid);
            QTest::mouseClick(studyRow(sheet, older->uid), Qt::LeftButton);
            const QString expected
                = round == 0 ? locCount("study_added", 1, {"1", "Mai vechi"})
                             : loc("study_already", {"Mai vechi"});
            // The two rounds expect different texts, so the message left over from the first
            // cannot satisfy the second.
            QTRY_COMPARE(snackbarText(window()), expected);
        }
        QCOMPARE(versesOf(*older), (QList<int>{1, 16}));
        // The question the card was shown for goes along with the item.
        QCOMPARE(older->items.last().query, "ce este dragostea");
        // The message's action opens the study.
        QTest::mouseClick(Snackbar::current(&window())->findChild<QPushButton *>("snackbar_action"),
                          Qt::LeftButton);
        QTRY_VERIFY(window().findChild<StudyDetailScreen *>());
        QCOMPARE(window().findChild<StudyDetailScreen *>()->study()->uid, older->uid);
    }

    void newStudyFromThePicker_data()
    {
        // askText() gives text back untrimmed, so the trimming is tested here: " Iubirea " becomes
        // the title "Iubirea", while blanks alone make no study and give a null result.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("made");
        QTest::newRow("named") << " Iubirea " << true;
        QTest::newRow("only blanks") << "   " << false;
    }
    void newStudyFromThePicker()
    {
        QFETCH(QString, typed);
        QFETCH(bool, made);
        auto adding = addToStudy(&window(), {verse(16)}, "întrebarea", "Propunere");
        AppSheet *sheet = sheetOver(window());
        QVERIFY(sheet);
        QTest::mouseClick(sheet->findChild<QPushButton *>("study_new"), Qt::LeftButton);
        QDialog *dialog = dialogOver(window());
        QVERIFY(dialog);
        // The last argument of addToStudy() is only a suggestion, which the answer below replaces.
        QCOMPARE(dialog->findChild<QLineEdit *>()->text(), "Propunere");
        answer(window(), "ok", typed);
        const auto study = lumora::waitFor(std::move(adding));
        QCOMPARE(bool(study), made);
        QCOMPARE(store().studies().size(), made ? 1 : 0);
        if (made) {
            QCOMPARE(study->title, "Iubirea");
            QCOMPARE(study->query, "întrebarea");
            QCOMPARE(versesOf(*study), QList<int>{16});
            // A study made this way also becomes the one the store remembers as last used.
            QCOMPARE(*store().lastUid(), study->uid);
        }
    }

    // An answer saved as a new study is listed in the Studies tab and found by its search.
    void savedAnswerAppearsInTheStudiesTab()
    {
        SearchResponse response;
        response.query = "ce este harul";
        response.results = {hit(16), hit(17), hit(18)};
        // The tab is built and shown before anything is saved, so the new row has to reach it
        // through a change in the store and not by a first load.
        StudiesScreen tab(&window());
        tab.resize(window().size());
        tab.show();
        QCOMPARE(tab.model()->rowCount(), 0);
        QVERIFY(tab.findChild<QWidget *>("studies_empty")->isVisible());
        // Never shown; it is here for its saving step alone.
        SearchScreen search(&window());
        lumora::waitFor(search.saveAsStudy(response));
        QCOMPARE(snackbarText(window()), locCount("study_saved", 3));
        QTRY_COMPARE(tab.model()->rowCount(), 1);
        const QModelIndex row = tab.model()->index(0, 0);
        QCOMPARE(row.data(StudiesModel::TitleRole).toString(), "ce este harul");
        QCOMPARE(row.data(StudiesModel::PlacesRole).toString(), "Ioan 3:16 · Ioan 3:17 · Ioan 3:18");
        QVERIFY(row.data(StudiesModel::MetaRole).toString().startsWith(locCount("study_items", 3)));
        const auto study = tab.model()->studyAt(0);
        QCOMPARE(study->query, "ce este harul");
        // The question is kept twice, on the study and on its items, so an item still has it when
        // looked at on its own.
        QCOMPARE(study->items.first().query, "ce este harul");

        tab.setSearching(true);
        QTest::keyClicks(tab.searchField(), "xyz");
        QCOMPARE(tab.model()->rowCount(), 0);
        QCOMPARE(tab.findChild<QLabel *>("studies_empty_text")->text(), loc("studies_none_found"));
        // Matches a place inside the study, not its title, so the search must look at the items
        // too. setText() replaces the "xyz" typed before.
        tab.searchField()->setText("3:17");
        QCOMPARE(tab.model()->rowCount(), 1);
        // Leaving the search must also empty the field, or the old filter text would be there next
        // time.
        tab.setSearching(false);
        QCOMPARE(tab.searchField()->text(), QString());

        // Enter on the card opens the study's page.
        tab.list()->setCurrentIndex(row);
        QTest::keyClick(tab.list(), Qt::Key_Return);
        QTRY_VERIFY(window().findChild<StudyDetailScreen *>());
        QCOMPARE(window().findChild<StudyDetailScreen *>()->cards().size(), 3);
    }

    // Moving by keyboard and by dragging: one final position each, kept after a restart.
    // An opened page starts where the reader will work: the first item, or the add button of
    // an empty study.
    void openingFocusesTheFirstItem_data()
    {
        QTest::addColumn<int>("items");
        QTest::newRow("items") << 3;
        QTest::newRow("empty") << 0;
    }
    void openingFocusesTheFirstItem()
    {
        QFETCH(int, items);
        QList<StudyItem> list;
        // With 0 items the loop does not run and the study is created empty; with 3 it holds
        // verses 1 to 3 and the card of verse 1 is expected to have the focus.
        for (int i = 1; i <= items; ++i)
            list << verse(i);
        const auto study = lumora::waitFor(store().create("Început", list));
        StudyDetailScreen *screen = StudyDetailScreen::open(m_window.get(), study);
        QWidget *expected = items ? static_cast<QWidget *>(screen->cardFor(study->items.at(0).id))
                                  : screen->findChild<QWidget *>("study_add");
        QVERIFY(expected);
        // Focus can arrive after the page is shown, so it is polled.
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }

    void reorderByKeyboardAndDrag()
    {
        const auto study = lumora::waitFor(store().create("Ordine", {verse(1), verse(2), verse(3), verse(4)}));
        StudyDetailScreen *screen = openDetail(study);
        StudyItemCard *first = screen->cardFor(study->items.at(0).id);
        first->setFocus();
        // Taken after creating the study and opening the page, so the difference counts the writes
        // of the move alone.
        const quint64 writesBefore = KeyValueStore::instance().writeCount();
        QTest::keyClick(first, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(versesOf(*study), (QList<int>{2, 1, 3, 4}));
        // Written once, when the event loop turns.
        QTRY_COMPARE(KeyValueStore::instance().writeCount(), writesBefore + 1);
        // Two more turns of the event loop give a surplus write the chance to show up before the
        // count is checked again.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(KeyValueStore::instance().writeCount(), writesBefore + 1);
        // A second press on the same card takes verse 1 one place further, from {2, 1, 3, 4} to
        // {2, 3, 1, 4}. The card must keep the focus, or repeated presses would stop moving it.
        QTest::keyClick(first, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(versesOf(*study), (QList<int>{2, 3, 1, 4}));
        QCOMPARE(window().focusWidget(), first);
        QCOMPARE(screen->cards().indexOf(first), 2);

        // Verse 4 dragged by its handle above verse 2.
        StudyItemCard *fourth = screen->cardFor(study->items.at(3).id);
        StudyItemCard *top = screen->cardFor(study->items.at(0).id);
        QWidget *handle = fourth->handle();
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        // The events go to the handle, so the target is turned into its coordinates. A point 4
        // pixels below the upper edge of the top card asks for a drop before it.
        const QPoint above = handle->mapFromGlobal(top->mapToGlobal(QPoint(20, 4)));
        QTest::mouseMove(handle, above);
        QVERIFY(screen->findChild<QWidget *>("study_drop_line")->isVisible());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, above);
        // Verse 4 moves from the end to the front and the others keep their order: {2, 3, 1, 4}
        // becomes {4, 2, 3, 1}.
        QCOMPARE(versesOf(*study), (QList<int>{4, 2, 3, 1}));
        QCOMPARE(screen->cards().first()->itemId(), study->items.first().id);

        // The page is gone before the restart, and the order is read from the study found by uid
        // after loading, not from the pointer held since the start.
        m_window.reset();
        m_env->restart();
        lumora::waitFor(store().load());
        QCOMPARE(versesOf(*store().byUid(study->uid)), (QList<int>{4, 2, 3, 1}));
    }

    // Removing puts up an undo that restores the same item at its place, also after the
    // page is closed and the study stored again.
    void removeAndUndo_data()
    {
        QTest::addColumn<bool>("closePage");
        QTest::newRow("page open") << false;
        QTest::newRow("page closed") << true;
    }
    void removeAndUndo()
    {
        QFETCH(bool, closePage);
        StudyItem annotated = verse(2);
        // The note makes the item more than a bare reference, so an undo that rebuilt it from the
        // verse alone would fail the comparison.
        annotated.note = "de ținut minte";
        const auto study = lumora::waitFor(store().create("Scoatere", {verse(1), annotated, verse(3)}));
        // A copy of the list by value, which the removal below does not touch.
        const QList<StudyItem> before = study->items;
        StudyDetailScreen *screen = openDetail(study);
        // The menu is built without being shown and its action triggered directly; the test owns
        // it and deletes it.
        QMenu *menu = screen->buildItemMenu(annotated.id);
        menu->findChild<QAction *>("study_item_remove")->trigger();
        delete menu;
        QCOMPARE(versesOf(*study), (QList<int>{1, 3}));
        QCOMPARE(screen->cards().size(), 2);
        QCOMPARE(snackbarText(window()), loc("study_item_removed"));
        m_env->restart(); // the removal is on disk at once
        lumora::waitFor(store().load());
        QCOMPARE(versesOf(*store().byUid(study->uid)), (QList<int>{1, 3}));
        if (closePage)
            screen->deleteLater();
        QTest::mouseClick(Snackbar::current(&window())->findChild<QPushButton *>("snackbar_action"),
                          Qt::LeftButton);
        // Compares whole items in order, which covers the note and the place between verses 1 and
        // 3. The study is looked up by uid because the store has been loaded again since `study`
        // was obtained.
        QTRY_COMPARE(store().byUid(study->uid)->items, before);
        if (!closePage)
            QTRY_COMPARE(screen->cards().size(), 3);
    }

    // Blanking a free note removes it; blanking another item's note keeps the item.
    void blankNotes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("itemsAfter");
        QTest::newRow("note item") << "note" << 1;
        QTest::newRow("verse item") << "verse" << 2;
    }
    void blankNotes()
    {
        QFETCH(QString, kind);
        // The free note has its words as the item's text and no separate note, while the verse
        // carries a note of its own. Blanking the first leaves 1 of 2 items; blanking the second
        // keeps both and empties the note.
        StudyItem item = kind == "note" ? StudyItem("note", "gând") : verse(5);
        item.note = kind == "note" ? QString() : QStringLiteral("notă");
        const auto study = lumora::waitFor(store().create("Note", {verse(1), item}));
        StudyDetailScreen *screen = openDetail(study);
        auto editing = screen->editItemNote(item.id);
        // Three spaces, not an empty string, so text made of blanks must count as no text.
        answer(window(), "ok", "   ");
        lumora::waitFor(std::move(editing));
        QTEST(int(study->items.size()), "itemsAfter");
        if (kind == "verse")
            QCOMPARE(study->items.last().note, QString());
    }

    // A typed reference: a verse gets its text, a chapter shows it is whole, a verse already
    // held adds nothing, nonsense says so.
    void addingAReference_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("text");
        QTest::newRow("verse") << "Ioan 3:16" << 1 << "Fiindcă atât de mult a iubit";
        QTest::newRow("chapter") << "Ioan 3" << 1 << "";
        QTest::newRow("already held") << "Ioan 3:5" << 0 << "";
        QTest::newRow("nonsense") << "qqq" << 0 << "";
    }
    void addingAReference()
    {
        QFETCH(QString, typed);
        QFETCH(int, added);
        // The study already holds verse 5, which makes "Ioan 3:5" the duplicate row and explains
        // the 1 in the size check below.
        const auto study = lumora::waitFor(store().create("Trimiteri", {verse(5)}));
        StudyDetailScreen *screen = openDetail(study);
        auto adding = screen->addReference();
        answer(window(), "ok", typed);
        lumora::waitFor(std::move(adding));
        QCOMPARE(int(study->items.size()), 1 + added);
        if (typed == "qqq")
            QCOMPARE(snackbarText(window()), loc("study_ref_bad", {"qqq"}));
        // The duplicate and the nonsense row end here, as there is no new item to look at.
        if (added == 0)
            return;
        const StudyItem &item = study->items.last();
        QTEST(item.text, "text");
        // The item came after openDetail() built the cards, so they are built again before its
        // card is looked up.
        screen->buildAll();
        StudyItemCard *card = screen->cardFor(item.id);
        QVERIFY(card);
        // The whole-chapter label and the verse text exclude each other: "Ioan 3" has an empty
        // text and the label, "Ioan 3:16" has a text and no label.
        QCOMPARE(card->findChild<QLabel *>("study_whole_chapter") != nullptr, item.text.isEmpty());
    }

    // Open in reader asks the reader for the item's place with its own question.
    void openInReader()
    {
        StudyItem found = verse(16);
        // Differs from the study's own question, "alta", so the request shows which of the two was
        // used.
        found.query = "întrebarea căutării";
        const auto study = lumora::waitFor(store().create("Citire", {found}, "alta"));
        StudyDetailScreen *screen = openDetail(study);
        QTest::mouseClick(screen->cardFor(found.id)->findChild<QToolButton *>("open_in_reader"),
                          Qt::LeftButton);
        // Read right after the click without a retry, so the request has to be made while the
        // click is handled.
        const auto request = ReaderController::instance().request().value();
        QVERIFY(request);
        QCOMPARE(request->pos, (ReaderPos{"JHN", 3, 16}));
        QCOMPARE(request->query, "întrebarea căutării");
    }

    // Share needs items; a draft item shows its draft while it lives and its own copy after.
    void shareAndDraftItems()
    {
        const auto empty = lumora::waitFor(store().create("Gol"));
        StudyDetailScreen *screen = openDetail(empty);
        QVERIFY(!screen->shareButton()->isEnabled());
        QVERIFY(screen->findChild<QLabel *>("study_empty")->isVisible());

        DraftSource source;
        source.book = "JHN";
        source.chapter = 3;
        source.vs = source.ve = 16;
        source.label = "Ioan 3:16";
        Draft draft(source);
        draft.quote = "citatul ciornei";
        draft.note = "nota ciornei";
        lumora::waitFor(DraftStore::instance().put(draft));
        // The item takes its own copy of the draft's words at this moment, with "nota ciornei" as
        // the note; the page is open already and must enable sharing by itself.
        lumora::waitFor(store().addItems(empty, {StudyItems::fromDraft(draft)}));
        QVERIFY(screen->shareButton()->isEnabled());
        const QString id = empty->items.first().id;
        draft.note = "nota schimbată";
        lumora::waitFor(DraftStore::instance().put(draft));
        // The card is looked up again on each retry, so the check holds even if the page replaces
        // the card while updating.
        QTRY_COMPARE(screen->cardFor(id)->findChild<QLabel *>("study_item_note_text")->text(),
                     "nota schimbată");
        // Once the draft is gone the card falls back to the copy taken when the item was added,
        // not to the last edit: "nota ciornei", not "nota schimbată".
        lumora::waitFor(DraftStore::instance().remove(draft.uid));
        QTRY_COMPARE(screen->cardFor(id)->findChild<QLabel *>("study_item_note_text")->text(),
                     "nota ciornei");
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestStudies)
#include "tst_studies.moc"
