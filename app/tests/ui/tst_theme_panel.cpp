/*
 * Exercises the theme panel card, first through its pure helpers for preview text, visibility and
 * glow, then as a live widget that pulses, opens, logs and takes a new panel. The panels come from
 * panel(), and the logging tests let the card post to a FakeService whose recorded requests
 * events() turns into short comparable texts. Each test that builds a card sets up a TestEnv
 * first, with the fake's origin where posts are read back. The card's children are found by object
 * name, so those names are part of what is tested.
 */
#include "components/theme_panel.h"
#include "fake_service.h"
#include "platform/localization.h"
#include "test_env.h"
#include "widgets/elided_label.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace lumora;

namespace {

// Item i stands for verse 8 + i in both label and target, so panel(3) holds Efeseni 2:8 to 2:10
// and its second item has the reference EPH.2:9. The id tells two themes apart, both in the log
// texts and in setPanel().
ThemePanel panel(int items, QString id = QStringLiteral("har"))
{
    ThemePanel p;
    p.id = std::move(id);
    p.title = QStringLiteral("Harul");
    p.section = QStringLiteral("Mântuirea");
    for (int i = 0; i < items; ++i) {
        ThemeItem item;
        item.label = QStringLiteral("Efeseni 2:%1").arg(8 + i);
        item.target = RefTarget::verse("EPH", 2, 8 + i, item.label);
        p.items << item;
    }
    return p;
}

// The searchlog.php posts as "event detail ref" texts.
QStringList events(const test::FakeService &service)
{
    // Walks the whole request log on every call, so the result grows over a test and can be polled
    // until a post has arrived.
    QStringList out;
    for (const auto &r : service.requests()) {
        if (!r.path.endsWith("searchlog.php"))
            continue;
        QHash<QString, QString> f;
        for (const auto &[k, v] : r.form())
            f.insert(k, v);
        // The log id comes first, as in "42 theme_ref har EPH.2:9". A post without a reference has
        // an empty last field, and trimmed() removes the blank that join() leaves for it.
        out << QStringList{f.value("log_id"), f.value("event"), f.value("detail"), f.value("ref")}
                   .join(' ')
                   .trimmed();
    }
    return out;
}

} // namespace

class TestThemePanel : public QObject
{
    Q_OBJECT

private slots:
    void init() { Localization::instance().load(); }

