/*
 * Runs the whole SearchScreen against a fake service: meaning searches through search.php, word
 * searches through words.php, and typed references that open the reader instead of searching. The
 * helpers build JSON answers; a test scripts them, types into the search box and then looks at
 * state(), at the widgets on screen and at the requests recorded. Answers scripted for the same
 * path are served in the order given, which is how a test sets up a first page and a second, or a
 * failure followed by a success. Chosen modes and scopes are also checked in KeyValueStore.
 */
#include "fake_service.h"
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "components/theme_panel.h"
#include "screens/search/card_list.h"
#include "screens/search/result_card.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "services/reader_controller.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

namespace {

const QString kApi = QStringLiteral("/Lumora/api/");

// "verses" holds the verse count of each chapter. The lists are just long enough for the
// references typed below: 1CO has 13 chapters, the last with 13 verses, so 13:4 exists, and
// chapter 3 of JHN has 36, so 3:16 does too.
QJsonObject catalog()
{
    QJsonArray books;
    books.append(QJsonObject{{"code", "GEN"}, {"name", "Geneza"}, {"testament", "ot"}, {"verses", QJsonArray{31, 25}}});
    books.append(QJsonObject{{"code", "JHN"}, {"name", "Ioan"}, {"testament", "nt"}, {"verses", QJsonArray{51, 25, 36}}});
    books.append(QJsonObject{{"code", "1CO"}, {"name", "1 Corinteni"}, {"testament", "nt"}, {"verses", QJsonArray{31, 16, 23, 21, 13, 20, 40, 13, 27, 33, 34, 31, 13}}});
    return {{"ok", true}, {"books", books}};
}

QJsonObject hit(int verse, double score)
{
    return {{"ref", QStringLiteral("Ioan 3:%1").arg(verse)}, {"book", "JHN"}, {"chapter", 3}, {"verse", verse},
            {"score", score}, {"verse_text", "Fiindcă atât de mult a iubit Dumnezeu lumea"},
            {"matched_on", "verse"}, {"has_commentary", false}};
}

// total may be larger than hits, which means more results wait on the service: 8 hits of 20 leave
// 12 for the "more" button. Verses are numbered from 1, so two answers overlap, and scores fall by
// 0.01 from 0.9 to keep the order clear.
QJsonObject searchAnswer(int hits, int total, const QString &query = "iubire")
{
    QJsonArray results;
    for (int i = 0; i < hits; ++i)
        results.append(hit(i + 1, 0.9 - i * 0.01));
    return {{"ok", true}, {"query", query}, {"ms", 12}, {"results", results}, {"mode", "lexical"},
            {"total", total}, {"themes", QJsonArray()}, {"periods", QJsonArray()}};
}

// Three hits and one theme panel.
QJsonObject themedAnswer()
{
    QJsonObject answer = searchAnswer(3, 3, "iubire");
    answer.insert("themes", QJsonArray{QJsonObject{
        {"id", "love"}, {"title", "Dragostea"}, {"section", "Teme"},
        {"items", QJsonArray{QJsonObject{{"label", "Ioan 3:16"}, {"note", ""}, {"text", "Fiindcă"},
                                         {"book", "JHN"}, {"chapter", 3}, {"verse_start", 16}}}}}});
    return answer;
}

// verses is the total for the query, while first and count cut out one page of it. With 5 verses,
// first 0 and count 3 give verses 14 to 16 of the chapter; first 3 and count 2 give 17 and 18. The
// page number and hasMore are passed in, not worked out, so the caller must keep them in step with
// the slice.
QJsonObject wordAnswer(int verses, const QString &query = "har", int first = 0, int count = 3, int page = 0,
                       bool hasMore = false)
{
    QJsonArray results;
    for (int i = first; i < first + qMin(verses, count); ++i)
        results.append(QJsonObject{{"ref", QStringLiteral("Ioan 1:%1").arg(i + 14)}, {"book", "JHN"}, {"chapter", 1},
                                   {"verse", i + 14}, {"text", "plin de har și de adevăr"},
                                   {"hl", QJsonArray{QJsonArray{9, 12}}}});
    // One verse goes to Genesis and the rest to John: 7 verses give 6 and 1. With none, the list
    // stays empty.
    QJsonArray books;
    if (verses > 0) {
        books.append(QJsonObject{{"code", "JHN"}, {"name", "Ioan"}, {"verses", verses - 1}, {"occ", verses - 1}});
        books.append(QJsonObject{{"code", "GEN"}, {"name", "Geneza"}, {"verses", 1}, {"occ", 1}});
    }
    return {{"ok", true}, {"query", query}, {"total_verses", verses}, {"total_occ", verses}, {"books", books},
            {"results", results}, {"page", page}, {"has_more", hasMore}, {"ms", 3}};
}

// Empty when the label is missing or hidden, so comparing with a text also proves that the message
// can be seen.
QString message(SearchScreen &screen)
{
    auto *label = screen.findChild<QLabel *>("search_message");
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

class TestSearchScreen : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_service = std::make_unique<test::FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        // The catalogue is answered in each test unless the test clears it first; references are
        // resolved against it.
        m_service->onJson("GET", kApi + "books.php", catalog());
    }

