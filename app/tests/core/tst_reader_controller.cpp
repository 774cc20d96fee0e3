/*
 * Exercises the reader's state: position, history, text settings, followed id and numbered open
 * requests. The controller is a shared instance, so each test creates a TestEnv before touching
 * it. Setters change the state in memory and in KeyValueStore; env.restart() drops what is in
 * memory, and load() brings back what was stored. Tests of loading therefore write or set values
 * first, restart, then load, in that order. Signal spies count the notifications that go with
 * these steps.
 */
#include "platform/key_value_store.h"
#include "services/reader_controller.h"
#include "test_env.h"

#include <QCoro/QCoroTask>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

namespace {

// Looks the instance up on every call, so no test keeps a reference to it across env.restart().
ReaderController &reader()
{
    return ReaderController::instance();
}

// Blocks until the loading coroutine has finished, so the lines after it can compare plain values.
void load()
{
    QCoro::waitFor(reader().load());
}

// Turns positions into texts such as "GEN 1:7", in list order, so that a failed comparison prints
// something readable. A verse of 0 stands for a position without a verse.
QStringList chapters(const QList<ReaderPos> &history)
{
    QStringList out;
    for (const ReaderPos &pos : history)
        out << QStringLiteral("%1 %2:%3").arg(pos.book).arg(pos.chapter).arg(pos.verse);
    return out;
}

} // namespace

class TestReaderController : public QObject
{
    Q_OBJECT

private slots:
    // Nothing has been stored in the new environment, so loading must leave the built-in values as
    // they are.
    void defaults()
    {
        test::TestEnv env;
        load();
        QCOMPARE(reader().pos(), (ReaderPos{"GEN", 1, 0}));
        QVERIFY(reader().history().isEmpty());
        QCOMPARE(reader().fontSize(), 19.0);
        QCOMPARE(reader().lineHeight(), 1.55);
        QVERIFY(reader().serif());
        QVERIFY(!reader().follow());
        QVERIFY(!reader().query());
        QVERIFY(!reader().request().value());
        QCOMPARE(reader().uiScale(), 1.0);
    }

    // The third call returns to a chapter already listed: its entry is replaced, taking verse 7
    // instead of 0, and moves to the front, so two entries remain after three calls. The signal
    // still fires for every call.
    void historyKeepsOneEntryPerChapter()
    {
        test::TestEnv env;
        QSignalSpy changed(&reader(), &ReaderController::changed);
        reader().setPosition({"GEN", 1, 0});
        reader().setPosition({"GEN", 2, 4});
        reader().setPosition({"GEN", 1, 7});
        QCOMPARE(chapters(reader().history()), QStringList({"GEN 1:7", "GEN 2:4"}));
        QCOMPARE(reader().pos(), (ReaderPos{"GEN", 1, 7}));
        QCOMPARE(changed.count(), 3);
    }

    // Chapter 31 is one more than the history holds, so the oldest entry, chapter 1, falls out and
    // 31 down to 2 remain.
    void historyHoldsThirty()
    {
        test::TestEnv env;
        for (int chapter = 1; chapter <= 31; ++chapter)
            reader().setPosition({"PSA", chapter, 0});
        QCOMPARE(reader().history().size(), 30);
        QCOMPARE(reader().history().first(), (ReaderPos{"PSA", 31, 0}));
        QCOMPARE(reader().history().last(), (ReaderPos{"PSA", 2, 0}));
        // The same chapter again moves to the front and drops nothing else.
        reader().setPosition({"PSA", 10, 3});
        QCOMPARE(reader().history().size(), 30);
        QCOMPARE(reader().history().first(), (ReaderPos{"PSA", 10, 3}));
        QCOMPARE(reader().history().last(), (ReaderPos{"PSA", 2, 0}));
    }

