#pragma once

#include "timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// Reading of the personal records: lenient about what is missing, strict about types. A field
// of the wrong type throws `Unreadable`, which the record's own reader turns into "cannot be
// read" so that a list skips that one entry.
namespace RecordJson {

struct Unreadable
{};

bool isAbsent(const QJsonValue &value);

// Missing or null: `fallback`; a number: truncated; anything else throws.
int integer(const QJsonValue &value, int fallback);
std::optional<int> optionalInteger(const QJsonValue &value);
std::optional<double> optionalNumber(const QJsonValue &value);
// Missing or null: none; a text: it; anything else throws.
std::optional<QString> optionalString(const QJsonValue &value);
// The text form of any value.
QString text(const QJsonValue &value);
// A parsable time, else `fallback`.
Timestamp time(const QJsonValue &value, Timestamp fallback);

// A JSON object text mapping uids to deletion times; unreadable entries are skipped and an
// unreadable text gives an empty map.
QMap<QString, Timestamp> readDeletions(const std::optional<QString> &text);
QString writeDeletions(const QMap<QString, Timestamp> &deletions);

// A JSON object from its compact text; none when the text is not an object.
std::optional<QJsonObject> decodeObject(const QString &text);
QString encode(const QJsonObject &object);
// The same for a record stored in a list, kept as its JSON string literal (see JsonText).
std::optional<QJsonObject> decodeLiteral(const QByteArray &literal);
QByteArray literal(const QJsonObject &object);

} // namespace RecordJson

} // namespace lumora
