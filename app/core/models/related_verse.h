#pragma once

#include "bible_ref.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace lumora {

// A verse related to another by meaning, with its text.
struct RelatedVerse
{
    RefTarget target; // one verse, labelled with the service's "ref"
    QString text;

    // None when "book" is not a text or "chapter" or "verse" is missing.
    static std::optional<RelatedVerse> fromJson(const QJsonObject &object);
};

} // namespace lumora