    // No save is requested anywhere: the setters themselves have to get their values into the
    // store before the restart.
    void survivesRestart()
    {
        test::TestEnv env;
        reader().setPosition({"EXO", 2, 0});
        reader().setPosition({"JHN", 3, 16});
        reader().setText(22.0, 1.8, false);
        reader().setFollow(QStringLiteral("abc123"));
        env.restart();
        QCOMPARE(reader().pos(), (ReaderPos{"GEN", 1, 0})); // forgotten until loaded
        load();
        QCOMPARE(reader().pos(), (ReaderPos{"JHN", 3, 16}));
        QCOMPARE(chapters(reader().history()), QStringList({"JHN 3:16", "EXO 2:0"}));
        QCOMPARE(reader().fontSize(), 22.0);
        QCOMPARE(reader().lineHeight(), 1.8);
        QVERIFY(!reader().serif());
        QCOMPARE(reader().follow(), std::optional<QString>("abc123"));

        // Clearing the followed id has to be stored as well, or "abc123" would come back after the
        // next load. The font size from the earlier run shows that the other text settings are
        // kept.
        reader().setFollow(std::nullopt);
        env.restart();
        load();
        QVERIFY(!reader().follow());
        QCOMPARE(reader().fontSize(), 22.0);
    }

    // Fixes the keys and the JSON layout, which data stored earlier depends on: renaming a field
    // here means that old positions are no longer found.
    void storedForm()
    {
        test::TestEnv env;
        reader().setPosition({"EXO", 3, 2});
        auto &store = KeyValueStore::instance();
        const QJsonObject pos = QJsonDocument::fromJson(store.string("reader_pos")->toUtf8()).object();
        QCOMPARE(pos, QJsonObject({{"b", "EXO"}, {"c", 3}, {"v", 2}}));
        const QJsonArray history
            = QJsonDocument::fromJson(store.string("reader_history")->toUtf8()).array();
        QCOMPARE(history, QJsonArray({pos}));
        // The text entry exists although only the position was set, and it carries the defaults.
        // An absent followed id is written as null, not left out.
        const QJsonObject text
            = QJsonDocument::fromJson(store.string("reader_text")->toUtf8()).object();
        QCOMPARE(text, QJsonObject({{"size", 19.0}, {"height", 1.55}, {"serif", true},
                                    {"follow", QJsonValue::Null}}));
    }

