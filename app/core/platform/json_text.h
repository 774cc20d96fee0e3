#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace lumora::JsonText {

// JSON string literals in UTF-8, quotes included. A stored list of texts is a JSON array of
// such literals; keeping each one as written lets a store rewrite only the elements that
// changed and read the others without decoding the array twice.

// The literal of a UTF-8 text.
QByteArray quote(QByteArrayView utf8);
// The UTF-8 text of a literal; none when it is not a valid JSON string.
std::optional<QByteArray> unquote(QByteArrayView literal);
// The element literals of a JSON array holding only strings; none when the text is anything
// else. The views point into `array`.
std::optional<QList<QByteArrayView>> splitArray(QByteArrayView array);
// A JSON array text from element literals.
QByteArray joinArray(const QList<QByteArray> &literals);

// The object a JSON text holds; none when the text is anything else.
std::optional<QJsonObject> object(const QByteArray &utf8);

} // namespace lumora::JsonText
