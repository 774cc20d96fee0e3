/*
 * Drives ScopePicker, where a search is limited to a preset or to single books. The first tests
 * build the picker alone and hand it a catalogue through setCatalog(). The later ones open it with
 * showScopePicker() inside a shown window, click its rows by object name and wait for the scope it
 * gives back. With a catalogue passed in, the fake service must stay unasked; with std::nullopt
 * the picker loads books.php itself, and the rows appear once the answer has come.
 */
#include "components/app_sheet.h"
#include "components/scope_picker.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace lumora;

namespace {

// Two books for each testament, in the order GEN, EXO, MAT, JHN that the filter and pick tests
// rely on. Without the flag the "presets" key is absent altogether, not empty.
QJsonObject catalogJson(bool withQuenby)
{
    auto book = [](const char *code, const char *name, const char *testament) {
        return QJsonObject{{"code", code}, {"name", name}, {"testament", testament},
                           {"verses", QJsonArray{31, 25}}};
    };
    QJsonObject object{{"ok", true},
                       {"books", QJsonArray{book("GEN", "Geneza", "ot"), book("EXO", "Ieșirea", "ot"),
                                            book("MAT", "Matei", "nt"), book("JHN", "Ioan", "nt")}}};
    if (withQuenby)
        object.insert("presets", QJsonObject{{"quenby", QJsonObject{{"label", "Concurs 2025"},
                                                                    {"books", QJsonArray{"MAT", "JHN"}}}}});
    return object;
}

BookCatalog catalog(bool withQuenby = true)
{
    return BookCatalog::fromJson(catalogJson(withQuenby));
}

// A shown parent for the picker's sheet. find() searches all descendants by object name and
// returns null when there is no match, which the tests use both to wait for a row and to prove one
// is missing.
struct Window
{
    QWidget widget;
    Window()
    {
        widget.resize(480, 900);
        widget.show();
    }
    ScopePicker *picker() { return widget.findChild<ScopePicker *>(); }
    template<typename T = QPushButton>
    T *find(const QString &name) { return widget.findChild<T *>(name); }
};

} // namespace

