/*
 * Turns the JSON answer of a word search into typed values and joins its pages.
 * WordResponse::fromJson reads the totals and hands each book and result object to
 * WordBookCount::fromJson or WordHit::fromJson. Counts are lenient and fall back to 0, while a hit
 * without a numeric position or with a malformed highlight span throws, which abandons the whole
 * response. append then builds a longer response from an earlier page and the one after it.
 */
#include "word_result.h"

#include "json_read.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace lumora {

namespace {

// The range is checked before the cast because converting a double that does not fit an int is
// undefined. 12.9 gives 12, -3.7 gives -3, and NaN, infinity or 3e9 gives 0.
int truncated(double value)
{
    const double t = std::trunc(value);
    if (!std::isfinite(t) || t < std::numeric_limits<int>::min()
        || t > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(t);
}

// Counts: a number (truncated) or a decimal text; 0 otherwise.
int number(const QJsonValue &value)
{
    if (value.isDouble())
        return truncated(value.toDouble());
    return JsonRead::integer(value).value_or(0);
}

} // namespace

QString wordModeName(WordMode mode)
{
    switch (mode) {
    case WordMode::exact:
        return QStringLiteral("exact");
    case WordMode::extended:
        return QStringLiteral("extended");
    case WordMode::context:
        return QStringLiteral("context");
    }
    // Reached only with a value outside the enumeration, which then counts as exact.
    return QStringLiteral("exact");
}

QString labelKey(WordMode mode)
{
    return QStringLiteral("words_mode_") + wordModeName(mode);
}

WordHit WordHit::fromJson(const QJsonObject &object)
{
    WordHit hit;
    hit.ref = JsonRead::text(object.value(QLatin1String("ref")));
    hit.book = JsonRead::text(object.value(QLatin1String("book")));
    hit.chapter = SearchJson::requiredInt(object, "chapter");
    hit.verse = SearchJson::requiredInt(object, "verse");
    hit.text = JsonRead::text(object.value(QLatin1String("text")));
    // A missing or non-array "hl" leaves the highlights empty, but inside an array one bad span
    // rejects the hit. Items after the second are ignored, so [3.9, 7, 1] becomes the pair 3, 7.
    const QJsonValue hl = object.value(QLatin1String("hl"));
    if (hl.isArray()) {
        for (const QJsonValue &span : hl.toArray()) {
            const QJsonArray pair = span.toArray();
            if (!span.isArray() || pair.size() < 2 || !pair.at(0).isDouble()
                || !pair.at(1).isDouble())
                throw SearchDecodeError("unreadable word answer: hl");
            hit.highlights.append({truncated(pair.at(0).toDouble()),
                                   truncated(pair.at(1).toDouble())});
        }
    }
    // Only a JSON true counts; 1 or "true" reads as false.
    const QJsonValue commentary = object.value(QLatin1String("has_commentary"));
    hit.hasCommentary = commentary.isBool() && commentary.toBool();
    return hit;
}

WordBookCount WordBookCount::fromJson(const QJsonObject &object)
{
    WordBookCount count;
    count.code = JsonRead::text(object.value(QLatin1String("code")));
    count.name = JsonRead::text(object.value(QLatin1String("name")));
    count.verses = number(object.value(QLatin1String("verses")));
    count.occ = number(object.value(QLatin1String("occ")));
    return count;
}

WordResponse WordResponse::fromJson(const QJsonObject &object)
{
    WordResponse response;
    response.query = JsonRead::text(object.value(QLatin1String("query")));
    response.totalVerses = number(object.value(QLatin1String("total_verses")));
    response.totalOcc = number(object.value(QLatin1String("total_occ")));
    for (const QJsonObject &book : SearchJson::objects(object.value(QLatin1String("books")),
                                                       "books"))
        response.books.append(WordBookCount::fromJson(book));
    for (const QJsonObject &hit : SearchJson::objects(object.value(QLatin1String("results")),
                                                      "results"))
        response.results.append(WordHit::fromJson(hit));
    response.page = number(object.value(QLatin1String("page")));
    const QJsonValue hasMore = object.value(QLatin1String("has_more"));
    response.hasMore = hasMore.isBool() && hasMore.toBool();
    response.ms = number(object.value(QLatin1String("ms")));
    return response;
}

// Query, totals, book counts and ms stay those of this response, and neither operand changes. Hits
// are not checked for duplicates: 20 hits here and 5 in `next` give 25.
WordResponse WordResponse::append(const WordResponse &next) const
{
    WordResponse merged = *this;
    merged.results.append(next.results);
    merged.page = next.page;
    merged.hasMore = next.hasMore;
    return merged;
}

} // namespace lumora
