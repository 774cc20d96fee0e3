/*
 * Moves drafts and their sources between records in memory and JSON, sorts drafts into bookmarks,
 * bare highlights and written ones, and supplies the highlight colours. The private readers throw
 * Unreadable on a field they cannot accept, and the public fromJson functions turn that into an
 * empty optional, so one bad field rejects the whole record. The classification is derived from
 * kind, note, themes and colour on each call; nothing about it is stored.
 */
#include "draft.h"

#include "platform/secure_random.h"
#include "record_json.h"

#include <QJsonArray>

#include <algorithm>
#include <array>

namespace lumora {

namespace {

DraftSource readSource(const QJsonObject &o)
{
    using namespace RecordJson;
    DraftSource s;
    const QJsonValue kind = o.value(QLatin1String("kind"));
    s.kind = isAbsent(kind) ? QStringLiteral("verse") : text(kind);
    s.book = text(o.value(QLatin1String("book")));
    s.chapter = integer(o.value(QLatin1String("chapter")), 1);
    s.vs = integer(o.value(QLatin1String("vs")), 1);
    // vs has to be read first, as it is the default for ve: a record with only vs 5 covers 5 to 5.
    s.ve = integer(o.value(QLatin1String("ve")), s.vs);
    s.label = text(o.value(QLatin1String("label")));
    s.chunk = optionalInteger(o.value(QLatin1String("chunk")));
    s.query = optionalString(o.value(QLatin1String("query")));
    return s;
}

Draft readDraft(const QJsonObject &o)
{
    using namespace RecordJson;
    const QJsonValue source = o.value(QLatin1String("source"));
    if (!source.isObject())
        throw Unreadable{};
    // One instant serves both defaults, so a record without either time gets equal ones.
    const Timestamp now = Timestamp::now();
    // The constructor makes a fresh uid and times; the lines below replace them with those of the
    // record.
    Draft d(readSource(source.toObject()));
    d.uid = text(o.value(QLatin1String("uid")));
    d.createdAt = time(o.value(QLatin1String("created")), now);
    d.updatedAt = time(o.value(QLatin1String("updated")), now);
    d.quote = text(o.value(QLatin1String("quote")));
    d.note = text(o.value(QLatin1String("note")));
    const QJsonValue themes = o.value(QLatin1String("themes"));
    if (!isAbsent(themes)) {
        if (!themes.isArray())
            throw Unreadable{};
        for (const QJsonValue &theme : themes.toArray())
            d.themes.append(text(theme));
    }
    d.color = integer(o.value(QLatin1String("color")), 0);
    // Unlike themes, a meta of the wrong type is ignored and does not reject the draft.
    const QJsonValue meta = o.value(QLatin1String("meta"));
    if (meta.isObject())
        d.meta = meta.toObject();
    return d;
}

} // namespace

// Both ends are included: vs 3 and ve 5 cover 3, 4 and 5. A ve below vs covers nothing.
bool DraftSource::covers(const QString &otherBook, int otherChapter, int verse) const
{
    return book == otherBook && chapter == otherChapter && vs <= verse && verse <= ve;
}

std::optional<DraftSource> DraftSource::fromJson(const QJsonObject &object)
{
    try {
        return readSource(object);
    } catch (const RecordJson::Unreadable &) {
        return std::nullopt;
    }
}

QJsonObject DraftSource::toJson() const
{
    QJsonObject o{{QStringLiteral("kind"), kind},   {QStringLiteral("book"), book},
                  {QStringLiteral("chapter"), chapter}, {QStringLiteral("vs"), vs},
                  {QStringLiteral("ve"), ve},       {QStringLiteral("label"), label}};
    if (chunk)
        o.insert(QStringLiteral("chunk"), *chunk);
    // An empty query is left out, so it is written just like no query at all.
    if (query && !query->isEmpty())
        o.insert(QStringLiteral("query"), *query);
    return o;
}

// updatedAt copies createdAt so that a new draft has two equal times. This relies on createdAt
// being declared before updatedAt in the struct, because members are initialised in that order.
Draft::Draft(DraftSource source)
    : uid(newUid())
    , createdAt(Timestamp::now())
    , updatedAt(createdAt)
    , source(std::move(source))
{}

QString Draft::newUid()
{
    return SecureRandom::text(20);
}

bool Draft::isBookmark() const
{
    return source.kind == QLatin1String("bookmark");
}

// The quote and the colour play no part: a verse with a quote but no note or themes still counts,
// and so does one with colour 0, which isEmpty() then singles out.
bool Draft::isHighlightOnly() const
{
    return note.trimmed().isEmpty() && themes.isEmpty() && source.kind == QLatin1String("verse");
}

// Bookmarks need their own test, since their kind is not "verse" and isHighlightOnly() is false
// for them.
bool Draft::isWritten() const
{
    return !isHighlightOnly() && !isBookmark();
}

bool Draft::isEmpty() const
{
    return isHighlightOnly() && color == 0;
}

QString Draft::bookmarkName() const
{
    return RecordJson::text(meta.value(QLatin1String("name")));
}

std::optional<Draft> Draft::fromJson(const QJsonObject &object)
{
    try {
        return readDraft(object);
    } catch (const RecordJson::Unreadable &) {
        return std::nullopt;
    }
}

QJsonObject Draft::toJson() const
{
    QJsonObject o{{QStringLiteral("uid"), uid},
                  {QStringLiteral("created"), createdAt.toIso()},
                  {QStringLiteral("updated"), updatedAt.toIso()},
                  {QStringLiteral("source"), source.toJson()},
                  {QStringLiteral("quote"), quote},
                  {QStringLiteral("note"), note},
                  {QStringLiteral("themes"), QJsonArray::fromStringList(themes)},
                  {QStringLiteral("color"), color}};
    if (!meta.isEmpty())
        o.insert(QStringLiteral("meta"), meta);
    return o;
}

// Both tables must list the colours in the same order, as a draft stores only the index. An array
// given fewer values than kCount fills up with zeros, that is transparent entries, without an
// error.
quint32 DraftColors::of(Brightness brightness, int index)
{
    static constexpr std::array<quint32, kCount> kLight{0x00000000, 0xFFFFE680, 0xFFFFC98A,
                                                        0xFFFFB3C1, 0xFFB9E6A8, 0xFFA9D4FF,
                                                        0xFFD9C2FF};
    static constexpr std::array<quint32, kCount> kDark{0x00000000, 0xFF7A6420, 0xFF7A4A1C,
                                                       0xFF7A2E3E, 0xFF2F5E2A, 0xFF244E7A,
                                                       0xFF4E3A7A};
    // Clamping comes before the cast, because a negative int would turn into a huge unsigned
    // index. So -1 gives entry 0 and 9 gives entry 6.
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, kCount - 1));
    return brightness == Brightness::Dark ? kDark[at] : kLight[at];
}

} // namespace lumora
