/*
 * Recognises a Romanian counting question and cuts out of it the phrase to count and the book to
 * count in. The text is trimmed and folded, tested for counting words, searched for a book after
 * "in" or "din", and the phrase then comes from quotation marks or, failing that, from what
 * follows the last keyword. Matching runs on the folded copy while the phrase is cut from the
 * typed text, so each step between them must keep character positions equal.
 */
#include "count_intent.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumora {

namespace {

// Patterns follow the browser rules: white space is any Unicode space or line end, and a word
// boundary looks at ASCII word characters only. PCRE's own \s and \b differ from both, so they
// are spelled out.
#define WS "[\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define WORD_START "(?<![A-Za-z0-9_])"

// The callers keep the result in a function-local static, so each expression is built once, on
// first use; optimize() compiles it then instead of waiting for repeated matches.
QRegularExpression pattern(const char *text)
{
    QRegularExpression re(QString::fromUtf8(text));
    re.optimize();
    return re;
}

// The inner text is 2 to 60 characters with no quotation mark in it. A single quoted letter
// therefore does not match, and parse() falls back to the keywords.
const QRegularExpression &quoted()
{
    static const QRegularExpression re = pattern(
        "[\u201E\"\u201C\u201D\u00AB]([^\u201E\"\u201C\u201D\u00AB\u00BB]{2,60})[\u201D\"\u201C\u00BB]");
    return re;
}

const QRegularExpression &bookLead()
{
    static const QRegularExpression re = pattern(WORD_START "(in|din)" WS "+(cartea" WS "+)?");
    return re;
}

// The optional second group swallows a noun after the verb: in "apare cuvantul iubire" the match
// ends just before "iubire", not before "cuvantul".
const QRegularExpression &keyword()
{
    static const QRegularExpression re = pattern(
        WORD_START "(apare|apar|scrie|este scris|e scris|se gaseste|se spune|contin|cuvantul|"
                   "expresia)" WS "+(cuvantul" WS "+|expresia" WS "+|numele" WS "+)?");
    return re;
}

const QRegularExpression &whiteRun()
{
    static const QRegularExpression re = pattern(WS "+");
    return re;
}

// The same set as WS.
bool isWhite(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680
           || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F
           || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// QString::trimmed() would not do here: it keeps U+FEFF and strips U+0085, unlike the set the
// patterns use. Text that is all white space gives an empty string.
QString trimWhite(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhite(text.at(start)))
        ++start;
    while (end > start && isWhite(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

void blankOut(QString &text, QStringView characters)
{
    for (QChar &c : text) {
        if (characters.contains(c))
            c = QLatin1Char(' ');
    }
}

struct FoundBook
{
    QString code;
    qsizetype position = -1;
};

// Tries each "in" or "din" from left to right and, behind it, the books in catalog order; the
// first hit wins. In "in cate versete apare pace in ioan" the first "in" leads to no book, so the
// search goes on to the second. The position returned is that of the lead word, not of the name,
// so that the phrase can end before "in".
FoundBook findBook(const QString &folded, const BookCatalog &catalog)
{
    struct Name
    {
        QString full;
        QString prefix; // empty when the first word is shorter than 4
    };
    QList<Name> names;
    auto it = bookLead().globalMatch(folded);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (names.isEmpty()) {
            names.reserve(catalog.books().size());
            for (const BookInfo &book : catalog.books()) {
                const QString full = CountIntent::_fold(book.name);
                const qsizetype space = full.indexOf(QLatin1Char(' '));
                const QString first = space < 0 ? full : full.left(space);
                // The prefix lets inflected names match: "geneza" gives "genez", which also fits
                // "genezei". Every book adds an entry, even one with empty strings, because the
                // index into names is used again for the catalog's books.
                names.append({full, first.size() >= 4 ? first.left(5) : QString()});
            }
        }
        const QStringView rest = QStringView(folded).mid(match.capturedEnd());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Name &name = names.at(i);
            // An empty name would match anything.
            if ((!name.full.isEmpty() && rest.startsWith(name.full))
                || (!name.prefix.isEmpty() && rest.startsWith(name.prefix)))
                return {catalog.books().at(i).code, match.capturedStart()};
        }
    }
    return {};
}

} // namespace

CountIntent::CountIntent(QString phrase, std::optional<QString> book)
    : m_phrase(std::move(phrase))
    , m_book(std::move(book))
{}

QString CountIntent::_fold(const QString &text)
{
    // Character by character: QString::toLower may turn one character into two (İ).
    QString folded(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i).toLower();
        switch (c.unicode()) {
        case u'ă':
        case u'â':
            c = QLatin1Char('a');
            break;
        case u'î':
        case u'\u0130': // İ, whose full lower case is two characters
            c = QLatin1Char('i');
            break;
        case u'ș':
        case u'ş':
            c = QLatin1Char('s');
            break;
        case u'ț':
        case u'ţ':
            c = QLatin1Char('t');
            break;
        default:
            break;
        }
        folded[i] = c;
    }
    return folded;
}

