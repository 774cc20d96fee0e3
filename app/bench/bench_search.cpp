// Recognising counting questions and decoding a search answer, the two pieces of work the
// search screen does on the UI thread for every question.
#include "models/count_intent.h"
#include "models/search_result.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;

namespace {

// The real 66-book catalog as the reference service answers it.
BookCatalog catalog()
{
    // Looked up beside this source file, not in the working directory. A missing file ends the run
    // through qFatal, since an empty catalog would make the timings meaningless.
    QFile file(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("data/books.json")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("data/books.json is missing");
    return BookCatalog::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

// A full answer: 30 hits, half of them from commentary with marked segments, and two theme
// panels.
QByteArray searchAnswer()
{
    QJsonArray results;
    // Scores fall by 0.01 a hit, from 0.90 down to 0.61, so the hits are in descending order and
    // all lie above the answer's min_score of 0.2.
    for (int i = 0; i < 30; ++i) {
        QJsonObject hit{{"ref", QStringLiteral("Ioan 3:%1").arg(i + 1)},
                        {"book", "JHN"},
                        {"chapter", 3},
                        {"verse", i + 1},
                        {"score", 0.9 - i * 0.01},
                        {"verse_text", "<span class=\"Isus\">Fiindcă atât de mult a iubit "
                                       "Dumnezeu lumea, că a dat pe singurul Lui Fiu, pentru ca "
                                       "oricine crede în El să nu piară, ci să aibă viața "
                                       "veșnică.</span>"},
                        {"has_commentary", true},
                        {"matched_on", i % 2 ? "commentary" : "verse"},
                        {"learned", QJsonObject{{"devices", i}, {"own", i == 3}}}};
        // Odd hits get the commentary keys, 15 of the 30; even hits lack them altogether, so
        // decoding meets both present and absent fields. For odd i the chunk number is 1 or 3.
        if (i % 2) {
            hit.insert("commentary", "Dragostea lui Dumnezeu este izvorul mântuirii; vezi și "
                                     "Romani 5:8 și 1 Ioan 4:9-10 pentru aceeași idee.");
            hit.insert("commentary_chunk", i % 4);
            // Plain segments carry only "t"; those that cite a passage add "refs", here one single
            // verse (8 to 8) and one range (9 to 10).
            hit.insert("commentary_segments",
                       QJsonArray{QJsonObject{{"t", "Dragostea lui Dumnezeu este izvorul "
                                                    "mântuirii; vezi și "}},
                                  QJsonObject{{"t", "Romani 5:8"},
                                              {"refs", QJsonArray{QJsonObject{
                                                           {"book", "ROM"}, {"chapter", 5},
                                                           {"vs", 8}, {"ve", 8}}}}},
                                  QJsonObject{{"t", " și "}},
                                  QJsonObject{{"t", "1 Ioan 4:9-10"},
                                              {"refs", QJsonArray{QJsonObject{
                                                           {"book", "1JN"}, {"chapter", 4},
                                                           {"vs", 9}, {"ve", 10}}}}}});
        }
        results.append(hit);
    }
    // One list of eight items serves both theme panels. It is written out in full under each, so
    // 16 items are decoded. Each spans two verses: the last, i = 7, covers 8 to 9.
    QJsonArray items;
    for (int i = 0; i < 8; ++i)
        items.append(QJsonObject{{"label", QStringLiteral("Romani 5:%1").arg(i + 1)},
                                 {"book", "ROM"},
                                 {"chapter", 5},
                                 {"verse_start", i + 1},
                                 {"verse_end", i + 2},
                                 {"note", "iubirea care dă"},
                                 {"star", i == 0},
                                 {"in_results", false},
                                 {"text", "<b>Dar</b> Dumnezeu Își arată dragostea față de noi"}});
    const QJsonArray themes{QJsonObject{{"id", "iubire"}, {"title", "Iubirea"}, {"items", items}},
                            QJsonObject{{"id", "har"}, {"title", "Harul"}, {"items", items}}};
    // The total of 120 is larger than the 30 hits carried, so a count of decoded hits can't be
    // confused with it.
    const QJsonObject answer{{"ok", true},         {"query", "iubirea lui Dumnezeu"},
                             {"min_score", 0.2},   {"ms", 87},
                             {"results", results}, {"mode", "hybrid"},
                             {"themes", themes},   {"periods", QJsonArray{QJsonObject{{"title", "Exilul"}}}},
                             {"total", 120},       {"log_id", 991}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Different wordings, with and without a named book, and one question that asks for no count at
// all (the fourth), so the time to turn a question down is measured as well.
const QStringList kQuestions{
    QStringLiteral("De câte ori apare cuvântul iubire în Ioan?"),
    QStringLiteral("Unde mai scrie „pâinea vieții”?"),
    QStringLiteral("Câte versete conțin cuvântul har în cartea Psalmii"),
    QStringLiteral("Ce este harul și cum îl primim?"),
    QStringLiteral("În câte versete din Geneza este scris numele Avraam?"),
};

// Mean time of one call in microseconds: the whole loop is timed once and divided, which keeps the
// clock's own cost out of each call. For example, 20000 calls in 400 ms are 400000 us, or 20 us
// each. The work receives the call's index so it can vary its input; calls must be above zero
// because it is the divisor.
template<typename F>
double microsPerCall(int calls, F &&work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        work(i);
    return timer.nsecsElapsed() / 1000.0 / calls;
}

} // namespace

class BenchSearch : public QObject
{
    Q_OBJECT

private slots:
    void countIntentParse_data()
    {
        // The column name must match the name given to QFETCH in countIntentParse, and the _data
        // suffix is what ties this slot to that test.
        QTest::addColumn<QString>("question");
        for (int i = 0; i < kQuestions.size(); ++i)
            QTest::addRow("question %d", i + 1) << kQuestions.at(i);
    }

    void countIntentParse()
    {
        QFETCH(QString, question);
        // Reading and decoding the catalog happens here, outside the measured block, and again for
        // each question's row.
        const std::optional<BookCatalog> books = catalog();
        CountIntent::parse(question, books); // the expressions are built on first use
        std::optional<CountIntent> intent;
        QBENCHMARK {
            intent = CountIntent::parse(question, books);
        }
        Q_UNUSED(intent);
    }

    void searchResponseFromJson()
    {
        // The answer goes through bytes and back before timing starts, so the loop measures only
        // the step from a parsed object to a SearchResponse.
        const QJsonObject answer = QJsonDocument::fromJson(searchAnswer()).object();
        int hits = 0;
        QBENCHMARK {
            hits = static_cast<int>(SearchResponse::fromJson(answer).results.size());
        }
        // Fails if hits are dropped while decoding, so a fast time can't come from an incomplete
        // result.
        QCOMPARE(hits, 30);
    }

    void searchResponseFromBytes()
    {
        const QByteArray body = searchAnswer();
        int hits = 0;
        // JSON parsing is inside the loop this time; the difference from searchResponseFromJson is
        // roughly what parsing the bytes costs.
        QBENCHMARK {
            hits = static_cast<int>(
                SearchResponse::fromJson(QJsonDocument::fromJson(body).object()).results.size());
        }
        QCOMPARE(hits, 30);
    }

    // One plain line per goal, for the record.
    void summary()
    {
        const std::optional<BookCatalog> books = catalog();
        // The index cycles through the five questions, 4000 calls each, so the figure is a mean
        // over all of them and one slow question can be hidden by the others; countIntentParse
        // times them separately.
        const double parse = microsPerCall(20000, [&](int i) {
            CountIntent::parse(kQuestions.at(i % kQuestions.size()), books);
        });
        const QByteArray body = searchAnswer();
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        const double decode = microsPerCall(2000, [&](int) { SearchResponse::fromJson(answer); });
        const double bytes = microsPerCall(2000, [&](int) {
            SearchResponse::fromJson(QJsonDocument::fromJson(body).object());
        });
        // The goals are only printed next to the figures. Nothing is compared here, so missing a
        // goal doesn't fail the run.
        qInfo("CountIntent.parse: %.2f us per question (goal < 50 us)", parse);
        qInfo("SearchResponse::fromJson, 30 hits: %.1f us (goal < 1000 us); with JSON parsing "
              "of %lld bytes: %.1f us",
              decode, static_cast<long long>(body.size()), bytes);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(BenchSearch)
#include "bench_search.moc"
