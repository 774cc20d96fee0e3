/*
 * Reads and writes the record of a document and prepares its text, size and place for display. In
 * a record, a number of the wrong type fails the whole reading, while a missing kind or status
 * keeps its default and an absent or unreadable date becomes the present moment. The highlight
 * search compares folded copies whose characters keep their positions, so its spans can be used on
 * the original paragraph.
 */
#include "user_doc.h"

#include "json_read.h"
#include "platform/service_error.h"

#include "ref_parser.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace DocJson {

qint64 number(const QJsonValue &value, qint64 fallback)
{
    // A null counts as missing here, whereas required refuses it.
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw DocsError(QStringLiteral("server"));
    return static_cast<qint64>(std::trunc(value.toDouble()));
}

qint64 required(const QJsonValue &value)
{
    if (!value.isDouble())
        throw DocsError(QStringLiteral("server"));
    return static_cast<qint64>(std::trunc(value.toDouble()));
}

std::optional<QString> heading(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return JsonRead::text(value);
}

} // namespace DocJson

UserDoc UserDoc::fromJson(const QJsonObject &json)
{
    UserDoc d;
    d.uid = JsonRead::text(json.value(QLatin1String("uid")));
    d.title = JsonRead::text(json.value(QLatin1String("title")));
    const QJsonValue kind = json.value(QLatin1String("kind"));
    if (!kind.isUndefined() && !kind.isNull())
        d.kind = JsonRead::text(kind);
    d.bytes = DocJson::number(json.value(QLatin1String("bytes")), 0);
    d.pages = static_cast<int>(DocJson::number(json.value(QLatin1String("pages")), 0));
    const QJsonValue status = json.value(QLatin1String("status"));
    if (!status.isUndefined() && !status.isNull())
        d.status = JsonRead::text(status);
    const QJsonValue created = json.value(QLatin1String("created"));
    d.created = (created.isString() ? Timestamp::parse(created.toString()) : std::nullopt)
                    .value_or(Timestamp::now());
    return d;
}

QJsonObject UserDoc::toJson() const
{
    return {{QStringLiteral("uid"), uid},
            {QStringLiteral("title"), title},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("bytes"), bytes},
            {QStringLiteral("pages"), pages},
            {QStringLiteral("status"), status},
            {QStringLiteral("created"), created.toIso()}};
}

namespace {

// Folded one character at a time, so every position of the text stays where it was.
QString foldKeepingPlaces(const QString &text)
{
    QString out = RefParser::fold(text);
    // An equal length is taken to mean that no character moved; only otherwise is the text folded
    // again one by one.
    if (out.size() == text.size())
        return out;
    out.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QString one = RefParser::fold(QString(text.at(i)));
        // Exactly one character goes into each place: the first of a longer folding, or the
        // original when folding leaves nothing.
        out[i] = one.isEmpty() ? text.at(i) : one.at(0);
    }
    return out;
}

} // namespace

QList<std::pair<int, int>> highlightSpans(const QString &paragraph, const QString &highlight)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString needle = highlight.trimmed().replace(blanks, QStringLiteral(" "));
    QList<std::pair<int, int>> spans;
    // The lower limit also guards the loop below, which would never advance with an empty needle.
    // Folding keeps the length, so the needle stays at two characters or more.
    if (needle.size() < 2)
        return spans;
    needle = foldKeepingPlaces(needle.left(60));
    const QString hay = foldKeepingPlaces(paragraph);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = hay.indexOf(needle, from);
        if (at < 0)
            break;
        spans.append({int(at), int(needle.size())});
        // Searching goes on after the whole match, so "aa" in "aaaa" is found at 0 and 2, not at
        // 1.
        from = at + needle.size();
    }
    return spans;
}

QStringList docParagraphs(const QString &text)
{
    // The blanks in the middle may include line breaks, so several blank lines in a row make one
    // separator.
    static const QRegularExpression blankLine(QStringLiteral("\n\\s*\n"));
    QStringList out;
    for (const QString &p : text.split(blankLine))
        if (!p.trimmed().isEmpty())
            out << p;
    return out;
}

QString formatBytes(qint64 n)
{
    constexpr qint64 kMb = 1048576;
    // Kilobytes are rounded up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB; a negative size
    // counts as 0.
    if (n < kMb)
        return QString::number((std::max<qint64>(n, 0) + 1023) / 1024) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(n) / kMb, 'f', 1).replace(QLatin1Char('.'),
                                                                           QLatin1Char(','))
           + QStringLiteral(" MB");
}

QString docPlace(const QString &kind, int n)
{
    // Any kind other than "docx", an unknown one included, is labelled as a page.
    return (kind == QLatin1String("docx") ? QStringLiteral("secț. ") : QStringLiteral("p. "))
           + QString::number(n);
}

QString docSourceLabel(const QString &title, const QString &kind, int n)
{
    return title + QStringLiteral(", ") + docPlace(kind, n);
}

} // namespace lumora
