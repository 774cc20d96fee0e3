/*
 * Resolves a typed reference against the book catalog. The text is folded, split by a pattern into
 * book number, name, chapter and verse, and the book is then looked up by its folded name, exactly
 * or by its beginning. Only after a book is found can the chapter and verse be checked against its
 * counts.
 */
#include "ref_parser.h"

#include <QRegularExpression>

namespace lumora {

// Replaces letters one for one after lowering the case, so the length is unchanged by the loop.
// Both the comma and the cedilla forms are covered because texts use either.
QString RefParser::fold(const QString &text)
{
    QString out = text.toLower();
    for (QChar &c : out) {
        switch (c.unicode()) {
        case 0x0103: // ă
        case 0x00E2: // â
            c = QLatin1Char('a');
            break;
        case 0x00EE: // î
            c = QLatin1Char('i');
            break;
        case 0x0219: // ș comma below
        case 0x015F: // ş cedilla
            c = QLatin1Char('s');
            break;
        case 0x021B: // ț comma below
        case 0x0163: // ţ cedilla
            c = QLatin1Char('t');
            break;
        default:
            break;
        }
    }
    return out;
}

std::optional<ReaderPos> RefParser::parse(const QString &text, const BookCatalog &catalog)
{
    if (!catalog.hasCounts())
        return std::nullopt;

    // Folding must come first, as the pattern knows only a to z. "1 cor. 13:4" gives "1", "cor.",
    // "13" and "4". The chapter is required, and a space may separate it from the verse, as in "ps
    // 11 9".
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([1-3])?\s*([a-z][a-z .]*?)\s*(\d{1,3})(?:\s*[:,. ]\s*(\d{1,3}))?\s*$)"));
    static const QRegularExpression separators(QStringLiteral("[ .]+"));

    const QRegularExpressionMatch match = pattern.match(fold(text));
    if (!match.hasMatch())
        return std::nullopt;
    const QString number = match.captured(1);
    const QString name = match.captured(2).replace(separators, QStringLiteral(" ")).trimmed();
    // A single letter would match the beginning of too many books.
    if (name.size() <= 1)
        return std::nullopt;
    const QString key = number.isEmpty() ? name : number + QLatin1Char(' ') + name;
    const QString joined = number + name; // "1cor" for a book named without the space

    const BookInfo *exact = nullptr;
    const BookInfo *candidate = nullptr;
    const QList<BookInfo> &books = catalog.books();
    for (qsizetype i = 0; i < books.size(); ++i) {
        const BookInfo &book = books.at(i);
        const QString &folded = catalog.foldedNames().at(i);
        // An exact name beats any beginning, wherever it stands in the list, so the loop runs to
        // the end. Among books that only begin with the typed name the first in catalog order is
        // taken.
        if (folded == key)
            exact = &book; // the last exact match counts
        else if (!candidate
                 && (folded.startsWith(key) || (!number.isEmpty() && folded.startsWith(joined))))
            candidate = &book;
    }
    const BookInfo *found = exact ? exact : candidate;
    if (!found)
        return std::nullopt;

    const int chapter = match.captured(3).toInt();
    if (chapter < 1 || chapter > found->chapterCount())
        return std::nullopt;
    // A missing verse is 0 as well, so "gen 1" and a verse past the chapter's end give the same
    // position.
    int verse = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    if (verse > found->verses.at(chapter - 1))
        verse = 0;
    return ReaderPos{found->code, chapter, verse};
}

} // namespace lumora
