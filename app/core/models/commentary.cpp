/*
 * Carries a verse's commentary between JSON and memory: the data object reads its chunks, each
 * chunk reads its segments, and writing follows the same nesting under the same keys. Reading
 * prefers defaults to failure, so a missing "chunks" array gives an empty list.
 */
#include "commentary.h"

#include "json_read.h"

#include <QJsonArray>

namespace lumora {

CommentaryChunk CommentaryChunk::fromJson(const QJsonObject &object)
{
    CommentaryChunk chunk;
    chunk.index = JsonRead::integer(object.value(QLatin1String("index")), 0);
    chunk.segments = Segment::listFrom(object.value(QLatin1String("segments")));
    chunk.heading = JsonRead::optionalText(object.value(QLatin1String("heading")));
    return chunk;
}

QJsonObject CommentaryChunk::toJson() const
{
    QJsonArray list;
    for (const Segment &segment : segments)
        list.append(segment.toJson());
    QJsonObject object{{QStringLiteral("index"), index}, {QStringLiteral("segments"), list}};
    // An unset heading leaves the key out, which keeps it apart from a heading that is an empty
    // string.
    if (heading)
        object.insert(QStringLiteral("heading"), *heading);
    return object;
}

QString CommentaryChunk::text() const
{
    QString out;
    for (const Segment &segment : segments)
        out += segment.t();
    return out;
}

CommentaryData CommentaryData::fromJson(const QJsonObject &object)
{
    CommentaryData data;
    data.citedBy = JsonRead::integer(object.value(QLatin1String("cited_by")), 0);
    for (const QJsonValue &chunk : object.value(QLatin1String("chunks")).toArray()) {
        // Elements that are not objects are dropped, so a chunk's place in the list can differ
        // from its own index.
        if (chunk.isObject())
            data.chunks.append(CommentaryChunk::fromJson(chunk.toObject()));
    }
    return data;
}

QJsonObject CommentaryData::toJson() const
{
    QJsonArray list;
    for (const CommentaryChunk &chunk : chunks)
        list.append(chunk.toJson());
    return {{QStringLiteral("cited_by"), citedBy}, {QStringLiteral("chunks"), list}};
}

} // namespace lumora
