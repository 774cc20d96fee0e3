#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace lumora {

// One verse of a passage.
struct PreviewVerse
{
    int verse = 0;
    QString text;
    bool hasCommentary = false;
    int citedBy = 0; // how many other verses refer to this one

    static PreviewVerse fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const PreviewVerse &other) const = default;
};

// A passage as the Bible service gives it for one reference or a neighbouring verse.
struct VersePreview
{
    QString label;
    QString book;
    int chapter = 0;
    QList<PreviewVerse> verses;

    static VersePreview fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const VersePreview &other) const = default;
};

} // namespace lumora