    // An empty column means that the key is not stored. The entries are read in the order
    // position, history, text. A tolerated mistake costs one field or one entry, while a serious
    // one ends the load: what was read before it stays, and what comes after keeps its default.
    void loadsStoredState_data()
    {
        QTest::addColumn<QString>("pos");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectPos");
        QTest::addColumn<QStringList>("expectHistory");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("serif");

        QTest::newRow("position without verse")
            << R"({"b":"EXO","c":3})" << "" << "" << "EXO 3:0" << QStringList() << 19.0 << 1.55
            << true;
        QTest::newRow("only the size")
            << "" << "" << R"({"size":24})" << "GEN 1:0" << QStringList() << 24.0 << 1.55 << true;
        // JSON does not tell 3.0 from 3, so a number written with a fraction of zero is still a
        // chapter.
        QTest::newRow("fractional chapter")
            << R"({"b":"EXO","c":3.0,"v":2})" << "" << "" << "EXO 3:2" << QStringList() << 19.0
            << 1.55 << true;
        // A tolerated mistake: the position is ignored, yet the size of 20 further along is still
        // applied.
        QTest::newRow("book not a text keeps the default")
            << R"({"b":5,"c":3})" << "[]" << R"({"size":20})" << "GEN 1:0" << QStringList()
            << 20.0 << 1.55 << true;
        QTest::newRow("chapter as text keeps the default")
            << R"({"b":"EXO","c":"3"})" << "" << R"({"size":20})" << "GEN 1:0" << QStringList()
            << 20.0 << 1.55 << true;
        // Two of the four entries go, one for lacking a book and one for having a text as its
        // chapter. The other two keep their order.
        QTest::newRow("unreadable history entries dropped")
            << "" << R"([{"b":"EXO","c":2},{"c":4},{"b":"GEN","c":"x"},{"b":"LEV","c":1,"v":3}])"
            << "" << "GEN 1:0" << QStringList({"EXO 2:0", "LEV 1:3"}) << 19.0 << 1.55 << true;
        // Each field is judged alone: the size given as text stays 19 and the serif flag stays
        // true, while the whole number 2 is accepted as a height.
        QTest::newRow("text fields of the wrong type keep defaults")
            << "" << "" << R"({"size":"24","height":2,"serif":"no","follow":7})" << "GEN 1:0"
            << QStringList() << 19.0 << 2.0 << true;
        // The history and the size are both valid here but are not reached, because the position
        // comes first and cannot be parsed.
        QTest::newRow("position not JSON leaves every default")
            << "{b:EXO" << R"([{"b":"EXO","c":2}])" << R"({"size":24})" << "GEN 1:0"
            << QStringList() << 19.0 << 1.55 << true;
        QTest::newRow("history not JSON keeps the position read before it")
            << R"({"b":"EXO","c":3})" << "[{" << R"({"size":24})" << "EXO 3:0" << QStringList()
            << 19.0 << 1.55 << true;
        // An entry that is no object is worse than an object with bad fields: the good EXO entry
        // before it is not kept either, and the size of 24 is not read.
        QTest::newRow("history entry of the wrong type stops the load")
            << "" << R"([{"b":"EXO","c":2}, 5])" << R"({"size":24})" << "GEN 1:0"
            << QStringList() << 19.0 << 1.55 << true;
        // Unlike a chapter given as text, a verse given as text ends the load, so the valid
        // history is not taken over.
        QTest::newRow("verse of the wrong type stops the load")
            << R"({"b":"EXO","c":3,"v":"2"})" << R"([{"b":"EXO","c":2}])" << "" << "GEN 1:0"
            << QStringList() << 19.0 << 1.55 << true;
        QTest::newRow("history not a list")
            << "" << R"({"b":"EXO","c":2})" << R"({"serif":false})" << "GEN 1:0"
            << QStringList() << 19.0 << 1.55 << true;
        // The text entry is read last, so the position before it survives.
        QTest::newRow("text not an object")
            << R"({"b":"RUT","c":1})" << "" << "[24]" << "RUT 1:0" << QStringList() << 19.0
            << 1.55 << true;
        QTest::newRow("everything")
            << R"({"b":"RUT","c":2,"v":5})" << R"([{"b":"RUT","c":2,"v":5},{"b":"RUT","c":1}])"
            << R"({"size":16,"height":1.3,"serif":false,"follow":null})" << "RUT 2:5"
            << QStringList({"RUT 2:5", "RUT 1:0"}) << 16.0 << 1.3 << false;
    }
    // Writes the raw texts straight into the store, past the controller, and restarts so that
    // load() is what picks them up.
    void loadsStoredState()
    {
        QFETCH(QString, pos);
        QFETCH(QString, history);
        QFETCH(QString, text);
        QFETCH(QString, expectPos);
        QFETCH(QStringList, expectHistory);
        QFETCH(double, size);
        QFETCH(double, height);
        QFETCH(bool, serif);

        test::TestEnv env;
        auto &store = KeyValueStore::instance();
        // Skipping the write leaves the key absent, which is a different case from storing an
        // empty text that cannot be parsed.
        if (!pos.isEmpty())
            store.setString("reader_pos", pos);
        if (!history.isEmpty())
            store.setString("reader_history", history);
        if (!text.isEmpty())
            store.setString("reader_text", text);
        env.restart();

        // The spy is attached after the restart so that it sees the load alone, which must fill in
        // the state without announcing a change.
        QSignalSpy changed(&reader(), &ReaderController::changed);
        load();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(chapters({reader().pos()}).first(), expectPos);
        QCOMPARE(chapters(reader().history()), expectHistory);
        QCOMPARE(reader().fontSize(), size);
        QCOMPARE(reader().lineHeight(), height);
        QCOMPARE(reader().serif(), serif);
    }

