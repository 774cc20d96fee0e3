/*
 * Drives the running application through its pages and sheets and saves a PNG of each state, in
 * the supported languages and in light and dark. writeScreenshots is the entry point; it calls one
 * helper per area, and each returns how many files it managed to write. The code runs straight
 * through without an event loop of its own: sheets are started as background coroutines,
 * settleUntil pumps events until a condition holds or time runs out, and then the window is
 * grabbed. Language, theme, library mode and the stores are shared by the whole process, so the
 * helpers put back what they switch, and the one that changes the data folder has to run last.
 */
#include "screenshots.h"

#include "components/app_sheet.h"
#include "components/bible_navigator.h"
#include "components/draft_editor.h"
#include "components/know_common.h"
#include "components/library_switch.h"
#include "components/scope_picker.h"
#include "components/settings_sheet.h"
#include "components/study_picker.h"
#include "components/theme_panel.h"
#include "components/theme_picker.h"
#include "components/thread_sheets.h"
#include "components/update_dialog.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "screens/chrono_editor_screen.h"
#include "screens/admin/admin_entry_screen.h"
#include "screens/admin/admin_screen.h"
#include "sample_documents.h"
#include "screens/doc_reader_screen.h"
#include "screens/drafts/drafts_screen.h"
#include "screens/home_shell.h"
#include "screens/know_list_screen.h"
#include "screens/my_threads_screen.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/reader_screen.h"
#include "screens/study_screen.h"
#include "screens/search/card_list.h"
#include "screens/search/result_card.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "screens/study_map/map_view.h"
#include "screens/study_map/study_map_screen.h"
#include "screens/studies_screen.h"
#include "screens/study_detail/study_detail_screen.h"
#include "screens/thread/step_view.h"
#include "screens/theme_editor_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/admin_question_log.h"
#include "services/auth_service.h"
#include "services/docs_api.h"
#include "services/draft_store.h"
#include "services/feedback_api.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "services/search_api.h"
#include "services/search_log.h"
#include "services/study_store.h"
#include "services/thread_store.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Handling one batch of events can post the next, as when a layout change leads to a resize and
// then a repaint. Several rounds let such chains run out, where a single call could leave the last
// link undone.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The result is a bool that callers add to their counters, so a grab that could not be written
// counts as 0 and the run goes on. Settling first means that callers may change a widget and save
// it at once. Child pages and sheets are part of the grab of the window.
bool save(QWidget &widget, const QString &path)
{
    settle();
    return widget.grab().save(path);
}

