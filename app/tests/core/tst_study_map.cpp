/*
 * Checks how StudyMap arranges the items of a Study as a tree around a centre: which item hangs
 * from which, where nodes land, what is hidden and which changes are refused. A typical test
 * builds a Study, wraps it in a StudyMap, runs an operation and reads the result through the map
 * or from the Study itself, since the map writes into the Study it was given. The tree lives in
 * the "parent" key of an item's pos object, beside x, y and collapsed, and "#root" names the
 * centre.
 */
#include "models/study_map.h"

#include <QJsonDocument>
#include <QTest>

#include <cmath>

using namespace lumora;

namespace {

// The fixed id lets tests name items in parent keys and links. pos stays empty, so such an item
// hangs from "#root" and counts as not yet placed.
StudyItem node(const QString &id, const QString &kind = QStringLiteral("note"))
{
    StudyItem item(kind);
    item.id = id;
    return item;
}

// Only the "parent" key is set, so the item has a place in the tree but still no coordinates; the
// parent id need not exist, which the parents() rows rely on.
StudyItem child(const QString &id, const QString &parent)
{
    StudyItem item = node(id);
    item.pos.insert("parent", parent);
    return item;
}

// Angles start at the positive x axis, and y grows with the sine, so -π/2 is the point with the
// smallest y: polar(-M_PI / 2, 360) is (4000, 3640). The centre is fixed at the default root, so
// this does not fit a map whose root was moved.
QPointF polar(double angle, double radius)
{
    return QPointF(4000, 4000) + radius * QPointF(std::cos(angle), std::sin(angle));
}

QPointF rounded(QPointF p)
{
    // Stored coordinates are whole numbers, so expected values must be rounded the same way before
    // comparing. std::round takes halves away from zero.
    return {std::round(p.x()), std::round(p.y())};
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot with
// the rest of its name, so the two must be renamed together. The class has no fields, so nothing
// carries over from one test to the next.
class TestStudyMap : public QObject
{
    Q_OBJECT

private slots:
    void emptyStudyGetsDefaultCentre()
    {
        Study study;
        StudyMap map(study);
        // The default centre is already reported before layout() runs; only the later checks on
        // study.map show that layout() also writes it into the study.
        QCOMPARE(map.rootPos(), QPointF(4000, 4000));
        map.layout();
        const QJsonObject root = study.map.value("root").toObject();
        QCOMPARE(root.value("x").toDouble(), 4000.0);
        QCOMPARE(root.value("y").toDouble(), 4000.0);
        // The centre has an entry in children() even when nothing hangs from it, unlike an
        // ordinary leaf, which gets no entry.
        QCOMPARE(map.children().keys(), QStringList{"#root"});
        QVERIFY(map.children().value("#root").isEmpty());
    }

    void parents_data()
    {
        QTest::addColumn<QList<StudyItem>>("items");
        QTest::addColumn<QString>("of");
        QTest::addColumn<QString>("parent");
        QTest::newRow("none") << QList<StudyItem>{node("a")} << "a" << "#root";
        QTest::newRow("plain") << QList<StudyItem>{node("a"), child("b", "a")} << "b" << "a";
        // A parent id that matches no item falls back to the centre, so the item stays reachable
        // in the tree.
        QTest::newRow("missing") << QList<StudyItem>{child("b", "zz")} << "b" << "#root";
        QTest::newRow("itself") << QList<StudyItem>{child("b", "b")} << "b" << "#root";
        // Each item in a loop reports the centre as its parent. Without that, a walk from child to
        // parent would go a, b, a, b and never end.
        QTest::newRow("pair loop") << QList<StudyItem>{child("a", "b"), child("b", "a")} << "a"
                                   << "#root";
        QTest::newRow("long loop")
            << QList<StudyItem>{child("a", "c"), child("b", "a"), child("c", "b")} << "b"
            << "#root";
        // The walk up from c never ends, so c hangs from the centre too.
        QTest::newRow("above a loop")
            << QList<StudyItem>{child("a", "b"), child("b", "a"), child("c", "a")} << "c"
            << "#root";
        // Only the direct parent matters here: a exists, so b keeps it, although a's own parent is
        // gone. It is a that falls back to the centre, and b's walk up ends there through a.
        QTest::newRow("chain to a missing item")
            << QList<StudyItem>{child("a", "gone"), child("b", "a")} << "b" << "a";
    }

    void parents()
    {
        QFETCH(QList<StudyItem>, items);
        QFETCH(QString, of);
        Study study(items);
        StudyMap map(study);
        // item() is dereferenced without a check, so the "of" cell of a row must name an item in
        // that row's list.
        QTEST(map.parentOf(*map.item(of)), "parent");
    }

    void childrenHiddenAndUnder()
    {
        // The tree is centre → a → (b → c → d, e) and centre → f, with b folded.
        StudyItem folded = child("b", "a");
        folded.pos.insert("collapsed", true);
        Study study({node("a"), folded, child("c", "b"), child("d", "c"), child("e", "a"),
                     node("f")});
        StudyMap map(study);
        const auto kids = map.children();
        // Siblings come in the order of the study's item list, so moving items in the constructor
        // call changes these lists.
        QCOMPARE(kids.value("#root"), (QStringList{"a", "f"}));
        QCOMPARE(kids.value("a"), (QStringList{"b", "e"}));
        QVERIFY(!kids.contains("e"));
        // Folding hides the whole branch below b, at any depth, but not b itself, which must stay
        // visible to be unfolded.
        QCOMPARE(map.hidden(), (QSet<QString>{"c", "d"}));
        QVERIFY(map.collapsed("b"));
        QVERIFY(!map.collapsed("a"));
        QVERIFY(map.isUnder("d", "a"));
        // isUnder() counts an item as lying under itself. hang() can therefore refuse a loop only
        // by telling "same item" apart from "own descendant", which have different refusals.
        QVERIFY(map.isUnder("a", "a"));
        QVERIFY(!map.isUnder("a", "d"));
        QVERIFY(!map.isUnder("f", "a"));
        QVERIFY(map.isUnder("f", "#root"));
    }

    void ringOfThree()
    {
        Study study({node("a"), node("b"), node("c")});
        StudyMap map(study);
        map.layout();
        // The circle starts at -π/2 and is cut into three sectors of 2π/3, with each node in the
        // middle of its sector: -π/2 + π/3 = -π/6, then two steps of 2π/3. The radius is 360
        // because 3 * 250 / 2π is only about 119, too small to take over.
        const double expected[] = {-M_PI / 6, M_PI / 2, 7 * M_PI / 6};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(StudyMap::hasPos(study.items[i]));
            QCOMPARE(StudyMap::posOf(study.items[i]), rounded(polar(expected[i], 360)));
        }
    }

    void ringRadiusGrowsWithLeaves()
    {
        QList<StudyItem> items;
        for (int i = 0; i < 30; ++i)
            items.append(node(QString::number(i)));
        // Gives item "0" a second-ring child without widening the first ring, since a parent with
        // one child needs no more room than a leaf.
        items.append(child("deep", "0"));
        Study study(items);
        StudyMap map(study);
        map.layout();
        // 31 leaves: "0" has one child, so it counts one; the rest one each → 30 leaves.
        const double radius = 30 * 250 / (2 * M_PI);
        // With 30 leaves at 250 units of arc each, the radius is about 1194, above the 360 used
        // for small rings. Item "0" sits in the middle of the first sector, 6 degrees past -π/2,
        // and "deep" keeps the same angle 320 further out.
        const double sector = 2 * M_PI / 30;
        QCOMPARE(StudyMap::posOf(study.items[0]), rounded(polar(-M_PI / 2 + sector / 2, radius)));
        QCOMPARE(StudyMap::posOf(study.items[30]),
                 rounded(polar(-M_PI / 2 + sector / 2, radius + 320)));
    }

    void collapsedBranchCountsOnce()
    {
        StudyItem folded = node("a");
        folded.pos.insert("collapsed", true);
        Study study({folded, child("a1", "a"), child("a2", "a"), node("b")});
        StudyMap map(study);
        map.layout();
        // Two leaves: a (folded) and b share the circle equally; a's hidden children still
        // get places inside a's half at the next ring.
        QCOMPARE(StudyMap::posOf(study.items[0]), rounded(polar(0, 360)));
        // The circle is split into halves from -π/2, so a is centred at 0 and b at π. Had a's two
        // children counted, a would have taken two thirds. Inside a's half, a1 and a2 get a
        // quarter circle each, centred at -π/4 and π/4, on the ring at 360 + 320 = 680.
        QCOMPARE(StudyMap::posOf(study.items[3]), rounded(polar(M_PI, 360)));
        QCOMPARE(StudyMap::posOf(study.items[1]), rounded(polar(-M_PI / 4, 680)));
        QCOMPARE(StudyMap::posOf(study.items[2]), rounded(polar(M_PI / 4, 680)));
    }

    void onlyMissingKeepsPlacedNodes()
    {
        Study study({node("a"), node("b")});
        StudyMap map(study);
        // The root is rounded like any node, to (100, 201), and layout() must then measure from
        // that point.
        map.setRootPos({100.4, 200.6});
        StudyMap::setPos(study.items[0], {10, 20});
        map.layout();
        QCOMPARE(map.rootPos(), QPointF(100, 201));
        QCOMPARE(StudyMap::posOf(study.items[0]), QPointF(10, 20));
        // Node a keeps (10, 20) but still uses up its half of the circle, so b lands at angle π,
        // at (-260, 201), as if a had been laid out too.
        QCOMPARE(StudyMap::posOf(study.items[1]),
                 rounded(QPointF(100, 201) + 360 * QPointF(std::cos(M_PI), std::sin(M_PI))));
        // Passing false discards hand-placed positions as well, the centre's included: a moves to
        // (4360, 4000).
        map.layout(false);
        QCOMPARE(map.rootPos(), QPointF(4000, 4000));
        QCOMPARE(StudyMap::posOf(study.items[0]), rounded(polar(0, 360)));
    }

    void positionsStoredAsRoundedNumbers()
    {
        StudyItem item = node("a");
        StudyMap::setPos(item, {12.6, -3.4});
        QCOMPARE(item.pos.value("x").toDouble(), 13.0);
        QCOMPARE(item.pos.value("y").toDouble(), -3.0);
        StudyItem half = node("b");
        // Both coordinates must be JSON numbers; the text "2" does not count, even though it looks
        // like one. A fraction such as 2.5 is fine when read, since rounding happens in setPos().
        half.pos = QJsonObject{{"x", 1}, {"y", "2"}};
        QVERIFY(!StudyMap::hasPos(half));
        half.pos.insert("y", 2.5);
        QVERIFY(StudyMap::hasPos(half));
    }

    void placeNear_data()
    {
        QTest::addColumn<int>("existing");
        // New children fan out in alternating steps of 0.45 radians: straight on, then one step to
        // each side, then two steps to each side.
        QTest::addColumn<double>("turn");
        QTest::newRow("first") << 0 << 0.0;
        QTest::newRow("second") << 1 << 0.45;
        QTest::newRow("third") << 2 << -0.45;
        QTest::newRow("fourth") << 3 << 0.9;
        QTest::newRow("fifth") << 4 << -0.9;
    }

    void placeNear()
    {
        QFETCH(int, existing);
        QFETCH(double, turn);
        QList<StudyItem> items;
        for (int i = 0; i < existing; ++i)
            items.append(node(QString::number(i)));
        StudyItem parent = node("p");
        // A parent id that matches nothing puts p under the centre, which is why the centre has
        // existing + 1 children below. p has a position so that a direction away from the centre
        // can be worked out.
        parent.pos = QJsonObject{{"x", 4000.0}, {"y", 4400.0}, {"parent", "missing"}};
        items.append(parent);
        Study study(items);
        StudyMap map(study);
        // The centre node also has the parent "p" among its children; count only the others.
        const int rootChildren = existing + 1;
        // Integer division turns the count into a step number, and odd counts turn the positive
        // way: 1 child gives 0.45, 2 give -0.45, 3 give 0.9. The centre's fan starts at -π/2.
        const double rootTurn = (rootChildren % 2 == 1 ? 1 : -1) * 0.45 * ((rootChildren + 1) / 2);
        const QPointF fromRoot = map.placeNear("#root");
        QCOMPARE(rounded(fromRoot), rounded(polar(-M_PI / 2 + rootTurn, 300)));

        // Below an item, the fan starts away from the centre.
        for (int i = 0; i < existing; ++i)
            study.items[i].pos.insert("parent", "p");
        // The parents were changed directly in the study, so a new map is built over it to avoid
        // depending on anything the first one may hold.
        StudyMap again(study);
        const QPointF near = again.placeNear("p");
        const QPointF expected = QPointF(4000, 4400)
                                 + 300 * QPointF(std::cos(M_PI / 2 + turn), std::sin(M_PI / 2 + turn));
        QCOMPARE(rounded(near), rounded(expected));
    }

    void placeNearWithoutPositions()
    {
        Study study({node("a")});
        StudyMap map(study);
        // An item with no coordinates is treated as if it lay on the centre, and its fan starts at
        // π/2, 300 units along y.
        QCOMPARE(rounded(map.placeNear("a")), QPointF(4000, 4300));
        QCOMPARE(rounded(map.placeNear("#root")),
                 rounded(polar(-M_PI / 2 + 0.45, 300))); // one child already
    }

    void attachToVerses()
    {
        StudyItem verse = node("v", "verse");
        // v covers verses 5 to 7 and w only verse 5, so both begin where the commentary points; v
        // comes first in the list and is the one expected as parent.
        verse.ref = RefTarget("JHN", 3, 5, 7);
        StudyItem other = node("w", "verse");
        other.ref = RefTarget::verse("JHN", 3, 5);
        StudyItem commentary = node("c", "commentary");
        commentary.ref = RefTarget::verse("JHN", 3, 5);
        StudyItem placed = node("placed", "draft");
        placed.ref = RefTarget::verse("JHN", 3, 5);
        // A position alone is enough for attachToVerses() to leave an item where it is.
        StudyMap::setPos(placed, {1, 1});
        StudyItem named = node("named", "commentary");
        named.ref = RefTarget::verse("JHN", 3, 5);
        named.pos.insert("parent", "missing");
        StudyItem note = node("n", "note");
        note.ref = RefTarget::verse("JHN", 3, 5);
        StudyItem elsewhere = node("e", "doc");
        elsewhere.ref = RefTarget::verse("JHN", 3, 6);
        StudyItem chapter = node("ch", "draft");
        chapter.ref = RefTarget("JHN", 3);
        StudyItem firstVerse = node("v1", "verse");
        firstVerse.ref = RefTarget::verse("JHN", 3, 1);
        Study study({commentary, verse, other, placed, named, note, elsewhere, chapter, firstVerse});
        StudyMap map(study);
        map.attachToVerses();
        QCOMPARE(map.item("c")->pos.value("parent").toString(), QStringLiteral("v"));
        QVERIFY(!map.item("placed")->pos.contains("parent"));
        // A parent key that is already set is kept, even when its id matches no item.
        QCOMPARE(map.item("named")->pos.value("parent").toString(), QStringLiteral("missing"));
        QVERIFY(!map.item("n")->pos.contains("parent"));
        // The document points at verse 6, which lies inside v's range but is not its first verse,
        // and it gets no parent.
        QVERIFY(!map.item("e")->pos.contains("parent"));
        QVERIFY(!map.item("v")->pos.contains("parent"));
        // A whole chapter is anchored at its first verse.
        QCOMPARE(map.item("ch")->pos.value("parent").toString(), QStringLiteral("v1"));
    }

    // A tree a → b → c, a → d, and e alone under the centre; a and e linked.
    void hang_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("parentAfter"); // the item's parent by parentOf afterwards
        // Refusal values travel through the table as int, so rows and hang() cast on both sides.
        const auto none = int(StudyMap::Refusal::None);
        const auto loop = int(StudyMap::Refusal::Loop);
        QTest::newRow("leaf under a cousin") << "c" << "d" << none << "d";
        QTest::newRow("branch under a lone item") << "a" << "e" << none << "e";
        QTest::newRow("under its own child") << "a" << "b" << loop << "#root";
        QTest::newRow("under its grandchild") << "a" << "c" << loop << "#root";
        QTest::newRow("middle under its child") << "b" << "c" << loop << "a";
        // Hanging an item from itself has its own refusal, Same, and is not reported as Loop.
        QTest::newRow("under itself") << "b" << "b" << int(StudyMap::Refusal::Same) << "a";
        // The centre is stored as no parent key at all, not as the text "#root"; hang() checks
        // that below.
        QTest::newRow("centre removes the parent") << "c" << "#root" << none << "#root";
        QTest::newRow("under a missing item") << "c" << "gone" << int(StudyMap::Refusal::Missing)
                                              << "b";
        QTest::newRow("child under its grandparent") << "c" << "a" << none << "a";
    }
    void hang()
    {
        QFETCH(QString, id);
        QFETCH(QString, parent);
        QFETCH(int, refusal);
        Study study({node("a"), child("b", "a"), child("c", "b"), child("d", "a"), node("e")});
        // A copy taken before the call, so a refused change can be compared item by item with the
        // untouched state.
        const QList<StudyItem> before = study.items;
        StudyMap map(study);
        QCOMPARE(int(map.hang(id, parent)), refusal);
        QTEST(map.parentOf(*map.item(id)), "parentAfter");
        if (refusal != int(StudyMap::Refusal::None))
            QCOMPARE(study.items, before); // a refusal leaves the study as it was
        if (parent == "#root" && refusal == int(StudyMap::Refusal::None))
            QVERIFY(!map.item(id)->pos.contains("parent"));
        // Whatever was done, no item lies under itself through its parent.
        for (const StudyItem &item : study.items)
            QVERIFY(map.parentOf(item) == "#root" || !map.isUnder(map.parentOf(item), item.id));
    }

