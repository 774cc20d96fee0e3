/*
 * Drives the app window through mouse, touch pad, keyboard and controller calls, and checks what
 * the Bible reader shows and stores. A fake service answers the catalog and chapter requests from
 * a small table of books, so the expected texts, labels and chapter limits can be worked out from
 * that table. Each test sets up position, drafts or failures first, then opens the window and
 * waits for a chapter before it touches any row. The reader controller and the draft store are
 * singletons shared by tests and screen, which is how a test plants state and reads the result.
 */
#include "fake_service.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/home_shell.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/chapter_pager.h"
#include "screens/reader/reader_action_bar.h"
#include "screens/reader/reader_screen.h"
#include "screens/reader/verse_row.h"
#include "services/draft_store.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <mutex>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

// One book of the fake catalog. The order of the entries in the table is the reading order that
// the chapter moves expect, so moving a book changes which chapter follows which.
struct FixtureBook
{
    const char *code;
    const char *name;
    int chapters;
    // Verses per chapter, the same for each chapter of the book. Tests rely on these numbers: GEN
    // 1:999 is expected to land on verse 31, for instance.
    int verses;
};

// Small enough to answer quickly, shaped enough for book boundaries and long chapters.
const FixtureBook kBooks[] = {
    {"GEN", "Geneza", 50, 31},
    {"EXO", "Exodul", 40, 22},
    {"JHN", "Ioan", 21, 36},
    {"ROM", "Romani", 16, 30},
};

// Builds the catalog answer. Each book carries an array with one verse count per chapter, so the
// array's length tells the number of chapters: EXO gets 40 entries of 22.
QJsonObject catalogJson()
{
    QJsonArray books;
    for (const FixtureBook &b : kBooks) {
        QJsonArray verses;
        for (int c = 0; c < b.chapters; ++c)
            verses.append(b.verses);
        books.append(QJsonObject{{"code", b.code}, {"name", b.name},
                                 {"testament", QString(b.code) == "JHN" || QString(b.code) == "ROM" ? "nt" : "ot"},
                                 {"verses", verses}});
    }
    return {{"ok", true}, {"books", books}};
}

// The text names its own place, so a row holding the wrong verse shows up in a comparison. JHN
// 3:16 alone carries markup, which lets the copy test prove that tags are removed.
QString verseText(const QString &book, int chapter, int verse)
{
    if (book == "JHN" && chapter == 3 && verse == 16)
        return "Fiindcă atât de mult a iubit Dumnezeu lumea, "
               "<span class='Isus'>încât a dat pe singurul Lui Fiu</span>.";
    return QStringLiteral("Textul %1 %2:%3.").arg(book).arg(chapter).arg(verse);
}

// Answers a reference such as "GEN.2": the part before the dot picks the book, the part after it
// the chapter. An unknown book still gives an ok answer, with no verses. The chapter number isn't
// checked against the table, so limits have to be kept by the caller.
QJsonObject chapterJson(const QString &ref)
{
    const QString book = ref.section('.', 0, 0);
    const int chapter = ref.section('.', 1, 1).toInt();
    int count = 0;
    QString name;
    for (const FixtureBook &b : kBooks) {
        if (book == b.code) {
            count = b.verses;
            name = b.name;
        }
    }
    QJsonArray verses;
    // Odd verses have commentary and even ones don't, so two neighbouring rows are enough to test
    // both forms of a row's lead.
    for (int v = 1; v <= count; ++v)
        verses.append(QJsonObject{{"verse", v},
                                  {"text", verseText(book, chapter, v)},
                                  {"has_commentary", v % 2 == 1}});
    return {{"ok", true}, {"label", QStringLiteral("%1 %2").arg(name).arg(chapter)},
            {"book", book}, {"chapter", chapter}, {"verses", verses}};
}

QPoint centerOf(QWidget *w)
{
    return w->rect().center();
}

// Delivers a hand-made mouse event straight to the widget. `buttons` is the state after the event,
// so a release passes NoButton while a move passes the button still held. The global position is
// derived from the local one, so both describe the same point.
void send(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // Qt expects a move to name no causing button; the held one belongs in `buttons`.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A mouse drag across a widget, as a hand makes it: a press, a few moves, a release.
void drag(QWidget *target, int dx)
{
    // With dx = -300 the moves land at -60, -120, -180, -240 and -300. The steady 2 pixels
    // downwards keep the drag from being perfectly level, yet clearly horizontal.
    const QPoint start = centerOf(target);
    send(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i)
        send(target, QEvent::MouseMove, start + QPoint(dx * i / 5, 2), Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, start + QPoint(dx, 2), Qt::NoButton);
}

} // namespace

