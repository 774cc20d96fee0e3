/*
 * Builds a related verse from one JSON object, strict about its position and lenient about its
 * texts. Chapter and verse may be numbers or decimal texts, but are not checked against the book;
 * a missing label or text becomes empty.
 */
#include "related_verse.h"

#include "json_read.h"

namespace lumora {

std::optional<RelatedVerse> RelatedVerse::fromJson(const QJsonObject &object)
{
    const QJsonValue book = object.value(QLatin1String("book"));
    const auto chapter = JsonRead::integer(object.value(QLatin1String("chapter")));
    const auto verse = JsonRead::integer(object.value(QLatin1String("verse")));
    if (!book.isString() || !chapter || !verse)
        return std::nullopt;
    return RelatedVerse{RefTarget::verse(book.toString(), *chapter, *verse,
                                         JsonRead::text(object.value(QLatin1String("ref")))),
                        JsonRead::text(object.value(QLatin1String("text")))};
}

} // namespace lumora
