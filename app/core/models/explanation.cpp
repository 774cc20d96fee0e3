/*
 * Reads the marks and words of an explanation from JSON into a hash keyed by chunk index. Reading
 * is lenient at each level: an entry of the wrong shape is skipped and the rest is kept. Nothing
 * is checked against the commentary text the numbers refer to.
 */
#include "explanation.h"

#include "json_read.h"

#include <QJsonArray>

#include <cmath>
#include <limits>
#include <optional>

namespace lumora {

namespace {

// The first `count` entries of a list of numbers, truncated; none when there are fewer or one
// is not a number.
std::optional<QList<int>> numbers(const QJsonValue &value, qsizetype count)
{
    const QJsonArray list = value.toArray();
    // A value that is not an array arrives here as an empty list and is refused too. Entries
    // beyond count are ignored.
    if (list.size() < count)
        return std::nullopt;
    QList<int> out;
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue item = list.at(i);
        if (!item.isDouble())
            return std::nullopt;
        // The range is tested before the cast, as converting a double that does not fit an int is
        // undefined. Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
        const double number = std::trunc(item.toDouble());
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        out.append(static_cast<int>(number));
    }
    return out;
}

} // namespace

ChunkMarks ChunkMarks::fromJson(const QJsonObject &object)
{
    ChunkMarks result;
    for (const QJsonValue &mark : object.value(QLatin1String("marks")).toArray()) {
        if (const auto n = numbers(mark, 3))
            result.marks.append({n->at(0), n->at(1), n->at(2)});
    }
    for (const QJsonValue &word : object.value(QLatin1String("words")).toArray()) {
        if (const auto n = numbers(word, 2))
            result.words.append({n->at(0), n->at(1)});
    }
    return result;
}

Explanation::Explanation(QHash<int, ChunkMarks> chunks)
    : m_chunks(std::move(chunks))
{}

Explanation Explanation::fromJson(const QJsonObject &object)
{
    QHash<int, ChunkMarks> chunks;
    for (const QJsonValue &chunk : object.value(QLatin1String("chunks")).toArray()) {
        if (!chunk.isObject())
            continue;
        const QJsonObject entry = chunk.toObject();
        // When two chunks have the same index, the later one replaces the earlier.
        chunks.insert(JsonRead::integer(entry.value(QLatin1String("index")), 0),
                      ChunkMarks::fromJson(entry));
    }
    return Explanation(std::move(chunks));
}

} // namespace lumora