// Qt Test calls the private slots as tests, with init() and cleanup() around each one and around
// each row of a data table. A slot whose name ends in _data fills the table for its namesake.
// Helpers stay outside the slots section, or they would be run as tests too.
class TestReaderScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
    std::unique_ptr<LumoraApp> m_window;
    // Taken by failing() and by the service's handler, so that a test can switch a failure on or
    // off while requests are being answered.
    std::mutex m_lock;
    QSet<QString> m_failing; // refs and files that answer with a server failure
    int m_catalogDelayMs = 0;

    ReaderController &reader() { return ReaderController::instance(); }
    ReaderScreen *screen()
    {
        return qobject_cast<ReaderScreen *>(m_window->shell()->readTab()->bible());
    }
    // Looked up afresh on each call because the current page changes with each chapter move. A
    // page pointer kept across a move would still mean the old chapter.
    ChapterPage *page() { return screen()->currentPage(); }
    VerseRow *row(int verse) { return qobject_cast<VerseRow *>(page()->rowOf(verse)); }

    // Takes a file name such as "books.php" to break a whole endpoint, or a reference such as
    // "GEN.2" to break one chapter. The setting holds for later requests until it is switched off.
    void failing(const QString &what, bool on)
    {
        std::lock_guard guard(m_lock);
        if (on)
            m_failing.insert(what);
        else
            m_failing.remove(what);
    }

    // State that must be there when the reader starts, such as a position, a failure or a catalog
    // delay, has to be set before this call. The fixed size matters to the tests on scrolling,
    // which need a chapter taller than the visible part.
    void openWindow()
    {
        m_window = std::make_unique<LumoraApp>();
        m_window->resize(480, 720);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->shell()->select(HomeShell::Read);
    }

    // The reader shows `book chapter` with its text.
    void waitForChapter(const QString &book, int chapter)
    {
        // The steps go from catalog to page to text, since there may be no current page at first.
        // The controller's position is then compared without waiting: by the time the text is
        // there, it must already agree with the page.
        QTRY_VERIFY(screen()->isLoaded());
        QTRY_VERIFY(page() && page()->book() == book && page()->chapter() == chapter);
        QTRY_VERIFY(page()->isLoaded());
        QCOMPARE(reader().pos().book, book);
        QCOMPARE(reader().pos().chapter, chapter);
    }

    // The row lies inside the visible part of its page.
    bool inView(int verse)
    {
        // Maps the row's top into viewport coordinates and requires both edges inside. In a
        // viewport 600 high, a row 40 high passes with its top at 560 and fails at 561. A row
        // taller than the viewport can't pass.
        QWidget *r = page()->rowOf(verse);
        QWidget *viewport = page()->scrollArea()->viewport();
        const int top = r->mapTo(viewport, QPoint(0, 0)).y();
        return top >= 0 && top + r->height() <= viewport->height();
    }

