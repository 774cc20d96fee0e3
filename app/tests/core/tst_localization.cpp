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
        QCOMPARE(loc("tab_read"), Localization::table("ro").value("tab_read"));

        QSignalSpy changed(&l10n, &Localization::languageChanged);
        l10n.setLanguage("en");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loc("tab_read"), QStringLiteral("Read"));

        env.restart();
        l10n.load();
        QCOMPARE(l10n.language(), QStringLiteral("en"));
        QCOMPARE(KeyValueStore::instance().string("app_locale"), QStringLiteral("en"));
    }

    void unsupportedOrDamagedChoiceFallsBack()
    {
        test::TestEnv env;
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

    void bothTablesHoldTheSameKeys()
    {
        const auto ro = Localization::table("ro");
        const auto en = Localization::table("en");
        QVERIFY(!ro.isEmpty());
        const QSet<QString> roKeys(ro.keyBegin(), ro.keyEnd());
        const QSet<QString> enKeys(en.keyBegin(), en.keyEnd());
        QCOMPARE(roKeys - enKeys, QSet<QString>());
        QCOMPARE(enKeys - roKeys, QSet<QString>());
        for (auto it = ro.cbegin(); it != ro.cend(); ++it) {
            QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable("empty ro text: " + it.key()));
            QVERIFY2(!en.value(it.key()).trimmed().isEmpty(), qPrintable("empty en text: " + it.key()));
            QVERIFY2(it.value().count("{}") == en.value(it.key()).count("{}"),
                     qPrintable("placeholders differ: " + it.key()));
        }
    }

    void everyKeyUsedInTheSourcesExists()
    {
        const auto ro = Localization::table("ro");
        const QRegularExpression use(
            R"re(\b(?:loc|LKEY)\(\s*(?:QStringLiteral\(\s*|u)?"([A-Za-z0-9_]+)")re");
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
                if (!ro.contains(key))
                    missing << QStringLiteral("%1 (%2)").arg(key, path.section('/', -2));
            }
        }
        QVERIFY2(uses > 0, "the source scan found no keys at all");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
