// The reader's verse actions, its three sheets and the verse-by-verse study screen, in a whole
// window against a scripted Bible service.
#include "components/app_sheet.h"
#include "components/commentary_view.h"
#include "components/reader_actions.h"
#include "components/segments_text.h"
#include "fake_service.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/drafts/drafts_screen.h"
#include "screens/home_shell.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/chapter_pager.h"
#include "screens/reader/reader_action_bar.h"
#include "screens/reader/reader_screen.h"
#include "screens/reader/verse_row.h"
#include "screens/study_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/draft_store.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "services/study_store.h"
#include "models/drafts_list.h"
#include "models/study_thread.h"
#include "test_env.h"
#include "widgets/app_navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

// In this fixture a book's chapters all have the same number of verses, which keeps the page
// arithmetic in the tests simple.
struct FixtureBook
{
    const char *code;
    const char *name;
    int chapters;
    int verses;
};

// The tests lean on these numbers and on the order: Romans 5:99 lies beyond 30 verses, and John
// begins right after the 50 × 31 verses of Genesis.
const FixtureBook kBooks[] = {
    {"GEN", "Geneza", 50, 31},
    {"JHN", "Ioan", 21, 36},
    {"ROM", "Romani", 16, 30},
};

// The verses array has one count per chapter, so its length also gives the number of chapters:
// Genesis becomes 31 repeated 50 times.
QJsonObject catalogJson()
{
    QJsonArray books;
    for (const FixtureBook &b : kBooks) {
        QJsonArray verses;
        for (int c = 0; c < b.chapters; ++c)
            verses.append(b.verses);
        books.append(QJsonObject{{"code", b.code}, {"name", b.name}, {"verses", verses}});
    }
    return {{"ok", true}, {"books", books}};
}

// Answers with the whole chapter even if the reference names a verse. An unknown book still gets
// "ok", with an empty name and no verses.
QJsonObject chapterJson(const QString &ref)
{
    const QString book = ref.section('.', 0, 0);
    // "JHN.3:16" gives "3:16" after the dot and then "3" before the colon; "JHN.3" gives 3 as
    // well.
    const int chapter = ref.section('.', 1, 1).section(':', 0, 0).toInt();
    int count = 0;
    QString name;
    for (const FixtureBook &b : kBooks) {
        if (book == b.code) {
            count = b.verses;
            name = b.name;
        }
    }
    QJsonArray verses;
    for (int v = 1; v <= count; ++v)
        verses.append(QJsonObject{{"verse", v},
                                  {"text", QStringLiteral("Textul %1 %2:%3.").arg(book).arg(chapter).arg(v)},
                                  {"has_commentary", true}});
    return {{"ok", true}, {"label", QStringLiteral("%1 %2").arg(name).arg(chapter)},
            {"book", book}, {"chapter", chapter}, {"verses", verses}};
}

// Every verse's commentary: a sentence, then a reference to Romans 5:8 and one to Genesis 1:1.
QJsonObject commentaryJson()
{
    auto ref = [](const char *book, int chapter, int vs, const char *label) {
        return QJsonObject{{"book", book}, {"chapter", chapter}, {"vs", vs}, {"label", label}};
    };
    // The tests depend on this wording: the two segments with refs become the two links of the
    // text, and its first nine characters are the word "Dragostea", followed by a space.
    return {{"ok", true},
            {"cited_by", 0},
            {"chunks",
             QJsonArray{QJsonObject{
                 {"index", 0},
                 {"segments",
                  QJsonArray{QJsonObject{{"t", "Dragostea lui Dumnezeu se arată. "}},
                             QJsonObject{{"t", "Romani 5:8"},
                                         {"refs", QJsonArray{ref("ROM", 5, 8, "Romani 5:8")}}},
                             QJsonObject{{"t", " și "}},
                             QJsonObject{{"t", "Geneza 1:1"},
                                         {"refs", QJsonArray{ref("GEN", 1, 1, "Geneza 1:1")}}}}}}}}};
}