    void cleanup()
    {
        // The environment was built on the service's origin, so it goes before the service.
        m_env.reset();
        m_service.reset();
    }

    void typedReferenceOpensTheReaderInMeaningModeOnly()
    {
        SearchScreen screen;
        screen.show();
        // With the catalogue present, the reference is recognised at once, and the count below
        // needs no waiting.
        QTRY_VERIFY(screen.state().catalog.has_value());
        // ReaderController is shared by the whole process, so the spy counts requests made from
        // here on and nothing earlier.
        QSignalSpy requests(&ReaderController::instance().request(), &ValueNotifier::valueChanged);
        screen.searchBox()->setText("1 cor 13:4");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QCOMPARE(requests.count(), 1);
        const auto request = ReaderController::instance().request().value();
        QVERIFY(request);
        QCOMPARE(request->pos.book, QStringLiteral("1CO"));
        QCOMPARE(request->pos.chapter, 13);
        QCOMPARE(request->pos.verse, 4);
        // The reader is opened at a place, not from a search, so no question goes with it.
        QVERIFY(!request->query);
        QCOMPARE(m_service->count(kApi + "search.php"), 0);

        m_service->onJson("GET", kApi + "words.php", wordAnswer(0, "1 cor 13:4"));
        // The text is still in the box, so changing the mode searches for it right away. In words
        // mode "1 cor 13:4" is plain text: it goes to words.php, and the reader's count stays at
        // 1.
        screen.setWordsMode(true);
        QTRY_COMPARE(m_service->count(kApi + "words.php"), 1);
        QCOMPARE(requests.count(), 1);
        // The mode is stored together with its kind of word match.
        QCOMPARE(KeyValueStore::instance().string("search_mode"), QStringLiteral("words:exact"));
    }

