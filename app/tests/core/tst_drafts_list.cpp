/*
 * Checks how a list built from drafts and study threads is filtered, searched and turned into text
 * to share. The filter and search tests pass a fresh Fixture to rebuild(), ask filtered() for row
 * numbers and read the entries back with at(); names() turns those rows into labels, so the order
 * is compared along with the content. The Fixture is declared before the list and so outlives it.
 * The sharing test skips the list and hands its own entries to shareText().
 */
#include "models/drafts_list.h"
#include "models/study_thread.h"

#include <QTest>

using namespace lumora;

namespace {

// The book is JHN whatever the label says, so the tests tell drafts apart by label, not by
// reference. The time is in microseconds and decides the place in a newest-first result.
Draft draft(const char *label, qint64 at, const char *kind = "verse")
{
    DraftSource s;
    s.kind = QString::fromUtf8(kind);
    s.book = QStringLiteral("JHN");
    s.label = QString::fromUtf8(label);
    Draft d(s);
    d.updatedAt = Timestamp::fromMicros(at);
    return d;
}

// Drafts of every kind the filters tell apart, and a thread with one note (the newest entry).
struct Fixture
{
    QList<Draft> drafts;
    std::shared_ptr<StudyThread> thread;

    Fixture()
    {
        // Colour and quote but no note or theme: the one draft expected under #marks.
        Draft mark = draft("Ioan 3:16", 1000);
        mark.quote = QStringLiteral("Fiindcă atât de mult a iubit Dumnezeu lumea");
        mark.color = 1;
        Draft noted = draft("Romani 5:8", 2000);
        noted.note = QStringLiteral("Dragostea lui Dumnezeu, dovedită");
        noted.themes = {QStringLiteral("Har/Iubire")};
        // Coloured like the mark above, but its kind puts it among the notes instead of the marks.
        Draft commentary = draft("Geneza 1:1", 3000, "commentary");
        commentary.color = 2;
        // Has neither note nor colour, so its theme alone must bring it into #notes.
        Draft themed = draft("Psalmi 23:1", 4000);
        themed.themes = {QStringLiteral("Har")};
        Draft bookmark = draft("Fapte 2:1", 5000, "bookmark");
        // The theme "Hară" starts with the letters of "Har" but is no sub-theme of it. A plain
        // prefix test would wrongly let this draft through the "Har" filter.
        Draft nearName = draft("Efeseni 2:8", 6000);
        nearName.note = QStringLiteral("mântuiți");
        nearName.themes = {QStringLiteral("Hară")};
        // Store order is not time order.
        drafts = {themed, mark, nearName, noted, bookmark, commentary};

        thread = StudyThread::start(QStringLiteral("Cuvântul"), RefTarget(QStringLiteral("JHN"), 1, 1, 1, std::nullopt, QStringLiteral("Ioan 1:1")));
        thread->setNote(thread->currentId(), QStringLiteral("La început era Cuvântul, la Dumnezeu"));
    }
};

// The rows are positions in the whole list, as filtered() returns them, not positions in the
// result. Threads get the prefix "fir " because their label is a verse reference too and could be
// taken for a draft's.
QStringList names(const DraftsList &list, const QList<int> &rows)
{
    QStringList out;
    for (int row : rows) {
        const DraftsEntry &e = list.at(row);
        out << (e.draft ? e.draft->source.label : QStringLiteral("fir ") + e.label);
    }
    return out;
}

} // namespace