// Waits (with a limit) until the search screen has its answer; the service may be missing.
void waitUntilIdle(SearchScreen &search)
{
    // Both limits below count from this one start. An answer after 0.4 s leaves the cards about
    // 1.1 s for their own requests; one that takes 3 s is already past the 1500 ms mark, so the
    // second loop does not run at all.
    QElapsedTimer clock;
    clock.start();
    settle();
    while (search.state().busy && clock.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Background requests of the cards (relevance, explanations) get a moment too.
    while (clock.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The first hit the list shows. Cards of earlier passes wait for their deletion, which no
// running event loop performs here, so the search screen still holds them, hidden.
ResultCard *firstHit(const SearchScreen &search)
{
    // Null when there is no list or when it holds no hit, for instance because no service
    // answered; the caller then leaves out the shot of the open card.
    const auto *list = search.findChild<CardList *>(QStringLiteral("search_list"));
    if (!list)
        return nullptr;
    // Rows can be other widgets than hits, such as a theme panel, hence the cast for each row
    // instead of taking the first.
    for (QWidget *row : list->rows())
        if (auto *card = qobject_cast<ResultCard *>(row))
            return card;
    return nullptr;
}

// Lets the event loop run until `ready` or a few seconds have passed.
bool settleUntil(const std::function<bool()> &ready, int ms = 5000)
{
    // The condition is tested before the deadline, so one that already holds costs no waiting.
    // Callers also pass a condition that is never true: settleUntil([] { return false; }, 400) is
    // a plain pause of 400 ms during which animations and replies go on.
    QDeadlineTimer deadline(ms);
    while (!ready() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The state can still change in these last rounds, so the condition is asked once more
    // afterwards and that answer is returned. Most callers ignore it and take their shot even
    // after a timeout.
    settle();
    return ready();
}

// The reader with a selection, with the question that led there, and its navigator.
int readerShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    auto *reader = qobject_cast<ReaderScreen *>(window.shell()->readTab()->bible());
    if (!reader)
        return 0;
    // The page is asked for on every call and not kept in a variable, since moving to another
    // chapter can put a different page in its place.
    auto pageReady = [reader] {
        return reader->currentPage() && reader->currentPage()->isLoaded();
    };
    // Without a service the Read tab shot already shows the error.
    if (!settleUntil([reader] { return reader->isLoaded() || reader->errorKey(); })
        || !reader->isLoaded() || !settleUntil(pageReady))
        return 0;
    int written = 0;
    // Verses 2 and 3 together give a selection of more than one verse.
    reader->toggleVerse(2);
    reader->toggleVerse(3);
    written += save(window, QDir(folder).filePath(QStringLiteral("read-selection") + suffix));

    // The three sheets of the title bar; a bookmark of its own so the list is not empty.
    const auto closeSheet = [&window] {
        // Sheets are looked up by type, and findChild returns the first match. Waiting until none
        // is left keeps the next step from finding the old sheet in place of the new one.
        if (auto *sheet = window.findChild<AppSheet *>())
            sheet->dismiss();
        settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    };
    // The bookmark is added once, when the list is empty; later passes find it and show it again,
    // with the label in the language of the pass that made it.
    if (DraftStore::instance().bookmarks().isEmpty()) {
        const ReaderPos here = ReaderController::instance().pos();
        // The qualified name switches off argument-dependent lookup, which for a QCoro task would
        // bring QCoro::waitFor in as a second candidate. The call blocks until the store is done,
        // so the bookmark is there before the sheet opens.
        lumora::waitFor(DraftStore::instance().addBookmark(
            loc(QStringLiteral("bm_default")), here.book, here.chapter, 2,
            reader->catalog()->chapterLabel(here.book, here.chapter) + QStringLiteral(":2")));
    }
    // A few chapters read, so the history has entries; the selection comes back after.
    {
        // The place is remembered before the jumps to chapters 5 and 3, and the reader returns to
        // it, so the sheets below appear over the same chapter as the first shot.
        const ReaderPos here = ReaderController::instance().pos();
        for (int chapter : {5, 3})
            reader->goTo(ReaderPos{here.book, chapter, 0}, false);
        reader->goTo(here, false);
        settleUntil(pageReady);
        // toggleVerse flips a verse. These calls select 2 and 3 again because moving between
        // chapters has dropped the selection; on a selection still in place they would remove it.
        reader->toggleVerse(2);
        reader->toggleVerse(3);
    }
    // Member function pointers paired with file names let one loop handle the three sheets in the
    // same way: open, pause, save, close. Another sheet of this kind needs just one more row, as
    // long as its function takes no arguments and opens an AppSheet.
    const std::pair<void (ReaderScreen::*)(), const char *> sheets[] = {
        {&ReaderScreen::openBookmarks, "read-bookmarks"},
        {&ReaderScreen::openHistory, "read-history"},
        {&ReaderScreen::openTextSettings, "read-text-settings"},
    };
    for (const auto &[open, name] : sheets) {
        (reader->*open)();
        settleUntil([] { return false; }, 400); // the sheet slides in
        written += save(window, QDir(folder).filePath(QString::fromLatin1(name) + suffix));
        closeSheet();
    }
    // The study screen and the shots after it should not carry the two selected verses along.
    reader->clearSelection();

    // The study screen on the chapter's first verse, with its commentary.
    reader->openStudy(1);
    if (auto *study = window.findChild<StudyScreen *>()) {
        // First the content has to be there, then a short pause lets the opening movement finish.
        // The wait for content ends after five seconds at the latest, so a missing commentary
        // delays the run but does not stop it.
        settleUntil([study] { return study->isSettled(); });
        settleUntil([] { return false; }, 300);
        written += save(window, QDir(folder).filePath(QStringLiteral("read-study") + suffix));
        // A reference followed: the trail bar with its way back and the thread.
        study->follow({RefTarget::verse(QStringLiteral("JHN"), 3, 16)});
        // Following a reference loads new content, so the screen has to settle a second time
        // before the trail is saved.
        settleUntil([study] { return study->isSettled(); });
        settleUntil([] { return false; }, 300);
        written += save(window, QDir(folder).filePath(QStringLiteral("read-study-trail") + suffix));
        study->close();
        // The page is found by type with findChild, so it must be gone before the next pass opens
        // another one.
        settleUntil([&window] { return !window.findChild<StudyScreen *>(); });
    }

    ReaderController &controller = ReaderController::instance();
    // Read before open() is called, because that moves the controller to verse 5. The old place is
    // needed again below, once the question has been cleared.
    const ReaderPos back = controller.pos();
    controller.open(ReaderPos{back.book, back.chapter, 5},
                    loc(QStringLiteral("shots_question")));
    settleUntil(pageReady);
    settleUntil([] { return false; }, 400); // the scroll to the verse
    written += save(window, QDir(folder).filePath(QStringLiteral("read-question") + suffix));
    controller.clearQuery();
    reader->goTo(back, false);

    // The catalog and the position are copies held by the lambda, so the navigator does not depend
    // on what the reader does to its own while the sheet is open.
    const BookCatalog catalog = *reader->catalog();
    const ReaderPos at = controller.pos();
    // The lambda itself is handed over, not a task already started. A coroutine made from a lambda
    // reads its captures from the closure object, so that object has to live for as long as the
    // sheet is awaited.
    fireAndForget([reader, catalog, at]() -> QCoro::Task<> {
        co_await showBibleNavigator(reader, catalog, at);
    }, "shots");
    settleUntil([] { return false; }, 400); // the sheet slides in
    written += save(window, QDir(folder).filePath(QStringLiteral("read-navigator") + suffix));
    if (auto *sheet = window.findChild<AppSheet *>())
        sheet->dismiss();
    settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    return written;
}

// A theme panel as a published knowledge document gives one, closed and open. The reference
// service publishes no such document, so the panel is drawn on its own.
int themePanelShots(const QString &folder, const QString &suffix)
{
    // One flag fills two fields: a starred item is also marked as being among the results. Here
    // that is Efeseni 2:8-9 alone; the other three are plain entries.
    const auto item = [](const char *label, const char *book, int chapter, int from, int to,
                         const char *note, const char *text, bool star) {
        return QJsonObject{{"label", QString::fromUtf8(label)}, {"book", book},
                           {"chapter", chapter}, {"verse_start", from}, {"verse_end", to},
                           {"note", QString::fromUtf8(note)}, {"text", QString::fromUtf8(text)},
                           {"star", star}, {"in_results", star}};
    };
    const QJsonObject json{
        {"id", "har"},
        {"title", QStringLiteral("Harul lui Dumnezeu")},
        {"section", QStringLiteral("Mântuirea")},
        {"items",
         QJsonArray{item("Efeseni 2:8-9", "EPH", 2, 8, 9, "Mântuiți prin har, nu prin fapte",
                         "Căci prin har ați fost mântuiți, prin credință.", true),
                    item("Romani 3:24", "ROM", 3, 24, 24, "Socotiți neprihăniți fără plată",
                         "Și sunt socotiți neprihăniți, fără plată, prin harul Său.", false),
                    item("Tit 2:11", "TIT", 2, 11, 11, "Harul s-a arătat tuturor",
                         "Căci harul lui Dumnezeu, care aduce mântuire, s-a arătat.", false),
                    item("2 Corinteni 12:9", "2CO", 12, 9, 9, "Puterea în slăbiciune",
                         "Harul Meu îți este de ajuns.", false)}}};
    // The frame is a window of its own on the stack, and the card is its child, so both are gone
    // when the function returns. The application window takes no part in these two shots.
    QWidget frame;
    auto *column = new QVBoxLayout(&frame);
    column->setContentsMargins(16, 16, 16, 16);
    auto *card = new ThemePanelCard(ThemePanel::fromJson(json), QStringLiteral("harul"),
                                    std::nullopt, &frame);
    column->addWidget(card);
    column->addStretch(1);
    // With the width held at 720, adjustSize can change nothing but the height, so the text wraps
    // in the same way in the closed and the open shot.
    frame.setFixedWidth(720);
    frame.show();
    // The frame takes the height the card asks for once its rows are laid out.
    const auto fit = [&frame] {
        // The first settle lets the rows be laid out, without which adjustSize would work from an
        // outdated size hint; the second carries out the resize before the grab.
        settle();
        frame.adjustSize();
        settle();
    };
    fit();
    int written = save(frame, QDir(folder).filePath(QStringLiteral("search-theme-panel") + suffix));
    // Opening the panel changes the height it needs, so the frame has to be fitted again or the
    // rows would be squeezed into the closed size.
    card->toggle();
    fit();
    written += save(frame, QDir(folder).filePath(QStringLiteral("search-theme-panel-open") + suffix));
    return written;
}

// The editors' knowledge screens over the window (signed in as an editor or administrator),
// and a search answer with a theme panel and a period hint from the starter knowledge.
template<typename T = QWidget>
T *shownChild(QWidget &root, const QString &name)
{
    // Screens of earlier passes wait hidden for their deletion.
    for (T *w : root.findChildren<T *>(name))
        if (w->isVisible())
            return w;
    // Null also when matching widgets exist but none of them is visible. Callers use this in wait
    // conditions, so a hidden leftover does not end a wait too early.
    return nullptr;
}

// The list page is opened first and stays underneath while the period editor and then the theme
// editor are pushed over it and popped again. The history and test sheets belong to the theme
// page, so they are closed before that page goes. The search answer comes before all of them,
// while no page covers the tabs.
int knowShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    const auto file = [&](const char *name) { return QDir(folder).filePath(QString::fromLatin1(name) + suffix); };
    int written = 0;
    if (auto *search = window.findChild<SearchScreen *>()) {
        window.shell()->select(HomeShell::Search);
        // Words mode is switched off before the text is set, so that newSearch runs the question
        // as a question and not as a search for words.
        search->setWordsMode(false);
        search->searchBox()->setText(QStringLiteral("iertarea lui David"));
        search->newSearch();
        waitUntilIdle(*search);
        // An answer without a panel is saved just as it is. With one, the list scrolls until the
        // panel is in view with a vertical margin of 120 pixels.
        if (auto *panel = shownChild<ThemePanelCard>(*search, QString())) {
            if (auto *list = search->findChild<CardList *>(QStringLiteral("search_list")))
                list->ensureWidgetVisible(panel, 0, 120);
            settle();
        }
        written += save(window, file("search-know-answer"));
        search->clearAll();
    }
    auto *list = KnowListScreen::open(&window);
    // The list widget appears once the page has its content. After five seconds the shot is taken
    // regardless and shows whatever the page has by then.
    settleUntil([list] { return list->findChild<QWidget *>(QStringLiteral("ke_list")) != nullptr; });
    written += save(window, file("know-list"));

    auto *chrono = ChronoEditorScreen::open(&window);
    // doc() is an optional that stays empty until the document has arrived, so it is checked again
    // after the wait, which may have ended by timeout.
    settleUntil([chrono] { return chrono->doc().has_value(); });
    // Index 1 is the second period, so at least two must exist. With fewer, the page is saved with
    // nothing expanded.
    if (chrono->doc() && chrono->doc()->periods.size() > 1)
        chrono->setExpanded(chrono->doc()->periods.at(1).get(), true);
    settle();
    written += save(window, file("know-chrono"));
    AppNavigator::pop(chrono);

    auto *theme = ThemeEditorScreen::open(&window, QStringLiteral("iertarea"));
    settleUntil([theme] { return theme->doc().has_value(); });
    written += save(window, file("know-theme"));
    fireAndForget([theme]() -> QCoro::Task<> {
        co_await showKnowHistory(theme, QStringLiteral("theme"), QStringLiteral("iertarea"));
    }, "shots");
    // The entry of version 1 shows that the history has been fetched; the pause after it is for
    // the sheet's own movement.
    settleUntil([&window] { return shownChild(window, QStringLiteral("ke_version_1")) != nullptr; });
    settleUntil([] { return false; }, 600);
    written += save(window, file("know-history"));
    if (auto *sheet = window.findChild<AppSheet *>())
        sheet->dismiss();
    settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    // The sheet receives a function rather than a finished JSON object, so the document is read at
    // the moment the function is called and edits made up to then are included.
    fireAndForget(showKnowTest(theme, QStringLiteral("theme"), [theme] { return theme->doc()->toJson(); }), "shots");
    settleUntil([&window] { return shownChild(window, QStringLiteral("KnowTest")) != nullptr; });
    if (auto *field = shownChild<QLineEdit>(window, QStringLiteral("ke_test_question"))) {
        field->setText(QStringLiteral("cum să iert pe fratele meu"));
        // Emitting the field's own signal has the same effect on its listeners as pressing Enter,
        // without a key event or keyboard focus. The score comes from a request, hence the longer
        // limit of 15 seconds.
        emit field->returnPressed();
        settleUntil([&window] { return shownChild(window, QStringLiteral("ke_test_score")) != nullptr; }, 15000);
        settleUntil([] { return false; }, 400);
    }
    written += save(window, file("know-test"));
    if (auto *sheet = window.findChild<AppSheet *>())
        sheet->dismiss();
    settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    // Pages are popped in the reverse order of their opening, the theme editor first and then the
    // list beneath it.
    AppNavigator::pop(theme);
    AppNavigator::pop(list);
    settleUntil([&window] { return !window.findChild<KnowListScreen *>(); }, 1000);
    return written;
}

// The settings sheet over the window as it is (signed in or not), closed again.
int settingsShot(LumoraApp &window, const QString &folder, const QString &name)
{
    // The task runs until the sheet is closed, so it cannot be awaited here; the shot has to be
    // taken while it is still pending. The caller passes the complete file name, which lets the
    // signed-in passes write to names of their own.
    fireAndForget(showSettingsSheet(&window), "shots");
    // The version and, when signed in, the renewed profile.
    settleUntil([] { return false; }, 800);
    const int written = save(window, QDir(folder).filePath(name));
    if (auto *sheet = window.findChild<AppSheet *>())
        sheet->dismiss();
    settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    return written;
}

// Drafts of every kind, colours, themes and a thread's notes, for the Drafts tab and its sheets.
void putDraftsFixture()
{
    // Builds one draft and stores it before returning, so the drafts are in the store in the order
    // of the calls. For a single verse vs and ve are equal; a range such as Ioan 1:1–3 passes 1
    // and 3.
    const auto put = [](const char *book, int chapter, int vs, int ve, const char *label, const char *kind,
                        const char *quote, const char *note, QStringList themes, int color) {
        DraftSource s;
        s.kind = QString::fromLatin1(kind);
        s.book = QString::fromLatin1(book);
        s.chapter = chapter;
        s.vs = vs;
        s.ve = ve;
        s.label = QString::fromUtf8(label);
        Draft d(s);
        d.quote = QString::fromUtf8(quote);
        d.note = QString::fromUtf8(note);
        d.themes = themes;
        d.color = color;
        lumora::waitFor(DraftStore::instance().put(d));
    };
    put("PSA", 23, 1, 1, "Psalmii 23:1", "verse", "Domnul este Păstorul meu: nu voi duce lipsă de nimic.", "",
        {}, 4);
    put("GEN", 1, 3, 3, "Geneza 1:3", "verse", "Dumnezeu a zis: „Să fie lumină!” Și a fost lumină.",
        "Lumina vine prin cuvânt, înainte de soare.", {QStringLiteral("Creație/Lumină")}, 1);
    put("JHN", 1, 1, 3, "Ioan 1:1–3", "commentary",
        "Cuvântul era la început, era cu Dumnezeu; toate au fost făcute prin El.", "", {}, 6);
    // The first note goes to the root, Efeseni 2:8. goTo then adds a step and makes it the current
    // one, so the same call with currentId() puts the second note on Romani 3:24.
    auto thread = StudyThread::start(QStringLiteral("Harul care mântuiește"),
                                     RefTarget(QStringLiteral("EPH"), 2, 8, 8, std::nullopt, QStringLiteral("Efeseni 2:8")));
    thread->setNote(thread->currentId(), QStringLiteral("Prin har, nu prin fapte: darul lui Dumnezeu."));
    thread->goTo(RefTarget(QStringLiteral("ROM"), 3, 24, 24, std::nullopt, QStringLiteral("Romani 3:24")));
    thread->setNote(thread->currentId(), QStringLiteral("Socotiți neprihăniți fără plată."));
    // The thread must be in the store, not just in memory, for its notes to show up beside the
    // drafts.
    lumora::waitFor(ThreadStore::instance().save(thread));
    // Other code depends on this draft: the studies fixture turns it into a study item, and
    // draftsShots opens the editor on the first draft for Romani 5:8 without checking that there
    // is one. Changing its book, chapter or verse means changing those places too.
    put("ROM", 5, 8, 8, "Romani 5:8", "verse", "Dar Dumnezeu Își arată dragostea față de noi prin faptul că, "
        "pe când eram noi încă păcătoși, Hristos a murit pentru noi.",
        "Dragostea nu așteaptă să fim vrednici. Crucea vine înainte de pocăință.",
        {QStringLiteral("Har/Iubire"), QStringLiteral("Cruce")}, 3);
    put("JHN", 3, 16, 16, "Ioan 3:16", "verse", "Fiindcă atât de mult a iubit Dumnezeu lumea, că a dat pe "
        "singurul Lui Fiu, pentru ca oricine crede în El să nu piară, ci să aibă viața veșnică.", "",
        {}, 1);
}

// A study holding an item of every kind (a verse found by search with its commentary and a
// note, a commentary fragment, a draft, a document passage, a free note and a whole chapter),
// beside two smaller ones. Drafts come from the drafts fixture.
void putStudiesFixture()
{
    const auto verse = [](const char *book, int chapter, int v, const char *label, const char *text) {
        StudyItem item(QStringLiteral("verse"), QString::fromUtf8(text));
        item.ref = RefTarget::verse(QString::fromLatin1(book), chapter, v, QString::fromUtf8(label));
        return item;
    };
    // This item carries what a search hit brings along: the question, a score, the commentary and
    // a note. It stands first in the study because studiesShots opens the commentary of the first
    // item.
    StudyItem found = verse("JHN", 3, 16, "Ioan 3:16",
                            "Fiindcă atât de mult a iubit Dumnezeu lumea, că a dat pe singurul Lui Fiu.");
    found.query = QStringLiteral("dragostea lui Dumnezeu");
    found.score = 0.91;
    found.chunk = 0;
    // The commentary is cut into runs of text. A run with an empty list is plain text, and the
    // middle one carries the reference that can be followed from the words "Romani 5:8".
    found.segments = {Segment(QStringLiteral("Dragostea lui Dumnezeu este izvorul mântuirii; vezi "), {}),
                      Segment(QStringLiteral("Romani 5:8"),
                              {RefTarget::verse(QStringLiteral("ROM"), 5, 8, QStringLiteral("Romani 5:8"))}),
                      Segment(QStringLiteral("."), {})};
    found.note = QStringLiteral("Darul vine înaintea oricărei vrednicii.");
    found.color = 4;
    QList<StudyItem> items{found};
    items << StudyItems::commentary(RefTarget::verse(QStringLiteral("ROM"), 5, 8, QStringLiteral("Romani 5:8")),
                                    QStringLiteral("Hristos a murit pentru noi pe când eram încă păcătoși."));
    // Works only after putDraftsFixture has run. Without a draft for this verse the study simply
    // has one item fewer.
    const QList<Draft> drafts = DraftStore::instance().forVerse(QStringLiteral("ROM"), 5, 8);
    if (!drafts.isEmpty())
        items << StudyItems::fromDraft(drafts.first());
    items << StudyItems::fromDoc(QStringLiteral("doc1"), QStringLiteral("Note despre Psalmi"), QStringLiteral("pdf"), 4,
                                 QStringLiteral("Psalmul 23 este o mărturisire a încrederii."));
    items << StudyItem(QStringLiteral("note"), QStringLiteral("De legat dragostea de cruce și de har."));
    // A reference without a first and a last verse stands for the whole chapter, here Psalmii 23,
    // and the item has no text of its own.
    StudyItem chapter(QStringLiteral("verse"));
    chapter.ref = RefTarget(QStringLiteral("PSA"), 23, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Psalmii 23"));
    items << chapter;
    const auto main = lumora::waitFor(StudyStore::instance().create(QStringLiteral("Dragostea lui Dumnezeu"), items,
                                                                    QStringLiteral("dragostea lui Dumnezeu")));
    // create() has already stored the study, so a note set on the returned object has to be
    // written with a second call.
    main->note = QStringLiteral("Ce face dragostea lui Dumnezeu pentru noi, în trei pași.");
    lumora::waitFor(StudyStore::instance().put(main));
    lumora::waitFor(StudyStore::instance().create(QStringLiteral("Lumina în Scriptură"),
                                                  {verse("GEN", 1, 3, "Geneza 1:3", "Să fie lumină!"),
                                                   verse("JHN", 1, 5, "Ioan 1:5", "Lumina luminează în întuneric."),
                                                   verse("JHN", 8, 12, "Ioan 8:12", "Eu sunt Lumina lumii."),
                                                   verse("PSA", 119, 105, "Psalmii 119:105", "Cuvântul Tău este o candelă."),
                                                   verse("1JN", 1, 5, "1 Ioan 1:5", "Dumnezeu este lumină.")}));
    // A study with neither title nor items, so the list also shows how an empty one looks.
    lumora::waitFor(StudyStore::instance().create(QString()));
    // Back to the top of the list: the study with every kind was changed last.
    lumora::waitFor(StudyStore::instance().put(main));
}

// A plain function and not a lambda: its parameter is copied into the coroutine's own frame, so
// the task can be started directly and nothing else has to be kept alive for it. The chosen study
// is of no interest and is dropped.
QCoro::Task<> pickForShots(QWidget *context)
{
    auto picking = pickStudy(context, QString(), QString());
    co_await std::move(picking);
}

// The Studies tab, the study picker, a study's page with every kind of item and its add sheet.
int studiesShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    // Turns the bool of save() into a number, so the calls below read as a running count.
    const auto shot = [&](const char *name) {
        return int(save(window, QDir(folder).filePath(QString::fromLatin1(name) + suffix)));
    };
    const auto closeSheet = [&window] {
        if (auto *sheet = window.findChild<AppSheet *>())
            sheet->dismiss();
        settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    };
    int written = 0;
    window.shell()->select(HomeShell::Studies);
    settleUntil([] { return false; }, 200);
    written += shot("studies-list");
    fireAndForget(pickForShots(window.shell()), "shots");
    settleUntil([] { return false; }, 400);
    written += shot("study-picker");
    closeSheet();
    // The first study has to be the one with every kind of item. putStudiesFixture sees to that by
    // storing it once more at its very end, which brings it to the top.
    const auto studies = StudyStore::instance().studies();
    if (studies.isEmpty())
        return written;
    StudyDetailScreen *detail = StudyDetailScreen::open(window.shell(), studies.first());
    // All items are built at once rather than as they come into view, so the page is complete
    // before the grab and the first item's commentary can be opened.
    detail->buildAll();
    detail->toggleCommentary(studies.first()->items.first().id);
    settleUntil([] { return false; }, 600);
    written += shot("study-detail");
    fireAndForget(detail->addMenu(), "shots");
    settleUntil([] { return false; }, 400);
    written += shot("study-add");
    // The add sheet belongs to the detail page and its task is still waiting, so it is closed
    // before the page is popped.
    closeSheet();
    AppNavigator::pop(detail);
    settleUntil([] { return false; }, 100);
    return written;
}

// The Drafts tab with a fixture, the draft editor and the theme picker. The fixture lives in a
// data folder of its own, so that the user's drafts are neither shown nor touched; it comes
// last because switching the folder forgets every store's state.
int draftsShots(LumoraApp &window, const QString &folder)
{
    // The folder is deleted together with this object, so it exists exactly as long as this
    // function runs.
    QTemporaryDir data;
    // The order matters here: the new folder is set first, then the state kept in memory is
    // dropped, then the stores load from the empty folder, and only then are the fixtures written.
    // The origin is taken over, so the service stays the same.
    Platform::configure({data.path(), Platform::config().origin, SecureBackend::Memory});
    Platform::resetForTests();
    lumora::waitFor(DraftStore::instance().load());
    lumora::waitFor(ThreadStore::instance().load());
    lumora::waitFor(StudyStore::instance().load());
    // Drafts come before studies because one study item is made from a stored draft.
    putDraftsFixture();
    putStudiesFixture();
    int written = 0;
    for (const QString &language : Localization::supportedLanguages()) {
        Localization::instance().setLanguage(language);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            const QString suffix = QStringLiteral("_%1_%2.png").arg(language, dark ? "dark" : "light");
            // Needed in every pass, because studiesShots at the end of the loop leaves the window
            // on the Studies tab.
            window.shell()->select(HomeShell::Drafts);
            auto *screen = qobject_cast<DraftsScreen *>(window.shell()->content(HomeShell::Drafts));
            if (!screen)
                return written;
            screen->setFilter(QString());
            settleUntil([] { return false; }, 200);
            written += save(window, QDir(folder).filePath(QStringLiteral("drafts-list") + suffix));

            // first() needs a list that is not empty; the Romani 5:8 draft of the fixture
            // guarantees that. The draft is a copy, and the editor is closed without saving, so
            // each pass starts from the same text.
            const Draft draft = DraftStore::instance().forVerse(QStringLiteral("ROM"), 5, 8).first();
            fireAndForget([screen, draft]() -> QCoro::Task<> {
                auto editing = showDraftEditor(screen, draft);
                co_await std::move(editing);
            }, "shots");
            settleUntil([] { return false; }, 500);
            written += save(window, QDir(folder).filePath(QStringLiteral("drafts-editor") + suffix));
            if (auto *sheet = window.findChild<AppSheet *>())
                sheet->dismiss();
            settleUntil([&window] { return !window.findChild<AppSheet *>(); });

            fireAndForget([screen]() -> QCoro::Task<> {
                auto picking = showThemePicker(screen, true, {QStringLiteral("Har/Iubire")});
                co_await std::move(picking);
            }, "shots");
            settleUntil([] { return false; }, 300);
            if (auto *picker = window.findChild<ThemePicker *>()) {
                // A theme path is written parent/child. "Har" and "Creație" are the parents of
                // "Har/Iubire" and "Creație/Lumină" from the drafts fixture, so unfolding them
                // brings the chosen theme and another child into view.
                picker->toggleOpen(QStringLiteral("Har"));
                picker->toggleOpen(QStringLiteral("Creație"));
            }
            settleUntil([] { return false; }, 300);
            written += save(window, QDir(folder).filePath(QStringLiteral("drafts-theme-picker") + suffix));
            if (auto *sheet = window.findChild<AppSheet *>())
                sheet->dismiss();
            settleUntil([&window] { return !window.findChild<AppSheet *>(); });
            written += studiesShots(window, folder, suffix);
        }
    }
    return written;
}

// A reading thread: its root, a later step with a note, each sheet, and the Threads tab with
// saved threads. Nothing is written to the store: the threads stay unsaved and the tab is
// shown a list of its own.
int threadShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    // Romanian gets Romanian book names and notes, and any other language gets the English ones.
    // The same step is thus labelled "Ioan 1:14" or "John 1:14".
    const bool ro = Localization::instance().language() == QLatin1String("ro");
    const auto ref = [ro](const char *book, int chapter, int verse, const char *roName,
                          const char *enName) {
        return RefTarget::verse(QString::fromLatin1(book), chapter, verse,
                                QStringLiteral("%1 %2:%3")
                                    .arg(QString::fromUtf8(ro ? roName : enName))
                                    .arg(chapter)
                                    .arg(verse));
    };
    const auto shot = [&](QWidget &what, const char *name) {
        return int(save(what, QDir(folder).filePath(QString::fromLatin1(name) + suffix)));
    };
    const auto closeSheet = [&window] {
        if (auto *sheet = window.findChild<AppSheet *>())
            sheet->dismiss();
        settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    };
    int written = 0;
    const auto thread = StudyThread::start(QStringLiteral("the Word of God"),
                                           ref("JHN", 1, 1, "Ioan", "John"), 0);
    window.shell()->select(HomeShell::Threads);
    // The page and this function share one thread object. The steps and the note added below
    // through `thread` therefore appear on the page without any call to the page itself.
    ThreadScreen *screen = ThreadScreen::open(window.shell(), thread, true);
    // stepView() is asked anew each time, since the view is replaced as the thread moves; a
    // pointer kept from the first step could be outdated by the next wait.
    const auto loaded = [&screen] {
        return screen->stepView() && !screen->stepView()->isLoading();
    };
    settleUntil(loaded);
    settleUntil([] { return false; }, 300);
    written += shot(window, "thread-root");

    thread->goTo(ref("JHN", 1, 14, "Ioan", "John"));
    thread->goTo(ref("ROM", 5, 8, "Romani", "Romans"));
    // Returning to step 1 before going to Ephesians 2:8 starts a second branch there instead of
    // lengthening the first. The map and the steps picker then have a real tree to show.
    thread->jumpTo(1);
    thread->goTo(ref("EPH", 2, 8, "Efeseni", "Ephesians"));
    // Step 2 is made current so that the shot shows the step that carries the note. The note
    // editor further down reads the note of step 2 as well and relies on it being there.
    thread->jumpTo(2);
    thread->setNote(2, ro ? QStringLiteral("Cuvântul S-a făcut trup: Dumnezeu vine aproape, nu "
                                           "rămâne o idee.")
                          : QStringLiteral("The Word became flesh: God comes near, not as an "
                                           "idea."));
    settleUntil(loaded);
    settleUntil([] { return false; }, 400);
    written += shot(window, "thread-step-note");

    fireAndForget(screen->move(+1), "shots");
    // move() runs in the background, so the peek has to exist before it makes sense to ask whether
    // the view has loaded; otherwise the old, already loaded step would satisfy the second wait.
    settleUntil([&screen] { return screen->peek().has_value(); });
    settleUntil(loaded);
    written += shot(window, "thread-peek");
    // While a peek is open, going back ends just the peek, so the thread is still at step 2 for
    // the sheets that follow.
    screen->goBack();
    settle();

    fireAndForget(screen->openMap(), "shots");
    settleUntil([] { return false; }, 500);
    written += shot(window, "thread-map");
    closeSheet();

    fireAndForget([screen, thread]() -> QCoro::Task<> {
        // Named: GCC 12 destroys a lambda made inside a co_await expression twice.
        const std::function<bool(const RefTarget &)> visited = [thread](const RefTarget &r) {
            return thread->isVisited(r);
        };
        auto shown = showCitedBy(screen, thread->root(), visited);
        co_await std::move(shown);
    }, "shots");
    settleUntil([] { return false; }, 1000);
    written += shot(window, "thread-cited-by");
    closeSheet();

    // Label and note are copied out before the sheet opens, so the editor starts from fixed text
    // even if the thread changes while it is shown.
    const QString label = thread->current().ref.label();
    const QString note = thread->noteOf(2)->text;
    fireAndForget([screen, label, note]() -> QCoro::Task<> {
        auto shown = showNoteEditor(screen, label, note);
        co_await std::move(shown);
    }, "shots");
    settleUntil([] { return false; }, 500);
    written += shot(window, "thread-note-editor");
    closeSheet();

    fireAndForget([screen]() -> QCoro::Task<> {
        auto shown = showThreadNameDialog(screen, QStringLiteral("the Word of God"));
        co_await std::move(shown);
    }, "shots");
    settleUntil([] { return false; }, 500);
    written += shot(window, "thread-name");
    closeSheet();

    // The thread is captured as a shared pointer by value, which keeps it alive while the picker
    // is waiting, whatever happens to the page.
    fireAndForget([screen, thread]() -> QCoro::Task<> {
        auto shown = showThreadStepsPicker(screen, thread, thread->allNodes());
        co_await std::move(shown);
    }, "shots");
    settleUntil([] { return false; }, 500);
    written += shot(window, "thread-steps-picker");
    closeSheet();

    fireAndForget([screen, thread]() -> QCoro::Task<> {
        auto shown = showThreadDeleteDialog(screen, thread->title());
        co_await std::move(shown);
    }, "shots");
    settleUntil([] { return false; }, 500);
    written += shot(window, "thread-delete");
    closeSheet();
    // Closes the thread page, so `screen` must not be used below this point. The thread itself
    // lives on through the shared pointer and is listed in the tab further down.
    AppNavigator::popToRoot(window.shell());
    // No event loop runs here to delete the closed page.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();

    if (auto *tab = qobject_cast<MyThreadsScreen *>(window.shell()->content(HomeShell::Threads))) {
        // Started without a question, so it is given a title by hand; the third thread takes the
        // other way and has a question but no title set.
        const auto second = StudyThread::start(QString(), ref("GEN", 12, 1, "Geneza", "Genesis"));
        second->setTitle(ro ? QStringLiteral("Credința lui Avraam")
                            : QStringLiteral("Abraham's faith"));
        second->goTo(ref("HEB", 11, 8, "Evrei", "Hebrews"));
        second->goTo(ref("ROM", 4, 3, "Romani", "Romans"));
        const auto third = StudyThread::start(QStringLiteral("what is grace"),
                                              ref("EPH", 2, 8, "Efeseni", "Ephesians"));
        tab->model()->setThreads({thread, second, third});
        tab->showList();
        written += shot(window, "threads-list");
        // Replaces the list made up for the shot with the stored threads, so the tab does not keep
        // showing threads that were never saved. The view is rebuilt after each change of the
        // model.
        tab->model()->reload();
        tab->showList();
    }
    return written;
}

