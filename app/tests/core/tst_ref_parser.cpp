/*
 * Checks how typed Bible references such as "1 cor 13.4" become a book code, chapter and verse.
 * Texts go through RefParser together with a small catalog built here, whose verse counts decide
 * which chapters and verses exist. A name that cannot be resolved or a chapter out of range gives
 * no result, while a verse out of range is dropped and the chapter kept. The order of the books in
 * the catalog is part of the expectations.
 */
#include "models/ref_parser.h"

#include <QJsonArray>
#include <QTest>

using namespace lumora;

namespace {

// Builds one catalog entry in which every chapter has the same number of verses. The length of the
// array is the chapter count, so 16 and 20 give sixteen chapters of twenty verses.
QJsonObject book(const QString &code, const QString &name, int chapters, int verses = 31)
{
    QJsonArray counts;
    for (int i = 0; i < chapters; ++i)
        counts.append(verses);
    return {{"code", code}, {"name", name}, {"verses", counts}};
}

// Keep the order when adding books: an abbreviation goes to the first book it fits, and a full
// name shared by several books goes to the last of them.
BookCatalog catalog()
{
    return BookCatalog::fromJson({{"books",
                                   QJsonArray{book("GEN", "Geneza", 50),
                                              book("EXO", "Exodul", 40),
                                              book("JHN", "Ioan", 21),
                                              book("1CO", "1 Corinteni", 16, 20),
                                              book("2CO", "2Corinteni", 13),
                                              book("1JN", "1 Ioan", 5),
                                              book("PSA", "Psalmii", 150),
                                              book("ECC", "Ecclesiastul", 12),
                                              book("EST", "Estera", 10),
                                              // Two books sharing a folded name.
                                              book("JOB", "Iov", 42),
                                              book("JOB2", "Ĭov", 1),
                                              book("XX1", "Iov", 3),
                                              book("DEU", "Deuteronomul", 34)}}});
}

} // namespace

class TestRefParser : public QObject
{
    Q_OBJECT

private slots:
    // Folding lowers the case and strips the Romanian marks, in the comma form as well as the
    // older cedilla form. A letter outside that set, such as é, is lowered but keeps its accent.
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("comma below") << "Geneză Țară Școală Înger Mâine" << "geneza tara scoala inger maine";
        QTest::newRow("cedilla") << "ŞŢşţ" << "stst";
        QTest::newRow("other letters stay") << "Éé 1:2" << "éé 1:2";
    }
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(RefParser::fold(text), folded);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("book"); // empty: no result
        QTest::addColumn<int>("chapter");
        QTest::addColumn<int>("verse");
        QTest::newRow("gen 1") << "gen 1" << "GEN" << 1 << 0;
        QTest::newRow("diacritics, colon") << "Geneză 1:1" << "GEN" << 1 << 1;
        QTest::newRow("number, dot") << "1 cor 13.4" << "1CO" << 13 << 4;
        QTest::newRow("number joined, space") << "1cor 13 4" << "1CO" << 13 << 4;
        QTest::newRow("comma, spaces around") << "  Exodul 3 , 14  " << "EXO" << 3 << 14;
        QTest::newRow("name with dots") << "1 cor. 2:3" << "1CO" << 2 << 3;
        // The catalog spells this name "2Corinteni", without a space, so spaces between number and
        // name must not matter on either side.
        QTest::newRow("joined name in catalog") << "2 cor 5:17" << "2CO" << 5 << 17;
        QTest::newRow("joined name typed joined") << "2cor 5" << "2CO" << 5 << 0;
        QTest::newRow("number selects the book") << "1 ioan 4:8" << "1JN" << 4 << 8;
        // Without the preference for a full match, a name that is also the beginning of another
        // could be taken by whichever book comes first.
        QTest::newRow("exact wins over first candidate") << "ioan 3:16" << "JHN" << 3 << 16;
        QTest::newRow("prefix: first candidate") << "ec 1" << "ECC" << 1 << 0;
        // Both Ioan and Iov begin with "io"; Ioan stands earlier in the catalog.
        QTest::newRow("prefix picks the earlier book") << "io 3" << "JHN" << 3 << 0;
        // JOB and XX1 are both named Iov and both have a chapter 3, so the code in the result
        // shows which one was chosen.
        QTest::newRow("shared name: the last exact match") << "iov 3" << "XX1" << 3 << 0;
        QTest::newRow("chapter beyond the book") << "gen 51" << "" << 0 << 0;
        QTest::newRow("chapter 0") << "gen 0" << "" << 0 << 0;
        // The name settles on XX1, which has 3 chapters. The parser does not go back to JOB,
        // although that book has a chapter 42.
        QTest::newRow("shared name, chapter only in the first") << "iov 42" << "" << 0 << 0;
        // Chapter 1 has 31 verses here, so verse 99 is dropped and the result points at the whole
        // chapter.
        QTest::newRow("verse beyond the chapter") << "gen 1:99" << "GEN" << 1 << 0;
        QTest::newRow("verse at the end") << "gen 1:31" << "GEN" << 1 << 31;
        QTest::newRow("one-letter name") << "g 1" << "" << 0 << 0;
        QTest::newRow("unknown book") << "apocalipsa 1" << "" << 0 << 0;
        QTest::newRow("no chapter") << "geneza" << "" << 0 << 0;
        // A chapter has at most three digits; the text is not cut down to "119" with a rest.
        QTest::newRow("four digits") << "psalmii 1191" << "" << 0 << 0;
        QTest::newRow("book number 4") << "4 cor 1" << "" << 0 << 0;
        QTest::newRow("text after the reference") << "gen 1:1 si" << "" << 0 << 0;
        QTest::newRow("a question") << "ce este dragostea" << "" << 0 << 0;
        QTest::newRow("empty") << "" << "" << 0 << 0;
        QTest::newRow("upper case") << "PSALMII 23" << "PSA" << 23 << 0;
        // The chapter is valid, but in this catalog a psalm has 31 verses, so verse 105 becomes 0.
        QTest::newRow("three-digit chapter") << "ps 119:105" << "PSA" << 119 << 0;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, book);
        QFETCH(int, chapter);
        QFETCH(int, verse);
        const auto pos = RefParser::parse(text, catalog());
        // Rows without a book expect no result at all. If there is one, the message names the book
        // that was found.
        if (book.isEmpty()) {
            QVERIFY2(!pos, qPrintable(pos ? pos->book : QString()));
            return;
        }
        // Leaves the test when there is no result, so the next line does not read an empty
        // optional.
        QVERIFY(pos);
        QCOMPARE(*pos, (ReaderPos{book, chapter, verse}));
    }

    // With no books there is nothing to match. A book listed without verse counts has no chapters,
    // so even chapter 1 is out of range.
    void needsCounts()
    {
        QVERIFY(!RefParser::parse("gen 1", BookCatalog()));
        const BookCatalog noChapters = BookCatalog::fromJson(
            {{"books", QJsonArray{QJsonObject{{"code", "GEN"}, {"name", "Geneza"}}}}});
        QVERIFY(!RefParser::parse("gen 1", noChapters));
    }
};

QTEST_GUILESS_MAIN(TestRefParser)
#include "tst_ref_parser.moc"
