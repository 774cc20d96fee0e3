/*
 * Checks the picker for a book, chapter and verse: where it starts, choosing by taps, typed
 * references, how far the book list is scrolled, and the sheet that wraps it. The tests use a
 * small catalog whose verse counts follow a formula, so expected numbers can be worked out by
 * hand. A finished choice leaves the navigator through its `chosen` signal, which the tests watch
 * with a spy; the sheet hands the same place to its caller, or nothing when it is dismissed. A
 * place with verse 0 stands for the chapter as a whole.
 */
#include "components/app_sheet.h"
#include "components/bible_navigator.h"
#include "models/book_catalog.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lumora;

namespace {

// Eighteen books: enough to scroll the book column, with one-chapter books among them.
BookCatalog catalog()
{
    const struct
    {
        const char *code;
        const char *name;
        int chapters;
    } books[] = {
        {"GEN", "Geneza", 50},      {"EXO", "Exodul", 40},       {"LEV", "Leviticul", 27},
        {"NUM", "Numeri", 36},      {"DEU", "Deuteronomul", 34}, {"JOS", "Iosua", 24},
        {"JDG", "Judecători", 21},  {"RUT", "Rut", 4},           {"1SA", "1 Samuel", 31},
        {"OBA", "Obadia", 1},       {"1CO", "1 Corinteni", 16},  {"JUD", "Iuda", 1},
        {"MAT", "Matei", 28},       {"MRK", "Marcu", 16},        {"LUK", "Luca", 24},
        {"JHN", "Ioan", 21},        {"ACT", "Faptele apostolilor", 28}, {"ROM", "Romani", 16},
    };
    QJsonArray list;
    for (const auto &b : books) {
        QJsonArray verses;
        // Chapter c gets 10 + c % 7 verses: 11 for chapter 1, 13 for chapter 3, 10 for chapter 7.
        // Many counts expected below depend on this formula.
        for (int c = 1; c <= b.chapters; ++c)
            verses.append(10 + c % 7);
        list.append(QJsonObject{{"code", b.code}, {"name", b.name}, {"verses", verses}});
    }
    return BookCatalog::fromJson(QJsonObject{{"books", list}});
}

// Null when no item has exactly this text. tap() uses the item as it is, so the names passed here
// must be spelled as in catalog().
QListWidgetItem *itemNamed(QListWidget *list, const QString &text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// The click goes to a point in the viewport, so the item is scrolled into view first; otherwise
// its rectangle could lie outside the visible part and the click would miss it.
void tap(QListWidget *list, QListWidgetItem *item)
{
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace

class TestBibleNavigator : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestEnv> m_env;

    // Shown as a window of its own without a parent, so the returned pointer is its sole owner and
    // isVisible() on its children tells what the user would see.
    std::unique_ptr<BibleNavigator> open(const ReaderPos &current)
    {
        auto navigator = std::make_unique<BibleNavigator>(catalog(), current);
        navigator->resize(600, 700);
        navigator->show();
        return navigator;
    }

private slots:
    void init()
    {
        m_env = std::make_unique<test::TestEnv>();
        Localization::instance().load();
    }
    void cleanup() { m_env.reset(); }

    void startsAtTheCurrentPlace()
    {
        auto nav = open(ReaderPos{"EXO", 3, 5});
        QCOMPARE(nav->chosenBook(), QStringLiteral("EXO"));
        QCOMPARE(nav->chosenChapter(), 3);
        // Exodul has 40 chapters in the catalog, and its chapter 3 has 10 + 3 % 7 = 13 verses.
        QCOMPARE(nav->chapters()->count(), 40);
        QCOMPARE(nav->verses()->count(), 13);
        QVERIFY(nav->openChapterButton()->isVisible());
        QCOMPARE(nav->openChapterButton()->text(), loc("nav_open_chapter", {"Exodul 3"}));
    }

    void choosingBooksAndChapters_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("verses"); // shown at once
        // With a single chapter there is nothing to choose, so it counts as chosen and its 10 + 1
        // % 7 = 11 verses appear.
        QTest::newRow("one chapter: its verses at once") << "Obadia" << 11;
        QTest::newRow("several chapters: none until one is chosen") << "Rut" << 0;
    }
    void choosingBooksAndChapters()
    {
        QFETCH(QString, book);
        QFETCH(int, verses);
        auto nav = open(ReaderPos{"GEN", 1, 0});
        QSignalSpy chosen(nav.get(), &BibleNavigator::chosen);
        tap(nav->books(), itemNamed(nav->books(), book));
        QCOMPARE(nav->verses()->count(), verses);
        QCOMPARE(nav->openChapterButton()->isVisible(), verses > 0);
        if (verses == 0) {
            // Items count from 0, so item 2 is chapter 3, with 13 verses.
            tap(nav->chapters(), nav->chapters()->item(2));
            QCOMPARE(nav->chosenChapter(), 3);
            QCOMPARE(nav->verses()->count(), 13);
            QVERIFY(nav->openChapterButton()->isVisible());
        }
        // Choosing a book or a chapter only narrows the lists. The signal waits for a verse or the
        // open-chapter button.
        QVERIFY(chosen.isEmpty());
        // Item 4 is verse 5.
        tap(nav->verses(), nav->verses()->item(4));
        QCOMPARE(chosen.size(), 1);
        const auto place = chosen.first().first().value<ReaderPos>();
        QCOMPARE(place, (ReaderPos{nav->chosenBook(), nav->chosenChapter(), 5}));
    }

    void openChapterGivesVerseZero()
    {
        auto nav = open(ReaderPos{"GEN", 1, 0});
        QSignalSpy chosen(nav.get(), &BibleNavigator::chosen);
        tap(nav->books(), itemNamed(nav->books(), "Leviticul"));
        // Item 9 is chapter 10, which exists because Leviticul has 27.
        tap(nav->chapters(), nav->chapters()->item(9));
        QCOMPARE(nav->openChapterButton()->text(), loc("nav_open_chapter", {"Leviticul 10"}));
        QTest::mouseClick(nav->openChapterButton(), Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<ReaderPos>(), (ReaderPos{"LEV", 10, 0}));
    }

    void typedReferences_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button"); // empty: no button, Enter does nothing
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("chapter");
        QTest::addColumn<int>("verse");
        QTest::newRow("chapter") << "gen 5" << "Geneza 5" << "GEN" << 5 << 0;
        QTest::newRow("verse, diacritics typed") << "Judecători 2:3" << "Judecători 2:3" << "JDG" << 2 << 3;
        QTest::newRow("numbered book, dot") << "1 cor 13.4" << "1 Corinteni 13:4" << "1CO" << 13 << 4;
        // Geneza 1 has 11 verses here, so verse 99 is dropped and the chapter is offered with
        // verse 0. A chapter or book that does not exist is not corrected in this way and gives no
        // place at all, as the rows below show.
        QTest::newRow("verse beyond the chapter") << "gen 1:99" << "Geneza 1" << "GEN" << 1 << 0;
        QTest::newRow("no such book") << "xyz 3" << "" << "" << 0 << 0;
        QTest::newRow("chapter beyond the book") << "rut 5" << "" << "" << 0 << 0;
        QTest::newRow("not a reference") << "dragoste" << "" << "" << 0 << 0;
    }
    void typedReferences()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, book);
        QFETCH(int, chapter);
        QFETCH(int, verse);
        auto nav = open(ReaderPos{"GEN", 1, 0});
        QSignalSpy chosen(nav.get(), &BibleNavigator::chosen);
        // Typed as the user would; QTest cannot click letters outside Latin-1 (ă, ț).
        for (const QChar c : typed)
            nav->input()->insert(QString(c));
        QCOMPARE(nav->parsedButton()->isVisible(), !button.isEmpty());
        QTest::keyClick(nav->input(), Qt::Key_Return);
        if (button.isEmpty()) {
            QVERIFY(chosen.isEmpty());
            return;
        }
        QCOMPARE(nav->parsedButton()->text(), button);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<ReaderPos>(), (ReaderPos{book, chapter, verse}));
        // The button gives the same place.
        QTest::mouseClick(nav->parsedButton(), Qt::LeftButton);
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen.last().first().value<ReaderPos>(), (ReaderPos{book, chapter, verse}));
    }

    void bookListOpensWithThreeBooksAbove_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("rows");
        // The offset is the book's index less three, but not below 0. LEV at index 2 and NUM at 3
        // give 0, DEU at 4 gives 1 and OBA at 9 gives 6.
        QTest::newRow("third book") << "LEV" << 0;
        QTest::newRow("fourth book") << "NUM" << 0;
        QTest::newRow("fifth book") << "DEU" << 1;
        QTest::newRow("tenth book") << "OBA" << 6;
    }
    void bookListOpensWithThreeBooksAbove()
    {
        QFETCH(QString, book);
        QFETCH(int, rows);
        auto nav = std::make_unique<BibleNavigator>(catalog(), ReaderPos{book, 1, 0});
        // Lower than in open(), so that the list can scroll as far as the six rows the last case
        // needs; in a tall window the bar could reach its end before that.
        nav->resize(600, 420);
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        QScrollBar *bar = nav->books()->verticalScrollBar();
        QTRY_COMPARE(bar->value(), rows * BibleNavigator::kRowHeight);
        // Lets pending events run and looks again, so that a later layout or scroll that moves the
        // list off its place is caught too.
        QTest::qWait(20);
        QCOMPARE(bar->value(), rows * BibleNavigator::kRowHeight);
    }

    void sheetGivesThePlaceOrNone()
    {
        QWidget window;
        window.resize(600, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The user acts once the sheet is on screen, while the caller waits for it.
        auto act = [&window](bool choose) {
            // The timer fires inside the event loop that the waiting caller runs, by which time
            // the sheet has been opened.
            QTimer::singleShot(50, &window, [&window, choose] {
                auto *nav = window.findChild<BibleNavigator *>();
                QVERIFY(nav);
                // 0.88 of the window, handle included.
                QVERIFY(std::abs(window.findChild<AppSheet *>()->panel()->height() - 704) <= 12);
                if (choose) {
                    QTest::keyClicks(nav->input(), "exod 2:4");
                    QTest::keyClick(nav->input(), Qt::Key_Return);
                } else {
                    window.findChild<AppSheet *>()->dismiss();
                }
            });
        };
        auto pick = [&window, &act](bool choose) {
            // Queued first, because the next line does not return until the sheet has given its
            // result.
            act(choose);
            return lumora::waitFor(showBibleNavigator(&window, catalog(), ReaderPos{"GEN", 1, 0}));
        };
        QCOMPARE(pick(true), std::optional<ReaderPos>(ReaderPos{"EXO", 2, 4}));
        // The first sheet has to be gone before the second pick, whose action would otherwise find
        // the old navigator.
        QTRY_VERIFY(!window.findChild<AppSheet *>());
        QCOMPARE(pick(false), std::nullopt);
    }
};

QTEST_MAIN(TestBibleNavigator)
#include "tst_bible_navigator.moc"
