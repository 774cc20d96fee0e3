/*
 * Checks how a counting question in Romanian is split into the phrase to look for and the book to
 * look in, if one is named. Each row of parse_data holds a question, whether a catalog is passed
 * and the expected parts, and parse() runs it through CountIntent::parse. Without a catalog no
 * book can be found, so the words naming it stay in the phrase. Letter folding is tested
 * separately, since it must keep the length of the text.
 */
#include "models/count_intent.h"

#include <QJsonArray>
#include <QTest>

using namespace lumora;

namespace {

QJsonObject book(const QString &code, const QString &name, bool ot)
{
    return {{"code", code},
            {"name", name},
            {"testament", ot ? "ot" : "nt"},
            {"verses", QJsonArray{10, 10}}};
}

// Ioan and 1 Ioan are both listed, so a row can show that the digit decides between them.
BookCatalog catalog()
{
    return BookCatalog::fromJson({{"books",
                                   QJsonArray{book("GEN", "Geneza", true),
                                              book("EXO", "Exodul", true),
                                              book("JOB", "Iov", true),
                                              book("PSA", "Psalmii", true),
                                              book("JHN", "Ioan", false),
                                              book("1JN", "1 Ioan", false)}}});
}

// Stands for a missing book in the expected column, so it must never equal a code in the catalog.
const QString kNoBook = QStringLiteral("-");

} // namespace

