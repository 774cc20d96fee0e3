/*
 * Converts Bible references and commentary segments between JSON and values, and builds the
 * compact text that identifies a reference. Reading is lenient: numbers that cannot be read become
 * absent or fall back on another key, and only a missing book makes a reference fail. A segment
 * reads its references through the same code and drops those that fail. Equality and hashing both
 * rest on apiRef, so a change to that text also changes which references count as the same.
 */
#include "bible_ref.h"

#include "json_read.h"

#include <QJsonArray>

namespace lumora {

namespace {

// An absent value leaves its key out instead of writing null.
void putOptional(QJsonObject &object, const QString &key, std::optional<int> value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

RefTarget::RefTarget(QString book, int chapter, std::optional<int> vs, std::optional<int> ve,
                     std::optional<int> chEnd, QString label)
    : m_book(std::move(book))
    , m_chapter(chapter)
    , m_vs(vs)
    , m_ve(ve)
    , m_chEnd(chEnd)
    , m_label(std::move(label))
{}

RefTarget RefTarget::verse(QString book, int chapter, int verse, QString label)
{
    return RefTarget(std::move(book), chapter, verse, verse, std::nullopt, std::move(label));
}

std::optional<RefTarget> RefTarget::fromJson(const QJsonObject &object)
{
    const QJsonValue book = object.value(QLatin1String("book"));
    if (!book.isString())
        return std::nullopt;
    const auto field = [&object](const char *key) {
        return JsonRead::integer(object.value(QLatin1String(key)));
    };
    // A missing (or unreadable) "vs" or "ve" falls back on the next key, so a server that
    // sends only "verse" still gives a one-verse reference.
    const std::optional<int> verse = field("verse");
    const std::optional<int> given = field("vs");
    const std::optional<int> vs = given ? given : verse;
    // "ve" falls back on the result for "vs": {"verse": 16} gives 16 to 16. A "ve" without a start
    // is kept, but apiRef then writes just the chapter.
    const std::optional<int> last = field("ve");
    const std::optional<int> ve = last ? last : vs;
    // A chapter that is missing or unreadable becomes 0 and does not reject the reference.
    return RefTarget(book.toString(), field("chapter").value_or(0), vs, ve, field("ch_end"),
                     JsonRead::text(object.value(QLatin1String("label"))));
}

std::optional<RefTarget> RefTarget::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return fromJson(value.toObject());
}

QJsonObject RefTarget::toJson() const
{
    QJsonObject object{{QStringLiteral("book"), m_book}, {QStringLiteral("chapter"), m_chapter}};
    putOptional(object, QStringLiteral("vs"), m_vs);
    putOptional(object, QStringLiteral("ve"), m_ve);
    putOptional(object, QStringLiteral("ch_end"), m_chEnd);
    if (!m_label.isEmpty())
        object.insert(QStringLiteral("label"), m_label);
    return object;
}

QString RefTarget::apiRef() const
{
    QString out = m_book + QLatin1Char('.') + QString::number(m_chapter);
    // A chapter range wins over verses: with an end chapter set, vs and ve do not appear in the
    // text.
    if (m_chEnd)
        return out + QLatin1Char('-') + QString::number(*m_chEnd);
    if (!m_vs)
        return out;
    out += QLatin1Char(':') + QString::number(*m_vs);
    // An end equal to the start is left out, so a verse with ve set and one without it both give
    // JHN.3:16 and compare equal.
    if (m_ve && *m_ve != *m_vs)
        out += QLatin1Char('-') + QString::number(*m_ve);
    return out;
}

RefTarget RefTarget::anchorVerse() const
{
    // For a range the start is kept: JHN.3:16-18 gives JHN.3:16, and GEN.1-3 gives GEN.1:1.
    return verse(m_book, m_chapter, m_vs.value_or(1), m_label);
}

// Hashes the same text that operator== compares, so equal references hash alike whatever their
// labels. Hashing a field that apiRef leaves out would break lookups in hash tables.
size_t qHash(const RefTarget &target, size_t seed) noexcept
{
    return qHash(target.apiRef(), seed);
}

Segment::Segment(QString t, QList<RefTarget> refs)
    : m_t(std::move(t))
    , m_refs(std::move(refs))
{}

Segment Segment::fromJson(const QJsonObject &object)
{
    QList<RefTarget> refs;
    // A missing "refs", or one that is not a list, reads as an empty array and gives a segment
    // with text only.
    for (const QJsonValue &value : object.value(QLatin1String("refs")).toArray()) {
        if (auto ref = RefTarget::fromJson(value))
            refs.append(std::move(*ref));
    }
    return Segment(JsonRead::text(object.value(QLatin1String("t"))), std::move(refs));
}

QJsonObject Segment::toJson() const
{
    QJsonObject object{{QStringLiteral("t"), m_t}};
    // No key is written for an empty list; fromJson reads that back as no references.
    if (!m_refs.isEmpty()) {
        QJsonArray refs;
        for (const RefTarget &ref : m_refs)
            refs.append(ref.toJson());
        object.insert(QStringLiteral("refs"), refs);
    }
    return object;
}

QList<Segment> Segment::listFrom(const QJsonValue &value)
{
    QList<Segment> out;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isObject())
            out.append(fromJson(item.toObject()));
    }
    return out;
}

} // namespace lumora
