/*
 * Translates the service's relevance answer into levels keyed by reference, plus a set of
 * references related both ways. Unknown levels are tolerated, but a step without a usable
 * reference voids the whole answer.
 */
#include "relevance.h"

#include <QJsonArray>

namespace lumora {

Relevance relevanceFromWire(const QString &value)
{
    if (value == QLatin1String("aproape"))
        return Relevance::aproape;
    if (value == QLatin1String("pe_langa"))
        return Relevance::peLanga;
    if (value == QLatin1String("departe"))
        return Relevance::departe;
    return Relevance::necunoscut;
}

std::optional<RelevanceResult> RelevanceResult::fromJson(const QJsonObject &object)
{
    RelevanceResult result;
    // Missing "steps" count as an empty list, which gives an empty result and not none.
    for (const QJsonValue &item : object.value(QLatin1String("steps")).toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject step = item.toObject();
        const QJsonValue ref = step.value(QLatin1String("ref"));
        if (!ref.isString())
            return std::nullopt;
        const QJsonValue level = step.value(QLatin1String("level"));
        // A level that is missing or not a text reads as empty and so becomes `necunoscut`.
        result.levels.insert(ref.toString(), relevanceFromWire(level.toString()));
        if (step.value(QLatin1String("reason")).toString() == QLatin1String("legatura_reciproca"))
            result.mutual.insert(ref.toString());
    }
    return result;
}

} // namespace lumora
