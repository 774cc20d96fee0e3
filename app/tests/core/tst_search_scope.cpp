/*
 * Checks SearchScope, the part of the text a search is limited to: reading and writing its stored
 * JSON, the request parameters it yields, its equality and hash, and the label shown for it.
 * Reading is forgiving, since text that can't be understood gives the default scope of everything.
 * Labels draw on the loaded localization and, when there is one, on a book catalog, so init() sets
 * up an environment and loads the texts before each row.
 */
#include "models/search_scope.h"
#include "platform/localization.h"
#include "test_env.h"

#include <QJsonArray>
#include <QTest>

using namespace lumora;

namespace {

QJsonObject book(const QString &code, const QString &name)
{
    return {{"code", code}, {"name", name}, {"verses", QJsonArray{10}}};
}

// A small catalog of three books and one preset. The preset's book list can be replaced, which
// lets a case leave it empty.
BookCatalog catalog(const QJsonArray &quenbyBooks = {"GEN", "JHN"})
{
    return BookCatalog::fromJson(
        {{"books", QJsonArray{book("GEN", "Geneza"), book("EXO", "Exodul"), book("JHN", "Ioan")}},
         {"presets", QJsonObject{{"quenby", QJsonObject{{"label", "Concurs 2025"},
                                                         {"books", quenbyBooks}}}}}});
}

// Stored texts are written with ' for " so that they read easily.
QString q(const char *text)
{
    // Every single quote is turned into a double one, so a text passed here cannot contain a real
    // apostrophe.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

using Query = QList<std::pair<QString, QString>>;

} // namespace

// Lets a SearchScope be held in a QVariant, which the test table needs for its columns and QFETCH.
Q_DECLARE_METATYPE(SearchScope)

class TestSearchScope : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestEnv> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<test::TestEnv>();
        Localization::instance().load();
    }
    void cleanup() { m_env.reset(); }

    void fromStorage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SearchScope>("expected");

        // The default scope, expected wherever the stored text is rejected.
        const SearchScope all;
        QTest::newRow("new testament") << q("{'k':'nt','b':[]}") << SearchScope(ScopeKind::nt);
        QTest::newRow("quenby without books") << q("{'k':'quenby','b':[]}")
                                              << SearchScope(ScopeKind::quenby);
        QTest::newRow("books in stored order")
            << q("{'k':'books','b':['EXO','GEN']}")
            << SearchScope(ScopeKind::books, {"EXO", "GEN"});
        // The number 7 is kept as the code "7" and does not spoil the list.
        QTest::newRow("book codes take their text form")
            << q("{'k':'books','b':['GEN',7]}") << SearchScope(ScopeKind::books, {"GEN", "7"});
        // Here the books are dropped along with the unknown kind; the result is the plain default.
        QTest::newRow("unknown kind reads as all") << q("{'k':'psalms','b':['PSA']}") << all;
        QTest::newRow("kind not a text") << q("{'k':3,'b':[]}") << all;
        // A missing list counts as empty and the kind is kept, but in the next rows a list of the
        // wrong type throws the whole text away, kind included.
        QTest::newRow("missing books") << q("{'k':'ot'}") << SearchScope(ScopeKind::ot);
        QTest::newRow("books not a list") << q("{'k':'ot','b':5}") << all;
        QTest::newRow("books a text") << q("{'k':'books','b':'GEN'}") << all;
        QTest::newRow("not an object") << q("['nt']") << all;
        QTest::newRow("not JSON") << "nt" << all;
        QTest::newRow("empty text") << "" << all;
    }

    void fromStorage()
    {
        QFETCH(QString, text);
        QFETCH(SearchScope, expected);
        const SearchScope scope = SearchScope::fromStorage(text);
        // Kind and books are compared separately, so a stray book is noticed whatever operator==
        // takes into account.
        QCOMPARE(scope.kind(), expected.kind());
        QCOMPARE(scope.books(), expected.books());
    }

    void noTextIsTheDefault()
    {
        // No stored text at all is a separate input from the empty text in the table above; both
        // end in the default scope.
        QVERIFY(SearchScope::fromStorage(std::nullopt) == SearchScope());
        QCOMPARE(SearchScope().kind(), ScopeKind::all);
    }

    void storedForm_data()
    {
        QTest::addColumn<SearchScope>("scope");
        QTest::addColumn<QString>("text");
        QTest::newRow("nt") << SearchScope(ScopeKind::nt) << q("{'k':'nt','b':[]}");
        QTest::newRow("all") << SearchScope() << q("{'k':'all','b':[]}");
        QTest::newRow("books") << SearchScope(ScopeKind::books, {"GEN", "1JN"})
                               << q("{'k':'books','b':['GEN','1JN']}");
        // The quote inside the code has to be escaped: q() turns the expected text into A\"B
        // within the JSON string.
        QTest::newRow("quote in a code") << SearchScope(ScopeKind::books, {"A\"B"})
                                         << q("{'k':'books','b':['A\\'B']}");
    }

    void storedForm()
    {
        QFETCH(SearchScope, scope);
        QFETCH(QString, text);
        // The text must match to the letter: k before b, no blanks, and b present even when it is
        // empty. A QJsonObject sorts its keys and would put b first.
        QCOMPARE(scope.toStorage(), text);
        // Reading the same text back must give an equal scope, so the two directions are tied
        // together.
        QVERIFY(SearchScope::fromStorage(text) == scope);
    }

    void params_data()
    {
        QTest::addColumn<SearchScope>("scope");
        QTest::addColumn<Query>("params");
        QTest::addColumn<bool>("isAll");
        QTest::newRow("all") << SearchScope() << Query{} << true;
        QTest::newRow("ot") << SearchScope(ScopeKind::ot) << Query{{"scope", "ot"}} << false;
        QTest::newRow("nt") << SearchScope(ScopeKind::nt) << Query{{"scope", "nt"}} << false;
        QTest::newRow("quenby") << SearchScope(ScopeKind::quenby) << Query{{"scope", "quenby"}}
                                << false;
        // Chosen books are sent as one comma-separated value in the order they were chosen, under
        // books instead of scope.
        QTest::newRow("books") << SearchScope(ScopeKind::books, {"GEN", "EXO"})
                               << Query{{"books", "GEN,EXO"}} << false;
        // A choice of books with none chosen limits nothing: it sends no parameters and counts as
        // all.
        QTest::newRow("no books") << SearchScope(ScopeKind::books) << Query{} << true;
    }

    void params()
    {
        QFETCH(SearchScope, scope);
        QFETCH(Query, params);
        QFETCH(bool, isAll);
        QCOMPARE(scope.params(), params);
        QCOMPARE(scope.isAll(), isAll);
    }

    void equality()
    {
        // Although it searches everything, an empty choice of books is not equal to the default
        // scope, because the kinds differ.
        const SearchScope noBooks(ScopeKind::books);
        QVERIFY(!(noBooks == SearchScope()));
        QVERIFY(!(noBooks == SearchScope(ScopeKind::ot)));
        QVERIFY(noBooks == SearchScope(ScopeKind::books, {}));

        // The order of the books is part of the value: GEN, EXO and EXO, GEN are two different
        // scopes.
        const SearchScope genExo(ScopeKind::books, {"GEN", "EXO"});
        QVERIFY(!(genExo == SearchScope(ScopeKind::books, {"EXO", "GEN"})));
        QVERIFY(genExo == SearchScope(ScopeKind::books, {"GEN", "EXO"}));
        // Equal scopes must hash alike, or a QSet could hold the same scope twice.
        QCOMPARE(qHash(genExo), qHash(SearchScope(ScopeKind::books, {"GEN", "EXO"})));

        // Books belong to the `books` kind only.
        QVERIFY(SearchScope(ScopeKind::nt, {"GEN"}) == SearchScope(ScopeKind::nt));

        // Five entries go in, but the first and the last are equal, so four remain: the two book
        // orders, the empty choice and the default.
        QSet<SearchScope> set{genExo, SearchScope(ScopeKind::books, {"EXO", "GEN"}), noBooks,
                              SearchScope(), SearchScope(ScopeKind::books, {"GEN", "EXO"})};
        QCOMPARE(set.size(), 4);
    }

    void label_data()
    {
        QTest::addColumn<SearchScope>("scope");
        QTest::addColumn<bool>("withCatalog");
        QTest::addColumn<QString>("label");
        const QString all = loc(QStringLiteral("scope_all"));
        QTest::newRow("all") << SearchScope() << true << all;
        QTest::newRow("no books") << SearchScope(ScopeKind::books) << true << all;
        QTest::newRow("ot") << SearchScope(ScopeKind::ot) << false
                            << loc(QStringLiteral("scope_ot"));
        QTest::newRow("nt") << SearchScope(ScopeKind::nt) << false
                            << loc(QStringLiteral("scope_nt"));
        // The preset's label comes from the catalog. Without a catalog the code in capitals takes
        // its place.
        QTest::newRow("quenby with catalog") << SearchScope(ScopeKind::quenby) << true
                                             << "Concurs 2025";
        QTest::newRow("quenby without catalog") << SearchScope(ScopeKind::quenby) << false
                                                << "QUENBY";
        QTest::newRow("one book") << SearchScope(ScopeKind::books, {"EXO"}) << true << "Exodul";
        QTest::newRow("one book, no catalog") << SearchScope(ScopeKind::books, {"EXO"}) << false
                                              << "EXO";
        // The label is the first book's name plus the number of the others, so two books give + 1.
        QTest::newRow("two books") << SearchScope(ScopeKind::books, {"GEN", "JHN"}) << true
                                   << "Geneza + 1";
        // A code the catalog does not know is shown as it is, and the other two books still count:
        // ZZZ + 2.
        QTest::newRow("unknown first book") << SearchScope(ScopeKind::books, {"ZZZ", "GEN", "EXO"})
                                            << true << "ZZZ + 2";
    }

    void label()
    {
        QFETCH(SearchScope, scope);
        QFETCH(bool, withCatalog);
        QFETCH(QString, label);
        // Rows without a catalog pass nullopt, so the label has to do with the codes alone.
        QCOMPARE(scopeLabel(scope, withCatalog ? std::optional(catalog()) : std::nullopt), label);
    }

    void quenbyWithoutBooksStillSendsAndLabels()
    {
        // An empty book list, in the stored scope or in the catalog's preset, must not turn this
        // kind into all: it still sends its scope and shows its label.
        const SearchScope stored = SearchScope::fromStorage(q("{'k':'quenby','b':[]}"));
        QCOMPARE(stored.params(), (Query{{"scope", "quenby"}}));
        QCOMPARE(scopeLabel(stored, catalog(QJsonArray{})), QStringLiteral("Concurs 2025"));
    }

    void labelsFollowTheLanguage()
    {
        // The label is worked out at each call, so the same scope gives a different text once the
        // language changes.
        Localization::instance().setLanguage(QStringLiteral("en"));
        const QString en = scopeLabel(SearchScope(), std::nullopt);
        Localization::instance().setLanguage(QStringLiteral("ro"));
        const QString ro = scopeLabel(SearchScope(), std::nullopt);
        QVERIFY(en != ro);
        // A label starting with scope_ would be the bare text key instead of a translation.
        QVERIFY(!ro.startsWith(QStringLiteral("scope_")));
    }
};

QTEST_GUILESS_MAIN(TestSearchScope)
#include "tst_search_scope.moc"
