/*
 * Maps a preview of a chapter's verses to and from JSON, using the same keys in both directions.
 * The outer type handles the label, book and chapter and hands each verse to the inner one, in
 * list order.
 */
#include "verse_preview.h"

#include "json_read.h"

#include <QJsonArray>

namespace lumora {

PreviewVerse PreviewVerse::fromJson(const QJsonObject &object)
{
    PreviewVerse verse;
    verse.verse = JsonRead::integer(object.value(QLatin1String("verse")), 0);
    verse.text = JsonRead::text(object.value(QLatin1String("text")));
    // A missing value or one that is not a boolean, such as the number 1, reads as false.
    verse.hasCommentary = object.value(QLatin1String("has_commentary")).toBool(false);
    verse.citedBy = JsonRead::integer(object.value(QLatin1String("cited_by")), 0);
    return verse;
}

QJsonObject PreviewVerse::toJson() const
{
    return {{QStringLiteral("verse"), verse},
            {QStringLiteral("text"), text},
            {QStringLiteral("has_commentary"), hasCommentary},
            {QStringLiteral("cited_by"), citedBy}};
}

VersePreview VersePreview::fromJson(const QJsonObject &object)
{
    VersePreview preview;
    preview.label = JsonRead::text(object.value(QLatin1String("label")));
    preview.book = JsonRead::text(object.value(QLatin1String("book")));
    preview.chapter = JsonRead::integer(object.value(QLatin1String("chapter")), 0);
    // A missing list, or a value that is not an array, reads as an empty array, so the preview
    // simply has no verses.
    for (const QJsonValue &verse : object.value(QLatin1String("verses")).toArray()) {
        // Entries that are not objects are skipped, so the result can be shorter than the array.
        if (verse.isObject())
            preview.verses.append(PreviewVerse::fromJson(verse.toObject()));
    }
    return preview;
}

QJsonObject VersePreview::toJson() const
{
    QJsonArray list;
    for (const PreviewVerse &verse : verses)
        list.append(verse.toJson());
    return {{QStringLiteral("label"), label},
            {QStringLiteral("book"), book},
            {QStringLiteral("chapter"), chapter},
            {QStringLiteral("verses"), list}};
}

} // namespace lumora
