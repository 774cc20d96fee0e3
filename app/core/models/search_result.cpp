/*
 * Turns the JSON answer of a search into typed records and decides, field by field, whether bad
 * data is fatal or replaced by a default. SearchResponse::fromJson drives the work: it reads hits
 * through SearchResult and themes through ThemePanel and ThemeItem, while the small readers at the
 * top check the types. A strict reader throws SearchDecodeError and nothing here catches it, so
 * one bad hit or theme discards the whole answer. withMore combines a first answer with a larger
 * one.
 */
#include "search_result.h"

#include "json_read.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace lumora {

namespace {

// Marked noreturn because callers go on to use the value right after a failed type check, with no
// return of their own; `what` is the field name that ends up in the message.
[[noreturn]] void fail(const char *what)
{
    throw SearchDecodeError(std::string("unreadable search answer: ") + what);
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

int truncated(double number)
{
    if (!std::isfinite(number))
        return 0;
    const double t = std::trunc(number);
    // Converting a double outside the range of int is undefined in C++, so the range is tested
    // before the cast; 3000000000 gives 0, while 3.9 gives 3 and -3.9 gives -3.
    if (t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(t);
}

// A number truncated, or `fallback` for anything that is not a number.
int lenientInt(const QJsonValue &value, int fallback = 0)
{
    return value.isDouble() ? truncated(value.toDouble()) : fallback;
}

// A text, "" when missing or null; another type throws.
QString strictText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isAbsent(value))
        return {};
    if (!value.isString())
        fail(key);
    return value.toString();
}

// Missing and null both give none, while a text such as "3" throws and is not converted.
std::optional<int> optionalNumber(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        fail(key);
    return truncated(value.toDouble());
}

// Only a JSON true counts; 1, "true" and a missing field read as false, without an error.
bool isTrue(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

QString withoutMarkup(QString text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return text.remove(tag);
}

} // namespace

namespace SearchJson {

// isDouble() is also false for a missing key, so one test covers both failures. A number beyond
// the int range does not throw; truncated() turns it into 0.
int requiredInt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        fail(key);
    return truncated(value.toDouble());
}

QList<QJsonObject> objects(const QJsonValue &value, const char *what)
{
    QList<QJsonObject> list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            fail(what);
        list.append(element.toObject());
    }
    return list;
}

} // namespace SearchJson

ThemeItem ThemeItem::fromJson(const QJsonObject &object)
{
    ThemeItem item;
    item.label = strictText(object, "label");
    item.note = strictText(object, "note");
    item.star = isTrue(object.value(QLatin1String("star")));
    item.text = withoutMarkup(strictText(object, "text"));
    item.inResults = isTrue(object.value(QLatin1String("in_results")));
    // Read without strictText, which would let a missing book through as an empty one.
    const QJsonValue book = object.value(QLatin1String("book"));
    if (!book.isString())
        fail("book");
    item.target = RefTarget(book.toString(), SearchJson::requiredInt(object, "chapter"),
                            optionalNumber(object, "verse_start"),
                            optionalNumber(object, "verse_end"), std::nullopt, item.label);
    return item;
}

ThemePanel ThemePanel::fromJson(const QJsonObject &object)
{
    ThemePanel panel;
    panel.id = strictText(object, "id");
    panel.title = strictText(object, "title");
    panel.section = strictText(object, "section");
    const QJsonValue items = object.value(QLatin1String("items"));
    // objects() returns an empty list for a value that is not a list, so the wrong type has to be
    // caught here; a missing or null field gives a panel without items.
    if (!isAbsent(items) && !items.isArray())
        fail("items");
    for (const QJsonObject &item : SearchJson::objects(items, "items"))
        panel.items.append(ThemeItem::fromJson(item));
    return panel;
}