// The documents library with two documents and its quota bar, the reader on a page with a
// search hit, and its contents sheet; the signed-in user's documents are replaced for them.
int docsShots(LumoraApp &window, const QString &folder)
{
    DocsApi &api = DocsApi::instance();
    try {
        lumora::waitFor(api.refresh());
        // Loops over a copy, since removing a document changes the list that docs() gives out, and
        // the loop would then walk over a list that is being altered. The clean-up at the end does
        // the same.
        for (const UserDoc &doc : QList<UserDoc>(api.docs()))
            lumora::waitFor(api.remove(doc));
        QStringList pages;
        for (int p = 1; p <= 14; ++p)
            pages << QStringLiteral("Chapter %1. On the covenant of grace\n\nThe promise given to "
                                    "Abraham is kept in\nevery age; the covenant stands by grace\n"
                                    "and not by the works of the law.").arg(p);
        lumora::waitFor(api.upload(QStringLiteral("Legământul harului.docx"),
                                   SampleDocuments::docx({QStringLiteral("#Introducere"),
                                                          QStringLiteral("Despre har și credință."),
                                                          QStringLiteral("#Legământul"),
                                                          QStringLiteral("Promisiunea dată lui Avraam.")})));
        // Uploaded last on purpose: the identifier below is taken from the front of the list,
        // where the newest document is expected. With the two uploads swapped, the reader would
        // open the other document.
        lumora::waitFor(api.upload(QStringLiteral("Covenant theology.pdf"), SampleDocuments::pdf(pages)));
    } catch (const std::exception &e) {
        // waitFor passes on an exception from the task, so a failed request anywhere in the
        // preparation ends up here. Without documents there is nothing to show, and the function
        // reports no files.
        qWarning("shots: the documents could not be prepared: %s", e.what());
        return 0;
    }
    const QString pdfUid = api.docs().constFirst().uid;
    int written = 0;
    for (const QString &language : Localization::supportedLanguages()) {
        Localization::instance().setLanguage(language);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            const QString suffix = QStringLiteral("_%1_%2.png").arg(language, dark ? "dark" : "light");
            window.shell()->select(HomeShell::Read);
            // The Read tab has two faces, Bible and documents, chosen by this shared switch. It is
            // set back at the end of each pass so that later shots of the tab show the Bible
            // again.
            LibraryMode::docs().set(true);
            settleUntil([&window] { return !window.findChildren<QWidget *>(QStringLiteral("doc_card")).isEmpty(); });
            written += save(window, QDir(folder).filePath(QStringLiteral("docs-library") + suffix));
            // The phrase stands in the first line of every sample page, so there is a hit to mark
            // on whichever page the reader opens.
            auto *reader = new DocReaderScreen(pdfUid, 3, QStringLiteral("covenant of grace"));
            AppNavigator::push(window.shell(), reader);
            settleUntil([reader] { return reader->pageShown(); });
            written += save(window, QDir(folder).filePath(QStringLiteral("doc-reader-hit") + suffix));
            fireAndForget(reader->_contents(), "shots");
            settleUntil([] { return false; }, 600);
            written += save(window, QDir(folder).filePath(QStringLiteral("doc-contents") + suffix));
            if (auto *sheet = window.findChild<AppSheet *>())
                sheet->dismiss();
            settleUntil([&window] { return !window.findChild<AppSheet *>(); });
            // Closing the page only schedules its deletion. The call after it carries that out at
            // once, so reader pages do not pile up over the passes.
            AppNavigator::popToRoot(window.shell());
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            LibraryMode::docs().set(false);
        }
    }
    // Each removal has a try block of its own, so one that fails does not keep the remaining
    // documents from being removed.
    for (const UserDoc &doc : QList<UserDoc>(api.docs())) {
        try {
            lumora::waitFor(api.remove(doc));
        } catch (const std::exception &) {
            // Left for the next run, which replaces them.
        }
    }
    return written;
}