private slots:
    void init()
    {
        m_service = std::make_unique<FakeService>();
        // Failures are looked up before anything else, so they win over the normal answers. The
        // delay is copied under the lock, which is released before the JSON is built.
        m_service->setHandler([this](const RecordedRequest &r) {
            const QString file = r.path.section('/', -1);
            const QString ref = r.queryValue("ref");
            int delay = 0;
            {
                std::lock_guard guard(m_lock);
                if (m_failing.contains(file) || m_failing.contains(ref))
                    return ScriptedAnswer{500, R"({"ok": false})", "application/json", 0};
                if (file == "books.php")
                    delay = m_catalogDelayMs;
            }
            if (file == "books.php") {
                auto answer = ScriptedAnswer::json(catalogJson());
                answer.delayMs = delay;
                return answer;
            }
            if (file == "verse.php")
                return ScriptedAnswer::json(chapterJson(ref));
            return ScriptedAnswer{404, R"({"ok": false})", "application/json", 0};
        });
        // The environment needs the service's origin, so the service must exist first. Texts are
        // loaded here because several tests compare labels with loc().
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        LibraryMode::docs().set(false);
        // One test object serves the whole run, so a failure or delay left by the previous test
        // would otherwise carry over into this one.
        m_failing.clear();
        m_catalogDelayMs = 0;
    }

    void cleanup()
    {
        // The window goes first, so that no screen is left using the environment or asking the
        // service while those are taken down.
        m_window.reset();
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    void storedPositionOpensThereAndScrollsWithoutMark()
    {
        // The position is set, then restart() and load() run before the window opens, so the
        // reader has to start from what was stored. Verse 20 of 22 lies far enough down to need
        // scrolling. Unlike a request made with open(), a restored place gets no highlight.
        reader().setPosition(ReaderPos{"EXO", 3, 20});
        m_env->restart();
        lumora::waitFor(reader().load());
        openWindow();
        waitForChapter("EXO", 3);
        QTRY_VERIFY(!screen()->scrollTarget());
        QVERIFY(page()->scrollArea()->verticalScrollBar()->value() > 0);
        QVERIFY(inView(20));
        QVERIFY(!row(20)->isHighlighted());
        QVERIFY(!screen()->highlight());
        QCOMPARE(reader().pos().verse, 20);
    }

    void draftsMarkVersesAndFollowTheStore()
    {
        // With no position set, the reader is expected to start at Genesis 1; many of the tests
        // below count on that.
        openWindow();
        waitForChapter("GEN", 1);
        QCOMPARE(row(3)->draftColor(), 0);
        DraftStore &drafts = DraftStore::instance();
        lumora::waitFor(drafts.setColor("GEN", 1, {3}, 4, [](int) { return QString(); },
                                        [](int) { return QString(); }));
        // There is no retry here: the row must have followed the store by the time the save has
        // finished.
        QCOMPARE(row(3)->draftColor(), 4);
        QVERIFY(!row(3)->hasNoteMark());

        DraftSource range;
        range.book = "GEN";
        range.chapter = 1;
        // The note spans verses 5 to 6. Its mark is checked on the last verse of the range, and
        // verse 4, just before the range, must stay without one.
        range.vs = 5;
        range.ve = 6;
        Draft note(range);
        note.note = "notă";
        lumora::waitFor(drafts.put(note));
        QVERIFY(row(6)->hasNoteMark());
        QVERIFY(!row(4)->hasNoteMark());

        // A bookmark on verse 2 marks that row and leaves the chapter's own label hidden. The
        // second bookmark has verse 0, which stands for the whole chapter, and makes that label
        // appear.
        lumora::waitFor(drafts.addBookmark("aici", "GEN", 1, 2, "Geneza 1:2"));
        QVERIFY(row(2)->hasBookmarkMark());
        QVERIFY(row(2)->findChild<QLabel *>("verse_bookmark")->isVisible());
        QVERIFY(!page()->findChild<QLabel *>("chapter_bookmark")->isVisible());
        lumora::waitFor(drafts.addBookmark("capitol", "GEN", 1, 0, "Geneza 1"));
        QVERIFY(page()->findChild<QLabel *>("chapter_bookmark")->isVisible());

        // Colour 0 takes the colour away again.
        lumora::waitFor(drafts.setColor("GEN", 1, {3}, 0, [](int) { return QString(); },
                                        [](int) { return QString(); }));
        QCOMPARE(row(3)->draftColor(), 0);
    }

    void requestFromAnotherTabLandsMarkedWithTheQuestion()
    {
        openWindow();
        waitForChapter("GEN", 1);
        m_window->shell()->select(HomeShell::Search);
        // The catalog is already loaded, so the request is served within this call: the tab has
        // changed and the request is used up before the next line runs.
        reader().open(ReaderPos{"ROM", 8, 28}, QStringLiteral("ce lucrează spre binele celor ce iubesc pe Dumnezeu"));
        QCOMPARE(m_window->shell()->currentIndex(), int(HomeShell::Read));
        QVERIFY(!reader().request().value()); // used up
        waitForChapter("ROM", 8);
        QTRY_VERIFY(inView(28));
        QVERIFY(row(28)->isHighlighted());
        auto *chip = screen()->findChild<QWidget *>("active_query");
        QVERIFY(chip->isVisible());
        auto *text = screen()->findChild<QLabel *>("active_query_text");
        QCOMPARE(text->accessibleName(),
                 QStringLiteral("„ce lucrează spre binele celor ce iubesc pe Dumnezeu”"));

        // Dropping the question hides the chip; the place stays.
        QTest::mouseClick(screen()->findChild<QToolButton *>("active_query_clear"), Qt::LeftButton);
        QVERIFY(!reader().query());
        QVERIFY(!chip->isVisible());
        QCOMPARE(reader().pos(), (ReaderPos{"ROM", 8, 28}));
    }

    void requestBeforeTheCatalogWaitsForIt()
    {
        // The delay keeps the catalog away long enough for open() to be called before the screen
        // has loaded. The request must then stay pending until the catalog arrives, instead of
        // being dropped.
        m_catalogDelayMs = 300;
        openWindow();
        reader().open(ReaderPos{"JHN", 3, 0});
        QVERIFY(!screen()->isLoaded());
        QVERIFY(reader().request().value()); // still waiting
        waitForChapter("JHN", 3);
        QVERIFY(!reader().request().value());
        QVERIFY(!screen()->highlight()); // a whole chapter is not marked
    }

    void chapterMoves_data()
    {
        // Moves follow the order of the fixture table, so the chapter before JHN 1 is EXO 40. GEN
        // 1 and ROM 16 are the two ends, where a move must leave the reader in place.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("fromBook");
        QTest::addColumn<int>("fromChapter");
        QTest::addColumn<QString>("toBook");
        QTest::addColumn<int>("toChapter");
        QTest::newRow("drag left over the last chapter of a book") << "drag-left" << "GEN" << 50 << "EXO" << 1;
        QTest::newRow("drag right back across the book") << "drag-right" << "EXO" << 1 << "GEN" << 50;
        QTest::newRow("right key") << "right" << "GEN" << 1 << "GEN" << 2;
        QTest::newRow("page down") << "pagedown" << "GEN" << 7 << "GEN" << 8;
        QTest::newRow("left key") << "left" << "JHN" << 1 << "EXO" << 40;
        QTest::newRow("page up") << "pageup" << "ROM" << 2 << "ROM" << 1;
        QTest::newRow("nothing before the first chapter") << "left" << "GEN" << 1 << "GEN" << 1;
        QTest::newRow("nothing after the last chapter") << "drag-left" << "ROM" << 16 << "ROM" << 16;
        QTest::newRow("a short drag springs back") << "drag-short" << "GEN" << 4 << "GEN" << 4;
        QTest::newRow("touch pad swipe") << "pad-left" << "GEN" << 4 << "GEN" << 5;
    }
    void chapterMoves()
    {
        QFETCH(QString, how);
        QFETCH(QString, fromBook);
        QFETCH(int, fromChapter);
        QFETCH(QString, toBook);
        QFETCH(int, toChapter);
        reader().setPosition(ReaderPos{fromBook, fromChapter, 0});
        openWindow();
        waitForChapter(fromBook, fromChapter);
        // Selecting verse 3 beforehand shows whether a move really happened: a new chapter must
        // clear the selection, and a drag that springs back must keep it.
        screen()->toggleVerse(3);
        QVERIFY(screen()->actionBar()->isVisible());

        // The gesture starts on a row other than the selected one. If the drag counted as a tap,
        // verse 5 would join the selection and the comparison with {3} would fail.
        QWidget *target = row(5);
        if (how == "drag-left") {
            drag(target, -300);
        } else if (how == "drag-right") {
            drag(target, 300);
        } else if (how == "drag-short") {
            // Slow and short: neither far enough nor fast enough.
            const QPoint start = centerOf(target);
            send(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
            send(target, QEvent::MouseMove, start + QPoint(-40, 0), Qt::LeftButton);
            // The pause is what makes the drag slow: 40 pixels over at least 200 ms is no more
            // than 200 pixels a second.
            QTest::qWait(200);
            send(target, QEvent::MouseButtonRelease, start + QPoint(-40, 0), Qt::NoButton);
        } else if (how == "pad-left") {
            const QPointF at = centerOf(target);
            // Begin and end carry no movement. The four updates add up to 160 pixels left and 12
            // down, so the swipe is mostly horizontal but not purely so.
            for (auto phase : {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollUpdate, Qt::ScrollUpdate,
                               Qt::ScrollUpdate, Qt::ScrollEnd}) {
                const QPoint pixels = phase == Qt::ScrollUpdate ? QPoint(-40, 3) : QPoint();
                QWheelEvent wheel(at, target->mapToGlobal(at), pixels, pixels * 2, Qt::NoButton,
                                  Qt::NoModifier, phase, false);
                QApplication::sendEvent(target, &wheel);
            }
        } else {
            // Any other value of `how` must be in this table, since a missing one would give key
            // 0. The key goes to whatever widget has the focus, so the test also fails if the
            // reader didn't take it on opening.
            const QHash<QString, Qt::Key> keys{{"right", Qt::Key_Right},
                                               {"left", Qt::Key_Left},
                                               {"pagedown", Qt::Key_PageDown},
                                               {"pageup", Qt::Key_PageUp}};
            QTest::keyClick(QApplication::focusWidget(), keys[how]);
        }
        // The slide has to end before the chapter is checked, so that the page compared is the one
        // the pager settled on.
        QTRY_VERIFY(!screen()->pager()->isSliding());
        waitForChapter(toBook, toChapter);
        // The keys stay with the reader: focus never falls to the tab bar.
        QTRY_VERIFY(screen()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(m_window->shell()->currentIndex(), int(HomeShell::Read));
        if (toBook != fromBook || toChapter != fromChapter) {
            // A new chapter: it heads the history, and the selection is gone.
            QCOMPARE(reader().history().first(), (ReaderPos{toBook, toChapter, 0}));
            QVERIFY(screen()->selection().isEmpty());
            QVERIFY(!screen()->actionBar()->isVisible());
        } else {
            QCOMPARE(screen()->selection(), QList<int>{3});
            QVERIFY(row(3)->isSelected()); // the drag did not toggle the row under it
        }
    }

    void selectionLabel_data()
    {
        // The verses are sorted first, then a single unbroken run is written as first–last. As
        // soon as there is a gap, each verse is listed: 1, 2, 9, 10 gives "1,2,9,10" and not two
        // ranges.
        QTest::addColumn<QList<int>>("verses");
        QTest::addColumn<QString>("label");
        QTest::newRow("one verse") << QList<int>{7} << QStringLiteral("Geneza 1:7");
        QTest::newRow("consecutive") << QList<int>{3, 4, 5} << QStringLiteral("Geneza 1:3–5");
        QTest::newRow("consecutive, tapped out of order") << QList<int>{5, 3, 4} << QStringLiteral("Geneza 1:3–5");
        QTest::newRow("a gap") << QList<int>{3, 5} << QStringLiteral("Geneza 1:3,5");
        QTest::newRow("two runs") << QList<int>{1, 2, 9, 10} << QStringLiteral("Geneza 1:1,2,9,10");
    }
    void selectionLabel()
    {
        QFETCH(QList<int>, verses);
        QFETCH(QString, label);
        QCOMPARE(ReaderScreen::selectionLabel("Geneza 1", verses), label);
    }

    void tapsSelectAndCopyPutsTheQuote_data()
    {
        // One verse is quoted without its number. Several are numbered and put in verse order,
        // whatever the order of the taps. Tapping 4, 6, 8, 6 leaves 4 and 8, so the reference ends
        // in "4,8".
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("one verse, tags removed")
            << QList<int>{16}
            << QStringLiteral("„Fiindcă atât de mult a iubit Dumnezeu lumea, încât a dat pe singurul Lui "
                              "Fiu.”\n— Ioan 3:16 (VDC)");
        QTest::newRow("two verses, numbered")
            << QList<int>{17, 16}
            << QStringLiteral("„16 Fiindcă atât de mult a iubit Dumnezeu lumea, încât a dat pe singurul "
                              "Lui Fiu. 17 Textul JHN 3:17.”\n— Ioan 3:16–17 (VDC)");
        QTest::newRow("a tapped-twice verse is deselected")
            << QList<int>{4, 6, 8, 6}
            << QStringLiteral("„4 Textul JHN 3:4. 8 Textul JHN 3:8.”\n— Ioan 3:4,8 (VDC)");
    }
    void tapsSelectAndCopyPutsTheQuote()
    {
        QFETCH(QList<int>, taps);
        QFETCH(QString, clipboard);
        // The request is made before there is a window, and the reader serves it once it has
        // loaded.
        reader().open(ReaderPos{"JHN", 3, 0});
        openWindow();
        waitForChapter("JHN", 3);
        for (int verse : taps) {
            // A later verse may lie below the visible part, so each row is scrolled into view
            // before it is clicked.
            page()->scrollArea()->ensureWidgetVisible(row(verse));
            QTest::mouseClick(row(verse), Qt::LeftButton);
        }
        QVERIFY(screen()->actionBar()->isVisible());
        // Emptied first, so that text left by an earlier data row can't pass for a fresh copy.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(screen()->actionBar()->findChild<QToolButton *>("act_copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        Snackbar *message = Snackbar::current(m_window.get());
        QVERIFY(message);
        QCOMPARE(message->text(), loc("copied"));
        QVERIFY(screen()->selection().isEmpty());
        QVERIFY(!screen()->actionBar()->isVisible());
    }

    void rowsShowTheirLeadAndAnswerTheKeyboard()
    {
        openWindow();
        waitForChapter("GEN", 1);
        // Odd verses of the fixture have commentary.
        QCOMPARE(row(3)->plainText(), QStringLiteral("3• Textul GEN 1:3."));
        QCOMPARE(row(4)->plainText(), QStringLiteral("4 Textul GEN 1:4."));
        QCOMPARE(row(4)->accessibleName(), QStringLiteral("4 Textul GEN 1:4."));
        QVERIFY(row(4)->focusPolicy() & Qt::TabFocus);

        // Space and Return both toggle the focused row: the first selects it, the second deselects
        // it.
        row(4)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row(4), Qt::Key_Space);
        QCOMPARE(screen()->selection(), QList<int>{4});
        QVERIFY(row(4)->isSelected());
        QTest::keyClick(row(4), Qt::Key_Return);
        QVERIFY(screen()->selection().isEmpty());
    }

    void aNeighbourShowsItsTextOnlyWhenWhole()
    {
        openWindow();
        waitForChapter("GEN", 1);
        auto *next = qobject_cast<ChapterPage *>(screen()->pager()->page(screen()->pager()->current() + 1));
        QVERIFY(next);
        auto *scroll = next->scrollArea();
        // The page keeps its scroll area in a stack beside what it shows while loading, so the
        // stack's current widget tells whether half-built text could be seen.
        auto *stack = qobject_cast<QStackedWidget *>(scroll->parentWidget());
        QVERIFY(stack);
        QElapsedTimer waited;
        waited.start();
        // Events are handled in slices of about 5 ms, so the check runs again and again while the
        // rows are being built. The limit of 5000 ms stops the loop if the page never loads.
        while (!next->isLoaded() && waited.elapsed() < 5000) {
            QVERIFY(stack->currentWidget() != scroll);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(next->isLoaded());
        QCOMPARE(stack->currentWidget(), scroll);
        for (int v = 1; v <= 31; ++v)
            QVERIFY2(next->rowOf(v), qPrintable(QString::number(v)));

        // Slid in, it has its text at once and the rows lie in order.
        screen()->pager()->step(1);
        // Checked before the slide has to be over, because the page loaded as a neighbour should
        // bring its text along.
        waitForChapter("GEN", 2);
        QTRY_VERIFY(!screen()->pager()->isSliding());
        for (int v = 2; v <= 31; ++v)
            QVERIFY(page()->rowOf(v)->y() > page()->rowOf(v - 1)->y());
    }

    void tapClearsTheArrivalMark()
    {
        // Opening at a verse leaves a highlight on it. A tap on that row must do two things at
        // once: select it and drop the highlight.
        reader().open(ReaderPos{"JHN", 3, 16});
        openWindow();
        waitForChapter("JHN", 3);
        QTRY_VERIFY(row(16)->isHighlighted());
        QTest::mouseClick(row(16), Qt::LeftButton);
        QVERIFY(row(16)->isSelected());
        QVERIFY(!row(16)->isHighlighted());
        QTest::mouseClick(screen()->actionBar()->closeButton(), Qt::LeftButton);
        QVERIFY(!row(16)->isSelected());
        QVERIFY(!screen()->actionBar()->isVisible());
    }

    void textFollowsTheSettingsWithTheScaleAppliedOnce_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("serif");
        // The sizes 30 and 12 lie outside the range of the interface scale. The verse text must
        // still get exactly the size asked for, even where the scale of the rest stops.
        QTest::newRow("default") << 19.0 << 1.55 << true;
        QTest::newRow("larger, sans") << 24.0 << 1.8 << false;
        QTest::newRow("beyond the top of the interface scale") << 30.0 << 1.4 << true;
        QTest::newRow("below its bottom") << 12.0 << 2.0 << false;
    }
    void textFollowsTheSettingsWithTheScaleAppliedOnce()
    {
        QFETCH(double, size);
        QFETCH(double, height);
        QFETCH(bool, serif);
        openWindow();
        waitForChapter("GEN", 1);
        reader().setText(size, height, serif);
        // The theme takes its scale from the controller, while a row's font must equal the chosen
        // size itself. If a row multiplied by the scale again, its pixel size would differ from
        // qRound(size).
        QCOMPARE(Theme::instance().textScale(), reader().uiScale());
        for (VerseRow *r : page()->findChildren<VerseRow *>()) {
            QCOMPARE(r->textFont().pixelSize(), qRound(size));
            QCOMPARE(r->lineHeight(), height);
            QCOMPARE(r->textFont().styleHint() == QFont::Serif, serif);
        }
        // The next chapter, made after the change, draws the same way.
        screen()->pager()->step(1);
        waitForChapter("GEN", 2);
        QCOMPARE(row(1)->textFont().pixelSize(), qRound(size));
    }

    void catalogFailureOffersRetry()
    {
        // Set before the window opens, so that the first catalog request already fails.
        failing("books.php", true);
        openWindow();
        auto *retry = screen()->findChild<QPushButton *>("retry");
        QTRY_VERIFY(retry->isVisible());
        QCOMPARE(screen()->errorKey(), std::optional<QString>("load_error"));
        QCOMPARE(screen()->findChild<QLabel *>("reader_error")->text(), loc("load_error"));
        QVERIFY(!screen()->findChild<QPushButton *>("reader_chapter")->isVisible());

        // The service must answer again before the click, because the click sends the new request.
        failing("books.php", false);
        QTest::mouseClick(retry, Qt::LeftButton);
        waitForChapter("GEN", 1);
        QVERIFY(!screen()->errorKey());
        QCOMPARE(screen()->findChild<QPushButton *>("reader_chapter")->text(), QStringLiteral("Geneza 1"));
    }

    void chapterFailureStaysOnItsPage()
    {
        // Only this reference fails; the catalog and the other chapters answer as usual, so the
        // error belongs to one page and not to the screen.
        failing("GEN.2", true);
        reader().setPosition(ReaderPos{"GEN", 2, 0});
        openWindow();
        QTRY_VERIFY(page() && page()->hasFailed());
        auto *retry = page()->findChild<QPushButton *>("load_error");
        QVERIFY(retry->isVisible());
        // The neighbours are unaffected.
        auto *next = qobject_cast<ChapterPage *>(screen()->pager()->page(screen()->pager()->current() + 1));
        QTRY_VERIFY(next->isLoaded());

        failing("GEN.2", false);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(page()->isLoaded());
        QVERIFY(row(1));
    }

    void aNeighbourThatFailedAsksAgainWhenShown()
    {
        failing("GEN.3", true);
        reader().setPosition(ReaderPos{"GEN", 2, 0});
        openWindow();
        waitForChapter("GEN", 2);
        // The next page is GEN 3, loaded ahead of being shown, so its failure happens out of
        // sight. No retry button is pressed afterwards: moving to the page has to be enough to ask
        // again.
        auto *next = qobject_cast<ChapterPage *>(screen()->pager()->page(screen()->pager()->current() + 1));
        QTRY_VERIFY(next->hasFailed());
        failing("GEN.3", false); // the service is back
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_VERIFY(!screen()->pager()->isSliding());
        waitForChapter("GEN", 3);
        QVERIFY(row(1));
    }

    void requestsForPlacesTheCatalogLacks_data()
    {
        QTest::addColumn<ReaderPos>("asked");
        QTest::addColumn<ReaderPos>("landed");
        // An unknown book changes nothing, and its verse is ignored too. A known book is kept
        // within its limits: chapter 99 of EXO becomes 40, verse 999 of GEN 1 becomes 31.
        QTest::newRow("unknown book stays put") << ReaderPos{"XYZ", 3, 2} << ReaderPos{"EXO", 2, 0};
        QTest::newRow("chapter past the end") << ReaderPos{"EXO", 99, 0} << ReaderPos{"EXO", 40, 0};
        QTest::newRow("verse past the end") << ReaderPos{"GEN", 1, 999} << ReaderPos{"GEN", 1, 31};
    }
    void requestsForPlacesTheCatalogLacks()
    {
        QFETCH(ReaderPos, asked);
        QFETCH(ReaderPos, landed);
        reader().setPosition(ReaderPos{"EXO", 2, 0});
        openWindow();
        waitForChapter("EXO", 2);
        reader().open(asked);
        // A request that can't be met must be used up as well, or it would stay pending.
        QTRY_VERIFY(!reader().request().value());
        waitForChapter(landed.book, landed.chapter);
        QCOMPARE(reader().pos(), landed);
        // Loading again shows that the corrected place was stored, not the one asked for.
        m_env->restart();
        lumora::waitFor(reader().load());
        QCOMPARE(reader().pos(), landed);
    }

    void followedBookmarkMovesWithSwipesAndStopsOnJumps()
    {
        DraftStore &drafts = DraftStore::instance();
        lumora::waitFor(drafts.load());
        // `mark` is a copy and keeps chapter 2. The tests therefore use its uid to look the
        // bookmark up in the store each time.
        const Draft mark = lumora::waitFor(drafts.addBookmark("Citire", "GEN", 2, 0, "Geneza 2"));
        reader().setPosition(ReaderPos{"GEN", 2, 0});
        reader().setFollow(mark.uid);
        openWindow();
        waitForChapter("GEN", 2);

        screen()->pager()->step(1);
        waitForChapter("GEN", 3);
        // Retried because the bookmark may be saved a little after the chapter appears. Its label
        // has to be rewritten along with the chapter.
        QTRY_COMPARE(drafts.byUid(mark.uid)->source.chapter, 3);
        QCOMPARE(drafts.byUid(mark.uid)->source.label, QStringLiteral("Geneza 3"));
        QCOMPARE(reader().follow(), std::optional<QString>(mark.uid));

        // The navigator (or any other jump) stops following.
        screen()->goTo(ReaderPos{"GEN", 10, 0}, false);
        waitForChapter("GEN", 10);
        QVERIFY(!reader().follow());
        QCOMPARE(drafts.byUid(mark.uid)->source.chapter, 3);
    }

    void followedBookmarkDeletedElsewhereStopsFollowing()
    {
        DraftStore &drafts = DraftStore::instance();
        lumora::waitFor(drafts.load());
        const Draft mark = lumora::waitFor(drafts.addBookmark("Citire", "GEN", 2, 0, "Geneza 2"));
        reader().setPosition(ReaderPos{"GEN", 2, 0});
        reader().setFollow(mark.uid);
        openWindow();
        waitForChapter("GEN", 2);
        // Removed through the store, without telling the reader, which still holds the uid. The
        // next move must notice that the bookmark is gone, stop following, and not create it anew.
        lumora::waitFor(drafts.remove(mark.uid));

        screen()->pager()->step(1);
        waitForChapter("GEN", 3);
        QVERIFY(!reader().follow());
        QVERIFY(!drafts.byUid(mark.uid));
    }

    void arrivingBackKeepsFollowingAtTheVerse()
    {
        DraftStore &drafts = DraftStore::instance();
        lumora::waitFor(drafts.load());
        const Draft mark = lumora::waitFor(drafts.addBookmark("Citire", "GEN", 2, 0, "Geneza 2"));
        reader().setPosition(ReaderPos{"GEN", 2, 0});
        reader().setFollow(mark.uid);
        openWindow();
        waitForChapter("GEN", 2);
        // The third argument makes the difference from an ordinary jump: following goes on, and
        // the bookmark moves to the verse itself, so its label becomes "Exodul 4:7".
        screen()->goTo(ReaderPos{"EXO", 4, 7}, true, true);
        waitForChapter("EXO", 4);
        QTRY_COMPARE(drafts.byUid(mark.uid)->source.book, QStringLiteral("EXO"));
        QCOMPARE(drafts.byUid(mark.uid)->source.vs, 7);
        QCOMPARE(drafts.byUid(mark.uid)->source.label, QStringLiteral("Exodul 4:7"));
        QCOMPARE(reader().follow(), std::optional<QString>(mark.uid));
        QTRY_VERIFY(row(7)->isHighlighted());
    }
};

QTEST_MAIN(TestReaderScreen)
#include "tst_reader_screen.moc"
