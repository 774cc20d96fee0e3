#pragma once

#include "bible_ref.h"
#include "timestamp.h"

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace lumora {

struct Draft;
struct PreviewVerse;
struct SearchResult;
class StudyThread;
struct ThreadNode;

// One piece of a study: a verse, a commentary fragment, a draft, a document passage or a
// free note, with the user's note and its place on the map.
struct StudyItem
{
    // A new item with a fresh id.
    explicit StudyItem(QString kind = QStringLiteral("note"), QString text = {});

    QString id;
    QString kind; // "verse", "commentary", "draft", "doc" or "note"
    std::optional<RefTarget> ref;
    QString text;
    QList<Segment> segments;
    std::optional<int> chunk;
    QString note;
    std::optional<QString> draftUid;
    int color = 0;
    std::optional<double> score;
    std::optional<QString> query;
    QJsonObject pos;                // map layout: "x", "y", "parent", "collapsed"
    std::optional<QJsonObject> src; // document place: "doc", "page", "title", "dk"

    // The reference's label, else the document place (Psalms notes, p. 4), else empty.
    QString label() const;
    bool hasCommentary() const { return !segments.isEmpty(); }
    // The document and page (1 when missing) when `src` names a document.
    std::optional<std::pair<QString, int>> docSource() const;

    static std::optional<StudyItem> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const StudyItem &other) const = default;
};

// A link drawn between two items on the map.
struct StudyLink
{
    QString from;
    QString to;
    QString label;

    static std::optional<StudyLink> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const StudyLink &other) const = default;
};

// The user's workbook on one subject. Screens and the store share one object, so it is held
// by shared pointer.
struct Study
{
    explicit Study(QList<StudyItem> items = {}, QString query = {}, QString title = {});

    QString uid;
    QString title;
    QString query;
    QString note;
    Timestamp createdAt;
    Timestamp updatedAt;
    QList<StudyItem> items;
    QList<StudyLink> links;
    QJsonObject map; // layout of the map as a whole

    int verseCount() const;
    // Some verse item has this reference.
    bool hasVerse(const RefTarget &ref) const;

    static std::optional<Study> fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const Study &other) const = default;
};

// Makers of items from material elsewhere in the program; each item gets a new id.
namespace StudyItems {

// Consecutive verses of one chapter, first to last.
StudyItem fromVerses(const QString &book, int chapter, const QString &labelPrefix,
                     const QList<PreviewVerse> &verses);
StudyItem fromSearch(const SearchResult &hit, const QString &question);
StudyItem commentary(const RefTarget &ref, const QString &text);
StudyItem fromDraft(const Draft &draft);
// A passage of an uploaded document; `kind` is "pdf" or "docx".
StudyItem fromDoc(const QString &docUid, const QString &title, const QString &kind, int page,
                  const QString &text);
// One verse item per step, with the step's verses fetched and the thread's note on it.
QCoro::Task<QList<StudyItem>> fromThreadSteps(std::shared_ptr<StudyThread> thread,
                                              QList<ThreadNode> steps);

// The text with every markup tag removed.
QString plain(const QString &text);

} // namespace StudyItems

} // namespace lumora