// Expects text that went through _fold(), since the words here are lower case and without
// diacritics.
const QRegularExpression &CountIntent::_intent()
{
    static const QRegularExpression re = pattern(
        "(de" WS "+cate" WS "+ori|cate" WS "+versete|in" WS "+cate" WS "+versete|unde" WS
        "+(mai" WS "+)?(apare|scrie)|toate" WS "+versetele" WS "+(care|cu|unde|in" WS "+care))");
    return re;
}

std::optional<CountIntent> CountIntent::parse(const QString &question,
                                              const std::optional<BookCatalog> &catalog)
{
    // trimmed and folded have the same length, so an offset found in one is valid in the other.
    const QString trimmed = trimWhite(question);
    QString folded = _fold(trimmed);
    if (!_intent().match(folded).hasMatch())
        return std::nullopt;

    std::optional<QString> candidate;
    if (const QRegularExpressionMatch match = quoted().match(question); match.hasMatch())
        candidate = trimWhite(match.captured(1));

    // Each mark becomes one space instead of being removed, which keeps the offsets and lets
    // "apare, iubire" satisfy the white space a keyword needs after it.
    blankOut(folded, u"?!.,;");

    FoundBook book;
    if (catalog)
        book = findBook(folded, *catalog);

    if (!candidate) {
        // The last keyword is the one nearest the phrase. In "de câte ori apare cuvântul iubire în
        // Ioan?" it ends at 27 and the book's "în" stands at 34, so characters 27 to 33 are taken
        // and later trimmed to "iubire".
        QRegularExpressionMatch last;
        auto it = keyword().globalMatch(folded);
        while (it.hasNext())
            last = it.next();
        if (!last.hasMatch())
            return std::nullopt;
        const qsizetype length = trimmed.size();
        const qsizetype start = std::min(last.capturedEnd(), length);
        // A book named before the keyword, as in "în Ioan, de câte ori apare iubire", does not end
        // the phrase; it then runs to the end of the text.
        const qsizetype end = std::min(book.position > last.capturedEnd() ? book.position
                                                                           : folded.size(),
                                       length);
        candidate = trimmed.mid(start, std::max<qsizetype>(0, end - start));
    }

    QString phrase = *candidate;
    blankOut(phrase, u"?!.,;:\u201E\"\u201C\u201D\u00AB\u00BB");
    phrase = trimWhite(phrase.replace(whiteRun(), QStringLiteral(" ")));
    // White space is down to single spaces by now, so spaces plus one is the word count: six words
    // have five spaces and are refused. The empty test is needed because an empty phrase would
    // count as one word.
    if (phrase.isEmpty() || phrase.count(QLatin1Char(' ')) + 1 > 5)
        return std::nullopt;
    std::optional<QString> code;
    if (!book.code.isEmpty())
        code = book.code;
    return CountIntent(std::move(phrase), std::move(code));
}

} // namespace lumora
