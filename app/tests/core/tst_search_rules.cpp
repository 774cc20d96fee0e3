/*
 * Table-driven checks of the SearchRules functions: the slot of the theme block, telling plain
 * words from a question, the offer of more results, and the stored form of the search mode. The
 * functions are static and the cases share no state, so each row stands alone.
 */
#include "models/search_rules.h"

#include <QTest>

using namespace lumora;

class TestSearchRules : public QObject
{
    Q_OBJECT

private slots:
    void themeSlot_data()
    {
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<int>("slot");
        // The gaps are 0.1, 0.3, 0.05, 0.01 and 0.34. The last is the widest, yet slot 2 is
        // expected: a gap after the fifth hit does not count, while the last row shows that one
        // after the fourth does.
        QTest::newRow("largest gap after the second") << QList<double>{0.9, 0.8, 0.5, 0.45, 0.44, 0.1} << 2;
        // Both gaps are exactly 0.25, with no rounding to tip the choice.
        QTest::newRow("equal gaps, first wins") << QList<double>{1.0, 0.75, 0.5} << 1;
        QTest::newRow("single hit") << QList<double>{0.7} << 1;
        QTest::newRow("no hits") << QList<double>{} << 0;
        // All gaps are zero, so the first one wins again and the slot is 1. Only an empty list
        // gives 0.
        QTest::newRow("flat scores stay at one") << QList<double>{0.5, 0.5, 0.5} << 1;
        QTest::newRow("gap after the fourth counts") << QList<double>{0.9, 0.89, 0.88, 0.87, 0.1} << 4;
    }

    void themeSlot()
    {
        QFETCH(QList<double>, scores);
        QFETCH(int, slot);
        QCOMPARE(SearchRules::themeSlot(scores), slot);
    }

    void looksLikeWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("words");
        QTest::newRow("five words") << "Cât de mare este harul" << false;
        QTest::newRow("three words") << "harul lui Dumnezeu" << true;
        // A question mark is enough to rule out plain words, even after a single one.
        QTest::newRow("question mark") << "har?" << false;
        // Runs of blanks do not count as words: this is three words, the same as the second row.
        QTest::newRow("extra spaces") << "  har   și  pace " << true;
    }

    void looksLikeWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, words);
        QCOMPARE(SearchRules::looksLikeWords(text), words);
    }

    void moreResults_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("limit");
        QTest::newRow("8 of 20") << 8 << 20 << 12 << 20;
        // The limit stops at 30, so 30 - 8 = 22 more are offered. With a total of 20 the limit is
        // 20 and the offer 12.
        QTest::newRow("8 of 50") << 8 << 50 << 22 << 30;
        QTest::newRow("8 of 9") << 8 << 9 << 1 << 9;
        // -1 stands for no offer at all, which the test reads as an empty optional.
        QTest::newRow("all shown") << 8 << 8 << -1 << -1;
        QTest::newRow("thirty shown") << 30 << 40 << -1 << -1;
    }

    void moreResults()
    {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(int, offered);
        QFETCH(int, limit);
        const auto more = SearchRules::moreResults(shown, total);
        QCOMPARE(more.has_value(), offered >= 0);
        if (more) {
            QCOMPARE(more->offered, offered);
            QCOMPARE(more->limit, limit);
        }
    }

    void storedMode()
    {
        // Outside words mode the word mode is not stored, so context leaves no trace in the text.
        QCOMPARE(SearchRules::modeToStorage(false, WordMode::context), QStringLiteral("sense"));
        QCOMPARE(SearchRules::modeToStorage(true, WordMode::extended), QStringLiteral("words:extended"));
        const auto extended = SearchRules::modeFromStorage(QStringLiteral("words:extended"));
        QVERIFY(extended.wordsMode);
        QCOMPARE(extended.mode, WordMode::extended);
        // An unknown word mode still means words mode, but falls back to exact. Without any stored
        // text words mode is off.
        const auto odd = SearchRules::modeFromStorage(QStringLiteral("words:other"));
        QVERIFY(odd.wordsMode);
        QCOMPARE(odd.mode, WordMode::exact);
        QVERIFY(!SearchRules::modeFromStorage(std::nullopt).wordsMode);
    }
};

QTEST_GUILESS_MAIN(TestSearchRules)
#include "tst_search_rules.moc"
