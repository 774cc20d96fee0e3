/*
 * Builds the catalog of books from JSON and answers questions about places in it. fromJson makes
 * one pass over the books and lays all chapters out in a flat list, with the number of verses
 * before each one. Lookups then combine a book's start in that list with the chapter and verse,
 * without walking the books. The data is filled while still private to fromJson and is const once
 * a catalog holds it, which lets copies share it.
 */
#include "book_catalog.h"

#include "json_read.h"
#include "ref_parser.h"

#include <QJsonArray>

#include <algorithm>

namespace lumora {

BookInfo BookInfo::fromJson(const QJsonObject &object)
{
    BookInfo info;
    info.code = JsonRead::text(object.value(QLatin1String("code")));
    info.name = JsonRead::text(object.value(QLatin1String("name")));
    // Only the exact text "ot" counts; a missing or different testament is read as not "ot" and is
    // written back as "nt".
    info.ot = object.value(QLatin1String("testament")).toString() == QLatin1String("ot");
    const QJsonArray verses = object.value(QLatin1String("verses")).toArray();
    info.verses.reserve(verses.size());
    // An unreadable count keeps its place (as 0) so the chapters after it keep their numbers.
    for (const QJsonValue &count : verses)
        info.verses.append(std::max(0, JsonRead::integer(count, 0)));
    return info;
}

QJsonObject BookInfo::toJson() const
{
    QJsonArray counts;
    for (int count : verses)
        counts.append(count);
    return {{QStringLiteral("code"), code},
            {QStringLiteral("name"), name},
            {QStringLiteral("testament"), ot ? QStringLiteral("ot") : QStringLiteral("nt")},
            {QStringLiteral("verses"), counts}};
}

// Even an empty catalog has a data block, so the accessors can use d without checking it for null.
BookCatalog::BookCatalog()
    : d(std::make_shared<const Data>(Data{{}, {}, QStringLiteral("QUENBY"), {}, {}, {}, {}, {}, 0}))
{}

BookCatalog BookCatalog::fromJson(const QJsonObject &object)
{
    auto data = std::make_shared<Data>();
    const QJsonArray books = object.value(QLatin1String("books")).toArray();
    data->books.reserve(books.size());
    for (const QJsonValue &book : books) {
        if (book.isObject())
            data->books.append(BookInfo::fromJson(book.toObject()));
    }
    // One folded name per book, in the same order, so an index into this list is also an index
    // into books.
    data->foldedNames.reserve(data->books.size());
    for (const BookInfo &book : std::as_const(data->books))
        data->foldedNames.append(RefParser::fold(book.name));

    const QJsonObject quenby = object.value(QLatin1String("presets"))
                                   .toObject()
                                   .value(QLatin1String("quenby"))
                                   .toObject();
    const QJsonValue label = quenby.value(QLatin1String("label"));
    // The default label is used only when the value is not a text; an empty text is kept as it is.
    data->quenbyLabel = label.isString() ? label.toString() : QStringLiteral("QUENBY");
    for (const QJsonValue &code : quenby.value(QLatin1String("books")).toArray())
        data->quenbyBooks.append(JsonRead::text(code));

    int chapterCount = 0;
    int verseCount = 0;
    qsizetype allChapters = 0;
    // The chapters are counted first so that both flat lists can reserve their full size at once.
    for (const BookInfo &book : std::as_const(data->books))
        allChapters += book.verses.size();
    data->chapters.reserve(allChapters);
    data->chapterVerseStart.reserve(allChapters);
    // Example: book A with 31 and 25 verses, then B with 22. The flat list is A1, A2, B1, the
    // verse starts are 0, 31 and 56, A starts at 0 and B at 2, and the total is 78.
    for (int i = 0; i < data->books.size(); ++i) {
        const BookInfo &book = data->books.at(i);
        data->bookStart.insert(book.code, chapterCount);
        if (!data->firstBook.contains(book.code))
            data->firstBook.insert(book.code, i);
        for (int n = 1; n <= book.chapterCount(); ++n) {
            // The two lists grow together and must stay the same length, since one chapter index
            // is used for both.
            data->chapters.append({book.code, n});
            data->chapterVerseStart.append(verseCount);
            verseCount += book.verses.at(n - 1);
        }
        chapterCount += book.chapterCount();
    }
    data->totalVerses = verseCount;

    BookCatalog catalog;
    catalog.d = std::move(data);
    return catalog;
}

std::optional<int> BookCatalog::bookStart(const QString &code) const
{
    const auto it = d->bookStart.constFind(code);
    if (it == d->bookStart.constEnd())
        return std::nullopt;
    return *it;
}

// The pointer leads into the shared data and is valid only while some catalog still holds that
// data. It is null for an unknown code, so callers have to test it.
const BookInfo *BookCatalog::book(const QString &code) const
{
    // The first book with the code; a repeated code later in the list never wins.
    const auto it = d->firstBook.constFind(code);
    if (it == d->firstBook.constEnd())
        return nullptr;
    return &d->books.at(*it);
}

QString BookCatalog::nameOf(const QString &code) const
{
    const BookInfo *info = book(code);
    return info ? info->name : code;
}

QString BookCatalog::chapterLabel(const QString &code, int chapter) const
{
    return nameOf(code) + QLatin1Char(' ') + QString::number(chapter);
}

int BookCatalog::chapterIndex(const QString &code, int chapter) const
{
    // Chapters count from 1 and the index from 0. With A of two chapters before B, B1 gives 2 + 1
    // - 1 = 2. The chapter is not checked against the book's length.
    return bookStart(code).value_or(0) + chapter - 1;
}

int BookCatalog::verseIndex(const QString &code, int chapter, int verse) const
{
    const qsizetype count = d->chapterVerseStart.size();
    if (count == 0)
        return verse - 1;
    // Only the chapter index is clamped; the verse is added as given. With verse starts 0, 31 and
    // 56, verse 3 of the third chapter gives 56 + 3 - 1 = 58.
    const qsizetype index = std::clamp<qsizetype>(chapterIndex(code, chapter), 0, count - 1);
    return d->chapterVerseStart.at(index) + verse - 1;
}

int BookCatalog::versesIn(const QString &code, int chapter) const
{
    const BookInfo *info = book(code);
    if (!info || chapter < 1 || chapter > info->chapterCount())
        return 0;
    return info->verses.at(chapter - 1);
}

std::optional<ReaderPos> BookCatalog::clampPlace(const ReaderPos &pos) const
{
    const BookInfo *info = book(pos.book);
    // A book without chapters is refused here because the clamp below would get an upper bound of
    // 0 under a lower bound of 1, which std::clamp does not allow.
    if (!info || info->chapterCount() == 0)
        return std::nullopt;
    const int chapter = std::clamp(pos.chapter, 1, info->chapterCount());
    // Uses the chapter already clamped: in a book with 31 and 25 verses, 9:40 becomes 2:25.
    const int verse = std::clamp(pos.verse, 0, info->verses.at(chapter - 1));
    return ReaderPos{info->code, chapter, verse};
}

CatalogChapter BookCatalog::chapterAt(int index) const
{
    // Needed before the clamp, whose upper bound would be -1 for an empty list.
    if (d->chapters.isEmpty())
        return {};
    return d->chapters.at(std::clamp<qsizetype>(index, 0, d->chapters.size() - 1));
}

} // namespace lumora
