#pragma once

#include "bible_ref.h"
#include "book_catalog.h"

#include <QString>

#include <optional>

namespace lumora {

// Turns a typed reference such as "1 cor 13:4" or "Geneză 1" into a reader position.
class RefParser
{
public:
    // Lower case with the Romanian letters folded to plain ones (ă â → a, î → i, ș ş → s,
    // ț ţ → t), so that typing with or without diacritics gives the same text.
    static QString fold(const QString &text);

    // None when the catalog has no counts, the text is not a reference, the book is unknown
    // or the chapter does not exist. A verse beyond the chapter becomes 0 (the whole chapter).
    static std::optional<ReaderPos> parse(const QString &text, const BookCatalog &catalog);
};

} // namespace lumora