    // The stored object has no size, height or serif flag; the followed id is read even so.
    void followReadsOnlyText()
    {
        test::TestEnv env;
        KeyValueStore::instance().setString("reader_text", R"({"follow":"d1"})");
        env.restart();
        load();
        QCOMPARE(reader().follow(), std::optional<QString>("d1"));
    }

    // The scale is the font size divided by the default of 19, held between 0.85 and 1.35. A size
    // of 10 would give about 0.53 and becomes 0.85; a size of 40 would give about 2.1 and becomes
    // 1.35.
    void uiScale_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("scale");
        QTest::newRow("default") << 19.0 << 1.0;
        QTest::newRow("24") << 24.0 << 24.0 / 19.0;
        QTest::newRow("small clamps") << 10.0 << 0.85;
        QTest::newRow("large clamps") << 40.0 << 1.35;
    }
    void uiScale()
    {
        QFETCH(double, size);
        QFETCH(double, scale);
        test::TestEnv env;
        reader().setText(size);
        QCOMPARE(reader().uiScale(), scale);
    }

    // An argument that is absent or nullopt leaves its setting alone, so the height of 1.9 from
    // the first call is still there after the second. Two setText calls and one setFollow make
    // three signals.
    void setTextChangesOnlyWhatIsGiven()
    {
        test::TestEnv env;
        QSignalSpy changed(&reader(), &ReaderController::changed);
        reader().setText(std::nullopt, 1.9);
        QCOMPARE(reader().fontSize(), 19.0);
        QCOMPARE(reader().lineHeight(), 1.9);
        reader().setText(std::nullopt, std::nullopt, false);
        QCOMPARE(reader().lineHeight(), 1.9);
        QVERIFY(!reader().serif());
        reader().setFollow(QStringLiteral("x"));
        QCOMPARE(changed.count(), 3);
    }

    // The number tells two requests for the same place apart. Without it, opening a place again
    // would look like no change to whoever watches the request.
    void openNumbersRequests()
    {
        test::TestEnv env;
        QSignalSpy requests(&reader().request(), &ValueNotifier::valueChanged);
        QSignalSpy changed(&reader(), &ReaderController::changed);
        const ReaderPos place{"JHN", 3, 16};
        reader().open(place, QStringLiteral("ce este dragostea"));
        QCOMPARE(requests.count(), 1);
        QCOMPARE(reader().request().value(),
                 std::optional<ReaderRequest>(ReaderRequest{place, "ce este dragostea", 1}));
        QCOMPARE(reader().query(), std::optional<QString>("ce este dragostea"));

        // Opening without a search text also clears the one left by the previous request.
        reader().open(place);
        QCOMPARE(requests.count(), 2);
        QCOMPARE(reader().request().value()->seq, 2);
        QVERIFY(!reader().request().value()->query);
        QVERIFY(!reader().query());
        // The reader moves when it sees the request, not before.
        QCOMPARE(reader().pos(), (ReaderPos{"GEN", 1, 0}));
        QCOMPARE(changed.count(), 0);

        // Clearing the query affects the reader's current search text but neither rewrites the
        // request already made nor announces a new one, so the count stays at three.
        reader().open(place, QStringLiteral("q"));
        reader().clearQuery();
        QVERIFY(!reader().query());
        QCOMPARE(reader().request().value()->query, std::optional<QString>("q"));
        QCOMPARE(requests.count(), 3);
    }

    // The counter belongs to one run: after two requests and a restart the next number is 1, where
    // a surviving counter would give 3. The old request is gone too, so a new run does not jump to
    // it.
    void sequenceStartsOverEachRun()
    {
        test::TestEnv env;
        reader().open({"GEN", 2, 0});
        reader().open({"GEN", 3, 0});
        env.restart();
        QVERIFY(!reader().request().value());
        reader().open({"GEN", 4, 0});
        QCOMPARE(reader().request().value()->seq, 1);
    }
};

QTEST_GUILESS_MAIN(TestReaderController)
#include "tst_reader_controller.moc"
