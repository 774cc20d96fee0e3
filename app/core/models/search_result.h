#pragma once

#include "bible_ref.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace lumora {

// An answer of the search endpoints that lacks a required field or has a list element of the
// wrong shape. Deliberately not a SearchException: the screen drops it without a message.
class SearchDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One reference of a theme panel.
struct ThemeItem
{
    QString label;
    QString note;
    bool star = false;
    QString text; // markup tags removed
    bool inResults = false;
    RefTarget target;

    // Throws SearchDecodeError on a value of the wrong type or a missing book or chapter.
    static ThemeItem fromJson(const QJsonObject &object);
};

// A theme the service recognised in the question, with its references.
struct ThemePanel
{
    QString id;
    QString title;
    QString section;
    QList<ThemeItem> items;

    // Throws SearchDecodeError on a value of the wrong type.
    static ThemePanel fromJson(const QJsonObject &object);
};

// One hit of a meaning search.
struct SearchResult
{
    QString ref;
    QString book;
    int chapter = 0;
    int verse = 0;
    double score = 0;
    QString verseText;
    std::optional<QString> commentary;
    QString matchedOn = QStringLiteral("verse");
    bool hasCommentary = false;
    std::optional<int> commentaryChunk;
    QList<Segment> commentarySegments;
    int learnedDevices = 0;
    bool learnedOwn = false;

    // Throws SearchDecodeError when "ref", "book", "chapter", "verse" or "score" is missing or
    // of another type.
    static SearchResult fromJson(const QJsonObject &object);
    // The single verse, labelled with `ref`.
    RefTarget target() const;
};

// The answer of search.php.
struct SearchResponse
{
    QString query;
    double minScore = 0;
    int ms = 0;
    QList<SearchResult> results;
    QString mode = QStringLiteral("hybrid");
    QList<ThemePanel> themes; // never a panel without items
    QStringList periods;
    int total = 0;
    std::optional<qint64> logId;

    static SearchResponse fromJson(const QJsonObject &object);
    // The hits of a larger re-request under this response's identity and log id.
    SearchResponse withMore(const SearchResponse &more) const;
    bool isLexicalOnly() const { return mode == QLatin1String("lexical"); }
};

// Shared strict readers of the search records.
namespace SearchJson {

// A JSON number, truncated; throws when missing or of another type.
int requiredInt(const QJsonObject &object, const char *key);
// The elements of a list field as objects; a missing field or one that is not a list gives
// none, an element that is not an object throws.
QList<QJsonObject> objects(const QJsonValue &value, const char *what);

} // namespace SearchJson

} // namespace lumora
