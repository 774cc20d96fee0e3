/*
 * Checks the plain value types behind drafts: times kept to the microsecond, slash-separated theme
 * paths, and the draft record with its JSON form and colours. Many tests come in pairs: a slot
 * ending in _data fills a table, and Qt Test then runs the slot of the same name once for each
 * row. QFETCH and QTEST find a column by its string name, so names and types have to agree in both
 * halves. The class has no fields, so nothing passes from one slot to the next.
 */
#include "models/draft.h"
#include "models/theme_path.h"
#include "models/timestamp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <optional>

using namespace lumora;

namespace {

// Text that does not parse, or whose top level is an array, gives an empty object here and no
// error.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Table cells travel as QVariant, so the optional column type has to be known to the metatype
// system. The macro belongs at global scope, ahead of its first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestDraft : public QObject
{
    Q_OBJECT

private slots:
    // The second column is the canonical form: UTC with a Z, three fraction digits when nothing is
    // left below the millisecond, six otherwise. So .123000 comes back as .123, and a time without
    // a fraction gains .000.
    void timeRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("milliseconds") << "2024-05-01T10:20:30.123Z" << "2024-05-01T10:20:30.123Z";
        QTest::newRow("microseconds") << "2024-05-01T10:20:30.123456Z"
                                      << "2024-05-01T10:20:30.123456Z";
        QTest::newRow("zero micros dropped") << "2024-05-01T10:20:30.123000Z"
                                             << "2024-05-01T10:20:30.123Z";
        QTest::newRow("no fraction") << "2024-05-01T10:20:30Z" << "2024-05-01T10:20:30.000Z";
        // The seventh digit is cut, not rounded: .1234567 becomes .123456, where rounding would
        // give .123457.
        QTest::newRow("nanoseconds cut") << "2024-05-01T10:20:30.1234567Z"
                                         << "2024-05-01T10:20:30.123456Z";
        // The offset is taken off to reach UTC: 12:20:30.5 at +02:00 is 10:20:30.500Z. The next
        // row has the other sign and no colon, and 08:20:30 at -0200 lands on the same hour.
        QTest::newRow("offset") << "2024-05-01T12:20:30.5+02:00" << "2024-05-01T10:20:30.500Z";
        QTest::newRow("negative offset") << "2024-05-01T08:20:30-0200"
                                         << "2024-05-01T10:20:30.000Z";
        // One microsecond before 1970. Division that rounds toward zero would pick the wrong
        // second for such a negative count.
        QTest::newRow("before epoch") << "1969-12-31T23:59:59.999999Z"
                                      << "1969-12-31T23:59:59.999999Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00.001Z" << "2024-02-29T00:00:00.001Z";
        // A date without a time reads as midnight.
        QTest::newRow("date only") << "2024-05-01Z" << "2024-05-01T00:00:00.000Z";
    }

