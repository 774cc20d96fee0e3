// Building the catalog from the service's books.php answer and parsing typed references.
#include "models/book_catalog.h"
#include "models/ref_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;

namespace {

// The real 66-book catalog as the reference service answers it.
QJsonObject catalogAnswer()
{
    // The path is taken from where this source file was compiled, so the data directory beside it
    // must still exist when the benchmark runs.
    QFile file(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("data/books.json")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("data/books.json is missing");
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Bare chapters, different separators, abbreviations and diacritics, plus a plain question and
// "gen 51", one past the fifty chapters of Genesis, so input that names no existing passage is
// timed too.
const QStringList kTyped{
    QStringLiteral("gen 1"),          QStringLiteral("Geneză 1:1"),
    QStringLiteral("1 cor 13.4"),     QStringLiteral("1cor 13 4"),
    QStringLiteral("ioan 3:16"),      QStringLiteral("Apocalipsa 22:21"),
    QStringLiteral("ps 119:105"),     QStringLiteral("2 împărați 5"),
    QStringLiteral("țefania 3:17"),   QStringLiteral("ce este dragostea"),
    QStringLiteral("gen 51"),         QStringLiteral("faptele apostolilor 2:38"),
};

} // namespace

class BenchBibleRef : public QObject
{
    Q_OBJECT

private slots:
    void catalogFromJson()
    {
        const QJsonObject answer = catalogAnswer();
        int chapters = 0;
        QBENCHMARK {
            chapters = static_cast<int>(BookCatalog::fromJson(answer).chapters().size());
        }
        // 1189 is the chapter count of the 66-book canon; a catalog decoded only in part fails
        // here.
        QCOMPARE(chapters, 1189);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        for (const QString &text : kTyped)
            QTest::newRow(qPrintable(text)) << text;
    }
    void parse()
    {
        QFETCH(QString, text);
        // Built before the measured block, once for each data row, so reading the file and
        // decoding the catalog stay out of the parsing time.
        const BookCatalog catalog = BookCatalog::fromJson(catalogAnswer());
        QBENCHMARK {
            const auto pos = RefParser::parse(text, catalog);
            Q_UNUSED(pos);
        }
    }
};

QTEST_GUILESS_MAIN(BenchBibleRef)
#include "bench_bible_ref.moc"