class TestDraftsList : public QObject
{
    Q_OBJECT

private slots:
    // An empty filter shows everything but the bookmark, names starting with # pick a built-in
    // view, and other text is a theme path. The filter and the query must both match.
    void filterAndSearch_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QString thread = QStringLiteral("fir Ioan 1:1");
        QTest::newRow("all, newest first, no bookmark")
            << "" << "" << QStringList{thread, "Efeseni 2:8", "Psalmi 23:1", "Geneza 1:1", "Romani 5:8", "Ioan 3:16"};
        // Compared with the row above just Ioan 3:16 drops out.
        QTest::newRow("notes: written drafts, coloured commentary and thread notes")
            << "#notes" << "" << QStringList{thread, "Efeseni 2:8", "Psalmi 23:1", "Geneza 1:1", "Romani 5:8"};
        QTest::newRow("marks: plain coloured verses only") << "#marks" << "" << QStringList{"Ioan 3:16"};
        QTest::newRow("threads: no draft") << "#threads" << "" << QStringList{thread};
        // "Har" accepts "Har" itself and "Har/Iubire", where a slash follows the name, but not
        // "Hară".
        QTest::newRow("theme with its sub-themes, not a longer name, no thread note")
            << "Har" << "" << QStringList{"Psalmi 23:1", "Romani 5:8"};
        QTest::newRow("sub-theme") << "Har/Iubire" << "" << QStringList{"Romani 5:8"};
        QTest::newRow("search over quote, note and thread note, any case")
            << "" << "dumnezeu" << QStringList{thread, "Romani 5:8", "Ioan 3:16"};
        QTest::newRow("search trimmed, upper case, within threads")
            << "#threads" << "  DUMNEZEU " << QStringList{thread};
        QTest::newRow("search within marks") << "#marks" << "Dumnezeu" << QStringList{"Ioan 3:16"};
        // The theme filter leaves Psalmi 23:1 and Romani 5:8; "iubire" then matches the second
        // through its theme "Har/Iubire", as its note lacks the word.
        QTest::newRow("search in themes within a theme") << "Har" << "iubire" << QStringList{"Romani 5:8"};
        QTest::newRow("search in the label") << "" << "psalmi" << QStringList{"Psalmi 23:1"};
        QTest::newRow("search with diacritics in a thread title") << "" << "cuvântul" << QStringList{thread};
        // The stored note reads "mântuiți", so letter case is ignored but â and ț must be typed.
        QTest::newRow("diacritics are not folded") << "" << "mantuiti" << QStringList{};
        QTest::newRow("nothing matches") << "#notes" << "nimic" << QStringList{};
    }

    void filterAndSearch()
    {
        QFETCH(QString, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        Fixture f;
        DraftsList list;
        list.rebuild(f.drafts, {f.thread});
        QCOMPARE(names(list, list.filtered(filter, query)), shown);
    }

    // The search ignores case, but text() keeps the original spelling. The parts are joined by
    // single spaces, and this draft without a quote shows two spaces after its label, so dropping
    // empty parts would change the result.
    void searchTexts()
    {
        Fixture f;
        DraftsList list;
        list.rebuild(f.drafts, {f.thread});
        const QList<int> rows = list.filtered(QString(), QStringLiteral("romani"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(list.at(rows[0]).text(),
                 QStringLiteral("Romani 5:8  Dragostea lui Dumnezeu, dovedită Har/Iubire"));
        const QList<int> notes = list.filtered(DraftsList::kThreads, QString());
        QCOMPARE(list.at(notes[0]).text(),
                 QStringLiteral("Cuvântul Ioan 1:1 La început era Cuvântul, la Dumnezeu"));
    }

    // The texts a search made are kept for the entries that did not change and made again for
    // those that did: the old words are no longer found, the new ones are.
    void searchAfterChanges_data()
    {
        // "before" must match exactly one entry and "after" none until the change is made;
        // afterwards the two swap roles.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("a draft's note") << "note" << "dovedită" << "arătată";
        QTest::newRow("a draft's themes") << "themes" << "har/iubire" << "dar/iubire";
        // The query runs across the title and the reference label, joined as "Cuvântul Ioan 1:1".
        // The note also contains "Cuvântul", but a comma follows it there, so this match depends
        // on the title.
        QTest::newRow("a thread's title") << "title" << "cuvântul ioan" << "logosul ioan";
        QTest::newRow("a thread's note") << "step" << "la început" << "la sfârșit";
    }

    void searchAfterChanges()
    {
        QFETCH(QString, change);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Fixture f;
        DraftsList list;
        list.rebuild(f.drafts, {f.thread});
        // These searches come before the change on purpose: they build the texts that a later
        // rebuild could wrongly keep.
        QCOMPARE(list.filtered(QString(), before).size(), 1);
        QCOMPARE(list.filtered(QString(), after).size(), 0);
        // Serves as the control: Ioan 3:16 is not edited, so the same search must give the same
        // names at the end.
        const QStringList unchanged = names(list, list.filtered(QString(), QStringLiteral("ioan 3:16")));

        // Index 3 depends on the order in which Fixture fills its drafts; the label check below
        // catches a reordering.
        Draft &noted = f.drafts[3];
        QCOMPARE(noted.source.label, QStringLiteral("Romani 5:8"));
        // The two draft edits leave updatedAt alone, and the two thread edits keep the same
        // StudyThread object. Neither the time of a draft nor the pointer of a thread is therefore
        // enough to notice a change.
        if (change == "note")
            noted.note = QStringLiteral("Dragostea lui Dumnezeu, arătată");
        else if (change == "themes")
            noted.themes = {QStringLiteral("Dar/Iubire")};
        else if (change == "title")
            f.thread->setTitle(QStringLiteral("Logosul"));
        else
            f.thread->setNote(f.thread->currentId(), QStringLiteral("La sfârșit era Cuvântul"));
        // The same list is rebuilt rather than a new one, otherwise there would be no earlier
        // texts to reuse or replace.
        list.rebuild(f.drafts, {f.thread});

        QCOMPARE(list.filtered(QString(), after).size(), 1);
        QCOMPARE(list.filtered(QString(), before).size(), 0);
        QCOMPARE(names(list, list.filtered(QString(), QStringLiteral("ioan 3:16"))), unchanged);
    }

    // Entries are separated by a blank line, and a missing quote, note or theme leaves no empty
    // line behind. A slash inside a theme stays in its tag, as in "#Har/Iubire".
    void shareText()
    {
        Fixture f;
        Draft full = draft("Romani 5:8", 1);
        full.quote = QStringLiteral("Dumnezeu Își arată dragostea");
        full.note = QStringLiteral("dovada");
        full.themes = {QStringLiteral("Har/Iubire"), QStringLiteral("Cruce")};
        const Draft plain = draft("Ioan 3:16", 2);
        // The label and note fields stay empty for a draft, since shareText() takes both from the
        // draft itself. The entry holds just a pointer, so the draft must live as long as the
        // entry.
        DraftsEntry withAll{&full, nullptr, {}, {}, full.updatedAt};
        DraftsEntry bare{&plain, nullptr, {}, {}, Timestamp::fromMicros(2)};
        // Without a draft the heading is built from the thread's title and the entry's label, and
        // the note comes from the entry.
        DraftsEntry note{nullptr, f.thread, QStringLiteral("Ioan 1:1"), QStringLiteral("începutul"),
                         Timestamp::fromMicros(3)};
        QCOMPARE(DraftsList::shareText({&withAll, &bare, &note}),
                 QStringLiteral("• Romani 5:8\n  „Dumnezeu Își arată dragostea”\n  dovada\n  #Har/Iubire #Cruce"
                                "\n\n• Ioan 3:16"
                                "\n\n• Cuvântul — Ioan 1:1\n  începutul"));
        // Qt treats a null and an empty QString as equal, so either result passes.
        QCOMPARE(DraftsList::shareText({}), QString());
    }
};

QTEST_GUILESS_MAIN(TestDraftsList)
#include "tst_drafts_list.moc"
