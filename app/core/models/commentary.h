#pragma once

#include "bible_ref.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace lumora {

// One chunk of a verse's commentary: runs of text with the references they cite.
struct CommentaryChunk
{
    int index = 0; // the chunk's number within the verse's commentary
    QList<Segment> segments;
    std::optional<QString> heading;

    static CommentaryChunk fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    // The segment texts joined: the text that explanation offsets count in.
    QString text() const;
    bool operator==(const CommentaryChunk &other) const = default;
};

// The commentary of one verse.
struct CommentaryData
{
    int citedBy = 0; // how many verses cite this verse
    QList<CommentaryChunk> chunks;

    static CommentaryData fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const CommentaryData &other) const = default;
};

} // namespace lumora