class TestCountIntent : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("withCatalog");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("book");

        const QString a60(60, QLatin1Char('a'));
        const QString a61(61, QLatin1Char('a'));

        QTest::newRow("word and book") << "De câte ori apare cuvântul iubire în Ioan?" << true
                                       << true << "iubire" << "JHN";
        QTest::newRow("quoted, letters kept") << "Unde mai scrie „pâinea vieții”?" << true << true
                                              << "pâinea vieții" << kNoBook;
        // Both words belong to the counting phrase, so "cuvântul" must not end up in the result.
        QTest::newRow("contin cuvantul is one match")
            << "Câte versete conțin cuvântul har" << true << true << "har" << kNoBook;
        QTest::newRow("no counting phrase") << "Ce este harul?" << true << false << "" << kNoBook;
        QTest::newRow("quotes without counting phrase")
            << "Ce înseamnă „har” în Ioan?" << true << false << "" << kNoBook;
        // Cutting the book off would leave nothing to look for, so "în Geneza" stays as the phrase
        // while GEN is still reported.
        QTest::newRow("book right at the keyword's end")
            << "De câte ori apare în Geneza?" << true << true << "în Geneza" << "GEN";
        QTest::newRow("five words") << "De câte ori apare „unu doi trei patru cinci”" << true
                                    << true << "unu doi trei patru cinci" << kNoBook;
        // One word over the limit of five gives no result at all; the phrase is not shortened.
        QTest::newRow("six words") << "De câte ori apare „unu doi trei patru cinci șase”" << true
                                   << false << "" << kNoBook;
        QTest::newRow("no catalog: phrase to the end")
            << "De câte ori apare cuvântul iubire în Ioan?" << false << true << "iubire în Ioan"
            << kNoBook;
        // A single character is too short to count as a quote. The text after the keyword is used,
        // without the quote marks.
        QTest::newRow("quote of one character falls back on the keyword")
            << "Unde apare „x” mereu" << true << true << "x mereu" << kNoBook;
        QTest::newRow("quote of 60 characters") << "Unde scrie cuvântul „" + a60 + "” aici" << true
                                                << true << a60 << kNoBook;
        // The limit of 60 applies to quotes only: the text after the keyword gives 61 + 5 = 66
        // characters and is accepted.
        QTest::newRow("quote of 61 characters falls back on the keyword")
            << "Unde scrie cuvântul „" + a61 + "” aici" << true << true << a61 + " aici"
            << kNoBook;
        // The catalog has "Psalmii", so the full name does not match; the shared first five
        // letters, "Psalm", are enough.
        QTest::newRow("5-letter prefix of the first word")
            << "De câte ori apare cuvântul laudă în Psalmi" << true << true << "laudă" << "PSA";
        QTest::newRow("prefix of a longer form") << "De câte ori apare cuvântul lumină în Genezei"
                                                 << true << true << "lumină" << "GEN";
        QTest::newRow("short first word: full name only")
            << "De câte ori apare cuvântul răbdare în Iov" << true << true << "răbdare" << "JOB";
        // "Ioa" does not name Ioan, so it is treated as ordinary words and stays in the phrase.
        QTest::newRow("4-letter first word needs all 4")
            << "De câte ori apare cuvântul lumină în Ioa" << true << true << "lumină în Ioa"
            << kNoBook;
        // "Ioan" alone would fit JHN. The digit has to be taken as part of the name, both to
        // choose 1JN and to cut "1" off the phrase.
        QTest::newRow("name starting with a digit") << "De câte ori apare cuvântul lumină în 1 Ioan"
                                                    << true << true << "lumină" << "1JN";
        // A book may stand before the keyword. It is reported, and nothing has to be cut from the
        // phrase.
        QTest::newRow("book before the keyword")
            << "Câte versete din cartea Exodul conțin cuvântul miel?" << true << true << "miel"
            << "EXO";
        // "apare" occurs twice; the phrase starts after the second one.
        QTest::newRow("last keyword wins") << "Unde apare cuvântul care apare des" << true << true
                                           << "des" << kNoBook;
        QTest::newRow("este scris numele") << "În câte versete este scris numele Avraam?" << true
                                           << true << "Avraam" << kNoBook;
        QTest::newRow("toate versetele care") << "Arată toate versetele care conțin credință"
                                              << true << true << "credință" << kNoBook;
        QTest::newRow("cedilla letters fold") << "De câte ori apare cuvântul ţară în Geneza" << true
                                              << true << "ţară" << "GEN";
        QTest::newRow("punctuation inside quotes cleaned")
            << "Unde apare „sfânt, sfânt, sfânt”?" << true << true << "sfânt sfânt sfânt"
            << kNoBook;
        QTest::newRow("nothing after the keyword") << "De câte ori apare?" << true << false << ""
                                                   << kNoBook;
        QTest::newRow("no-break space is white space")
            << QStringLiteral("De\u00A0câte ori apare cuvântul har") << true << true << "har"
            << kNoBook;
        // é is no ASCII letter, so a word seems to start right after it: "in Geneza" is cut off as
        // the book and é stays behind.
        QTest::newRow("word boundary is ASCII only")
            << "De câte ori apare cuvântul lumină éin Geneza" << true << true << "lumină é"
            << "GEN";
        // Ordinary lower-casing turns İ into two characters, which would shift each later position
        // by one and cut the phrase in the wrong place. The phrase itself keeps its original case.
        QTest::newRow("upper case with dotted I keeps positions")
            << "DE CÂTE ORI APARE CUVÂNTUL İUBIRE ÎN IOAN" << true << true << "İUBIRE" << "JHN";
        QTest::newRow("surrounding white space") << "  \tUnde apare   har   mult  \n" << false << true
                                                 << "har mult" << kNoBook;
    }

    void parse()
    {
        QFETCH(QString, question);
        QFETCH(bool, withCatalog);
        QFETCH(bool, found);
        QFETCH(QString, phrase);
        QFETCH(QString, book);

        const auto intent = CountIntent::parse(
            question, withCatalog ? std::optional<BookCatalog>(catalog()) : std::nullopt);
        QCOMPARE(intent.has_value(), found);
        // Rows that expect no result end here, so their phrase and book columns are never
        // compared.
        if (!intent)
            return;
        QCOMPARE(intent->phrase(), phrase);
        QCOMPARE(intent->book().value_or(kNoBook), book);
    }

    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("comma below") << "ȘȚșțĂÂÎăâî" << "ststaaiaai";
        QTest::newRow("cedilla") << "ŞŢşţ" << "stst";
        // Only the Romanian letters lose their marks; these are just put in lower case.
        QTest::newRow("other letters stay") << "Éé Ü" << "éé ü";
        QTest::newRow("one for one") << "İ" << "i";
    }

    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        const QString result = CountIntent::_fold(text);
        QCOMPARE(result, folded);
        // Equal length is what lets a position found in the folded text be used in the original.
        QCOMPARE(result.size(), text.size());
    }
};

QTEST_GUILESS_MAIN(TestCountIntent)
#include "tst_count_intent.moc"