class TestScopePicker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so texts compared through
    // loc() are loaded by then.
    void init() { Localization::instance().load(); }

    void selectedPresetAndPrefilledBooks_data()
    {
        QTest::addColumn<SearchScope>("current");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("picked");
        QTest::newRow("default") << SearchScope() << "scope_all" << 0;
        QTest::newRow("new testament") << SearchScope(ScopeKind::nt) << "scope_nt" << 0;
        QTest::newRow("quenby") << SearchScope(ScopeKind::quenby) << "scope_quenby" << 0;
        // A books scope with an empty list limits nothing, so it is shown as the whole Bible.
        QTest::newRow("books without books") << SearchScope(ScopeKind::books) << "scope_all" << 0;
        // The empty name matches none of the four preset rows, so all of them must be unmarked
        // while two books are picked.
        QTest::newRow("two books") << SearchScope(ScopeKind::books, {"GEN", "JHN"}) << "" << 2;
    }
    void selectedPresetAndPrefilledBooks()
    {
        QFETCH(SearchScope, current);
        QFETCH(QString, selected);
        QFETCH(int, picked);
        // Declared before the picker, so it is destroyed after it.
        test::TestEnv env;
        ScopePicker picker(current);
        picker.setCatalog(catalog());
        for (const QString name : {"scope_all", "scope_ot", "scope_nt", "scope_quenby"})
            QCOMPARE(picker.findChild<QPushButton *>(name)->property("selected").toBool(), name == selected);
        QCOMPARE(picker.picked().size(), picked);
        auto *use = picker.findChild<QPushButton *>("scope_use_books");
        // The button needs at least one picked book, yet its text carries the count even at 0.
        QCOMPARE(use->isEnabled(), picked > 0);
        QCOMPARE(use->text(), loc("scope_use_books", {QString::number(picked)}));
    }

    void pickingBooksUnticksThePreset()
    {
        test::TestEnv env;
        ScopePicker picker{SearchScope()};
        picker.setCatalog(catalog());
        auto *all = picker.findChild<QPushButton *>("scope_all");
        QVERIFY(all->property("selected").toBool());
        // The first click picks the book and takes the mark from the preset; the second, below,
        // unpicks it and the mark returns. Both the "selected" property and the mark's pixmap are
        // checked, as they could drift apart.
        picker.findChild<QPushButton *>("scope_book_GEN")->click();
        QVERIFY(!all->property("selected").toBool());
        QVERIFY(all->findChild<QLabel *>("row_mark")->pixmap().isNull());
        picker.findChild<QPushButton *>("scope_book_GEN")->click();
        QVERIFY(all->property("selected").toBool());
        QVERIFY(!all->findChild<QLabel *>("row_mark")->pixmap().isNull());
    }

    void quenbyRowOnlyWithItsBooks()
    {
        test::TestEnv env;
        // The current scope names a preset that this catalogue doesn't have.
        ScopePicker without{SearchScope(ScopeKind::quenby)};
        without.setCatalog(catalog(false));
        QVERIFY(!without.findChild<QPushButton *>("scope_quenby"));
        // None of the rows is marked: the stored kind has no row here.
        QVERIFY(!without.findChild<QPushButton *>("scope_all")->property("selected").toBool());

        ScopePicker with{SearchScope()};
        with.setCatalog(catalog(true));
        auto *row = with.findChild<QPushButton *>("scope_quenby");
        QVERIFY(row);
        // The row's label comes from the catalogue, and the codes MAT and JHN are turned into book
        // names at the end.
        QVERIFY(row->accessibleName().startsWith("Concurs 2025"));
        QVERIFY(row->accessibleName().endsWith("Matei, Ioan"));
    }

    void filterIsPlainContainment_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << "" << QStringList{"GEN", "EXO", "MAT", "JHN"};
        QTest::newRow("with diacritics") << "ieș" << QStringList{"EXO"};
        // Letters are compared as they are: "s" doesn't match the "ș" of "Ieșirea".
        QTest::newRow("without diacritics") << "iesirea" << QStringList{};
        // Surrounding spaces are dropped and case is ignored.
        QTest::newRow("upper case, spaces") << "  IOAN " << QStringList{"JHN"};
        // A match may be anywhere in the name. "Ioan" is the one book without an "e".
        QTest::newRow("inside the name") << "e" << QStringList{"GEN", "EXO", "MAT"};
    }
    void filterIsPlainContainment()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        test::TestEnv env;
        ScopePicker picker{SearchScope()};
        picker.setCatalog(catalog());
        picker.findChild<QLineEdit *>("scope_filter")->setText(typed);
        // Trimming is the only change to the typed text: "  IOAN " is reported as "IOAN", still in
        // upper case.
        QCOMPARE(picker.filter(), typed.trimmed());
        QCOMPARE(picker.shownBooks(), shown);
    }

    void pickedBooksComeBackInCatalogOrder()
    {
        test::FakeService service;
        test::TestEnv env(service.origin());
        Window window;
        auto chosen = showScopePicker(&window.widget, SearchScope(), catalog());
        // JHN is clicked before GEN, and MAT is picked and unpicked. The count is therefore 2, and
        // the result must read GEN, JHN, in catalogue order and not in click order.
        window.find("scope_book_JHN")->click();
        window.find("scope_book_GEN")->click();
        window.find("scope_book_MAT")->click();
        window.find("scope_book_MAT")->click();
        QCOMPARE(window.find("scope_use_books")->text(), loc("scope_use_books", {"2"}));
        window.find("scope_use_books")->click();
        // Spins until the picker answers. chosen is moved from here and must not be used
        // afterwards.
        const auto scope = lumora::waitFor(std::move(chosen));
        QVERIFY(scope);
        QCOMPARE(*scope, SearchScope(ScopeKind::books, {"GEN", "JHN"}));
        // The label names the first book and counts the others: two books give "Geneza + 1".
        QCOMPARE(scopeLabel(*scope, catalog()), QStringLiteral("Geneza + 1"));
        // The catalog was given: nothing was asked.
        QCOMPARE(service.count("/Lumora/api/books.php"), 0);
    }

    void presetClosesAtOnce_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<SearchScope>("expected");
        QTest::newRow("all") << "scope_all" << SearchScope();
        QTest::newRow("old testament") << "scope_ot" << SearchScope(ScopeKind::ot);
        QTest::newRow("quenby") << "scope_quenby" << SearchScope(ScopeKind::quenby);
    }
    void presetClosesAtOnce()
    {
        QFETCH(QString, row);
        QFETCH(SearchScope, expected);
        test::FakeService service;
        // No catalogue is passed in this test, so the picker has to fetch this one.
        service.onJson("GET", "/Lumora/api/books.php", catalogJson(true));
        test::TestEnv env(service.origin());
        Window window;
        // A picked book does not travel with a preset.
        auto chosen = showScopePicker(&window.widget, SearchScope(ScopeKind::books, {"GEN"}),
                                      std::nullopt);
        // The row doesn't exist until the catalogue has arrived.
        QTRY_VERIFY(window.find(row));
        // One click settles the scope; the button for picked books isn't needed.
        window.find(row)->click();
        const auto scope = lumora::waitFor(std::move(chosen));
        QVERIFY(scope);
        QCOMPARE(*scope, expected);
        QCOMPARE(scope->books(), QStringList());
    }

    void catalogThatFailsLeavesOnlyDismissal()
    {
        test::FakeService service;
        // A failed status with valid JSON, so it is the 500 that makes the load fail.
        service.on("GET", "/Lumora/api/books.php", test::ScriptedAnswer{500, "{}", "application/json", 0});
        test::TestEnv env(service.origin());
        Window window;
        auto chosen = showScopePicker(&window.widget, SearchScope(), std::nullopt);
        QTRY_VERIFY(window.find<QLabel>("load_error"));
        QCOMPARE(window.find<QLabel>("load_error")->text(), loc("load_error"));
        QVERIFY(!window.find("scope_all"));
        // With no rows to choose from, Escape on the sheet is the way out, and it must still
        // complete the wait with an empty result. Otherwise the caller would never hear back.
        QTest::keyClick(window.widget.findChild<AppSheet *>(), Qt::Key_Escape);
        QVERIFY(!lumora::waitFor(std::move(chosen)));
    }
};

QTEST_MAIN(TestScopePicker)
#include "tst_scope_picker.moc"