// The update dialog offered, downloading at 40 % and failed, over the window as it is.
int updateShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    // The data is made up and nothing is downloaded; the dialog is put into its later states by
    // calls meant for these shots.
    VelmarUpdateInfo info;
    info.available = true;
    info.latestVersionName = QStringLiteral("1.2.0");
    info.changelog = QStringLiteral("**Nou:** actualizare cu reluarea descărcării.\n"
                                    "**Reparat:** căutarea în Psalmi.");
    info.downloadUrl = QStringLiteral("https://lumora.example.org/updates/lumora_1.2.0_amd64.deb");
    // 25 MiB, that is 26,214,400 bytes. The progress of 0.4 used below corresponds to 10 MiB of
    // it.
    info.fileSize = 25 * 1048576;
    UpdateDialog *dialog = UpdateDialog::open(&window, info);
    int written = save(window, QDir(folder).filePath(QStringLiteral("update-offered") + suffix));
    dialog->showDownloadingForShots(0.4);
    written += save(window, QDir(folder).filePath(QStringLiteral("update-downloading") + suffix));
    dialog->showFailureForShots(QStringLiteral(
        "Conexiunea s-a întrerupt de mai multe ori. Verifică internetul și apasă „Încearcă din "
        "nou” — descărcarea continuă de unde a rămas."));
    written += save(window, QDir(folder).filePath(QStringLiteral("update-failed") + suffix));
    dialog->tryDismiss();
    settleUntil([&window] { return !window.findChild<UpdateDialog *>(); });
    return written;
}

