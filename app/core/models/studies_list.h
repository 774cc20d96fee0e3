#pragma once

#include "study.h"

#include <QList>
#include <QString>

#include <memory>

namespace lumora {

// What the Studies tab shows of the studies: which match a search and the line of places a
// card carries.
namespace StudiesList {

// Title, question, note and every item's label, text and note, joined by blanks and
// lower-cased: what a search looks in.
QString searchText(const Study &study);

// Whether the study matches `query`: every study when the query is blank; otherwise its
// search text holds the query lower-cased (not trimmed, so a final blank counts).
bool matches(const Study &study, const QString &query);

// The studies that match, in the order given.
QList<std::shared_ptr<Study>> filter(const QList<std::shared_ptr<Study>> &studies,
                                     const QString &query);

// The labels of the first four items with a place, joined by " · ", with " …" when five or
// more have one; empty when none has.
QString placesLine(const Study &study);

} // namespace StudiesList

} // namespace lumora
