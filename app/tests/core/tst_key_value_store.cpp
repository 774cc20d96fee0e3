/*
 * Checks KeyValueStore, which keeps typed values in the SQLite file lumora.sqlite of the
 * configured data folder. Each test makes its own TestEnv, and env.restart() closes and reopens
 * the store, so that what is read afterwards comes from the file. Tests that change the file by
 * hand first point Platform at another folder and reopen, then edit, then restart to come back.
 * Reads answer with an empty optional where there is no fitting value, and writes report failure
 * by returning false.
 */
#include "platform/key_value_store.h"
#include "platform/platform.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TestKeyValueStore : public QObject
{
    Q_OBJECT

private slots:
    void valuesRoundTripAcrossReopen()
    {
        test::TestEnv env;
        // This reference is used again after env.restart(), so a reopen must keep the same
        // singleton object alive.
        auto &store = KeyValueStore::instance();
        QVERIFY(store.isUsable());
        QVERIFY(store.setString("s", QStringLiteral("Geneză ș ț \"citat\"")));
        // The comma, the empty element and the brackets would each break a list stored as plainly
        // joined text; three elements must come back.
        QVERIFY(store.setStringList("l", {QStringLiteral("a,b"), QString(), QStringLiteral("[x]")}));
        // This is -(2^53 + 1), which a double cannot hold: on a way through double it would come
        // back as -9007199254740992.
        QVERIFY(store.setInteger("i", -9007199254740993LL));
        QVERIFY(store.setBoolean("b", false));
        // An empty list is a stored value and must stay distinct from a key that was never
        // written, which gives no value at all.
        QVERIFY(store.setStringList("empty", {}));

        env.restart();
        QCOMPARE(store.string("s"), QStringLiteral("Geneză ș ț \"citat\""));
        QCOMPARE(store.stringList("l"),
                 QStringList({QStringLiteral("a,b"), QString(), QStringLiteral("[x]")}));
        QCOMPARE(store.integer("i"), -9007199254740993LL);
        QCOMPARE(store.boolean("b"), false);
        QCOMPARE(store.stringList("empty"), QStringList());
        QVERIFY(!store.string("missing").has_value());
    }

    void wrongTypeReadsAsMissing()
    {
        test::TestEnv env;
        auto &store = KeyValueStore::instance();
        store.setString("text", QStringLiteral("not a number"));
        QVERIFY(!store.integer("text").has_value());
        QVERIFY(!store.boolean("text").has_value());
        QVERIFY(!store.stringList("text").has_value());
        // The text is a valid JSON array, but its second element is a number, so the list is
        // refused whole rather than read as one element.
        store.setString("mixed", QStringLiteral("[\"a\", 1]"));
        QVERIFY(!store.stringList("mixed").has_value());
    }

    void valuesWrittenAsTextByEarlierVersionsStillRead()
    {
        test::TestEnv env;
        // Earlier versions bound values as UTF-16 text.
        const QString path = QDir(Platform::config().dataDir).filePath("lumora.sqlite");
        {
            // A second connection under its own name writes to the same file as the store. The kv
            // table is not created here, so the store must have set it up by now.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"));
            q.addBindValue(QStringLiteral("list"));
            q.addBindValue(QStringLiteral("[\"Geneză \\\"1\\\"\", \"\\u0219\"]"));
            QVERIFY(q.exec());
            // After exec() the positional bindings start again at the first placeholder, so the
            // prepared statement can be used for a second row.
            q.addBindValue(QStringLiteral("n"));
            q.addBindValue(QStringLiteral("42"));
            QVERIFY(q.exec());
            db.close();
        }
        // The block above has ended, so no QSqlDatabase or QSqlQuery uses the connection any more;
        // Qt requires that before a connection is removed.
        QSqlDatabase::removeDatabase("old");
        auto &store = KeyValueStore::instance();
        QCOMPARE(store.stringList("list"),
                 QStringList({QStringLiteral("Geneză \"1\""), QStringLiteral("ș")}));
        QCOMPARE(store.integer("n"), 42);
    }

    void listKeepsEachElementAsWritten()
    {
        test::TestEnv env;
        auto &store = KeyValueStore::instance();
        // The first literal is a string whose content looks like a JSON object. It must stay a
        // string: listText gives back its escaped bytes, while stringList decodes them to {"a":1}.
        const QList<QByteArray> literals{"\"{\\\"a\\\":1}\"", "\"ț\""};
        QVERIFY(store.write({{QStringLiteral("l"), KeyValueStore::EncodedList{literals}}}));
        env.restart();
        const auto list = store.listText("l");
        QVERIFY(list.has_value());
        // The literals are compared as views, which own no bytes, so the result of listText is
        // held in a variable until the comparison is done.
        QCOMPARE(list->literals, QList<QByteArrayView>(literals.begin(), literals.end()));
        QCOMPARE(store.stringList("l"), QStringList({QStringLiteral("{\"a\":1}"), QStringLiteral("ț")}));
        store.setString("empty", QString());
        QCOMPARE(store.string("empty"), QString(""));
    }

    void theLogIsFoldedIntoTheFileAsWritesGoOn()
    {
        test::TestEnv env;
        auto &store = KeyValueStore::instance();
        const QString wal = QDir(Platform::config().dataDir).filePath("lumora.sqlite-wal");
        const QString big(512 * 1024, QLatin1Char('x'));
        // Without checkpoints the log would hold every one of these writes: 20 MB.
        for (int i = 0; i < 40; ++i) {
            QVERIFY(store.setString("big", big + QString::number(i)));
            // Runs the event loop for 20 ms after each write, so that work done outside the write
            // call gets its turn.
            QTest::qWait(20);
        }
        // Each write adds about 512 KB, so 8 MB is room for some 16 of the 40 writes; staying
        // below it shows that the log is reused and does not just grow.
        QVERIFY2(QFileInfo(wal).size() < 8 * 1024 * 1024,
                 qPrintable(QString::number(QFileInfo(wal).size())));
        env.restart();
        QCOMPARE(store.string("big"), big + QStringLiteral("39"));
    }

    void batchWriteAndRemove()
    {
        test::TestEnv env;
        auto &store = KeyValueStore::instance();
        store.setString("gone", QStringLiteral("x"));
        // One batch sets two keys and removes a third: a default-built Value stands for removal.
        // The key "gone" is written beforehand, so its absence afterwards can only come from this
        // batch.
        QVERIFY(store.write({{QStringLiteral("a"), QString("1")},
                             {QStringLiteral("b"), qint64(2)},
                             {QStringLiteral("gone"), KeyValueStore::Value{}}}));
        QCOMPARE(store.string("a"), QStringLiteral("1"));
        QCOMPARE(store.integer("b"), 2);
        QVERIFY(!store.contains("gone"));
        QVERIFY(store.remove("a"));
        QVERIFY(!store.contains("a"));
    }

    // Writes handed to the writing thread are read back at once, keep their order with the
    // writes that wait, and reach the file before it is closed.
    void writesSoonAreSeenAtOnceAndKeptInOrder_data()
    {
        // A step reads "how:what". With "soon" it goes through writeSoon, otherwise through write;
        // after the colon comes the ending of the value, or "-" to remove the key.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected"); // "-" for no value
        QTest::newRow("soon") << QStringList{"soon:1"} << "1";
        QTest::newRow("soon, then now") << QStringList{"soon:1", "now:2"} << "2";
        QTest::newRow("now, then soon") << QStringList{"now:1", "soon:2"} << "2";
        QTest::newRow("soon twice") << QStringList{"soon:1", "soon:2"} << "2";
        QTest::newRow("removed soon") << QStringList{"now:1", "soon:-"} << "-";
        QTest::newRow("removed, then written soon") << QStringList{"soon:-", "soon:3"} << "3";
        QTest::newRow("soon, then removed now") << QStringList{"soon:1", "now:-"} << "-";
    }

    void writesSoonAreSeenAtOnceAndKeptInOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        test::TestEnv env;
        auto &store = KeyValueStore::instance();
        // Large enough that a read comes while the write is still going on.
        const QString padding(2 * 1024 * 1024, QLatin1Char('x'));
        // Turns "now:2" into the padding followed by "2", so the last character tells which write
        // won, and "soon:-" into the empty Value that removes the key.
        const auto valueOf = [&](const QString &step) {
            const QString v = step.section(QLatin1Char(':'), 1);
            return v == QLatin1String("-") ? KeyValueStore::Value{}
                                           : KeyValueStore::Value{padding + v};
        };
        for (const QString &step : steps) {
            // Both keys travel in one batch, and "other" keeps the step itself. After "now:1",
            // "soon:2" the store must hold the padding with "2" together with "soon:2", so a batch
            // applied by halves or out of order shows.
            const QHash<QString, KeyValueStore::Value> values{{QStringLiteral("k"), valueOf(step)},
                                                              {QStringLiteral("other"), step}};
            if (step.startsWith(QLatin1String("soon")))
                store.writeSoon(values);
            else
                QVERIFY(store.write(values));
        }
        // Used three times: while a write may still be under way, after flush(), and after a
        // reopen. All three must give the same answer.
        const auto check = [&] {
            const std::optional<QString> value = store.string(QStringLiteral("k"));
            if (expected == QLatin1String("-"))
                return !value.has_value();
            return value == padding + expected
                   && store.string(QStringLiteral("other")) == steps.last();
        };
        QVERIFY(check());
        store.flush();
        QVERIFY(check());
        // There is deliberately no flush() between this write and the restart, so the value
        // reaches the file only if closing finishes the queue.
        store.writeSoon({{QStringLiteral("late"), qint64(7)}});
        // Closing waits for what is still queued.
        env.restart();
        QVERIFY(check());
        QCOMPARE(store.integer(QStringLiteral("late")), 7);
    }

    // A new file is set up without flushes; what the user writes afterwards is flushed as
    // always, whichever way the file came to be.
    void writesAreFlushedAsUsualAfterSetUp_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("no file") << "none";
        QTest::newRow("empty file of an interrupted first run") << "empty";
        QTest::newRow("file of an earlier run") << "earlier";
    }

    void writesAreFlushedAsUsualAfterSetUp()
    {
        QFETCH(QString, before);
        test::TestEnv env;
        const QString path = QDir(env.dataDir()).filePath("lumora.sqlite");
        if (before == "earlier")
            QVERIFY(KeyValueStore::instance().setString("earlier", QStringLiteral("kept")));
        // Let go of the file, then leave the folder as the row says.
        QTemporaryDir elsewhere;
        // Pointing the store at another folder makes it close this file; files removed while it is
        // open could still be written to. The folder lives until the slot ends, well past the
        // restart.
        Platform::configure({elsewhere.path(), QUrl(), SecureBackend::Memory});
        KeyValueStore::reopen();
        if (before != "earlier") {
            // In WAL mode SQLite keeps a log and a shared index beside the database. All three go,
            // so that nothing of the first opening is left to be picked up.
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(path + suffix);
            QVERIFY(!QFileInfo::exists(path));
        }
        if (before == "empty") {
            // Opening for writing creates a file of zero bytes, and the QFile closes it at the end
            // of the block, before the store opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        env.restart();
        auto &store = KeyValueStore::instance();
        QVERIFY(store.isUsable());
        // Asked in every row right after the set-up, and again below after a second opening, so a
        // level lowered for setting up a new file cannot stay in force.
        QCOMPARE(store.syncLevel(), 1);
        QVERIFY(store.setString("k", QStringLiteral("v")));
        env.restart();
        QCOMPARE(store.string("k"), QStringLiteral("v"));
        // The old value must survive in the "earlier" row and only there; in the other rows its
        // absence shows that the store really began with a new file.
        QCOMPARE(store.string("earlier").has_value(), before == "earlier");
        QCOMPARE(store.syncLevel(), 1);
    }

    void damagedFileStartsWithDefaultsAndIsKept()
    {
        test::TestEnv env;
        KeyValueStore::instance().setString("k", QStringLiteral("v"));
        const QString path = QDir(env.dataDir()).filePath("lumora.sqlite");
        // Let go of the file first, so that closing cannot write pages back into it.
        QTemporaryDir elsewhere;
        Platform::configure({elsewhere.path(), QUrl(), SecureBackend::Memory});
        KeyValueStore::reopen();
        // A log left beside the file could supply the old pages again and hide the damage.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // SQLite takes a file of zero bytes for a new database, so real damage needs content:
            // 8192 equal bytes have no valid header at the start.
            file.write(QByteArray(8192, '\x5a'));
        }
        env.restart();
        auto &store = KeyValueStore::instance();
        QVERIFY(store.isUsable());
        QVERIFY(!store.string("k").has_value());
        QVERIFY(store.setString("k", QStringLiteral("new")));
        QCOMPARE(store.string("k"), QStringLiteral("new"));
        // Exactly one file is set aside: the damage is kept for later, and the store that took its
        // place is not itself treated as damaged.
        const QStringList aside = QDir(env.dataDir()).entryList({"lumora.sqlite.damaged-*"});
        QCOMPARE(aside.size(), 1);
    }

    void unwritableFolderGivesDefaultsWithoutFailing()
    {
        test::TestEnv env;
        // A plain file where the folder should be: nothing can be created under it.
        const QString blocker = QDir(env.dataDir()).filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Platform::configure({blocker + "/data", QUrl(), SecureBackend::Memory});
        KeyValueStore::reopen();
        auto &store = KeyValueStore::instance();
        QVERIFY(!store.isUsable());
        // A store that could not be opened still answers every call: writes return false and reads
        // give no value, with no exception or crash for the caller to handle.
        QVERIFY(!store.setString("k", QStringLiteral("v")));
        QVERIFY(!store.string("k").has_value());
        QVERIFY(!store.write({{QStringLiteral("a"), QString("1")}}));
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_key_value_store.moc"