    void link_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("refusal");
        QTest::newRow("two items") << "b" << "e" << int(StudyMap::Refusal::None);
        // Tree position and links are separate: b hanging from a does not stop a link between
        // them.
        QTest::newRow("parent and child") << "a" << "b" << int(StudyMap::Refusal::None);
        QTest::newRow("same direction again") << "a" << "e" << int(StudyMap::Refusal::Exists);
        // Links have no direction when looking for duplicates, so e → a is refused because a → e
        // is there.
        QTest::newRow("other direction") << "e" << "a" << int(StudyMap::Refusal::Exists);
        QTest::newRow("to the centre") << "a" << "#root" << int(StudyMap::Refusal::Root);
        QTest::newRow("from the centre") << "#root" << "a" << int(StudyMap::Refusal::Root);
        QTest::newRow("to itself") << "b" << "b" << int(StudyMap::Refusal::Same);
        QTest::newRow("to a missing item") << "b" << "gone" << int(StudyMap::Refusal::Missing);
    }
    void link()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, refusal);
        Study study({node("a"), child("b", "a"), node("e")});
        study.links.append(StudyLink{"a", "e", "vezi"});
        StudyMap map(study);
        QCOMPARE(int(map.canLink(from, to)), refusal);
        // canLink() and link() must give the same answer, so callers can ask first and trust the
        // result; canLink() itself adds nothing, as the size check after a success shows.
        QCOMPARE(int(map.link(from, to, "eticheta")), refusal);
        if (refusal == int(StudyMap::Refusal::None)) {
            QCOMPARE(study.links.size(), 2);
            QCOMPARE(study.links.last(), (StudyLink{from, to, "eticheta"}));
            QCOMPARE(int(map.canLink(to, from)), int(StudyMap::Refusal::Exists));
        } else {
            QCOMPARE(study.links, (QList<StudyLink>{StudyLink{"a", "e", "vezi"}}));
        }
    }

    void toggleCollapsedAddsAndRemovesTheKey()
    {
        Study study({node("a"), child("b", "a")});
        StudyMap map(study);
        QVERIFY(map.toggleCollapsed("a"));
        QCOMPARE(study.items[0].pos.value("collapsed"), QJsonValue(true));
        QCOMPARE(map.hidden(), QSet<QString>{"b"});
        QVERIFY(map.toggleCollapsed("a"));
        // Unfolding removes the key instead of storing false, so an unfolded item carries no trace
        // of having been folded. The return value tells whether the item exists, not its new
        // state.
        QVERIFY(!study.items[0].pos.contains("collapsed"));
        QVERIFY(map.hidden().isEmpty());
        QVERIFY(!map.toggleCollapsed("gone"));
    }
};

QTEST_GUILESS_MAIN(TestStudyMap)
#include "tst_study_map.moc"
