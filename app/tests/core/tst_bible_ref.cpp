/*
 * Checks how a place in the Bible is written, compared, read from JSON and looked up in a catalog
 * of books. References come from a constructor or from JSON and are judged mostly through
 * apiRef(), the text that equality follows too. Most catalog tests share one small fixture of six
 * chapters and 17 verses, so the expected indices can be added up by hand. A slot whose name ends
 * in _data supplies the rows that Qt Test feeds, one at a time, to the slot of the same name
 * without that ending.
 */
#include "models/bible_ref.h"
#include "models/book_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace lumora;

namespace {

// Text that is not valid JSON gives an empty object, so a typing error in a row shows up as
// missing fields and not as a parse error.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Three books: GEN with chapters of 3, 2 and 4 verses, EXO with 5 and 1, RUT with 2.
BookCatalog smallCatalog()
{
    // The chapters get the flat indices 0 to 5 (GEN 0-2, EXO 3-4, MAT 5) and start at verses 0, 3,
    // 5, 9, 14 and 15. Many expected numbers below come from these counts, so changing one means
    // working out those rows again. The number 7 in the preset is expected back as text in
    // presets().
    return BookCatalog::fromJson(parse(R"({
        "books": [
            {"code": "GEN", "name": "Geneza", "testament": "ot", "verses": [3, 2, 4]},
            {"code": "EXO", "name": "Exodul", "testament": "ot", "verses": [5, 1]},
            {"code": "MAT", "name": "Matei", "testament": "nt", "verses": [2]}
        ],
        "presets": {"quenby": {"label": "Concurs", "books": ["MAT", 7]}}
    })"));
}

} // namespace

class TestBibleRef : public QObject
{
    Q_OBJECT

private slots:
    void apiRefForms_data()
    {
        QTest::addColumn<RefTarget>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one verse") << RefTarget("GEN", 1, 3, 3) << "GEN.1:3";
        QTest::newRow("one verse, no end") << RefTarget("GEN", 1, 3) << "GEN.1:3";
        QTest::newRow("verse range") << RefTarget("GEN", 1, 3, 5) << "GEN.1:3-5";
        QTest::newRow("whole chapter") << RefTarget("GEN", 1) << "GEN.1";
        // The arguments are book, chapter, first verse, last verse and end chapter. Once an end
        // chapter is set, verses 2 and 4 drop out of the text.
        QTest::newRow("chapter range ignores verses")
            << RefTarget("GEN", 1, 2, 4, 3) << "GEN.1-3";
        QTest::newRow("verse constructor") << RefTarget::verse("JHN", 3, 16, "Ioan 3:16")
                                           << "JHN.3:16";
    }
    void apiRefForms()
    {
        // QFETCH finds the column by the variable's name, so renaming one means renaming the
        // other.
        QFETCH(RefTarget, target);
        QFETCH(QString, expected);
        QCOMPARE(target.apiRef(), expected);
    }

    void equalityIgnoresLabel()
    {
        // The two differ only in the label. Equal values must hash alike, or a hashed container
        // could keep both, so both hash functions are checked next to operator==.
        const RefTarget a("JHN", 3, 16, 18, std::nullopt, "Ioan 3:16-18");
        const RefTarget b("JHN", 3, 16, 18);
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(std::hash<RefTarget>{}(a), std::hash<RefTarget>{}(b));
        // Three entries go in, but a and b are one reference. The third ends at verse 17 and
        // counts separately, which leaves two.
        QSet<RefTarget> set{a, b, RefTarget("JHN", 3, 16, 17)};
        QCOMPARE(set.size(), 2);
        // Same apiRef from different fields is the same reference.
        QVERIFY(RefTarget("GEN", 1, 2, 2) == RefTarget("GEN", 1, 2));
        QVERIFY(!(RefTarget("GEN", 1, 2) == RefTarget("GEN", 1)));
    }