// Questions as readers would ask them, logged with what they did next, so the administration
// screens have a log, groups and a full record to show.
void logFixtureSearches()
{
    // A null event means that the reader did nothing further after the search.
    struct Asked {
        const char *query;
        const char *event; // what the reader did next, if anything
        bool mark;         // marked the first verse as the answer
    };
    // Some questions are near repeats of each other, such as "love of God" and "God's love", which
    // gives the grouping something to join. The nonsense words at the end stand for a question
    // with hardly a chance of a good answer.
    static const Asked asked[] = {
        {"love of God", "study_save", true},
        {"God's love", nullptr, false},
        {"light of the world", "more", false},
        {"the light of the world", nullptr, true},
        {"born again", "more", false},
        {"dragostea lui Dumnezeu", nullptr, false},
        {"eternal life", nullptr, false},
        {"xylophone quasar", nullptr, false},
    };
    SearchApi api;
    for (const Asked &a : asked) {
        // The try block is inside the loop, so a failed search costs one question and the others
        // are still logged.
        try {
            auto searching = api.search(QString::fromUtf8(a.query), SearchScope());
            const SearchResponse answer = lumora::waitFor(std::move(searching));
            // The event is tied to its search by the log id that came with the answer, so it can
            // be sent only after that answer has arrived.
            if (a.event)
                SearchLog::event(answer.logId, QString::fromLatin1(a.event),
                                 QString::number(answer.results.size()));
            // Marking needs a verse to point at, so a question without results stays unmarked even
            // when the table asks for a mark.
            if (a.mark && !answer.results.isEmpty()) {
                const SearchResult &first = answer.results.first();
                lumora::waitFor(FeedbackApi::instance().setMarked(
                    QString::fromUtf8(a.query),
                    RefTarget::verse(first.book, first.chapter, first.verse, first.ref), true));
            }
        } catch (const std::exception &e) {
            qWarning("shots: a fixture search failed: %s", e.what());
        }
    }
    settleUntil([] { return false; }, 500); // the events go out in the background
}

