#pragma once

#include "timestamp.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lumora {

// One uploaded document as the service describes it.
class UserDoc
{
public:
    QString uid;
    QString title;
    QString kind = QStringLiteral("pdf");
    qint64 bytes = 0;
    int pages = 0;
    QString status = QStringLiteral("ok");
    Timestamp created;

    bool hasText() const { return status == QLatin1String("ok"); }
    bool isDocx() const { return kind == QLatin1String("docx"); }

    // Throws DocsError("server") when a number field holds another type.
    static UserDoc fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    bool operator==(const UserDoc &) const = default;
};

// A page (PDF) or section (DOCX); the text is empty for an entry of the contents.
struct DocPage
{
    int page = 0;
    std::optional<QString> heading;
    QString text;

    bool operator==(const DocPage &) const = default;
};

struct DocHit
{
    int page = 0;
    std::optional<QString> heading;
    QString snippet;
};

// "0 KB" … "1024 KB", then "1,0 MB" with one decimal and a comma.
QString formatBytes(qint64 n);
// "secț. 4" for a DOCX, "p. 4" otherwise.
QString docPlace(const QString &kind, int n);
// The label of a draft taken from a document: "Title, p. 4".
QString docSourceLabel(const QString &title, const QString &kind, int n);

// Where `highlight` occurs in `paragraph` as (start, length) pairs, ignoring case and Romanian
// diacritics: the highlight trimmed, its blanks collapsed, at most 60 characters, at least 2;
// occurrences do not overlap.
QList<std::pair<int, int>> highlightSpans(const QString &paragraph, const QString &highlight);

// The text of a page split into paragraphs at blank lines, empty ones dropped.
QStringList docParagraphs(const QString &text);

namespace DocJson {
// A number of the answer: any JSON number truncated, missing gives the fallback; any other
// type fails the whole answer with DocsError("server").
qint64 number(const QJsonValue &value, qint64 fallback);
// A required number: missing also fails.
qint64 required(const QJsonValue &value);
std::optional<QString> heading(const QJsonValue &value);
} // namespace DocJson

} // namespace lumora