    // The anchor of a verse range is its first verse; for a chapter or a chapter range it is verse
    // 1 of the first chapter.
    void anchorVerse_data()
    {
        QTest::addColumn<RefTarget>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("range") << RefTarget("JHN", 3, 16, 18, std::nullopt, "L") << "JHN.3:16";
        QTest::newRow("chapter") << RefTarget("GEN", 5, std::nullopt, std::nullopt, std::nullopt,
                                              "L")
                                 << "GEN.5:1";
        QTest::newRow("chapter range") << RefTarget("GEN", 1, std::nullopt, std::nullopt, 3, "L")
                                       << "GEN.1:1";
    }
    void anchorVerse()
    {
        QFETCH(RefTarget, target);
        QFETCH(QString, expected);
        const RefTarget anchor = target.anchorVerse();
        QCOMPARE(anchor.apiRef(), expected);
        // apiRef() writes the same text whether ve equals vs or is unset, so the fields are
        // compared directly to show that both ends are filled.
        QCOMPARE(anchor.vs(), anchor.ve());
        QVERIFY(!anchor.chEnd());
        QCOMPARE(anchor.label(), QStringLiteral("L"));
    }

    // Reading is lenient about every field tried here: numbers may come as text, even with blanks
    // around them, and a value that is no whole number counts as missing. A missing chapter
    // becomes 0, while missing verses leave a whole chapter.
    void readsJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("apiRef");
        QTest::addColumn<QString>("label");
        QTest::newRow("text chapter, only verse")
            << R"({"book":"JHN","chapter":"3","verse":16})" << "JHN.3:16" << "";
        QTest::newRow("full") << R"({"book":"JHN","chapter":3,"vs":16,"ve":18,"label":"Ioan"})"
                              << "JHN.3:16-18" << "Ioan";
        // vs takes precedence over verse: 16 is kept and the 2 leaves no trace in the text.
        QTest::newRow("vs without ve is one verse")
            << R"({"book":"JHN","chapter":3,"vs":16,"verse":2})" << "JHN.3:16" << "";
        QTest::newRow("text verses") << R"({"book":"JHN","chapter":3,"vs":" 16 ","ve":"18"})"
                                     << "JHN.3:16-18" << "";
        QTest::newRow("chapter range") << R"({"book":"GEN","chapter":1,"ch_end":3,"vs":2})"
                                       << "GEN.1-3" << "";
        QTest::newRow("missing chapter is 0") << R"({"book":"GEN"})" << "GEN.0" << "";
        // 2.5 is not cut down to chapter 2, which would silently open another place.
        QTest::newRow("fractional chapter is missing")
            << R"({"book":"GEN","chapter":2.5})" << "GEN.0" << "";
        QTest::newRow("unreadable chapter text") << R"({"book":"GEN","chapter":"trei"})"
                                                 << "GEN.0" << "";
        // A boolean must not turn into verse 1, so the whole chapter is left.
        QTest::newRow("boolean verse is missing")
            << R"({"book":"GEN","chapter":4,"vs":true})" << "GEN.4" << "";
        QTest::newRow("null verses") << R"({"book":"GEN","chapter":4,"vs":null,"ve":null})"
                                     << "GEN.4" << "";
        QTest::newRow("number label as text") << R"({"book":"GEN","chapter":1,"label":12})"
                                              << "GEN.1" << "12";
    }
    void readsJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, apiRef);
        QFETCH(QString, label);
        // The temporary byte array lives until the end of this statement, so the pointer passed to
        // parse() stays valid while it is read.
        const auto target = RefTarget::fromJson(parse(json.toUtf8()));
        QVERIFY(target);
        QCOMPARE(target->apiRef(), apiRef);
        QCOMPARE(target->label(), label);
    }

    // Looks at the fields behind the first row of readsJson_data, whose text would be the same if
    // only vs had been set.
    void onlyVerseGivesBothEnds()
    {
        const auto target = RefTarget::fromJson(parse(R"({"book":"JHN","chapter":"3","verse":16})"));
        QVERIFY(target);
        QCOMPARE(target->chapter(), 3);
        QCOMPARE(target->vs(), std::optional<int>(16));
        QCOMPARE(target->ve(), std::optional<int>(16));
    }

    // The book is the one field that makes reading fail. A number is refused here, although a
    // number is accepted as a label.
    void refusesWithoutTextBook_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("missing") << R"({"chapter":1})";
        QTest::newRow("number") << R"({"book":5,"chapter":1})";
        QTest::newRow("null") << R"({"book":null,"chapter":1})";
    }
    void refusesWithoutTextBook()
    {
        QFETCH(QString, json);
        QVERIFY(!RefTarget::fromJson(parse(json.toUtf8())));
        // A value that is not an object is refused as well, even text that looks like a finished
        // reference.
        QVERIFY(!RefTarget::fromJson(QJsonValue(QStringLiteral("GEN.1"))));
    }

    void jsonRoundTrip()
    {
        // The dash in the label lies outside ASCII, so the trip also shows that such text
        // survives.
        const RefTarget full("JHN", 3, 16, 18, std::nullopt, "Ioan 3:16–18");
        const QJsonObject written = full.toJson();
        QCOMPARE(written.value("vs").toInt(), 16);
        QVERIFY(!written.contains("ch_end"));
        const auto back = RefTarget::fromJson(written);
        QVERIFY(back);
        QCOMPARE(back->apiRef(), full.apiRef());
        QCOMPARE(back->label(), full.label());

        const QJsonObject bare = RefTarget("GEN", 2).toJson();
        // keys() is sorted, so the order of writing does not matter. The exact list shows that
        // unset verses, end chapter and label are left out, not written as null.
        QCOMPARE(bare.keys(), QStringList({"book", "chapter"}));
        const QJsonObject range = RefTarget("GEN", 1, std::nullopt, std::nullopt, 3).toJson();
        QCOMPARE(RefTarget::fromJson(range)->chEnd(), std::optional<int>(3));
    }

    void segments()
    {
        // Of the four entries the 7 is dropped because it is no object, which leaves three. In the
        // first one, the reference without a book and the number 3 are dropped. An entry without t
        // stays with empty text, and a numeric t becomes text.
        const QJsonValue list = QJsonDocument::fromJson(R"([
            {"t": "Vezi ", "refs": [{"book":"ROM","chapter":5,"vs":8}, {"chapter":1}, 3]},
            7,
            {"refs": []},
            {"t": 12}
        ])").array();
        const QList<Segment> segments = Segment::listFrom(list);
        QCOMPARE(segments.size(), 3);
        QCOMPARE(segments[0].t(), QStringLiteral("Vezi "));
        QCOMPARE(segments[0].refs().size(), 1); // the unreadable references are skipped
        QCOMPARE(segments[0].refs()[0].apiRef(), QStringLiteral("ROM.5:8"));
        QCOMPARE(segments[1].t(), QString());
        QCOMPARE(segments[2].t(), QStringLiteral("12"));

        // Anything tried here that is not an array gives an empty list, even a single segment that
        // is not wrapped in one.
        QVERIFY(Segment::listFrom(QJsonValue()).isEmpty());
        QVERIFY(Segment::listFrom(QJsonObject{{"t", "x"}}).isEmpty());

        // t is written even when it is empty, while an empty list of references is left out.
        QCOMPARE(segments[1].toJson(), QJsonObject({{"t", ""}}));
        QCOMPARE(Segment::fromJson(segments[0].toJson()), segments[0]);
    }

    void catalogIndices()
    {
        const BookCatalog catalog = smallCatalog();
        QVERIFY(catalog.hasCounts());
        QCOMPARE(catalog.books().size(), 3);
        QCOMPARE(catalog.chapters().size(), 6);
        QCOMPARE(catalog.totalVerses(), 17);
        // Each entry is the number of verses before that chapter: EXO 1 starts at 3 + 2 + 4 = 9.
        QCOMPARE(catalog.chapterVerseStart(), QList<int>({0, 3, 5, 9, 14, 15}));
        // bookStart() counts chapters, not verses: three chapters of GEN stand before EXO, and two
        // more before MAT.
        QCOMPARE(catalog.bookStart("EXO"), std::optional<int>(3));
        QCOMPARE(catalog.bookStart("MAT"), std::optional<int>(5));
        QVERIFY(!catalog.bookStart("XXX"));
        QVERIFY(catalog.books()[0].ot);
        QVERIFY(!catalog.books()[2].ot);
    }

    void catalogLookups_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("chapter");
        QTest::addColumn<int>("verse");
        QTest::addColumn<int>("chapterIndex");
        QTest::addColumn<int>("verseIndex");
        QTest::addColumn<int>("versesIn");
        QTest::newRow("first verse") << "GEN" << 1 << 1 << 0 << 0 << 3;
        // Indices count from 0, chapters and verses from 1. GEN starts at chapter 0, so chapter 3
        // is index 0 + 3 - 1 = 2; its verses start at 5, so verse 4 is 5 + 4 - 1 = 8.
        QTest::newRow("GEN 3:4") << "GEN" << 3 << 4 << 2 << 8 << 4;
        QTest::newRow("EXO 1:1") << "EXO" << 1 << 1 << 3 << 9 << 5;
        QTest::newRow("EXO 2:1") << "EXO" << 2 << 1 << 4 << 14 << 1;
        QTest::newRow("last verse") << "MAT" << 1 << 2 << 5 << 16 << 2;
        // The indices are the ones GEN 2:1 would get, so they cannot tell a caller that the book
        // is unknown. versesIn() can: it gives 0 where GEN 2 has 2.
        QTest::newRow("unknown book counts from 0") << "XXX" << 2 << 1 << 1 << 3 << 0;
        // The index runs on into the next book: 3 + 3 - 1 = 5 is MAT 1, whose verses start at 15.
        // versesIn() stays within the book and gives 0.
        QTest::newRow("chapter beyond the book") << "EXO" << 3 << 1 << 5 << 15 << 0;
    }
    void catalogLookups()
    {
        QFETCH(QString, code);
        QFETCH(int, chapter);
        QFETCH(int, verse);
        QFETCH(int, chapterIndex);
        QFETCH(int, verseIndex);
        QFETCH(int, versesIn);
        const BookCatalog catalog = smallCatalog();
        QCOMPARE(catalog.chapterIndex(code, chapter), chapterIndex);
        QCOMPARE(catalog.verseIndex(code, chapter, verse), verseIndex);
        QCOMPARE(catalog.versesIn(code, chapter), versesIn);
    }

    void versesInRefusesChapterZero()
    {
        // Taking one from these chapters would give a negative list position, so they must be
        // turned away first.
        QCOMPARE(smallCatalog().versesIn("GEN", 0), 0);
        QCOMPARE(smallCatalog().versesIn("GEN", -1), 0);
    }

    void verseIndexStaysInside()
    {
        // Places that do not exist must not read past the lists.
        const BookCatalog catalog = smallCatalog();
        // MAT 9 would be chapter index 5 + 9 - 1 = 13, but the last is 5. The result is where that
        // last chapter starts, 15.
        QCOMPARE(catalog.verseIndex("MAT", 9, 1), 15);
        QCOMPARE(catalog.verseIndex("GEN", 0, 1), 0);
        QCOMPARE(BookCatalog().verseIndex("GEN", 1, 1), 0);
    }

    void chapterAtClamps_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("chapter");
        QTest::newRow("negative") << -5 << "GEN" << 1;
        QTest::newRow("inside") << 3 << "EXO" << 1;
        QTest::newRow("last") << 5 << "MAT" << 1;
        QTest::newRow("beyond") << 99 << "MAT" << 1;
    }
    void chapterAtClamps()
    {
        QFETCH(int, index);
        QFETCH(QString, book);
        QFETCH(int, chapter);
        // The extra parentheses keep the macro from taking the comma inside the braces as the
        // start of another argument.
        QCOMPARE(smallCatalog().chapterAt(index), (CatalogChapter{book, chapter}));
    }

    void clampPlace_data()
    {
        // In a known book a place is moved to the nearest one that exists. Verse 0 stands for the
        // whole chapter and is left alone.
        QTest::addColumn<ReaderPos>("asked");
        QTest::addColumn<std::optional<ReaderPos>>("place");
        using P = ReaderPos;
        QTest::newRow("inside") << P{"EXO", 1, 4} << std::optional(P{"EXO", 1, 4});
        QTest::newRow("whole chapter") << P{"GEN", 3, 0} << std::optional(P{"GEN", 3, 0});
        // The chapter is moved from 9 to 3, the last of GEN, and verse 2 is kept because chapter 3
        // has four verses.
        QTest::newRow("chapter past the end") << P{"GEN", 9, 2} << std::optional(P{"GEN", 3, 2});
        QTest::newRow("chapter zero") << P{"EXO", 0, 0} << std::optional(P{"EXO", 1, 0});
        QTest::newRow("verse past the end") << P{"EXO", 2, 7} << std::optional(P{"EXO", 2, 1});
        // A negative verse ends at 0, the whole chapter, and not at verse 1.
        QTest::newRow("negative verse") << P{"MAT", 1, -3} << std::optional(P{"MAT", 1, 0});
        // An unknown book has no nearest place, so nothing is returned. This differs from
        // verseIndex(), which counts such a book from 0.
        QTest::newRow("unknown book") << P{"XYZ", 1, 1} << std::optional<P>();
        QTest::newRow("empty book") << P{"", 1, 0} << std::optional<P>();
    }
    void clampPlace()
    {
        QFETCH(ReaderPos, asked);
        QFETCH(std::optional<ReaderPos>, place);
        QCOMPARE(smallCatalog().clampPlace(asked), place);
        QCOMPARE(BookCatalog().clampPlace(asked), std::optional<ReaderPos>());
    }

    void namesAndLabels()
    {
        const BookCatalog catalog = smallCatalog();
        QCOMPARE(catalog.nameOf("EXO"), QStringLiteral("Exodul"));
        // An unknown code is its own name, so there is always something to show.
        QCOMPARE(catalog.nameOf("XXX"), QStringLiteral("XXX"));
        // The label is built without checking the chapter: GEN has only three here, yet 5 is
        // written.
        QCOMPARE(catalog.chapterLabel("GEN", 5), QStringLiteral("Geneza 5"));
        QVERIFY(catalog.book("GEN"));
        QVERIFY(!catalog.book("XXX"));
    }

    void repeatedCodeFindsTheFirstBook()
    {
        const BookCatalog catalog = BookCatalog::fromJson(parse(R"({"books": [
            {"code": "GEN", "name": "Prima", "verses": [1]},
            {"code": "GEN", "name": "A doua", "verses": [1, 1]}]})"));
        // The second GEN has two chapters. If it replaced the first, versesIn() would give 1 for
        // chapter 2 and not 0.
        QCOMPARE(catalog.nameOf("GEN"), QStringLiteral("Prima"));
        QCOMPARE(catalog.versesIn("GEN", 2), 0);
    }

    void presets()
    {
        const BookCatalog catalog = smallCatalog();
        QCOMPARE(catalog.quenbyLabel(), QStringLiteral("Concurs"));
        QCOMPARE(catalog.quenbyBooks(), QStringList({"MAT", "7"}));

        const BookCatalog bare = BookCatalog::fromJson(parse(R"({"books": []})"));
        QCOMPARE(bare.quenbyLabel(), QStringLiteral("QUENBY"));
        QVERIFY(bare.quenbyBooks().isEmpty());
        QVERIFY(!bare.hasCounts());
        // With no chapters there is nothing to clamp to, so a default entry comes back.
        QCOMPARE(bare.chapterAt(3), CatalogChapter());
    }

    void lenientBooks()
    {
        // A broken entry costs as little as possible: the bare text is dropped, while a book with
        // missing or odd fields stays in the list.
        const BookCatalog catalog = BookCatalog::fromJson(parse(R"({"books": [
            {"code": 19, "name": "Psalmi", "testament": "OT", "verses": ["6", null, 8.5, -3]},
            "not a book",
            {"code": "OBA"}
        ], "presets": {"quenby": {"label": 5}}})"));
        QCOMPARE(catalog.books().size(), 2);
        const BookInfo &psalms = catalog.books()[0];
        QCOMPARE(psalms.code, QStringLiteral("19"));
        QVERIFY(!psalms.ot); // only exactly "ot"
        // Counts that cannot be used become 0 and keep their place, so the chapters after them
        // keep their numbers.
        QCOMPARE(psalms.verses, QList<int>({6, 0, 0, 0}));
        QCOMPARE(catalog.books()[1].chapterCount(), 0);
        // All four chapters of the first book take an index, even the three without verses, so the
        // next book starts at 4.
        QCOMPARE(catalog.bookStart("OBA"), std::optional<int>(4));
        QCOMPARE(catalog.totalVerses(), 6);
        // A numeric label is not turned into text the way a numeric code is; the default is used.
        QCOMPARE(catalog.quenbyLabel(), QStringLiteral("QUENBY"));
    }
};

// Runs on a core application without a GUI. The .moc file has to be included because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestBibleRef)
#include "tst_bible_ref.moc"