// The administration screen's three tabs and the full record of the first question.
int adminShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    int written = 0;
    auto *screen = AdminScreen::open(window.shell());
    AdminQuestionLog *log = screen->questions()->log();
    // Not loading is not enough, since that is also true before the first request starts; rows or
    // an error show that a reply came. An empty log without an error therefore waits out the full
    // five seconds.
    settleUntil([log] { return !log->isLoading() && (log->rowCount() > 0 || log->error()); });
    // All questions rather than only the weak ones, so the list shows both kinds.
    fireAndForget(log->setFilter(QStringLiteral("all")), "shots");
    settleUntil([log] { return !log->isLoading(); });
    settleUntil([] { return false; }, 300);
    written += save(window, QDir(folder).filePath(QStringLiteral("admin-questions") + suffix));
    screen->selectTab(1);
    // Loads the groups afresh, so that they reflect the log as it is now. The placeholder named
    // adm_loading disappears when the content is in place.
    screen->groups()->reload();
    settleUntil([screen] { return !screen->groups()->findChild<QWidget *>(QStringLiteral("adm_loading")); });
    // A click opens the first group just as a user would. With no groups the tab is saved as it
    // is.
    if (auto *first = screen->groups()->findChild<QPushButton *>(QStringLiteral("adm_group")))
        first->click();
    settleUntil([] { return false; }, 300);
    written += save(window, QDir(folder).filePath(QStringLiteral("admin-groups") + suffix));
    screen->selectTab(2);
    settleUntil([screen] { return !screen->users()->findChild<QWidget *>(QStringLiteral("adm_loading")); });
    settleUntil([] { return false; }, 300);
    written += save(window, QDir(folder).filePath(QStringLiteral("admin-users") + suffix));
    if (log->rowCount() > 0) {
        // The first question that found something, so the record has results to show.
        int row = 0;
        // Stops at the first row whose total is above zero, or at the last row. With totals of 0,
        // 0 and 5 it ends at row 2; with zeros throughout it ends at the last one. The bound keeps
        // the index valid in both cases.
        while (row + 1 < log->rowCount()
               && log->index(row).data(AdminQuestionLog::RowRole).toJsonObject().value(QLatin1String("total")).toInt() == 0)
            ++row;
        auto *entry = AdminEntryScreen::open(window.shell(), log->index(row).data(AdminQuestionLog::IdRole).toLongLong());
        settleUntil([entry] { return !entry->isLoading(); });
        settleUntil([] { return false; }, 300);
        written += save(window, QDir(folder).filePath(QStringLiteral("admin-entry") + suffix));
    }
    AppNavigator::popToRoot(window.shell());
    // The next pass opens a new administration page, so this one has to be gone first.
    settleUntil([&window] { return !window.findChild<AdminScreen *>(); });
    return written;
}

