/*
 * Reads and writes the fields of personal records, with a missing value treated apart from one of
 * the wrong type. The optional readers return none for the first and throw for the second, and the
 * integer reader with a fallback is built on them. Whole objects pass through compact JSON text,
 * either plain or wrapped once more as a string literal for storage in a list.
 */
#include "record_json.h"

#include "json_read.h"
#include "platform/json_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace lumora::RecordJson {

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

namespace {

// Rounds toward zero and clamps to the int range before the cast, which would otherwise be
// undefined: -2.9 gives -2 and 3e9 gives 2147483647. NaN and infinity have no such value and
// throw.
int truncated(double number)
{
    if (!std::isfinite(number))
        throw Unreadable{};
    return static_cast<int>(std::clamp(std::trunc(number), -2147483648.0, 2147483647.0));
}

} // namespace

int integer(const QJsonValue &value, int fallback)
{
    return optionalInteger(value).value_or(fallback);
}

std::optional<int> optionalInteger(const QJsonValue &value)
{
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        throw Unreadable{};
    return truncated(value.toDouble());
}

std::optional<double> optionalNumber(const QJsonValue &value)
{
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        throw Unreadable{};
    return value.toDouble();
}

std::optional<QString> optionalString(const QJsonValue &value)
{
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        throw Unreadable{};
    return value.toString();
}

QString text(const QJsonValue &value)
{
    return JsonRead::text(value);
}

// Does not throw on a wrong type, unlike the optional readers: a number, a null and an unparsable
// text all give the fallback.
Timestamp time(const QJsonValue &value, Timestamp fallback)
{
    if (!value.isString())
        return fallback;
    return Timestamp::parse(value.toString()).value_or(fallback);
}

QMap<QString, Timestamp> readDeletions(const std::optional<QString> &text)
{
    QMap<QString, Timestamp> out;
    if (!text)
        return out;
    const std::optional<QJsonObject> object = decodeObject(*text);
    if (!object)
        return out;
    // One bad entry costs only itself; the other deletions are kept.
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString())
            continue;
        if (const std::optional<Timestamp> at = Timestamp::parse(it.value().toString()))
            out.insert(it.key(), *at);
    }
    return out;
}

QString writeDeletions(const QMap<QString, Timestamp> &deletions)
{
    QJsonObject object;
    for (auto it = deletions.begin(); it != deletions.end(); ++it)
        object.insert(it.key(), it.value().toIso());
    return encode(object);
}

std::optional<QJsonObject> decodeObject(const QString &text)
{
    return JsonText::object(text.toUtf8());
}

QString encode(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Undoes `literal` in two steps: the string literal is unquoted first, then the text inside is
// parsed as an object. Failure of either step gives none.
std::optional<QJsonObject> decodeLiteral(QByteArrayView literal)
{
    const std::optional<QByteArray> text = JsonText::unquote(literal);
    return text ? JsonText::object(*text) : std::nullopt;
}

QByteArray literal(const QJsonObject &object)
{
    return JsonText::quote(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace lumora::RecordJson