    void typedReferenceWaitsForTheCatalogue_data()
    {
        QTest::addColumn<bool>("startFails");
        // After a failed start the submitted reference makes the screen ask for the catalogue
        // again, hence 2. A request still on its way is waited for, not repeated, hence 1.
        QTest::addColumn<int>("catalogueRequests");
        QTest::newRow("still on its way") << false << 1;
        QTest::newRow("failed at start") << true << 2;
    }
    void typedReferenceWaitsForTheCatalogue()
    {
        QFETCH(bool, startFails);
        QFETCH(int, catalogueRequests);
        // Removes the immediate catalogue from init(), which would otherwise be served before the
        // answers scripted here.
        m_service->clear();
        if (startFails)
            m_service->onJson("GET", kApi + "books.php", {{"ok", false}}, 500);
        auto slow = test::ScriptedAnswer::json(catalog());
        // Long enough for the reference to be submitted while the catalogue is still missing.
        slow.delayMs = 300;
        m_service->on("GET", kApi + "books.php", slow);
        SearchScreen screen;
        screen.show();
        // The failing request must have been received before the reference is typed; otherwise the
        // two rows would test the same thing.
        if (startFails)
            QTRY_COMPARE(m_service->count(kApi + "books.php"), 1);
        QVERIFY(!screen.state().catalog);
        QSignalSpy requests(&ReaderController::instance().request(), &ValueNotifier::valueChanged);
        // A space between chapter and verse does as well as a colon.
        screen.searchBox()->setText("Ioan 3 16");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QTRY_COMPARE(requests.count(), 1);
        const auto request = ReaderController::instance().request().value();
        QVERIFY(request);
        QCOMPARE(request->pos, (ReaderPos{"JHN", 3, 16}));
        // Waiting for the catalogue must not leave the screen busy, though no search followed.
        QVERIFY(!screen.state().busy);
        QCOMPARE(m_service->count(kApi + "search.php"), 0);
        QCOMPARE(m_service->count(kApi + "books.php"), catalogueRequests);
    }

    void twoQuickPressesSendOneSearch()
    {
        auto answer = test::ScriptedAnswer::json(searchAnswer(2, 2));
        // Keeps the first search unanswered while the second press arrives.
        answer.delayMs = 300;
        m_service->on("GET", kApi + "search.php", answer);
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("ce este harul?");
        auto *button = screen.findChild<QPushButton *>("search_button");
        QTest::mouseClick(button, Qt::LeftButton);
        // The button and the Return key both start a search; whichever comes second finds the
        // screen busy and sends nothing.
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QVERIFY(screen.state().busy);
        QTRY_VERIFY(!screen.state().busy);
        QCOMPARE(m_service->count(kApi + "search.php"), 1);
        QCOMPARE(screen.state().response->results.size(), 2);
    }

    void theModeAlreadyChosenSearchesNoMore()
    {
        m_service->onJson("GET", kApi + "search.php", searchAnswer(2, 2));
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("iubire");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QTRY_VERIFY(screen.state().response && !screen.state().busy);
        auto *sense = screen.findChild<QPushButton *>("mode_sense");
        QVERIFY(sense->isChecked());
        // A click on a checked button could uncheck it or start the search again; neither may
        // happen.
        QTest::mouseClick(sense, Qt::LeftButton);
        QVERIFY(!screen.state().busy);
        QVERIFY(sense->isChecked());
        QCOMPARE(m_service->count(kApi + "search.php"), 1);
        // Nothing is written to the search log either, since the mode didn't change.
        QCOMPARE(m_service->count(kApi + "searchlog.php"), 0);
    }

    void aLaterAnswerGetsCardsOfItsOwn()
    {
        // The second question shares a verse with the first.
        QJsonObject first = searchAnswer(2, 2, "iubire");
        // Different log ids make the two answers distinct searches, even where they show the same
        // verse.
        first.insert("log_id", 11);
        QJsonObject second = searchAnswer(3, 3, "pace");
        second.insert("log_id", 12);
        m_service->onJson("GET", kApi + "search.php", first);
        m_service->onJson("GET", kApi + "search.php", second);
        SearchScreen screen;
        screen.resize(480, 900);
        screen.show();
        screen.searchBox()->setText("iubire");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QTRY_COMPARE(screen.findChildren<ResultCard *>().size(), 2);
        // Verses 1 and 2 are in both answers, so whichever card this is has a counterpart in the
        // second. The QPointer turns null when the card is destroyed, which tells a new card from
        // a reused one.
        QPointer<ResultCard> shared = screen.findChildren<ResultCard *>().at(1);

        screen.searchBox()->setText("pace");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QTRY_VERIFY(screen.state().response && screen.state().response->query == "pace");
        QTRY_VERIFY(!shared);
        // Three new cards and none left over from the first answer.
        QCOMPARE(screen.findChildren<ResultCard *>().size(), 3);
    }

