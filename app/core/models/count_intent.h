#pragma once

#include "book_catalog.h"

#include <QString>

#include <optional>

class QRegularExpression;

namespace lumora {

// A counting question ("de câte ori apare cuvântul iubire în Ioan?") turned into the phrase to
// count and, when the question names one, the book to count in.
class CountIntent
{
public:
    CountIntent(QString phrase, std::optional<QString> book);

    // One to five words, with the letters as typed.
    const QString &phrase() const { return m_phrase; }
    // A book code; none when no book is named or no catalog was given.
    const std::optional<QString> &book() const { return m_book; }

    // None when the question is not a counting question or yields no usable phrase.
    static std::optional<CountIntent> parse(const QString &question,
                                            const std::optional<BookCatalog> &catalog);

    // Lower case without Romanian diacritics; one character for one, so positions agree with
    // the text before folding.
    static QString _fold(const QString &text);
    // Tells a counting question in folded text.
    static const QRegularExpression &_intent();

    bool operator==(const CountIntent &other) const = default;

private:
    QString m_phrase;
    std::optional<QString> m_book;
};

} // namespace lumora
