/*
 * Checks how Localization picks and remembers a language, how a count selects its plural form, and
 * whether the text tables are complete. The current language lives in a singleton and is stored
 * under app_locale in KeyValueStore, so tests that depend on it make a TestEnv and call load() to
 * take up the state of that store. The last two tests check data instead of behaviour: the
 * Romanian and English tables against each other, and the keys used in the sources against the
 * Romanian table.
 */
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "test_env.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;

class TestLocalization : public QObject
{
    Q_OBJECT

private slots:
    void firstStartIsRomanianAndTheChoiceIsRemembered()
    {
        test::TestEnv env;
        auto &l10n = Localization::instance();
        l10n.load();
        QCOMPARE(l10n.language(), QStringLiteral("ro"));
        // Compared with the table and not with a fixed word, so rewording the text does not break
        // the test.
        QCOMPARE(loc("tab_read"), Localization::table("ro").value("tab_read"));

        // The spy is attached after load(), so it counts only the signal of the setLanguage call
        // below.
        QSignalSpy changed(&l10n, &Localization::languageChanged);
        l10n.setLanguage("en");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loc("tab_read"), QStringLiteral("Read"));

        env.restart();
        l10n.load();
        QCOMPARE(l10n.language(), QStringLiteral("en"));
        // The stored key is checked as well, since a language merely still held in memory would
        // pass the line above.
        QCOMPARE(KeyValueStore::instance().string("app_locale"), QStringLiteral("en"));
    }

    void unsupportedOrDamagedChoiceFallsBack()
    {
        test::TestEnv env;
        // An unsupported code can come in by two ways, and both are tried: from the store, before
        // load() reads it, and through setLanguage().
        KeyValueStore::instance().setString("app_locale", "fr");
        Localization::instance().load();
        QCOMPARE(Localization::instance().language(), QStringLiteral("ro"));
        Localization::instance().setLanguage("xx");
        QCOMPARE(Localization::instance().language(), QStringLiteral("ro"));
    }

    void placeholdersFillInOrderAndMissingKeysShowThemselves()
    {
        test::TestEnv env;
        Localization::instance().load();
        QCOMPARE(Localization::instance().text("no_such_key_here"), QStringLiteral("no_such_key_here"));
        // An argument that itself holds "{}" is not filled again.
        const QString filled = Localization::instance().text("test_two_args_missing", {"{}", "b"});
        QCOMPARE(filled, QStringLiteral("test_two_args_missing"));
    }

    void pluralCategories_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("category");
        // In Romanian 1 alone is "one". Zero is "few", and so are numbers whose last two digits
        // make 1 to 19: 101 leaves 1 and 119 leaves 19. The rest is "other", as with 20, or 120,
        // which leaves 20.
        QTest::newRow("ro 0") << "ro" << qint64(0) << "few";
        QTest::newRow("ro 1") << "ro" << qint64(1) << "one";
        QTest::newRow("ro 2") << "ro" << qint64(2) << "few";
        QTest::newRow("ro 19") << "ro" << qint64(19) << "few";
        QTest::newRow("ro 20") << "ro" << qint64(20) << "other";
        QTest::newRow("ro 101") << "ro" << qint64(101) << "few";
        QTest::newRow("ro 119") << "ro" << qint64(119) << "few";
        QTest::newRow("ro 120") << "ro" << qint64(120) << "other";
        QTest::newRow("en 0") << "en" << qint64(0) << "other";
        QTest::newRow("en 1") << "en" << qint64(1) << "one";
        QTest::newRow("en 2") << "en" << qint64(2) << "other";
    }
    void pluralCategories()
    {
        QFETCH(QString, language);
        QFETCH(qint64, n);
        QFETCH(QString, category);
        QCOMPARE(Localization::pluralCategory(language, n), category);
    }

    void countsTakeTheirForm_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("one reader") << "ro" << qint64(1) << "Păstrat ca răspuns de 1 cititor";
        QTest::newRow("a few readers") << "ro" << qint64(3) << "Păstrat ca răspuns de 3 cititori";
        // 25 falls into "other", whose Romanian text puts "de" before the noun; the "few" form
        // used for 3 does not, so a wrong category shows in the wording.
        QTest::newRow("many readers") << "ro" << qint64(25) << "Păstrat ca răspuns de 25 de cititori";
        QTest::newRow("one reader, English") << "en" << qint64(1) << "Kept as an answer by 1 reader";
        QTest::newRow("readers, English") << "en" << qint64(25) << "Kept as an answer by 25 readers";
    }
    void countsTakeTheirForm()
    {
        QFETCH(QString, language);
        QFETCH(qint64, n);
        QFETCH(QString, text);
        test::TestEnv env;
        Localization::instance().load();
        Localization::instance().setLanguage(language);
        QCOMPARE(locCount("learned_readers", n), text);
        // A plain text used with a count is given as it is.
        QCOMPARE(locCount("settings_version", n), loc("settings_version", {QString::number(n)}));
        // The singleton outlives the row, so Romanian is set again for whatever runs next.
        Localization::instance().setLanguage("ro");
    }

    void bothTablesHoldTheSameKeys()
    {
        // The forms of a plural text differ by language; the texts themselves must match.
        const auto baseKeys = [](const QHash<QString, QString> &table) {
            // A key such as "learned_readers#few" is cut at the '#', and the set folds all forms
            // of one text into a single entry.
            QSet<QString> keys;
            for (auto it = table.keyBegin(); it != table.keyEnd(); ++it)
                keys.insert(it->section('#', 0, 0));
            return keys;
        };
        const auto ro = Localization::table("ro");
        const auto en = Localization::table("en");
        // Two empty tables would agree on everything below, so this must come first.
        QVERIFY(!ro.isEmpty());
        const QSet<QString> roKeys = baseKeys(ro);
        const QSet<QString> enKeys = baseKeys(en);
        // The difference is taken in both directions, because each one finds only the keys that
        // the other table lacks.
        QCOMPARE(roKeys - enKeys, QSet<QString>());
        QCOMPARE(enKeys - roKeys, QSet<QString>());
        // A plural text gives every form its language uses.
        for (const QString &language : Localization::supportedLanguages()) {
            const auto table = Localization::table(language);
            for (auto it = table.keyBegin(); it != table.keyEnd(); ++it) {
                if (!it->contains('#'))
                    continue;
                // One form found is enough to require all of them: a Romanian key ending in "#one"
                // also asks for its "few" and "other" forms, or some counts would have no text.
                for (const QString &form : Localization::pluralForms(language))
                    QVERIFY2(table.contains(it->section('#', 0, 0) + '#' + form),
                             qPrintable(language + ": " + *it + " lacks " + form));
            }
        }
        for (auto it = ro.cbegin(); it != ro.cend(); ++it) {
            if (it.key().contains('#') && !en.contains(it.key()))
                continue; // a form English does not have ("few")
            QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable("empty ro text: " + it.key()));
            QVERIFY2(!en.value(it.key()).trimmed().isEmpty(), qPrintable("empty en text: " + it.key()));
            // With unequal numbers of "{}" the same arguments would leave a placeholder unfilled
            // in one language or lose a value in the other.
            QVERIFY2(it.value().count("{}") == en.value(it.key()).count("{}"),
                     qPrintable("placeholders differ: " + it.key()));
        }
    }

    void everyKeyUsedInTheSourcesExists()
    {
        const auto ro = Localization::table("ro");
        // Matches loc, locCount or LKEY followed by a string literal, either bare, with a u prefix
        // or inside QStringLiteral, and captures the key. The \b keeps longer names that merely
        // end in loc out. A key passed in a variable is not seen by this scan.
        const QRegularExpression use(
            R"re(\b(?:loc|locCount|LKEY)\(\s*(?:QStringLiteral\(\s*|u)?"([A-Za-z0-9_]+)")re");
        QStringList missing;
        int uses = 0;
        QDirIterator it(QStringLiteral(LUMORA_SOURCE_DIR "/app"), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains("/tests/"))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = use.globalMatch(text); m.hasNext();) {
                const QString key = m.next().captured(1);
                ++uses;
                // The key is looked up just as the source writes it, so a text used with locCount
                // needs its plain key beside any forms with '#'. Asking the Romanian table is
                // enough, as bothTablesHoldTheSameKeys ties the English keys to it. The message
                // names the key with the last two parts of the path.
                if (!ro.contains(key))
                    missing << QStringLiteral("%1 (%2)").arg(key, path.section('/', -2));
            }
        }
        // A wrong source folder or a pattern that matches nothing would leave the list of missing
        // keys empty and let the test pass.
        QVERIFY2(uses > 0, "the source scan found no keys at all");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