    void anOpenedThemePanelStaysAcrossRenders()
    {
        m_service->onJson("GET", kApi + "search.php", themedAnswer());
        SearchScreen screen;
        screen.resize(480, 900);
        screen.show();
        screen.searchBox()->setText("iubire");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QTRY_VERIFY(screen.findChild<ThemePanelCard *>());
        // Becomes null if a render replaces the panel, so the check below tells the same panel
        // from a new one that looks alike.
        QPointer<ThemePanelCard> panel = screen.findChild<ThemePanelCard *>();
        panel->toggle();
        QVERIFY(panel->isOpen());
        // The texts change twice, each time a reason to render again. The panel's open state
        // belongs to the widget, so it has to be kept and not rebuilt.
        Localization::instance().setLanguage("en");
        Localization::instance().setLanguage("ro");
        QVERIFY(panel);
        QVERIFY(panel->isOpen());
        QCOMPARE(screen.findChildren<ThemePanelCard *>().size(), 1);
    }

    // Tab walks the controls above the answer before the answer's cards and theme panels.
    void tabReachesTheControlsBeforeTheAnswer()
    {
        m_service->onJson("GET", kApi + "search.php", themedAnswer());
        SearchScreen screen;
        screen.resize(480, 900);
        screen.show();
        // Keyboard focus needs a window that is exposed and active; without it focusWidget() could
        // be null.
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.activateWindow();
        screen.searchBox()->setText("iubire");
        QTest::keyClick(screen.searchBox(), Qt::Key_Return);
        QTRY_VERIFY(screen.findChild<ThemePanelCard *>());
        QWidget *scope = screen.findChild<QWidget *>("scope_chip");
        QVERIFY(scope);
        screen.searchBox()->setFocus();
        QStringList order;
        bool scopeSeen = false;
        // An upper limit on the presses; the check after the loop fails if the scope chip wasn't
        // reached within it.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            // Collected so that a failure prints the path the focus took.
            order << w->metaObject()->className() + QStringLiteral(":") + w->objectName();
            // The list that holds the cards must not be a Tab stop itself.
            QVERIFY2(!qobject_cast<CardList *>(w), qPrintable(order.join(", ")));
            if (w == scope)
                scopeSeen = true;
            // Focus may land on a button deep inside a panel, so the parents are walked up to the
            // window. Meeting a panel before the scope chip has been seen means the order is
            // wrong.
            for (QWidget *p = w; p; p = p->parentWidget())
                QVERIFY2(scopeSeen || !qobject_cast<ThemePanelCard *>(p), qPrintable(order.join(", ")));
        }
        QVERIFY2(scopeSeen, qPrintable(order.join(", ")));
    }

    void failuresShowTheirMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        // Both rows have the same body, so the status alone decides the message: 503 is a busy
        // service, 500 a broken one.
        QTest::newRow("busy") << 503 << QByteArray(R"({"ok":false})") << "error_busy";
        QTest::newRow("server") << 500 << QByteArray(R"({"ok":false})") << "error_server";
    }

    void failuresShowTheirMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        m_service->on("GET", kApi + "search.php", test::ScriptedAnswer{status, body, "application/json", 0});
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("ce este harul?");
        screen.newSearch();
        QTRY_VERIFY(!screen.state().busy);
        // The state keeps the message's key and not its text; the label shows the translation.
        QCOMPARE(screen.state().error, std::optional<QString>(key));
        QCOMPARE(message(screen), loc(key));
    }

    void noConnectionShowsNetworkMessage()
    {
        // A second environment on top of the one from init(), with an origin that refuses
        // connections. As a local it ends before cleanup() resets the outer one.
        test::TestEnv offline(test::FakeService::refusingOrigin());
        Localization::instance().load();
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("ce este harul?");
        screen.newSearch();
        QTRY_VERIFY(!screen.state().busy);
        QCOMPARE(message(screen), loc("error_network"));
    }

    void moreResultsAsksForTheTotal()
    {
        QJsonObject first = searchAnswer(8, 20);
        // The larger answer below has id 99, so the last check can tell which of the two was kept.
        first["log_id"] = 41;
        QJsonObject larger = searchAnswer(20, 20);
        larger["log_id"] = 99;
        m_service->onJson("GET", kApi + "search.php", first);
        m_service->onJson("GET", kApi + "search.php", larger);
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("ce este harul?");
        screen.newSearch();
        QTRY_VERIFY(screen.state().response.has_value());
        auto *more = screen.findChild<QPushButton *>("more_results");
        QVERIFY(more);
        // 20 in total less 8 shown leaves 12.
        QCOMPARE(more->text(), locCount("more_results", 12));
        more->click();
        QTRY_COMPARE(screen.state().response->results.size(), 20);
        // The catalogue request is recorded as well, so the list is narrowed to searches before
        // counting.
        QList<test::RecordedRequest> searches;
        for (const auto &r : m_service->requests())
            if (r.path == kApi + "search.php")
                searches << r;
        QCOMPARE(searches.size(), 2);
        // Asks for all 20 and not for the 12 missing, so the answer replaces the list and isn't
        // appended to it.
        QCOMPARE(searches[1].queryValue("limit"), QStringLiteral("20"));
        QCOMPARE(searches[1].queryValue("q"), QStringLiteral("ce este harul?"));
        QTRY_VERIFY(!screen.findChild<QPushButton *>("more_results"));
        // A larger answer to the same question stays the same logged search: the id from the first
        // answer is kept.
        QCOMPARE(screen.state().response->logId, std::optional<qint64>(41));
    }

    void wordPagesAppendToTheList()
    {
        // Five verses in two pages, 3 and then 2. hasMore is true on the first and false on the
        // last.
        m_service->onJson("GET", kApi + "words.php", wordAnswer(5, "har", 0, 3, 0, true));
        m_service->onJson("GET", kApi + "words.php", wordAnswer(5, "har", 3, 2, 1, false));
        SearchScreen screen;
        screen.resize(600, 500);
        screen.show();
        screen.setWordsMode(true);
        screen.searchBox()->setText("har");
        screen.newSearch();
        QTRY_VERIFY(screen.state().wordAnswer.has_value());
        // The loading row is present as long as more pages are to come; "words_end" takes its
        // place after the last.
        QVERIFY(screen.findChild<QWidget *>("words_loading"));
        // Pointers to the first page's cards, compared later to show that appending doesn't
        // rebuild them.
        const auto before = screen.findChildren<ResultCard *>();
        QCOMPARE(before.size(), 3);
        screen.loadMore();
        QTRY_COMPARE(screen.state().wordAnswer->results.size(), 5);
        // Pages count from 0, so the second page is 1.
        QCOMPARE(m_service->requests().last().queryValue("page"), QStringLiteral("1"));
        QTRY_COMPARE(screen.findChildren<ResultCard *>().size(), 5);
        for (auto *card : before)
            QVERIFY(screen.findChildren<ResultCard *>().contains(card)); // kept, not rebuilt
        QTRY_VERIFY(screen.findChild<QLabel *>("words_end"));
        QVERIFY(!screen.state().wordAnswer->hasMore);
    }

    void countingQuestionFallsBackToExtended()
    {
        m_service->onJson("GET", kApi + "search.php", searchAnswer(3, 3, "de câte ori apare iubire"));
        // The exact count finds nothing, so the screen asks again with extended matching and gets
        // 5. The order of these two answers matters.
        m_service->onJson("GET", kApi + "words.php", wordAnswer(0, "iubire"));
        m_service->onJson("GET", kApi + "words.php", wordAnswer(5, "iubire"));
        SearchScreen screen;
        screen.show();
        QTRY_VERIFY(screen.state().catalog.has_value());
        screen.searchBox()->setText("de câte ori apare iubire");
        screen.newSearch();
        QTRY_VERIFY(screen.state().countResult.has_value());
        QCOMPARE(screen.state().countMode, WordMode::extended);
        auto *count = screen.findChild<QPushButton *>("count_button");
        QVERIFY(count);
        QVERIFY(count->text().contains("5"));
        // Moves to words mode with the kind of match that found something and just the counted
        // word in the box, not the whole question. The choice is stored like any other change of
        // mode.
        count->click();
        QVERIFY(screen.state().wordsMode);
        QCOMPARE(screen.state().wordMode, WordMode::extended);
        QCOMPARE(KeyValueStore::instance().string("search_mode"), QStringLiteral("words:extended"));
        QCOMPARE(screen.searchBox()->text(), QStringLiteral("iubire"));
    }

    void bookChipKeepsTheStrip()
    {
        // Seven verses: 6 in John and 1 in Genesis, so the strip has two books.
        m_service->onJson("GET", kApi + "words.php", wordAnswer(7));
        SearchScreen screen;
        screen.show();
        screen.setWordsMode(true);
        screen.searchBox()->setText("har");
        screen.newSearch();
        QTRY_VERIFY(screen.state().wordAnswer.has_value());
        auto *genesis = screen.findChild<QPushButton *>("book_GEN");
        QVERIFY(genesis);
        genesis->click();
        QTRY_COMPARE(m_service->count(kApi + "words.php"), 2);
        QCOMPARE(m_service->requests().last().queryValue("books"), QStringLiteral("GEN"));
        QTRY_VERIFY(!screen.state().busy);
        // The second search is limited to Genesis, but the strip still offers both books and the
        // total of 7. Otherwise there would be no way back to the others.
        QCOMPARE(screen.state().bookCounts.size(), 2);
        auto *all = screen.findChild<QPushButton *>("words_all_books");
        QVERIFY(all);
        QCOMPARE(all->text(), loc("words_all_books", {"7"}));
        QVERIFY(screen.findChild<QPushButton *>("book_GEN")->isChecked());
    }

    void scopedEmptyAnswerOffersWholeBible()
    {
        // Stored before the screen is created, because the screen takes its starting scope from
        // here.
        KeyValueStore::instance().setString("search_scope", R"({"k":"quenby","b":[]})");
        m_service->onJson("GET", kApi + "search.php", searchAnswer(0, 0));
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("ce este harul?");
        screen.newSearch();
        QTRY_VERIFY(screen.state().response.has_value());
        auto *whole = screen.findChild<QPushButton *>("search_whole_bible");
        QVERIFY(whole && whole->isVisible());
        // Widens the scope, stores it for the next start and repeats the search at once, which
        // makes two requests.
        whole->click();
        QVERIFY(screen.state().scope.isAll());
        QCOMPARE(SearchScope::fromStorage(KeyValueStore::instance().string("search_scope")), SearchScope());
        QTRY_COMPARE(m_service->count(kApi + "search.php"), 2);
    }

    void clearShowsTheIntroOfEachMode()
    {
        m_service->onJson("GET", kApi + "search.php", searchAnswer(2, 2));
        SearchScreen screen;
        screen.show();
        screen.searchBox()->setText("ce este harul?");
        screen.newSearch();
        QTRY_VERIFY(screen.state().response.has_value());
        // Escape empties the box and also drops the answer, so the intro text comes back.
        QTest::keyClick(screen.searchBox(), Qt::Key_Escape);
        QVERIFY(screen.searchBox()->text().isEmpty());
        QCOMPARE(message(screen), loc("empty_intro"));
        // With nothing typed, changing the mode just swaps the intro for that of words mode.
        screen.setWordsMode(true);
        QCOMPARE(message(screen), loc("words_intro"));
    }

private:
    // Declared before the environment, so without cleanup() the members would still be destroyed
    // in the right order, environment first.
    std::unique_ptr<test::FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
};

QTEST_MAIN(TestSearchScreen)
#include "tst_search_screen.moc"