// The newest sheet still open in the window.
AppSheet *openSheet(QWidget *window)
{
    // A dismissed sheet can remain a child of the window while it closes, hence the check. Among
    // the open ones the last in the child list wins; with none open the result is null.
    AppSheet *found = nullptr;
    for (AppSheet *sheet : window->findChildren<AppSheet *>())
        if (!sheet->isClosing())
            found = sheet;
    return found;
}

} // namespace

// A test opens the whole app at a chapter with openAt(), taps verses with select(), and goes on
// through the action bar, a sheet and perhaps a dialog. Results are read from the stores as well
// as from the rows on screen. The helpers look their widget up anew on each call, because pages,
// sheet rows and dialogs come and go; most of them return null when nothing is there, which is
// what the QTRY checks wait on.
class TestReaderActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
    std::unique_ptr<LumoraApp> m_window;

    // The controller and the stores are singletons that outlive a single test, so a window is not
    // the owner of the position, the drafts or the bookmarks.
    ReaderController &reader() { return ReaderController::instance(); }
    DraftStore &drafts() { return DraftStore::instance(); }
    ReaderScreen *screen()
    {
        return qobject_cast<ReaderScreen *>(m_window->shell()->readTab()->bible());
    }
    // Paging changes the current page, and it can be null while the reader loads, so keep no
    // pointer to it across a step.
    ChapterPage *page() { return screen()->currentPage(); }
    VerseRow *row(int verse) { return qobject_cast<VerseRow *>(page()->rowOf(verse)); }
    QToolButton *action(const QString &name)
    {
        return screen()->actionBar()->findChild<QToolButton *>(name);
    }
    template<typename T = QWidget>
    T *inSheet(const QString &name)
    {
        // The newest: a sheet rebuilds its rows on every change, the old ones leaving later.
        AppSheet *sheet = openSheet(m_window.get());
        const QList<T *> found = sheet ? sheet->findChildren<T *>(name) : QList<T *>();
        // Null both when no sheet is open and when the sheet has no such widget, so
        // QTRY_VERIFY(inSheet(...)) waits for the two together.
        return found.isEmpty() ? nullptr : found.last();
    }
    // Finds a dialog until it is really deleted. Tests wait for null before they open the next
    // one, or they would type into the old one.
    QDialog *dialog() { return m_window->findChild<QDialog *>("AskDialog"); }

    // The drafts are loaded and the position is set before the window exists, so the app starts at
    // that place. The waits go from outside in: first the screen, then the right chapter as the
    // current page, then that page's own content.
    void openAt(const ReaderPos &pos)
    {
        lumora::waitFor(drafts().load());
        reader().setPosition(pos);
        m_window = std::make_unique<LumoraApp>();
        m_window->resize(560, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->shell()->select(HomeShell::Read);
        QTRY_VERIFY(screen()->isLoaded());
        QTRY_VERIFY(page() && page()->book() == pos.book && page()->chapter() == pos.chapter);
        QTRY_VERIFY(page()->isLoaded());
    }

    // Scrolls to a row before clicking it, as it may lie outside the visible area. The final count
    // holds only if nothing was selected beforehand.
    void select(const QList<int> &verses)
    {
        for (int verse : verses) {
            page()->scrollArea()->ensureWidgetVisible(row(verse));
            QTest::mouseClick(row(verse), Qt::LeftButton);
        }
        QCOMPARE(screen()->selection().size(), verses.size());
    }

    StudyScreen *study() { return m_window->findChild<StudyScreen *>(); }

private slots:
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_service->setHandler([](const RecordedRequest &r) {
            // Only the last part of the path decides: whatever folder stands before it,
            // "verse.php" gets a chapter.
            const QString file = r.path.section('/', -1);
            if (file == "books.php")
                return ScriptedAnswer::json(catalogJson());
            if (file == "verse.php")
                return ScriptedAnswer::json(chapterJson(r.queryValue("ref")));
            if (file == "commentary.php")
                return ScriptedAnswer::json(commentaryJson());
            // Other requests fail with 404, so a test cannot come to rely on an answer that was
            // not scripted.
            return ScriptedAnswer{404, R"({"ok": false})", "application/json", 0};
        });
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        // The tests work on the Bible reader, so the mode is set to a known value before each of
        // them.
        LibraryMode::docs().set(false);
    }

    // The window goes first, so that no widget is alive when the environment restarts. The service
    // goes last, as the environment was built on its origin.
    void cleanup()
    {
        m_window.reset();
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    void theBarHasEveryActionInOrderWithLocalNames()
    {
        openAt(ReaderPos{"JHN", 3, 0});
        select({16});
        QStringList names;
        // findChildren() lists the buttons in child order, so comparing names also checks their
        // sequence. The close button is not an action and is left out.
        for (QToolButton *b : screen()->actionBar()->findChildren<QToolButton *>())
            if (b != screen()->actionBar()->closeButton())
                names << b->objectName();
        QCOMPARE(names, (QStringList{"act_commentary", "act_color", "act_draft", "act_study",
                                     "act_related", "act_thread", "act_copy", "act_share"}));
        for (const QString &name : names) {
            // The object names double as localization keys.
            QCOMPARE(action(name)->accessibleName(), loc(name));
            // Tests the Tab bit alone: StrongFocus passes as well, ClickFocus would not.
            QVERIFY(action(name)->focusPolicy() & Qt::TabFocus);
        }
        Localization::instance().setLanguage(QStringLiteral("en"));
        // The bar is already open, so it has to rename its buttons when the language changes.
        QCOMPARE(action("act_color")->accessibleName(), QStringLiteral("Colour"));
        // Puts Romanian back for the tests that follow, as init() sets no language.
        Localization::instance().setLanguage(QStringLiteral("ro"));
        QCOMPARE(action("act_color")->accessibleName(), QStringLiteral("Culoare"));
    }

    // Two verses coloured at once: one write, the rows repainted, the Drafts tab lists both;
    // "no colour" takes them off again.
    void twoSelectedVersesAreColouredInOneWrite()
    {
        openAt(ReaderPos{"JHN", 3, 0});
        // Tapped in reverse order on purpose: the order of the taps must not matter.
        select({17, 16});
        QTest::mouseClick(action("act_color"), Qt::LeftButton);
        QTRY_VERIFY(inSheet<QToolButton>("swatch_3"));
        // Several verses: no swatch is the current one.
        for (int i = 0; i < DraftColors::kCount; ++i)
            QVERIFY(!inSheet<QToolButton>(QStringLiteral("swatch_%1").arg(i))->isChecked());
        // Created only now, so it counts just the signal caused by the swatch. One signal for two
        // verses shows that they were written together.
        QSignalSpy writes(&drafts(), &DraftStore::changed);
        QTest::mouseClick(inSheet<QToolButton>("swatch_3"), Qt::LeftButton);
        QTRY_COMPARE(row(16)->draftColor(), 3);
        QCOMPARE(row(17)->draftColor(), 3);
        // The verse after the selection must stay as it was; 0 means no colour.
        QCOMPARE(row(18)->draftColor(), 0);
        QCOMPARE(writes.count(), 1);
        QVERIFY(screen()->selection().isEmpty());
        QCOMPARE(drafts().colorOf("JHN", 3, 16), 3);

        m_window->shell()->select(HomeShell::Drafts);
        auto *tab = qobject_cast<DraftsScreen *>(m_window->shell()->content(HomeShell::Drafts));
        QVERIFY(tab);
        QStringList labels;
        QTRY_COMPARE(tab->shownEntries().size(), 2);
        for (const DraftsEntry *e : tab->shownEntries()) {
            labels << e->draft->source.label;
            QCOMPARE(e->draft->color, 3);
        }
        // The order of the entries is not what is tested here, so the labels are sorted before the
        // comparison.
        labels.sort();
        QCOMPARE(labels, (QStringList{"Ioan 3:16", "Ioan 3:17"}));

        // One verse: its colour is marked; "no colour" clears it.
        m_window->shell()->select(HomeShell::Read);
        select({16});
        QTest::mouseClick(action("act_color"), Qt::LeftButton);
        QTRY_VERIFY(inSheet<QToolButton>("swatch_3"));
        QVERIFY(inSheet<QToolButton>("swatch_3")->isChecked());
        QCOMPARE(inSheet<QToolButton>("swatch_0")->accessibleName(), loc("color_none"));
        QTest::mouseClick(inSheet<QToolButton>("swatch_0"), Qt::LeftButton);
        QTRY_COMPARE(row(16)->draftColor(), 0);
        // Clearing verse 16 leaves its neighbour alone, although both were coloured in one go.
        QCOMPARE(row(17)->draftColor(), 3);
    }

    void aDraftedVerseIsInTheDraftsTab()
    {
        openAt(ReaderPos{"JHN", 3, 0});
        select({16});
        QTest::mouseClick(action("act_draft"), Qt::LeftButton);
        QTRY_VERIFY(inSheet<QPlainTextEdit>("draft_note"));
        // The selection is given up when the sheet opens, not when the draft is saved.
        QVERIFY(screen()->selection().isEmpty());
        inSheet<QPlainTextEdit>("draft_note")->setPlainText(QStringLiteral("Dragostea dă."));
        QTest::mouseClick(inSheet<QPushButton>("draft_save"), Qt::LeftButton);
        QTRY_COMPARE(drafts().drafts().size(), 1);
        const Draft saved = drafts().drafts().first();
        QCOMPARE(saved.source.label, QStringLiteral("Ioan 3:16"));
        // The quote is the verse text exactly as chapterJson() made it, with the book's code in
        // place of its name.
        QCOMPARE(saved.quote, QStringLiteral("Textul JHN 3:16."));
        QTRY_VERIFY(row(16)->hasNoteMark());

        m_window->shell()->select(HomeShell::Drafts);
        auto *tab = qobject_cast<DraftsScreen *>(m_window->shell()->content(HomeShell::Drafts));
        QTRY_COMPARE(tab->shownEntries().size(), 1);
        QCOMPARE(tab->shownEntries().first()->draft->note, QStringLiteral("Dragostea dă."));

        // The same verse again opens its draft, not a new one.
        m_window->shell()->select(HomeShell::Read);
        select({16});
        QTest::mouseClick(action("act_draft"), Qt::LeftButton);
        QTRY_VERIFY(inSheet<QPlainTextEdit>("draft_note"));
        QCOMPARE(inSheet<QPlainTextEdit>("draft_note")->toPlainText(), QStringLiteral("Dragostea dă."));
    }

    void selectedVersesGoIntoANewStudy()
    {
        // openAt() loads only the drafts, so the studies are loaded here.
        lumora::waitFor(StudyStore::instance().load());
        openAt(ReaderPos{"JHN", 3, 0});
        select({17, 16});
        QTest::mouseClick(action("act_study"), Qt::LeftButton);
        QVERIFY(screen()->selection().isEmpty());
        QTRY_VERIFY(inSheet<QPushButton>("study_new"));
        QTest::mouseClick(inSheet<QPushButton>("study_new"), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        auto *field = dialog()->findChild<QLineEdit *>();
        field->setText(QStringLiteral("Iubirea"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(StudyStore::instance().studies().size(), 1);
        // Two tapped verses become one item with a span, 16 to 17, although 17 was tapped first.
        const auto study = StudyStore::instance().studies().first();
        QCOMPARE(study->title, QStringLiteral("Iubirea"));
        QCOMPARE(study->items.size(), 1);
        // Checked first because the next lines dereference it, and an item may have no reference.
        QVERIFY(study->items.first().ref);
        QCOMPARE(study->items.first().ref->vs(), std::optional<int>(16));
        QCOMPARE(study->items.first().ref->ve(), std::optional<int>(17));
    }

    void draftOfSeveralVersesLabelsTheSpan()
    {
        // Verse 4 is left out and one verse carries markup. The label still spans 3 to 5, while
        // the quote numbers just the two verses that are there and drops the tags.
        const QList<PreviewVerse> verses{{3, "Trei <span class='Isus'>cuvinte</span>."}, {5, "Cinci."}};
        const Draft d = ReaderActions::newVerseDraft("JHN", 3, "Ioan 3", verses, QStringLiteral("har"));
        QCOMPARE(d.source.label, QStringLiteral("Ioan 3:3–5"));
        QCOMPARE(d.source.vs, 3);
        QCOMPARE(d.source.ve, 5);
        QCOMPARE(d.quote, QStringLiteral("3 Trei cuvinte. 5 Cinci."));
        QCOMPARE(d.source.query, std::optional<QString>("har"));
        // A target without a verse starts at verse 1, and the blanks around the fragment are cut
        // off.
        const Draft c = ReaderActions::newCommentaryDraft(RefTarget("JHN", 3), "  fragment  ", {});
        QCOMPARE(c.source.kind, QStringLiteral("commentary"));
        QCOMPARE(c.source.vs, 1);
        QCOMPARE(c.quote, QStringLiteral("fragment"));
    }

    // The first bookmark, named by default, follows the reading from chapter to chapter; a
    // rename to blanks changes nothing; deleting it stops following.
    void aFollowedBookmarkMovesWithTheReading()
    {
        openAt(ReaderPos{"GEN", 2, 0});
        // Verse 7 is tapped first, but the bookmark is offered at verse 4, which is both the
        // lowest selected verse and the row with the focus.
        select({7, 4});
        row(4)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row(4), Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(inSheet<QPushButton>("bm_add_here"));
        QCOMPARE(inSheet<QPushButton>("bm_add_here")->text(), loc("bm_add_here", {"Geneza 2:4"}));
        QTest::mouseClick(inSheet<QPushButton>("bm_add_here"), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        auto *field = dialog()->findChild<QLineEdit *>();
        QCOMPARE(field->text(), loc("bm_default"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(drafts().bookmarks().size(), 1);
        // A copy, which does not change when the bookmark moves. Later checks therefore ask the
        // store again by uid.
        const Draft mark = drafts().bookmarks().first();
        QCOMPARE(mark.source.vs, 4);
        // Adding the first bookmark starts the following without a further step.
        QCOMPARE(reader().follow(), std::optional<QString>(mark.uid));
        QVERIFY(screen()->selection().isEmpty());
        // The rename below opens another dialog of the same name, so this one has to be gone
        // first.
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(inSheet<QPushButton>("bookmark_row")
                    && inSheet<QPushButton>("bookmark_row")->accessibleName().contains(loc("bm_following")));

        // Rename to blanks: nothing changes.
        auto *menu = inSheet<QToolButton>("bookmark_menu")->menu();
        menu->findChild<QAction *>("bm_rename")->trigger();
        QTRY_VERIFY(dialog());
        dialog()->findChild<QLineEdit *>()->setText("   ");
        QTest::keyClick(dialog()->findChild<QLineEdit *>(), Qt::Key_Return);
        QTRY_VERIFY(!dialog());
        QCOMPARE(drafts().byUid(mark.uid)->bookmarkName(), loc("bm_default"));

        openSheet(m_window.get())->dismiss();
        QTRY_VERIFY(!openSheet(m_window.get()));
        // From Genesis 2 to 3 by paging, which the bookmark follows. It now marks the chapter as a
        // whole, so its verse goes from 4 to 0.
        screen()->pager()->step(1);
        QTRY_VERIFY(page()->chapter() == 3);
        QTRY_COMPARE(drafts().byUid(mark.uid)->source.chapter, 3);
        QCOMPARE(drafts().byUid(mark.uid)->source.vs, 0);
        QTRY_COMPARE(m_window->findChild<QToolButton *>("reader_bookmarks")->property("filled").toBool(), true);

        // Back through the sheet: it takes the reader to the bookmark and keeps following.
        screen()->goTo(ReaderPos{"GEN", 20, 0}, false);
        // A jump made this way ends the following at once. The bookmark stays at chapter 3, which
        // is where the tap on its row returns to.
        QVERIFY(!reader().follow());
        screen()->openBookmarks();
        QTRY_VERIFY(inSheet<QPushButton>("bookmark_row"));
        QTest::mouseClick(inSheet<QPushButton>("bookmark_row"), Qt::LeftButton);
        QTRY_COMPARE(reader().pos().chapter, 3);
        QCOMPARE(reader().follow(), std::optional<QString>(mark.uid));

        screen()->openBookmarks();
        QTRY_VERIFY(inSheet<QToolButton>("bookmark_menu"));
        // Bookmarks are stored as drafts, and their delete action carries the drafts' name.
        inSheet<QToolButton>("bookmark_menu")->menu()->findChild<QAction *>("draft_delete")->trigger();
        QTRY_VERIFY(drafts().bookmarks().isEmpty());
        // The deleted bookmark's uid must not linger in the controller as the one being followed.
        QVERIFY(!reader().follow());
    }

    void historyGoesBackToARecentChapter()
    {
        openAt(ReaderPos{"GEN", 1, 0});
        // Makes a second chapter in the history. The newest comes first, so history_0 is Genesis 2
        // and history_1 is Genesis 1.
        screen()->pager()->step(1);
        QTRY_COMPARE(reader().pos().chapter, 2);
        screen()->pager()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(screen()->pager(), Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(inSheet<QPushButton>("history_1"));
        QCOMPARE(inSheet<QPushButton>("history_0")->accessibleName(), QStringLiteral("Geneza 2"));
        QTest::mouseClick(inSheet<QPushButton>("history_1"), Qt::LeftButton);
        // The controller's position and the page on screen are awaited separately, since the page
        // may change later than the position.
        QTRY_COMPARE(reader().pos().chapter, 1);
        QTRY_COMPARE(page()->chapter(), 1);
    }

    // The text settings apply at once and are kept across a restart.
    void textSizeIsAppliedLiveAndKept()
    {
        openAt(ReaderPos{"GEN", 1, 0});
        screen()->pager()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(screen()->pager(), Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(inSheet<QSlider>("text_size_slider"));
        auto *slider = inSheet<QSlider>("text_size_slider");
        QCOMPARE(slider->value(), 19);
        slider->setValue(30);
        QCOMPARE(reader().fontSize(), 30.0);
        // The interface scale does not grow in proportion to the text: 30 / 19 would be about
        // 1.58, but 1.35 is expected.
        QCOMPARE(reader().uiScale(), 1.35);
        // Read while the sheet is still open, so the rows must change at once and not when the
        // sheet closes.
        QCOMPARE(row(1)->textFont().pixelSize(), 30);
        QCOMPARE(inSheet<QLabel>("text_size")->text(), loc("text_size", {"30"}));
        // Ends on 24, neither the initial 19 nor the 30 tried above, so the value found after the
        // restart can only be the last one set.
        slider->setValue(24);
        QTest::mouseClick(inSheet<QToolButton>("spacing_large"), Qt::LeftButton);
        QCOMPARE(reader().lineHeight(), 1.8);
        inSheet<QCheckBox>("text_serif")->setChecked(false);
        QVERIFY(!reader().serif());
        QCOMPARE(row(1)->textFont().pixelSize(), 24);
        QCOMPARE(row(1)->lineHeight(), 1.8);

        // The window is closed before the restart, and load() then has to bring the three settings
        // back from storage.
        m_window.reset();
        m_env->restart();
        lumora::waitFor(reader().load());
        QCOMPARE(reader().fontSize(), 24.0);
        QCOMPARE(reader().lineHeight(), 1.8);
        QVERIFY(!reader().serif());
    }

    // Shift+F10 on a verse opens the study screen there; two references followed, walked back,
    // and the path opened as a thread; closing hands the first step back to the reader.
    void studyScreenWalksATrailAndBack()
    {
        openAt(ReaderPos{"JHN", 3, 0});
        page()->scrollArea()->ensureWidgetVisible(row(16));
        row(16)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row(16), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(study());
        StudyScreen *s = study();
        QCOMPARE(s->pos(), (ReaderPos{"JHN", 3, 16}));
        // Waits for the screen to come to rest before the trail and the verse are inspected.
        QTRY_VERIFY(s->isSettled());
        // With a single step there is nothing to go back to, so the trail stays hidden.
        QVERIFY(!s->findChild<QWidget *>("study_trail")->isVisible());
        QVERIFY(s->findChild<QWidget *>("study_verse"));

        // Swiping on within the chapter: no tick; the first step follows.
        s->step(1);
        QCOMPARE(s->pos(), (ReaderPos{"JHN", 3, 17}));
        QCOMPARE(s->chapterTicks(), 0);
        QCOMPARE(s->steps(), (QList<ReaderPos>{{"JHN", 3, 17}}));

        // A reference tapped in the commentary: the preview sheet offers it.
        QTRY_VERIFY(s->commentaryView());
        auto *text = s->commentaryView()->findChild<SegmentsText *>();
        QVERIFY(text);
        QCOMPARE(text->links().size(), 2);
        // Link 0 is Romans 5:8. Activating it opens a sheet and does not move the screen; the
        // steps below are made by calling follow() directly.
        text->activateLink(0);
        QTRY_VERIFY(openSheet(m_window.get()));
        openSheet(m_window.get())->dismiss();

        s->follow({RefTarget::verse("ROM", 5, 8, "Romani 5:8")});
        s->follow({RefTarget::verse("GEN", 1, 1, "Geneza 1:1")});
        // The trail is now John 3:17, Romans 5:8, Genesis 1:1, with the index counted from 0.
        QCOMPARE(s->steps().size(), 3);
        QCOMPARE(s->currentStep(), 2);
        QCOMPARE(s->pos(), (ReaderPos{"GEN", 1, 1}));
        // Both references led into another chapter, so at least two ticks are due.
        QVERIFY(s->chapterTicks() >= 2);
        QVERIFY(s->findChild<QWidget *>("study_trail")->isVisible());
        // The label counts from 1: index 2 is step 3 of 3.
        QCOMPARE(s->findChild<QLabel *>("trail_step")->text(), loc("trail_step", {"3", "3"}));
        QCOMPARE(s->findChild<QPushButton *>("trail_back")->text(), QStringLiteral("Romani 5:8"));
        QVERIFY(s->findChild<QWidget *>("chapter_banner"));
        // A verse beyond its chapter is not followed.
        s->follow({RefTarget::verse("ROM", 5, 99, "Romani 5:99")});
        QCOMPARE(s->steps().size(), 3);

        QTest::mouseClick(s->findChild<QPushButton *>("trail_back"), Qt::LeftButton);
        // Going back moves only the index from 2 to 1. The step to Genesis stays in the trail.
        QCOMPARE(s->currentStep(), 1);
        QCOMPARE(s->pos(), (ReaderPos{"ROM", 5, 8}));
        QCOMPARE(s->steps().size(), 3);

        QVERIFY(s->thread());
        // The thread holds the whole path, including the step beyond the current one.
        QCOMPARE(s->thread()->allNodes().size(), 3);
        QTest::mouseClick(s->findChild<QPushButton *>("trail_thread"), Qt::LeftButton);
        QTRY_VERIFY(m_window->findChild<ThreadScreen *>());
        // Compares pointers: the thread screen shows the study's own thread, not a copy.
        QCOMPARE(m_window->findChild<ThreadScreen *>()->thread(), s->thread());
        AppNavigator::pop(m_window->findChild<ThreadScreen *>());
        QTRY_VERIFY(!m_window->findChild<ThreadScreen *>());

        // Back to the first step, then the back key closes on it.
        QTest::keyClick(s, Qt::Key_Escape);
        QCOMPARE(s->currentStep(), 0);
        // The second Escape deletes the screen, so its end is watched through a QPointer and s
        // must not be used afterwards.
        QPointer<StudyScreen> guard(s);
        QTest::keyClick(s, Qt::Key_Escape);
        QTRY_VERIFY(!guard);
        // The reader gets verse 17, not the 16 the screen was opened on, because stepping within
        // the chapter had moved the first step.
        QTRY_COMPARE(reader().pos(), (ReaderPos{"JHN", 3, 17}));
        QTRY_VERIFY(row(17)->isHighlighted());
    }

    void commentarySelectionMakesADraft_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("quote");
        // Positions 0 to 9 cover the nine letters of the first word; 9 to 10 is the space after
        // it.
        QTest::newRow("words") << 0 << 9 << QStringLiteral("Dragostea");
        QTest::newRow("blank") << 9 << 10 << QString();
    }
    void commentarySelectionMakesADraft()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, quote);
        openAt(ReaderPos{"JHN", 3, 0});
        screen()->openStudy(16);
        // The commentary arrives after the screen, so its view can still be null at first.
        QTRY_VERIFY(study() && study()->commentaryView());
        auto *text = study()->commentaryView()->findChild<SegmentsText *>();
        QVERIFY(text->isSelectable());
        text->setSelection(from, to);
        // The caller owns the menu, which is triggered without being shown.
        std::unique_ptr<QMenu> menu(text->makeContextMenu());
        QStringList entries;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                entries << a->objectName();
        QCOMPARE(entries, (QStringList{"act_draft", "act_study", "copy", "select_all"}));
        // Cutting the blanks off the second row's selection leaves nothing to quote, so no draft
        // may begin.
        menu->findChild<QAction *>("act_draft")->trigger();
        if (quote.isEmpty()) {
            // A draft sheet would be open at once.
            QVERIFY(!openSheet(m_window.get()));
            return;
        }
        QTRY_VERIFY(inSheet<QPlainTextEdit>("draft_note"));
        inSheet<QPlainTextEdit>("draft_note")->setPlainText(QStringLiteral("De reținut"));
        QTest::mouseClick(inSheet<QPushButton>("draft_save"), Qt::LeftButton);
        QTRY_COMPARE(drafts().drafts().size(), 1);
        QCOMPARE(drafts().drafts().first().source.kind, QStringLiteral("commentary"));
        QCOMPARE(drafts().drafts().first().quote, quote);
        // The draft is labelled with the verse whose commentary was open, not with a reference
        // inside the text.
        QCOMPARE(drafts().drafts().first().source.label, QStringLiteral("Ioan 3:16"));
    }

    void positionsOfPagesCrossChapters_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("chapter");
        QTest::addColumn<int>("verse");
        QTest::newRow("first") << 0 << "GEN" << 1 << 1;
        QTest::newRow("last of a chapter") << 30 << "GEN" << 1 << 31;
        QTest::newRow("first of the next") << 31 << "GEN" << 2 << 1;
        // Pages count verses from 0 through the whole catalog. Genesis fills 50 × 31 = 1550 of
        // them, pages 0 to 1549, so page 1550 is John 1:1.
        QTest::newRow("next book") << 50 * 31 << "JHN" << 1 << 1;
    }
    void positionsOfPagesCrossChapters()
    {
        QFETCH(int, page);
        QFETCH(QString, book);
        QFETCH(int, chapter);
        QFETCH(int, verse);
        // Built straight from the fixture, so this test needs no window or request.
        const BookCatalog catalog = BookCatalog::fromJson(catalogJson());
        QCOMPARE(StudyScreen::positionAt(catalog, page), (ReaderPos{book, chapter, verse}));
        // The way back: verseIndex() has to undo positionAt() for the same page.
        QCOMPARE(catalog.verseIndex(book, chapter, verse), page);
    }
};

QTEST_MAIN(TestReaderActions)
#include "tst_reader_actions.moc"
