/*
 * Turns loosely typed JSON values into integers and texts without ever failing hard: a value that
 * does not fit gives none, a fallback or an empty text. The integer reader leans on the text
 * reader for everything that is not a JSON number, so the text form decides what can still count
 * as an integer.
 */
#include "json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace lumora::JsonRead {

std::optional<int> integer(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The range is tested before the cast, since casting an out-of-range double to int is
        // undefined. NaN is refused too, as it never equals itself. 3.0 gives 3, 3.5 gives none.
        const double number = value.toDouble();
        if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    bool ok = false;
    // A text such as " 12 " gives 12, while true becomes "true" and fails to parse.
    const int parsed = text(value).trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return parsed;
}

int integer(const QJsonValue &value, int fallback)
{
    return integer(value).value_or(fallback);
}

QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::abs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<QString> optionalText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

} // namespace lumora::JsonRead
