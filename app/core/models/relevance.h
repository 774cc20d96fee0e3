#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace lumora {

// How close a verse is to a question, closest first.
enum class Relevance { aproape, peLanga, departe, necunoscut };

// "aproape", "pe_langa", "departe"; anything else is `necunoscut`.
Relevance relevanceFromWire(const QString &value);

// The relevance of a thread's verses to a question.
struct RelevanceResult
{
    QHash<QString, Relevance> levels; // by apiRef
    QSet<QString> mutual;             // apiRefs whose link to the root goes both ways

    // From the answer of relevance.php; none when a step has no "ref" text.
    static std::optional<RelevanceResult> fromJson(const QJsonObject &object);
};

} // namespace lumora
