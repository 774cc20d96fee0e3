/*
 * Checks the drafts list on its own and inside the whole app window, from filtering and searching
 * to opening a verse, a thread, a card menu or the editor. A scripted local service answers the
 * requests for books and chapters, while drafts and threads go through the app's own stores. Most
 * tests call putFixture first and then compare the visible entries by label. Those that need the
 * window use openDraftsTab to reach a laid-out list. Stores and modes are shared instances, so
 * init sets them up anew for each test.
 */
#include "components/app_sheet.h"
#include "fake_service.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/drafts/draft_card_delegate.h"
#include "screens/drafts/drafts_screen.h"
#include "screens/home_shell.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/reader_screen.h"
#include "screens/reader/verse_row.h"
#include "screens/thread/thread_screen.h"
#include "services/draft_store.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "services/thread_store.h"
#include "test_env.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

// A small catalog of three books, each with ten chapters of twenty verses. Here "verses" is a list
// of counts, one per chapter, whereas in a chapter's answer it is a list of verse objects.
QJsonObject catalogJson()
{
    QJsonArray books;
    for (const auto &[code, name, testament] : {std::tuple{"GEN", "Geneza", "ot"},
                                                std::tuple{"JHN", "Ioan", "nt"},
                                                std::tuple{"ROM", "Romani", "nt"}}) {
        QJsonArray verses;
        for (int c = 0; c < 10; ++c)
            verses.append(20);
        books.append(QJsonObject{{"code", code}, {"name", name}, {"testament", testament}, {"verses", verses}});
    }
    return {{"ok", true}, {"books", books}};
}

// Answers for whatever chapter is asked for, taking book and chapter from the dotted reference:
// ROM.5 gives book ROM, chapter 5, and a third part would be ignored. It has twenty verses, the
// same count the catalog gives.
QJsonObject chapterJson(const QString &ref)
{
    const QString book = ref.section('.', 0, 0);
    const int chapter = ref.section('.', 1, 1).toInt();
    QJsonArray verses;
    for (int v = 1; v <= 20; ++v)
        verses.append(QJsonObject{{"verse", v}, {"text", QStringLiteral("Textul %1 %2:%3.").arg(book).arg(chapter).arg(v)},
                                  {"has_commentary", false}});
    return {{"ok", true}, {"label", QStringLiteral("%1 %2").arg(book).arg(chapter)},
            {"book", book}, {"chapter", chapter}, {"verses", verses}};
}

// A draft for one verse with no quote, note, theme or colour; the caller adds what makes it a mark
// or a note. It is not stored here.
Draft verse(const QString &book, int chapter, int v, const QString &label)
{
    DraftSource s;
    s.book = book;
    s.chapter = chapter;
    s.vs = s.ve = v;
    s.label = label;
    return Draft(s);
}

// Stored oldest first, so the list shows them in the opposite order.
void putFixture()
{
    // Every kind of entry appears once: a coloured mark, a note with a theme, a draft with just a
    // theme, a bookmark and a thread with a note. Each write is waited for, so the stored order is
    // the order of the code. The list then reads thread, Geneza 1:3, Romani 5:8, Ioan 3:16,
    // without the bookmark.
    DraftStore &store = DraftStore::instance();
    Draft mark = verse("JHN", 3, 16, "Ioan 3:16");
    mark.quote = "Fiindcă atât de mult a iubit Dumnezeu lumea";
    mark.color = 1;
    lumora::waitFor(store.put(mark));
    Draft noted = verse("ROM", 5, 8, "Romani 5:8");
    noted.note = "Dragostea lui Dumnezeu";
    noted.themes = {"Har/Iubire"};
    lumora::waitFor(store.put(noted));
    Draft themed = verse("GEN", 1, 3, "Geneza 1:3");
    themed.themes = {"Lumină"};
    lumora::waitFor(store.put(themed));
    lumora::waitFor(store.addBookmark("semn", "GEN", 1, 1, "Geneza 1:1"));
    auto thread = StudyThread::start("Cuvântul", RefTarget("JHN", 1, 1, 1, std::nullopt, "Ioan 1:1"));
    // The note gives the thread something to be listed and searched by.
    thread->setNote(thread->currentId(), "La început era Cuvântul");
    lumora::waitFor(ThreadStore::instance().save(thread));
}

// Names the visible entries from top to bottom. An entry without a draft comes from a thread and
// gets the prefix "fir ", so a thread at Ioan 1:1 can't be taken for a draft on that verse.
QStringList labels(const DraftsScreen &screen)
{
    QStringList out;
    for (const DraftsEntry *e : screen.shownEntries())
        out << (e->draft ? e->draft->source.label : "fir " + e->label);
    return out;
}