// A study of the new birth as a map: fourteen items, two open branches, a folded one, two
// labelled links. The study is the user's own text, so it stays Romanian in both languages.
std::shared_ptr<Study> putMapFixture()
{
    const auto verse = [](const char *book, int chapter, int v, const char *label, const char *text) {
        StudyItem item(QStringLiteral("verse"), QString::fromUtf8(text));
        item.ref = RefTarget::verse(QString::fromLatin1(book), chapter, v, QString::fromUtf8(label));
        return item;
    };
    // Works on a copy and returns it, so the result has to be assigned, as with `night` below. The
    // parent is named by its id, which an item has from its construction, so parents must be
    // created before the items placed under them.
    const auto under = [](StudyItem item, const StudyItem &parent) {
        item.pos.insert(QStringLiteral("parent"), parent.id);
        return item;
    };
    StudyItem born = verse("JHN", 3, 3, "Ioan 3:3", "Dacă un om nu se naște din nou, nu poate vedea Împărăția lui Dumnezeu.");
    StudyItem water = verse("JHN", 3, 5, "Ioan 3:5", "Dacă nu se naște cineva din apă și din Duh, nu poate să intre în Împărăția lui Dumnezeu.");
    water.color = 4;
    StudyItem wind = under(verse("JHN", 3, 8, "Ioan 3:8", "Vântul suflă încotro vrea și-i auzi vuietul, dar nu știi de unde vine, nici încotro merge."), born);
    StudyItem night(QStringLiteral("note"), QStringLiteral("Nicodim vine noaptea: curiozitate sau teamă? Isus nu-i răspunde la întrebare, ci la nevoie."));
    night = under(night, born);
    StudyItem commentary(QStringLiteral("commentary"), QStringLiteral("Apa arată spre curățire, Duhul spre viața cea nouă; amândouă sunt lucrarea lui Dumnezeu, nu a omului."));
    // Commentary and verse share one reference without either being the parent of the other; the
    // draft below is tied to Ioan 3:16 in the same way.
    commentary.ref = water.ref;
    StudyItem ezekiel = under(verse("EZK", 36, 26, "Ezechiel 36:26", "Vă voi da o inimă nouă și voi pune în voi un duh nou."), water);
    StudyItem cleansing(QStringLiteral("note"), QStringLiteral("Apa și Duhul împreună: Ezechiel 36 era cunoscut unui învățător al lui Israel."));
    cleansing = under(cleansing, water);
    StudyItem love = verse("JHN", 3, 16, "Ioan 3:16", "Fiindcă atât de mult a iubit Dumnezeu lumea, că a dat pe singurul Lui Fiu.");
    StudyItem loveDraft(QStringLiteral("draft"), QStringLiteral("pentru ca oricine crede în El să nu piară, ci să aibă viața veșnică"));
    loveDraft.ref = love.ref;
    loveDraft.note = QStringLiteral("Nașterea din nou vine prin credință.");
    loveDraft.color = 1;
    StudyItem titus = verse("TIT", 3, 5, "Tit 3:5", "El ne-a mântuit prin spălarea nașterii din nou și prin înnoirea făcută de Duhul Sfânt.");
    StudyItem peter = verse("1PE", 1, 23, "1 Petru 1:23", "Fiindcă ați fost născuți din nou nu dintr-o sămânță care poate putrezi.");
    StudyItem creation = verse("2CO", 5, 17, "2 Corinteni 5:17", "Dacă este cineva în Hristos, este o făptură nouă.");
    // The fold is kept in the item's own position data. It hides Galateni 6:15, the one item
    // placed under this verse.
    creation.pos.insert(QStringLiteral("collapsed"), true);
    creation.color = 3;
    StudyItem galatians = under(verse("GAL", 6, 15, "Galateni 6:15", "Ce are preț este a fi o făptură nouă."), creation);
    StudyItem james = verse("JAS", 1, 18, "Iacov 1:18", "El, de bunăvoia Lui, ne-a născut prin Cuvântul adevărului.");
    // studyMapShots picks its card by position, items[1], so `water` has to stay second in this
    // list.
    auto study = lumora::waitFor(StudyStore::instance().create(
        QStringLiteral("Nașterea din nou"),
        {born, water, wind, night, commentary, ezekiel, cleansing, love, loveDraft, titus, peter,
         creation, galatians, james},
        QStringLiteral("Ce înseamnă să te naști din nou?")));
    study->note = QStringLiteral("Ioan 3 citit cu profeții și epistolele.");
    // Links name their two ends by item id, so they hold whatever the order of the items. The
    // study was stored by create() before it had links or a note, which is why it is stored once
    // more below.
    study->links.append(StudyLink{water.id, titus.id, QStringLiteral("spălarea nașterii din nou")});
    study->links.append(StudyLink{ezekiel.id, creation.id, QStringLiteral("inimă nouă")});
    lumora::waitFor(StudyStore::instance().put(study));
    return study;
}