    void timeRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const std::optional<Timestamp> time = Timestamp::parse(text);
        // Ends the row when parsing failed, because the next line dereferences the optional.
        QVERIFY(time);
        QCOMPARE(time->toIso(), written);
        // Both sides are optionals, so a written form that could not be read back fails here too:
        // an empty optional never equals a filled one.
        QCOMPARE(Timestamp::parse(written), time);
    }

    void unparsableTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("bad month") << "2024-13-01T10:20:30Z";
        // 2023 is no leap year, so the day does not exist, while 2024-02-29 is accepted by the
        // round trip above.
        QTest::newRow("bad day") << "2023-02-29T10:20:30Z";
        // ISO 8601 knows hour 24 only as 24:00:00, the end of a day, so 24:20:30 has no meaning.
        QTest::newRow("bad hour") << "2024-05-01T24:20:30Z";
        QTest::newRow("dot without digits") << "2024-05-01T10:20:30.Z";
    }

    void unparsableTimes()
    {
        QFETCH(QString, text);
        QVERIFY(!Timestamp::parse(text));
    }

    void timesCompareAsInstants()
    {
        const auto utc = Timestamp::parse("2024-05-01T10:00:00.000Z");
        // 12:00 at +02:00 is 10:00 in UTC. Equality goes by the instant, and the offset it was
        // written with plays no part.
        const auto shifted = Timestamp::parse("2024-05-01T12:00:00.000+02:00");
        const auto later = Timestamp::parse("2024-05-01T10:00:00.000001Z");
        QCOMPARE(utc, shifted);
        QVERIFY(*later > *utc);
        // The two differ by a single microsecond, which a comparison by milliseconds would miss.
        QCOMPARE(later->micros() - utc->micros(), 1);
        // Local time depends on the machine, so the value goes back to UTC before it is compared
        // and the test holds in any zone.
        QCOMPARE(utc->toLocal().toUTC().toString(Qt::ISODateWithMs),
                 QStringLiteral("2024-05-01T10:00:00.000Z"));
    }

    // Each row gives one raw path and what the ThemePath functions make of it. Depth is the number
    // of parts less one, so a top level theme has 0 and a path with no parts has -1. The ancestors
    // run from the top down and end with the path itself.
    void themePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");
        QTest::addColumn<std::optional<QString>>("parent");
        QTest::addColumn<QStringList>("ancestors");
        // Splitting at the slashes gives " a ", " " and " b". Trimmed, the middle one is empty and
        // falls out, which leaves two parts and a depth of 1.
        QTest::newRow("blanks and slashes") << " a / / b" << QStringList{"a", "b"} << "a/b"
                                            << "a \u203A b" << "b" << 1
                                            << std::optional<QString>("a")
                                            << QStringList{"a", "a/b"};
        QTest::newRow("one level") << "Faith" << QStringList{"Faith"} << "Faith" << "Faith"
                                   << "Faith" << 0 << std::optional<QString>()
                                   << QStringList{"Faith"};
        QTest::newRow("three levels")
            << "Faith/Abraham/Promise" << QStringList{"Faith", "Abraham", "Promise"}
            << "Faith/Abraham/Promise" << "Faith \u203A Abraham \u203A Promise" << "Promise" << 2
            << std::optional<QString>("Faith/Abraham")
            << QStringList{"Faith", "Faith/Abraham", "Faith/Abraham/Promise"};
        QTest::newRow("empty") << "" << QStringList{} << "" << "" << "" << -1
                               << std::optional<QString>() << QStringList{};
        // With no part left, the name falls back to the raw text, while the normalised path and
        // the label are empty.
        QTest::newRow("only blanks and slashes") << " / /" << QStringList{} << "" << ""
                                                 << " / /" << -1 << std::optional<QString>()
                                                 << QStringList{};
        QTest::newRow("leading, trailing and doubled slashes")
            << "/Har//Iertare/" << QStringList{"Har", "Iertare"} << "Har/Iertare"
            << "Har \u203A Iertare" << "Iertare" << 1 << std::optional<QString>("Har")
            << QStringList{"Har", "Har/Iertare"};
        QTest::newRow("diacritics")
            << "Credință/Încredere în Dumnezeu/Știință"
            << QStringList{"Credință", "Încredere în Dumnezeu", "Știință"}
            << "Credință/Încredere în Dumnezeu/Știință"
            << "Credință \u203A Încredere în Dumnezeu \u203A Știință" << "Știință" << 2
            << std::optional<QString>("Credință/Încredere în Dumnezeu")
            << QStringList{"Credință", "Credință/Încredere în Dumnezeu",
                           "Credință/Încredere în Dumnezeu/Știință"};
        // Long enough that a length limit anywhere in the path functions would show.
        const QString longName(300, QLatin1Char('x'));
        QTest::newRow("very long name")
            << "Ță/" + longName << QStringList{"Ță", longName} << "Ță/" + longName
            << "Ță \u203A " + longName << longName << 1 << std::optional<QString>("Ță")
            << QStringList{"Ță", "Ță/" + longName};
        // Blanks are trimmed at the ends of a part; the one between a and b belongs to the name.
        QTest::newRow("blank inside a name is kept") << "a b / c" << QStringList{"a b", "c"}
                                                     << "a b/c" << "a b \u203A c" << "c" << 1
                                                     << std::optional<QString>("a b")
                                                     << QStringList{"a b", "a b/c"};
    }

    // What the theme sheet makes of a typed name: never a new level.
    void themeNames_data()
    {
        // An empty optional means that the typed text holds no usable name. The third column is
        // not compared for such rows.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("underParent");
        QTest::newRow("plain") << "Har" << std::optional<QString>("Har") << "P/Har";
        // The slash turns into a hyphen, so the name stays one part instead of opening a level
        // below Lege.
        QTest::newRow("slash between words") << "Lege/Har" << std::optional<QString>("Lege-Har")
                                             << "P/Lege-Har";
        // The outer blanks go first and the slashes are then replaced, not dropped, so the hyphens
        // stay at the ends.
        QTest::newRow("slashes at the ends") << " /Har/ " << std::optional<QString>("-Har-")
                                             << "P/-Har-";
        QTest::newRow("diacritics") << "  Îndurare și milă " << std::optional<QString>("Îndurare și milă")
                                    << "P/Îndurare și milă";
        QTest::newRow("blank") << "   " << std::optional<QString>() << "";
        QTest::newRow("empty") << "" << std::optional<QString>() << "";
    }

    void themeNames()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, underParent);
        QCOMPARE(ThemePath::cleanName(typed), name);
        // There is no name to hang under a parent when cleaning gave nothing, and dereferencing
        // the empty optional would be undefined.
        if (name) {
            QCOMPARE(ThemePath::child(std::nullopt, *name), *name);
            QCOMPARE(ThemePath::child(QStringLiteral("P"), *name), underParent);
            // P has depth 0, so its child must have 1. A slash left in the name, as in P/Lege/Har,
            // would give 2.
            QCOMPARE(ThemePath::depth(ThemePath::child(QStringLiteral("P"), *name)), 1);
        }
    }

    void themeMoved_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("moved");
        QTest::newRow("itself") << "A" << "A" << "B" << "B";
        // The leading A is exchanged and the rest kept: B/C followed by /x/y.
        QTest::newRow("under it, to a deeper place") << "A/x/y" << "A" << "B/C" << "B/C/x/y";
        // A match has to end at a slash or at the end of the path. AB merely begins with the same
        // letter.
        QTest::newRow("longer name is not under") << "AB" << "A" << "B" << "AB";
        // The old path counts from the start alone, so a part named A below C is another theme.
        QTest::newRow("elsewhere") << "C/A" << "A" << "B" << "C/A";
        QTest::newRow("diacritics") << "Credință/Har" << "Credință" << "Credința" << "Credința/Har";
    }

    void themeMoved()
    {
        QFETCH(QString, path);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, moved);
        QCOMPARE(ThemePath::moved(path, from, to), moved);
    }

    void themePath()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, parts);
        QFETCH(QString, normalized);
        QFETCH(QString, label);
        QFETCH(QString, name);
        QFETCH(int, depth);
        QFETCH(std::optional<QString>, parent);
        QFETCH(QStringList, ancestors);
        QCOMPARE(ThemePath::parts(path), parts);
        QCOMPARE(ThemePath::normalize(path), normalized);
        QCOMPARE(ThemePath::label(path), label);
        QCOMPARE(ThemePath::name(path), name);
        QCOMPARE(ThemePath::depth(path), depth);
        QCOMPARE(ThemePath::parent(path), parent);
        QCOMPARE(ThemePath::withAncestors(path), ancestors);
    }

    void themeIsUnder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ancestor");
        QTest::addColumn<bool>("under");
        // A path counts as under itself, so one test covers a theme together with its subtree.
        QTest::newRow("itself") << "a" << "a" << true;
        QTest::newRow("child") << "a/b" << "a" << true;
        QTest::newRow("grandchild") << "a/b/c" << "a" << true;
        QTest::newRow("longer name") << "ab" << "a" << false;
        QTest::newRow("ancestor under child") << "a" << "a/b" << false;
        // Paths are compared as they stand. The first part here is "a" with a blank after it,
        // which differs from "a", so a caller who wants them equal must normalise first.
        QTest::newRow("not normalised") << "a /b" << "a" << false;
    }

    void themeIsUnder()
    {
        QFETCH(QString, path);
        QFETCH(QString, ancestor);
        QFETCH(bool, under);
        QCOMPARE(ThemePath::isUnder(path, ancestor), under);
    }

    void newUid()
    {
        const QString a = Draft::newUid();
        const QString b = Draft::newUid();
        QCOMPARE(a.size(), 20);
        // Two values cannot prove uniqueness, but they do catch a generator that repeats itself.
        QVERIFY(a != b);
        for (const QChar c : a)
            QVERIFY((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }

    // The three flags follow from kind, note, themes and colour. A verse with neither note nor
    // theme is highlight-only whatever its colour, and it is empty when the colour is 0 as well. A
    // commentary counts as written even with no note.
    void derivedProperties_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("themes");
        QTest::addColumn<int>("color");
        QTest::addColumn<bool>("highlightOnly");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("empty");
        QTest::newRow("coloured verse") << "verse" << "" << QStringList{} << 3 << true << false
                                        << false;
        // A note made of blanks counts as no note, so with colour 0 nothing is left in this draft.
        QTest::newRow("plain verse") << "verse" << "  " << QStringList{} << 0 << true << false
                                     << true;
        QTest::newRow("verse with note") << "verse" << "x" << QStringList{} << 0 << false
                                         << true << false;
        QTest::newRow("verse with theme") << "verse" << "" << QStringList{"A"} << 0 << false
                                          << true << false;
        QTest::newRow("commentary") << "commentary" << "" << QStringList{} << 0 << false << true
                                    << false;
        // A bookmark is neither written nor highlight-only, yet it is not empty either. That
        // matters because the draft store deletes an empty draft when it is put.
        QTest::newRow("bookmark") << "bookmark" << "" << QStringList{} << 0 << false << false
                                  << false;
    }

    void derivedProperties()
    {
        QFETCH(QString, kind);
        QFETCH(QString, note);
        QFETCH(QStringList, themes);
        QFETCH(int, color);
        DraftSource source;
        source.kind = kind;
        Draft d(source);
        d.note = note;
        d.themes = themes;
        d.color = color;
        // QTEST compares with the named column of the current row, so these three need no QFETCH.
        QTEST(d.isHighlightOnly(), "highlightOnly");
        QTEST(d.isWritten(), "written");
        QTEST(d.isEmpty(), "empty");
        QCOMPARE(d.isBookmark(), kind == "bookmark");
    }

    void coversAndBookmarkName()
    {
        DraftSource s;
        s.book = "JHN";
        s.chapter = 3;
        // Both ends belong to the range: 16 and 18 are covered and 19 is not. Book and chapter
        // have to match as well.
        s.vs = 16;
        s.ve = 18;
        QVERIFY(s.covers("JHN", 3, 16));
        QVERIFY(s.covers("JHN", 3, 18));
        QVERIFY(!s.covers("JHN", 3, 19));
        QVERIFY(!s.covers("JHN", 4, 16));
        QVERIFY(!s.covers("GEN", 3, 17));
        Draft d(s);
        QCOMPARE(d.bookmarkName(), QString());
        // A name stored as a number is still read as text, 7 as "7". Without the key the name is
        // an empty string.
        d.meta.insert("name", 7);
        QCOMPARE(d.bookmarkName(), QStringLiteral("7"));
    }

    void jsonRoundTrip()
    {
        DraftSource s;
        s.kind = "commentary";
        s.book = "ROM";
        s.chapter = 8;
        s.vs = 28;
        s.ve = 30;
        s.label = "Romani 8:28–30";
        // The optional keys are filled here, and meta further down, so that the round trip covers
        // them; optionalKeysLeftOut takes the opposite case.
        s.chunk = 2;
        s.query = "har";
        Draft d(s);
        // One time has microseconds and the other a single fraction digit, so both written lengths
        // pass through the JSON.
        d.createdAt = *Timestamp::parse("2024-05-01T10:20:30.123456Z");
        d.updatedAt = *Timestamp::parse("2024-05-02T10:20:30.5Z");
        d.quote = "toate lucrează";
        d.note = "notă";
        d.themes = {"Credință/Avraam", "Har"};
        d.color = 4;
        d.meta.insert("name", "x");
        const QJsonObject json = d.toJson();
        QCOMPARE(json.value("created").toString(), QStringLiteral("2024-05-01T10:20:30.123456Z"));
        QCOMPARE(json.value("updated").toString(), QStringLiteral("2024-05-02T10:20:30.500Z"));
        QCOMPARE(Draft::fromJson(json), d);
    }

    void optionalKeysLeftOut()
    {
        Draft d;
        // The optional is set but holds a null string, which must be left out just like an unset
        // one.
        d.source.query = QString();
        const QJsonObject json = d.toJson();
        QVERIFY(!json.contains("meta"));
        const QJsonObject source = json.value("source").toObject();
        QVERIFY(!source.contains("query"));
        QVERIFY(!source.contains("chunk"));
        // The counts pin the set of keys written for a bare draft. A new key that is not optional
        // has to raise the number here.
        QCOMPARE(json.keys().size(), 8);
        QCOMPARE(source.keys().size(), 6);
    }

    void lenientReading()
    {
        // Taken first, so that the creation time can be held between two readings of the clock.
        const Timestamp before = Timestamp::now();
        // Values of the wrong type are converted or replaced here, not refused: 12 becomes "12",
        // true becomes "true", a null book becomes empty text, 2.9 is cut to 2, and a list given
        // for meta is ignored.
        const auto d = Draft::fromJson(
            parse(R"({"uid": 12, "source": {"vs": 5, "book": null}, "quote": true,
                      "themes": ["a", 3], "color": 2.9, "meta": [1]})"));
        QVERIFY(d);
        QCOMPARE(d->uid, QStringLiteral("12"));
        QCOMPARE(d->source.kind, QStringLiteral("verse"));
        QCOMPARE(d->source.book, QString());
        QCOMPARE(d->source.chapter, 1);
        // The end verse is missing and follows the start verse, 5 to 5. The missing chapter
        // becomes 1.
        QCOMPARE(d->source.ve, 5);
        QCOMPARE(d->quote, QStringLiteral("true"));
        QCOMPARE(d->note, QString());
        QCOMPARE(d->themes, (QStringList{"a", "3"}));
        QCOMPARE(d->color, 2);
        QVERIFY(d->meta.isEmpty());
        QVERIFY(!d->source.chunk);
        QVERIFY(!d->source.query);
        // Without times both are the time of reading.
        QVERIFY(d->createdAt >= before && d->createdAt <= Timestamp::now());
        // Both come from one reading of the clock; two readings could differ by some microseconds.
        QCOMPARE(d->updatedAt, d->createdAt);
    }

    // The limits of lenient reading. A number may stand for text, but text does not stand for a
    // number: chapter "3" makes the whole record unreadable, and no draft comes back.
    void unreadableRecords_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("no source") << R"({"uid": "a"})";
        QTest::newRow("source not object") << R"({"uid": "a", "source": "x"})";
        QTest::newRow("chapter text") << R"({"source": {"chapter": "3"}})";
        QTest::newRow("chunk text") << R"({"source": {"chunk": "1"}})";
        QTest::newRow("query not text") << R"({"source": {"query": 5}})";
        QTest::newRow("themes not list") << R"({"source": {}, "themes": "a"})";
        QTest::newRow("color text") << R"({"source": {}, "color": "2"})";
    }

    void unreadableRecords()
    {
        QFETCH(QString, json);
        // Text that is not valid JSON would arrive as an empty object and be refused for having no
        // source. The rows must therefore be well-formed, or they pass for the wrong reason.
        QVERIFY(!Draft::fromJson(QJsonDocument::fromJson(json.toUtf8()).object()));
    }

    void colours_data()
    {
        QTest::addColumn<int>("index");
        // A cell must have exactly the type of its column, hence the u suffix: a plain 0x00000000
        // would be an int and would not fit.
        QTest::addColumn<quint32>("light");
        QTest::addColumn<quint32>("dark");
        QTest::newRow("none") << 0 << 0x00000000u << 0x00000000u;
        QTest::newRow("yellow") << 1 << 0xFFFFE680u << 0xFF7A6420u;
        QTest::newRow("violet") << 6 << 0xFFD9C2FFu << 0xFF4E3A7Au;
        // An index out of range gives the nearest end: -3 the same pair as 0, and 9 the same pair
        // as 6.
        QTest::newRow("below clamps") << -3 << 0x00000000u << 0x00000000u;
        QTest::newRow("above clamps") << 9 << 0xFFD9C2FFu << 0xFF4E3A7Au;
    }

    void colours()
    {
        QFETCH(int, index);
        QTEST(DraftColors::of(DraftColors::Brightness::Light, index), "light");
        QTEST(DraftColors::of(DraftColors::Brightness::Dark, index), "dark");
    }
};

// The class with Q_OBJECT lives in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestDraft)
#include "tst_draft.moc"