// Item views receive the mouse on their viewport, and visualRect gives viewport coordinates, so
// the two fit together without conversion.
void click(QWidget *viewport, QPoint at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

// The window on the Drafts tab with a filter chosen and its first card laid out; null if not.
DraftsScreen *openDraftsTab(LumoraApp &window, const QString &filter)
{
    window.resize(480, 720);
    window.show();
    // Clicks and layout need a window that is really on screen, so nothing else is tried until it
    // is exposed.
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    window.shell()->select(HomeShell::Drafts);
    auto *screen = qobject_cast<DraftsScreen *>(window.shell()->content(HomeShell::Drafts));
    if (!screen)
        return nullptr;
    screen->setFilter(filter);
    QListView *list = screen->list();
    // The rectangle of a missing or not yet laid out row has no height. A filter that leaves the
    // list empty therefore ends in a timeout and null.
    if (!QTest::qWaitFor([list] { return list->visualRect(list->model()->index(0, 0)).height() > 0; }))
        return nullptr;
    return screen;
}

} // namespace

class TestDraftsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // Declared after the service, so it is also destroyed before it if cleanup has not run.
    std::unique_ptr<test::TestEnv> m_env;

private slots:
    void init()
    {
        m_service = std::make_unique<FakeService>();
        // The handler looks at the last part of the path alone: books.php gets the catalog,
        // verse.php the chapter named in "ref", and any other request a 404.
        m_service->setHandler([](const RecordedRequest &r) {
            const QString file = r.path.section('/', -1);
            if (file == "books.php")
                return ScriptedAnswer::json(catalogJson());
            if (file == "verse.php")
                return ScriptedAnswer::json(chapterJson(r.queryValue("ref")));
            return ScriptedAnswer{404, R"({"ok": false})", "application/json", 0};
        });
        // The environment is given the service's address, so the service has to be running by now.
        // The stores are loaded last, inside that environment.
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        LibraryMode::docs().set(false);
        lumora::waitFor(DraftStore::instance().load());
        lumora::waitFor(ThreadStore::instance().load());
    }

    void cleanup()
    {
        // Taken down in the opposite order to init, so the service is still there for as long as
        // the environment that points to it.
        m_env.reset();
        m_service.reset();
    }

    void chipsAndSearch_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        const QString thread = "fir Ioan 1:1";
        // The bookmark is in the store but belongs to none of these rows.
        QTest::newRow("all, no bookmark") << "drafts_all" << ""
                                          << QStringList{thread, "Geneza 1:3", "Romani 5:8", "Ioan 3:16"};
        // A draft with a theme but no text counts as a note; one with just a colour does not.
        QTest::newRow("notes") << "drafts_notes" << "" << QStringList{thread, "Geneza 1:3", "Romani 5:8"};
        QTest::newRow("marks") << "drafts_marks" << "" << QStringList{"Ioan 3:16"};
        QTest::newRow("threads") << "drafts_threads" << "" << QStringList{thread};
        // Case is ignored, and both texts of a draft are searched: Romani 5:8 matches by its note,
        // Ioan 3:16 by its quote.
        QTest::newRow("all, searched") << "drafts_all" << "DUMNEZEU" << QStringList{"Romani 5:8", "Ioan 3:16"};
        QTest::newRow("notes, searched") << "drafts_notes" << "dumnezeu" << QStringList{"Romani 5:8"};
        QTest::newRow("threads, searched") << "drafts_threads" << "început" << QStringList{thread};
        // The word does occur in the thread's note, so the empty result shows that a search stays
        // within the chosen chip.
        QTest::newRow("marks, nothing found") << "drafts_marks" << "cuvântul" << QStringList{};
    }

    void chipsAndSearch()
    {
        QFETCH(QString, chip);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        putFixture();
        DraftsScreen screen;
        screen.resize(480, 700);
        screen.show();
        QTest::mouseClick(screen.findChild<QPushButton *>(chip), Qt::LeftButton);
        if (!typed.isEmpty()) {
            // The same button opens the search field here and closes it further down.
            QTest::mouseClick(screen.findChild<QAbstractButton *>("drafts_search"), Qt::LeftButton);
            auto *field = screen.findChild<QLineEdit *>("drafts_search_field");
            QVERIFY(field->isVisible());
            // Typed as one piece: the test keyboard knows only Latin-1.
            field->insert(typed);
        }
        QCOMPARE(labels(screen), shown);
        // The empty notice and the share button are opposites: with nothing listed the notice
        // shows and there is nothing to share.
        QCOMPARE(screen.findChild<QLabel *>("drafts_empty")->isVisible(), shown.isEmpty());
        QCOMPARE(screen.findChild<QAbstractButton *>("act_share")->isEnabled(), !shown.isEmpty());
        // Closing the search empties it.
        if (!typed.isEmpty()) {
            QTest::mouseClick(screen.findChild<QAbstractButton *>("drafts_search"), Qt::LeftButton);
            QCOMPARE(screen.query(), QString());
            QVERIFY(!screen.findChild<QLineEdit *>("drafts_search_field")->isVisible());
        }
    }

    void themeChipFollowsThemesAndFilter()
    {
        DraftsScreen screen;
        screen.show();
        // The store has no drafts yet, so there are no themes to offer and the chip is absent, not
        // just hidden.
        QVERIFY(!screen.findChild<QPushButton *>("draft_themes"));
        putFixture();
        // The fixture is written while the screen is open, and the screen picks it up by itself on
        // a later turn of the event loop.
        QTRY_VERIFY(screen.findChild<QPushButton *>("draft_themes"));
        screen.setFilter("Har");
        // Filtering by a theme takes in its sub-themes: the draft carries Har/Iubire, not Har.
        QCOMPARE(labels(screen), QStringList{"Romani 5:8"});
        auto *filterChip = screen.findChild<QPushButton *>("drafts_theme_filter");
        QVERIFY(filterChip);
        QCOMPARE(filterChip->text(), QString("#Har"));
        QTest::mouseClick(screen.findChild<QAbstractButton *>("drafts_theme_clear"), Qt::LeftButton);
        // An empty filter means everything, so the four entries other than the bookmark are back.
        QCOMPARE(screen.filter(), QString());
        QCOMPARE(labels(screen).size(), 4);
    }

    void changedDraftMovesToTopAndShareFollowsTheList()
    {
        putFixture();
        DraftsScreen screen;
        screen.show();
        // This was the oldest entry and stood last; the edit alone has to bring it to the top.
        Draft old = DraftStore::instance().forVerse("JHN", 3, 16).first();
        old.note = "acum scrisă";
        lumora::waitFor(DraftStore::instance().put(old));
        // Redrawn on the next turn of the event loop.
        QTRY_COMPARE(labels(screen).first(), QString("Ioan 3:16"));
        // A filter starting with "#" names a kind of entry, while any other text is a theme path.
        // With a note the draft is no longer a mark, and the fixture has no other.
        screen.setFilter("#marks");
        QCOMPARE(labels(screen), QStringList{});
        screen.setFilter("#notes");
        // The query leaves one entry, so the shared text is exactly that draft: label, quote in
        // quotation marks, then the note, with the last two indented.
        screen.setQuery("acum");
        QCOMPARE(screen.shareText(),
                 QString("• Ioan 3:16\n  „Fiindcă atât de mult a iubit Dumnezeu lumea”\n  acum scrisă"));
    }

    void openButtonShowsTheVerseInTheReader()
    {
        putFixture();
        LumoraApp window;
        DraftsScreen *screen = openDraftsTab(window, "#marks");
        QVERIFY(screen);
        QListView *list = screen->list();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // The delegate works out where a card's button lies, so its place is asked from there
        // instead of searching for a child widget.
        const QRect open = screen->delegate()->openButtonRect(row, *screen->shownEntries().first());
        QVERIFY(!open.isEmpty());
        click(list->viewport(), open.center());
        QCOMPARE(window.shell()->currentIndex(), int(HomeShell::Read));
        auto *reader = qobject_cast<ReaderScreen *>(window.shell()->readTab()->bible());
        // The tab changes at once, but the chapter is fetched from the service, so the page is
        // waited for before its book and chapter are read.
        QTRY_VERIFY(reader->currentPage() && reader->currentPage()->isLoaded());
        QCOMPARE(reader->currentPage()->book(), QString("JHN"));
        QCOMPARE(reader->currentPage()->chapter(), 3);
        QCOMPARE(ReaderController::instance().pos().verse, 16);
    }

    void aThreadNoteOpensItsThread()
    {
        putFixture();
        LumoraApp window;
        DraftsScreen *screen = openDraftsTab(window, "#threads");
        QVERIFY(screen);
        QListView *list = screen->list();
        // The key acts on the current item, so the row has to be made current and the list given
        // focus first.
        list->setCurrentIndex(list->model()->index(0, 0));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(window.findChild<ThreadScreen *>());
        QCOMPARE(window.findChild<ThreadScreen *>()->thread()->title(), QStringLiteral("Cuvântul"));
    }

    // A card's actions are all reachable from the keyboard through its menu.
    void theCardMenuOffersEveryActionByKeyboard()
    {
        putFixture();
        LumoraApp window;
        DraftsScreen *screen = openDraftsTab(window, "#marks");
        QVERIFY(screen);
        QListView *list = screen->list();
        list->setCurrentIndex(list->model()->index(0, 0));
        list->setFocus();
        // Sends the key and returns the menu it brought up, or null. The menu is found by name, so
        // an earlier one must be gone before the next is opened.
        const auto openMenu = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) -> QMenu * {
            QTest::keyClick(list, key, modifiers);
            return screen->findChild<QMenu *>("drafts_card_menu");
        };
        QMenu *menu = openMenu(Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(menu);
        QStringList names;
        for (QAction *action : menu->actions())
            names << action->objectName();
        // The full list in order, so adding, removing or moving an action has to be matched here.
        QCOMPARE(names, QStringList({"drafts_menu_edit", "drafts_menu_open", "study_add_to"}));
        menu->findChild<QAction *>("study_add_to")->trigger();
        // The pointer turns null once the menu is deleted, which happens some time after it
        // closes. Waiting for that keeps the next lookup from finding the old menu.
        QPointer<QMenu> first(menu);
        menu->close();
        QTRY_VERIFY(!first);
        QTRY_VERIFY(window.findChild<QWidget *>("StudyPicker"));
        // The sheet is closed from code, and the check after it waits until the picker is really
        // gone, so the list can take keys again.
        window.findChild<AppSheet *>()->closeWith(QString());
        QTRY_VERIFY(!window.findChild<QWidget *>("StudyPicker"));

        // The Menu key has to bring up the same menu as Shift+F10.
        menu = openMenu(Qt::Key_Menu, Qt::NoModifier);
        QVERIFY(menu);
        menu->findChild<QAction *>("drafts_menu_open")->trigger();
        QCOMPARE(window.shell()->currentIndex(), int(HomeShell::Read));
        QTRY_COMPARE(ReaderController::instance().pos().verse, 16);
    }

    void colourChosenInTheEditorShowsInTheReader()
    {
        putFixture();
        LumoraApp window;
        window.resize(480, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ReaderController::instance().open(ReaderPos{"ROM", 5, 8});
        auto *reader = qobject_cast<ReaderScreen *>(window.shell()->readTab()->bible());
        // The reader may still be on another page right after open(), so the book is checked along
        // with the loading.
        QTRY_VERIFY(reader->currentPage() && reader->currentPage()->isLoaded()
                    && reader->currentPage()->book() == "ROM");
        // Looks the row up anew on each call, so the later check does not depend on the page
        // having kept the same widget.
        auto row = [reader] { return qobject_cast<VerseRow *>(reader->currentPage()->rowOf(8)); };
        // The verse already has a draft with a note, but no colour, which reads as 0.
        QCOMPARE(row()->draftColor(), 0);

        window.shell()->select(HomeShell::Drafts);
        auto *screen = qobject_cast<DraftsScreen *>(window.shell()->content(HomeShell::Drafts));
        // This theme belongs to one draft of the fixture, so the first row is certain to be Romani
        // 5:8.
        screen->setFilter("Har/Iubire");
        QListView *list = screen->list();
        QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).height() > 0);
        // A tap on the card, away from its button, opens the editor.
        const QRect card = list->visualRect(list->model()->index(0, 0));
        // The click goes near the bottom edge, halfway across.
        click(list->viewport(), QPoint(card.center().x(), card.bottom() - 12));
        AppSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = window.findChild<AppSheet *>()));
        QTest::mouseClick(sheet->findChild<QPushButton *>("draft_color_5"), Qt::LeftButton);
        QTest::mouseClick(sheet->findChild<QPushButton *>("draft_save"), Qt::LeftButton);
        // The sheet disappears when the save is through, so from here on both the reader and the
        // store can be checked.
        QTRY_VERIFY(!window.findChild<AppSheet *>());
        QCOMPARE(row()->draftColor(), 5);
        const Draft saved = DraftStore::instance().forVerse("ROM", 5, 8).first();
        QCOMPARE(saved.color, 5);
        // Changing the colour must leave the rest of the draft alone.
        QCOMPARE(saved.note, QString("Dragostea lui Dumnezeu"));
    }
};

QTEST_MAIN(TestDraftsScreen)
#include "tst_drafts_screen.moc"