// The map as it opens, and closer in with a card selected and its toolbar.
int studyMapShots(LumoraApp &window, const QString &folder)
{
    // The fixture is made once, before the loops, and each pass opens a new page on the same
    // study.
    lumora::waitFor(StudyStore::instance().load());
    const auto study = putMapFixture();
    int written = 0;
    for (const QString &language : Localization::supportedLanguages()) {
        Localization::instance().setLanguage(language);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            const QString suffix = QStringLiteral("_%1_%2.png").arg(language, dark ? "dark" : "light");
            window.shell()->select(HomeShell::Studies);
            // The page itself: a page closed before may still wait for its deletion.
            QPointer<StudyMapScreen> screen = StudyMapScreen::openStudy(window.shell(), study);
            settleUntil([] { return false; }, 400);
            written += save(window, QDir(folder).filePath(QStringLiteral("study-map") + suffix));
            const QString water = study->items[1].id;
            screen->tapNode(water);
            // Scale 1.0 shows the cards at their natural size. The point aimed at lies 120 to the
            // right of and 60 below the card's own origin, so the view is directed at the card's
            // body rather than its corner.
            screen->view()->showAt(1.0, screen->card(water)->scenePos() + QPointF(120, 60));
            settleUntil([] { return false; }, 300);
            written += save(window, QDir(folder).filePath(QStringLiteral("study-map-selected") + suffix));
            AppNavigator::pop(screen);
            // Popping the page only schedules its deletion. Without this call nothing here would
            // carry it out, and the wait below would run to its limit.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The QPointer turns null by itself when the page is destroyed. It is captured by
            // reference so that the condition sees that change.
            settleUntil([&screen] { return screen.isNull(); });
        }
    }
    return written;
}

} // namespace

// Returns the number of files written, so a caller can tell an empty run from a full one. The
// stages go from signed out to signed in and end with the stages that bring their own studies,
// threads and drafts.
int writeScreenshots(LumoraApp &window, const QString &folder)
{
    QDir().mkpath(folder);
    // Language and theme are application settings that the loops keep switching, so the user's
    // values are remembered here and restored at the end.
    const QString originalLanguage = Localization::instance().language();
    const bool originalDark = Theme::instance().isDark();
    // The position in this list is the tab's index in the shell, so the names must follow the
    // order of the tabs, and the loop below counts to the same five.
    static const char *tabNames[] = {"search", "read", "studies", "drafts", "threads"};
    int written = 0;
    window.show();
    for (const QString &language : Localization::supportedLanguages()) {
        Localization::instance().setLanguage(language);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            // The language and theme go into every file name, as in search_ro_dark.png, so passes
            // do not overwrite each other's files.
            const QString suffix = QStringLiteral("_%1_%2.png").arg(language, dark ? "dark" : "light");
            for (int tab = 0; tab < 5; ++tab) {
                window.shell()->select(tab);
                written += save(window, QDir(folder).filePath(QString::fromLatin1(tabNames[tab]) + suffix));
            }
            if (auto *search = window.findChild<SearchScreen *>()) {
                window.shell()->select(HomeShell::Search);
                search->setWordsMode(false);
                // The reference service holds an English text, so the question is English.
                search->searchBox()->setText(QStringLiteral("love of God"));
                search->newSearch();
                waitUntilIdle(*search);
                written += save(window, QDir(folder).filePath(QStringLiteral("search-answer") + suffix));
                // The first hit with its commentary open and the explanation marks faded in.
                if (auto *card = firstHit(*search)) {
                    card->toggleCommentary();
                    // The pause leaves time for the commentary to unfold and for the explanations
                    // to be fetched and faded in.
                    settleUntil([] { return false; }, 1500);
                    written += save(window, QDir(folder).filePath(QStringLiteral("search-card-open") + suffix));
                }
                fireAndForget([search]() -> QCoro::Task<> {
                    co_await showScopePicker(search, search->state().scope, search->state().catalog);
                }, "shots");
                settleUntil([] { return false; }, 600);
                written += save(window, QDir(folder).filePath(QStringLiteral("search-scope-picker") + suffix));
                if (auto *sheet = window.findChild<AppSheet *>())
                    sheet->dismiss();
                settleUntil([&window] { return !window.findChild<AppSheet *>(); });
                // The text goes in before the mode is switched: no newSearch follows here, so the
                // words must already be in the box when the mode changes.
                search->searchBox()->setText(QStringLiteral("love"));
                search->setWordsMode(true);
                waitUntilIdle(*search);
                written += save(window, QDir(folder).filePath(QStringLiteral("search-words") + suffix));
                // The next pass begins with the plain tab shots, so the search screen is returned
                // to question mode and emptied.
                search->setWordsMode(false);
                search->clearAll();
            }
            written += settingsShot(window, folder, QStringLiteral("settings") + suffix);
            written += updateShots(window, folder, suffix);
            written += themePanelShots(folder, suffix);
            written += threadShots(window, folder, suffix);
            window.shell()->select(HomeShell::Read);
            written += readerShots(window, folder, suffix);
            LibraryMode::docs().set(true);
            written += save(window, QDir(folder).filePath(QStringLiteral("read-docs") + suffix));
            LibraryMode::docs().set(false);
            if (auto *sw = window.findChild<LibrarySwitch *>()) {
                // The menu is never popped up, which would start its own handling of input. It is
                // sized by hand and grabbed as an ordinary widget, and since this code has no
                // further use for it, it is handed over for deletion.
                QMenu *menu = sw->buildMenu();
                menu->adjustSize();
                written += save(*menu, QDir(folder).filePath(QStringLiteral("library-menu") + suffix));
                menu->deleteLater();
            }
        }
    }
    // Signed in as the administrator the shots were given (./dev shots makes one).
    const QString email = qEnvironmentVariable("LUMORA_SHOTS_EMAIL");
    const QString password = qEnvironmentVariable("LUMORA_SHOTS_PASSWORD");
    // Both values are needed. Without them the signed-in part is skipped as a whole, and the map
    // and drafts shots below are still taken.
    if (!email.isEmpty() && !password.isEmpty()) {
        window.shell()->select(HomeShell::Search);
        try {
            lumora::waitFor(AuthService::instance().login(email, password, QStringLiteral("lumora")));
        } catch (const std::exception &e) {
            qWarning("shots: the administrator could not sign in: %s", e.what());
        }
        // Asks for the user rather than relying on the login call, so a failed login, which is
        // only reported above, leads past the whole block.
        if (AuthService::instance().user()) {
            // Runs once and before the passes, so that the log already has its entries when the
            // administration page is first opened and does not grow with every language and theme.
            logFixtureSearches();
            for (const QString &language : Localization::supportedLanguages()) {
                Localization::instance().setLanguage(language);
                for (const bool dark : {false, true}) {
                    Theme::instance().setDark(dark);
                    const QString suffix = QStringLiteral("_%1_%2.png").arg(language, dark ? "dark" : "light");
                    written += settingsShot(window, folder, QStringLiteral("settings-admin") + suffix);
                    written += knowShots(window, folder, suffix);
                    written += adminShots(window, folder, suffix);
                }
            }
            // Documents belong to the signed-in user, so these shots and their clean-up have to be
            // finished before the logout.
            written += docsShots(window, folder);
            lumora::waitFor(AuthService::instance().logout());
        }
    }
    // Has to come before draftsShots, which drops the stores' state and moves to a temporary data
    // folder.
    written += studyMapShots(window, folder);
    written += draftsShots(window, folder);
    window.shell()->select(HomeShell::Search);
    Localization::instance().setLanguage(originalLanguage);
    Theme::instance().setDark(originalDark);
    return written;
}

} // namespace lumora