SearchResult SearchResult::fromJson(const QJsonObject &object)
{
    SearchResult result;
    const QJsonValue ref = object.value(QLatin1String("ref"));
    const QJsonValue book = object.value(QLatin1String("book"));
    const QJsonValue score = object.value(QLatin1String("score"));
    if (!ref.isString())
        fail("ref");
    if (!book.isString())
        fail("book");
    if (!score.isDouble())
        fail("score");
    result.ref = ref.toString();
    result.book = book.toString();
    result.chapter = SearchJson::requiredInt(object, "chapter");
    result.verse = SearchJson::requiredInt(object, "verse");
    result.score = score.toDouble();
    result.verseText = JsonRead::text(object.value(QLatin1String("verse_text")));
    // Left unset when absent, so a hit without commentary differs from one whose commentary is an
    // empty text.
    const QJsonValue commentary = object.value(QLatin1String("commentary"));
    if (!isAbsent(commentary))
        result.commentary = JsonRead::text(commentary);
    const QJsonValue matchedOn = object.value(QLatin1String("matched_on"));
    if (!isAbsent(matchedOn))
        result.matchedOn = JsonRead::text(matchedOn);
    result.hasCommentary = isTrue(object.value(QLatin1String("has_commentary")));
    // Not strict: a chunk of another type leaves the field unset and the hit is kept.
    const QJsonValue chunk = object.value(QLatin1String("commentary_chunk"));
    if (chunk.isDouble())
        result.commentaryChunk = truncated(chunk.toDouble());
    result.commentarySegments = Segment::listFrom(object.value(QLatin1String("commentary_segments")));
    const QJsonValue learned = object.value(QLatin1String("learned"));
    if (learned.isObject()) {
        const QJsonObject l = learned.toObject();
        result.learnedDevices = lenientInt(l.value(QLatin1String("devices")));
        result.learnedOwn = isTrue(l.value(QLatin1String("own")));
    }
    return result;
}

RefTarget SearchResult::target() const
{
    return RefTarget::verse(book, chapter, verse, ref);
}

SearchResponse SearchResponse::fromJson(const QJsonObject &object)
{
    SearchResponse response;
    response.query = JsonRead::text(object.value(QLatin1String("query")));
    const QJsonValue minScore = object.value(QLatin1String("min_score"));
    response.minScore = minScore.isDouble() ? minScore.toDouble() : 0;
    response.ms = lenientInt(object.value(QLatin1String("ms")));
    const QJsonValue results = object.value(QLatin1String("results"));
    const auto hits = SearchJson::objects(results, "results");
    response.results.reserve(hits.size());
    for (const QJsonObject &hit : hits)
        response.results.append(SearchResult::fromJson(hit));
    const QJsonValue mode = object.value(QLatin1String("mode"));
    if (!isAbsent(mode))
        response.mode = JsonRead::text(mode);
    for (const QJsonObject &theme : SearchJson::objects(object.value(QLatin1String("themes")),
                                                        "themes")) {
        // Parsed before the test for items, so a malformed panel still throws although an empty
        // one is merely dropped.
        ThemePanel panel = ThemePanel::fromJson(theme);
        if (!panel.items.isEmpty())
            response.themes.append(std::move(panel));
    }
    const QJsonValue periods = object.value(QLatin1String("periods"));
    // Read by hand and not through objects(), because here an element that is not an object is
    // skipped instead of failing the answer.
    if (periods.isArray()) {
        for (const QJsonValue &period : periods.toArray()) {
            if (period.isObject())
                response.periods.append(
                    JsonRead::text(period.toObject().value(QLatin1String("title"))));
        }
    }
    // Without a numeric total the number of hits received stands in: 9 results and no "total" give
    // 9.
    const QJsonValue total = object.value(QLatin1String("total"));
    response.total = total.isDouble() ? truncated(total.toDouble())
                                      : (results.isArray() ? static_cast<int>(results.toArray().size()) : 0);
    const QJsonValue logId = object.value(QLatin1String("log_id"));
    // Converted on its own and not by truncated(), which would turn an id above 2147483647 into 0.
    if (logId.isDouble() && std::isfinite(logId.toDouble()))
        response.logId = static_cast<qint64>(std::trunc(logId.toDouble()));
    return response;
}

// Starts as a copy of this answer, so query, minScore, themes, periods and logId stay as they
// were. The hits are replaced, not appended: `more` must contain the earlier ones too, or they are
// lost.
SearchResponse SearchResponse::withMore(const SearchResponse &more) const
{
    SearchResponse merged = *this;
    merged.ms = more.ms;
    merged.results = more.results;
    merged.mode = more.mode;
    merged.total = more.total;
    return merged;
}

} // namespace lumora
