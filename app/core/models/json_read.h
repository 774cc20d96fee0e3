#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace lumora {

// The lenient reading every record shares: a missing field takes its default, a text field
// takes the text form of whatever is there, integers may come as numbers or as decimal texts.
namespace JsonRead {

// A JSON integer as is; any other value by its text read as a decimal integer. A fraction,
// a text that is not an integer or a value out of range counts as missing.
std::optional<int> integer(const QJsonValue &value);
int integer(const QJsonValue &value, int fallback);

// The text form of any value: texts as they are, numbers in their shortest decimal form,
// booleans as true/false, null or missing as empty, lists and objects as compact JSON.
QString text(const QJsonValue &value);

// A text when the value is one, otherwise none.
std::optional<QString> optionalText(const QJsonValue &value);

} // namespace JsonRead

} // namespace lumora