    // Three labels are the limit: the rows lie below it, at it and one past it, where the fourth
    // label gives way to an ellipsis.
    void previewOfTheFirstLabels_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("preview");
        QTest::newRow("one") << 1 << "Efeseni 2:8";
        QTest::newRow("three") << 3 << "Efeseni 2:8 · Efeseni 2:9 · Efeseni 2:10";
        QTest::newRow("four") << 4 << "Efeseni 2:8 · Efeseni 2:9 · Efeseni 2:10 …";
    }
    void previewOfTheFirstLabels()
    {
        QFETCH(int, items);
        QFETCH(QString, preview);
        test::TestEnv env;
        QCOMPARE(ThemePanelCard::previewText(panel(items)), preview);
        ThemePanelCard card(panel(items), "har", std::nullopt);
        QCOMPARE(card.findChild<ElidedLabel *>("theme_panel_preview")->text(),
                 locCount("theme_panel_preview", items, {QString::number(items), preview}));
    }

    // The visible share must be above 60 %, not equal to it: at top 679 the window shows 800 - 679
    // = 121 of 200 pixels and passes, at 680 it shows 120, exactly 60 %, and fails. The top must
    // also be greater than 0, so a card touching the window's upper edge fails though all of it is
    // visible.
    void wellInView_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("inView");
        // Window 800 high.
        QTest::newRow("fully inside") << 100 << 200 << true;
        QTest::newRow("60 % inside") << 679 << 200 << true;
        QTest::newRow("exactly at the edge") << 680 << 200 << false;
        QTest::newRow("below the window") << 900 << 200 << false;
        QTest::newRow("top above the window") << -10 << 200 << false;
        QTest::newRow("top at the window's top") << 0 << 200 << false;
    }
    void wellInView()
    {
        QFETCH(int, top);
        QFETCH(int, height);
        QFETCH(bool, inView);
        QCOMPARE(ThemePanelCard::inView(top, height, 800), inView);
    }

    // The peaks at 0.125 and 0.625 lie half a run apart, and the glow is back at 0 by 0.25.
    void glowPulsesTwice_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("glow");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("first peak") << 0.125 << 1.0;
        QTest::newRow("between") << 0.25 << 0.0;
        QTest::newRow("second peak") << 0.625 << 1.0;
    }
    void glowPulsesTwice()
    {
        QFETCH(double, value);
        QFETCH(double, glow);
        // An absolute tolerance is used because QCOMPARE compares doubles relatively, which does
        // not suit an expected value of 0.
        QVERIFY(qAbs(ThemePanelCard::glowAt(value) - glow) < 1e-9);
    }

    void pulsesOnlyOnceScrolledWellIntoView()
    {
        test::TestEnv env;
        QScrollArea area;
        area.resize(400, 600);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        auto *spacer = new QWidget;
        // The 900 pixels above push the card below a 600 pixel window, and the equal spacer after
        // it leaves enough range to scroll to 700, which brings the card's top to roughly 200.
        spacer->setFixedHeight(900);
        layout->addWidget(spacer);
        auto *card = new ThemePanelCard(panel(4), "har", std::nullopt);
        layout->addWidget(card);
        auto *after = new QWidget;
        after->setFixedHeight(900);
        layout->addWidget(after);
        // The column is filled first, since setWidget() gives a widget that was never resized its
        // size hint. The area owns the column and the card from here on.
        area.setWidget(column);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Several visibility checks pass while it lies below the window.
        QTest::qWait(3 * ThemePanelCard::kTickMs);
        QVERIFY(card->isWaiting());
        QVERIFY(!card->isPulsing());
        area.verticalScrollBar()->setValue(700);
        QTRY_VERIFY(card->isPulsing());
        QVERIFY(!card->isWaiting());
        // Polled, because the glow falls back to 0 between the pulses and a single look could hit
        // that moment.
        QTRY_VERIFY(card->glow() > 0.5);

        // Opening stops the pulse.
        card->findChild<QPushButton *>("theme_panel_header")->click();
        QVERIFY(card->isOpen());
        QVERIFY(!card->isPulsing());
        // Stopping resets the glow instead of leaving it at its last value.
        QCOMPARE(card->glow(), 0.0);
    }

    void cardWithItsTopAboveTheWindowDoesNotPulse()
    {
        test::TestEnv env;
        QScrollArea area;
        area.resize(400, 300);
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        auto *card = new ThemePanelCard(panel(8), "har", std::nullopt);
        // The header is looked up again for each click, so the test does not depend on the button
        // surviving a toggle.
        card->findChild<QPushButton *>("theme_panel_header")->click(); // open: tall
        card->findChild<QPushButton *>("theme_panel_header")->click(); // closed again
        QVERIFY(!card->isWaiting()); // an opened card never waits again
        // A card that was never opened waits from construction on, even without being shown, which
        // is the contrast to the one above.
        ThemePanelCard other(panel(2, "lege"), "har", std::nullopt);
        QVERIFY(other.isWaiting());
        layout->addWidget(card);
        area.setWidget(column);
        area.show();
        QTest::qWait(2 * ThemePanelCard::kTickMs);
        QVERIFY(!card->isPulsing());
    }

    void openingLogsOnceAndItemsLogTheirReference()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        QWidget window;
        window.resize(480, 800);
        auto *card = new ThemePanelCard(panel(3), "ce este harul", 42, &window);
        card->resize(480, 400);
        window.show();
        auto *header = card->findChild<QPushButton *>("theme_panel_header");
        header->click();
        QVERIFY(card->isOpen());
        QVERIFY(card->findChild<QLabel *>("theme_panel_section"));
        // Opening swaps the preview for the section and the hint.
        QVERIFY(!card->findChild<ElidedLabel *>("theme_panel_preview"));
        QVERIFY(card->findChild<QLabel *>("theme_panel_hint"));
        QTRY_COMPARE(events(service), QStringList({"42 theme_open har"}));
        // Closing logs nothing; opening again logs again.
        card->findChild<QPushButton *>("theme_panel_header")->click();
        QVERIFY(!card->isOpen());
        card->findChild<QPushButton *>("theme_panel_header")->click();
        // Item names count from 0, so this is the second item, verse 9.
        card->findChild<QPushButton *>("theme_item_1")->click();
        QTRY_COMPARE(events(service).size(), 3);
        // Drops the first opening, which was checked above. Sorting puts theme_open before
        // theme_ref, the order expected below.
        QStringList later = events(service).mid(1);
        later.sort(); // the two are sent side by side
        QCOMPARE(later, QStringList({"42 theme_open har", "42 theme_ref har EPH.2:9"}));
    }

    void withoutLogIdNothingIsLogged()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        ThemePanelCard card(panel(3), "har", std::nullopt);
        card.toggle();
        // A marker event of a logged search shows that the card's own event would have arrived.
        ThemePanelCard logged(panel(1, "marker"), "har", 7);
        logged.toggle();
        QTRY_COMPARE(events(service), QStringList({"7 theme_open marker"}));
    }

    // The card keeps its state only if question and theme id both match; a change in either closes
    // it and lets it wait for its pulse again.
    void newQuestionClosesTheCard_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("reset");
        QTest::newRow("same question and theme") << "har" << "har" << false;
        QTest::newRow("same theme, other question") << "ce este harul" << "har" << true;
        QTest::newRow("other theme") << "har" << "lege" << true;
    }
    void newQuestionClosesTheCard()
    {
        QFETCH(QString, query);
        QFETCH(QString, id);
        QFETCH(bool, reset);
        test::TestEnv env;
        ThemePanelCard card(panel(3), "har", std::nullopt);
        card.toggle();
        QVERIFY(card.isOpen());
        QVERIFY(!card.isWaiting());
        card.setPanel(panel(3, id), query, std::nullopt);
        QCOMPARE(card.isOpen(), !reset);
        QCOMPARE(card.isWaiting(), reset);
    }

    void itemRows()
    {
        test::TestEnv env;
        // The first item has all the optional fields, the second only label, book and chapter, so
        // its row must lack those widgets altogether.
        const QJsonObject json{
            {"id", "har"},
            {"title", "Harul"},
            {"items", QJsonArray{QJsonObject{{"label", "Efeseni 2:8"},
                                             {"note", "Mântuirea prin har"},
                                             {"star", true},
                                             {"in_results", true},
                                             {"text", "Căci prin <em>har</em> ați fost mântuiți"},
                                             {"book", "EPH"},
                                             {"chapter", 2},
                                             {"verse_start", 8}},
                                 QJsonObject{{"label", "Romani 3:24"}, {"book", "ROM"}, {"chapter", 3}}}}};
        ThemePanelCard card(ThemePanel::fromJson(json), "har", std::nullopt);
        card.toggle();
        auto *first = card.findChild<QPushButton *>("theme_item_0");
        QVERIFY(first->findChild<QLabel *>("theme_item_star"));
        QCOMPARE(first->findChild<QLabel *>("theme_in_results")->toolTip(), loc("theme_in_results"));
        QCOMPARE(first->findChild<QLabel *>("theme_item_note")->text(), QStringLiteral("Mântuirea prin har"));
        // The emphasis tags of the JSON text do not reach the label.
        QCOMPARE(first->findChild<ElidedLabel *>("theme_item_text")->text(),
                 QStringLiteral("Căci prin har ați fost mântuiți"));
        auto *second = card.findChild<QPushButton *>("theme_item_1");
        QVERIFY(!second->findChild<QLabel *>("theme_item_star"));
        QVERIFY(!second->findChild<QLabel *>("theme_in_results"));
        QVERIFY(!second->findChild<QLabel *>("theme_item_note"));
        QVERIFY(!second->findChild<ElidedLabel *>("theme_item_text"));
    }

    void longTextIsCutAfterTwoLines()
    {
        // Sixty words make 419 characters, far more than two lines of 200 pixels hold, so the
        // second line must end in the ellipsis. The short text yields a single line, with no
        // padding to two.
        ElidedLabel label(QString("cuvânt ").repeated(60).trimmed(), 2);
        const QStringList lines = label.linesAt(200);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        ElidedLabel shortOne(QStringLiteral("scurt"), 2);
        QCOMPARE(shortOne.linesAt(200), QStringList({"scurt"}));
    }
};

// Supplies main() with an application object. The moc include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestThemePanel)
#include "tst_theme_panel.moc"
