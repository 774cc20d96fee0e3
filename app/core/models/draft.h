#pragma once

#include "timestamp.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// Where a draft was taken from: a verse or range, a commentary fragment, a document passage
// ("doc": `book` is the document, `chapter` the page or section) or a reading bookmark.
struct DraftSource
{
    QString kind = QStringLiteral("verse"); // "verse", "commentary", "doc" or "bookmark"
    QString book;
    int chapter = 1;
    int vs = 1;
    int ve = 1;
    QString label;
    std::optional<int> chunk; // carried unchanged, never set here
    std::optional<QString> query;

    bool covers(const QString &book, int chapter, int verse) const;

    // None when a field has the wrong type.
    static std::optional<DraftSource> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const DraftSource &other) const = default;
};

// The user's own piece of material: a quote, a note, theme paths and a highlight colour.
struct Draft
{
    // A new record: a fresh uid and both times now.
    explicit Draft(DraftSource source = {});

    // 20 characters from a-z and 0-9, from the system's secure generator.
    static QString newUid();

    QString uid;
    Timestamp createdAt;
    Timestamp updatedAt;
    DraftSource source;
    QString quote;
    QString note;
    QStringList themes;
    int color = 0; // index into DraftColors, 0 = none
    QJsonObject meta;

    bool isBookmark() const;
    // A coloured verse with nothing written.
    bool isHighlightOnly() const;
    bool isWritten() const;
    // Nothing worth keeping: a highlight with no colour.
    bool isEmpty() const;
    QString bookmarkName() const;

    // None when the record cannot be read ("source" missing, a field of the wrong type).
    static std::optional<Draft> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const Draft &other) const = default;
};

// The highlight palette as ARGB values; the widgets turn them into colours.
class DraftColors
{
public:
    enum class Brightness { Light, Dark };
    static constexpr int kCount = 7;

    // The index is clamped to 0..6; entry 0 is fully transparent.
    static quint32 of(Brightness brightness, int index);
};

} // namespace lumora
