#pragma once

#include "bible_ref.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumora {

// One book: its code, its name as shown, its testament and its verse count per chapter.
struct BookInfo
{
    QString code;
    QString name;
    bool ot = false;
    QList<int> verses; // chapter 1 first; the length is the number of chapters

    int chapterCount() const { return static_cast<int>(verses.size()); }

    static BookInfo fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// One chapter of the flat chapter list.
struct CatalogChapter
{
    QString book;
    int chapter = 0;

    bool operator==(const CatalogChapter &other) const = default;
};

// The shape of the Bible: the books in canonical order with flat chapter and verse indices
// and the contest book set. Immutable once built; copies share the same data.
class BookCatalog
{
public:
    BookCatalog();
    // Copy only: a moved-from catalog would have no data, and copies are cheap.
    BookCatalog(const BookCatalog &) = default;
    BookCatalog &operator=(const BookCatalog &) = default;

    // From the answer of books.php.
    static BookCatalog fromJson(const QJsonObject &object);

    const QList<BookInfo> &books() const { return d->books; }
    const QString &quenbyLabel() const { return d->quenbyLabel; }
    const QStringList &quenbyBooks() const { return d->quenbyBooks; }
    const QList<CatalogChapter> &chapters() const { return d->chapters; }
    const QList<int> &chapterVerseStart() const { return d->chapterVerseStart; }
    int totalVerses() const { return d->totalVerses; }
    bool hasCounts() const { return !d->chapters.isEmpty(); }
    // The book names folded as RefParser::fold does, in book order; made once so that
    // parsing a typed reference does not fold every name again.
    const QStringList &foldedNames() const { return d->foldedNames; }

    // The flat index of a book's first chapter, or none for a book not in the catalog.
    std::optional<int> bookStart(const QString &code) const;
    // The first book with that code.
    const BookInfo *book(const QString &code) const;
    // The book's name, or the code itself for a book not in the catalog.
    QString nameOf(const QString &code) const;
    // The place brought inside its book: the chapter and verse clamped to what the book has
    // (verse 0 stays the whole chapter); none for a book the catalog does not have.
    std::optional<ReaderPos> clampPlace(const ReaderPos &pos) const;
    // "Geneza 5".
    QString chapterLabel(const QString &code, int chapter) const;

    // The place of a chapter among all chapters (a book not in the catalog counts from 0).
    int chapterIndex(const QString &code, int chapter) const;
    // The place of a verse among all verses, from 0. Callers pass places that exist; anything
    // else is kept inside the catalog instead of reading past its end.
    int verseIndex(const QString &code, int chapter, int verse) const;
    // The verse count of a chapter; 0 for a book or chapter the catalog does not have.
    int versesIn(const QString &code, int chapter) const;
    // The chapter at a flat index clamped to the list; an empty book code and chapter 0 when
    // the catalog has no chapters.
    CatalogChapter chapterAt(int index) const;

private:
    struct Data
    {
        QList<BookInfo> books;
        QStringList foldedNames;
        QString quenbyLabel;
        QStringList quenbyBooks;
        QHash<QString, int> bookStart;
        QHash<QString, int> firstBook; // code → index into books
        QList<CatalogChapter> chapters;
        QList<int> chapterVerseStart;
        int totalVerses = 0;
    };

    std::shared_ptr<const Data> d;
};

} // namespace lumora
