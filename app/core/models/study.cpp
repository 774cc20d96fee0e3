/*
 * Reads and writes saved studies as JSON and builds their items from verses, search hits, drafts,
 * document pages and thread steps. On reading, the private readers throw RecordJson::Unreadable,
 * and StudyItem::fromJson and Study::fromJson turn that into an empty result, so a study is loaded
 * whole or not at all. On writing, toJson leaves out optional fields that are empty. An item names
 * its origin through `ref` for a Bible place or `src` for a document, and label() and docSource()
 * work from these.
 */
#include "study.h"

#include "draft.h"
#include "record_json.h"
#include "search_result.h"
#include "services/bible_api.h"
#include "study_thread.h"
#include "verse_preview.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace lumora {

namespace {

// Missing or null reads as an empty list, which is why Study::toJson may leave out "links"; a
// value of another type makes the whole study unreadable.
QJsonArray requiredArray(const QJsonValue &value)
{
    if (RecordJson::isAbsent(value))
        return {};
    if (!value.isArray())
        throw RecordJson::Unreadable{};
    return value.toArray();
}

// An element that is not an object is not skipped: it throws, and the study containing it is not
// loaded.
QJsonObject elementObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw RecordJson::Unreadable{};
    return value.toObject();
}

// A "ref", "src" or "pos" that is not an object is passed over without an error, and a missing
// kind becomes "note".
StudyItem readItem(const QJsonObject &o)
{
    using namespace RecordJson;
    StudyItem item;
    item.id = text(o.value(QLatin1String("id")));
    const QJsonValue kind = o.value(QLatin1String("kind"));
    item.kind = isAbsent(kind) ? QStringLiteral("note") : text(kind);
    const QJsonValue ref = o.value(QLatin1String("ref"));
    if (ref.isObject())
        item.ref = RefTarget::fromJson(ref.toObject());
    item.text = text(o.value(QLatin1String("text")));
    item.segments = Segment::listFrom(o.value(QLatin1String("segments")));
    item.chunk = optionalInteger(o.value(QLatin1String("chunk")));
    item.note = text(o.value(QLatin1String("note")));
    item.draftUid = optionalString(o.value(QLatin1String("draft")));
    item.color = integer(o.value(QLatin1String("color")), 0);
    item.score = optionalNumber(o.value(QLatin1String("score")));
    item.query = optionalString(o.value(QLatin1String("query")));
    const QJsonValue src = o.value(QLatin1String("src"));
    if (src.isObject())
        item.src = src.toObject();
    const QJsonValue pos = o.value(QLatin1String("pos"));
    if (pos.isObject())
        item.pos = pos.toObject();
    return item;
}

StudyLink readLink(const QJsonObject &o)
{
    using namespace RecordJson;
    return {text(o.value(QLatin1String("from"))), text(o.value(QLatin1String("to"))),
            text(o.value(QLatin1String("label")))};
}

Study readStudy(const QJsonObject &o)
{
    using namespace RecordJson;
    Study s;
    // Read once and handed to both time() calls, so the two times cannot differ merely because the
    // clock moved on between them.
    const Timestamp now = Timestamp::now();
    s.uid = text(o.value(QLatin1String("uid")));
    s.title = text(o.value(QLatin1String("title")));
    s.query = text(o.value(QLatin1String("query")));
    s.note = text(o.value(QLatin1String("note")));
    s.createdAt = time(o.value(QLatin1String("created")), now);
    s.updatedAt = time(o.value(QLatin1String("updated")), now);
    for (const QJsonValue &item : requiredArray(o.value(QLatin1String("items"))))
        s.items.append(readItem(elementObject(item)));
    for (const QJsonValue &link : requiredArray(o.value(QLatin1String("links"))))
        s.links.append(readLink(elementObject(link)));
    const QJsonValue map = o.value(QLatin1String("map"));
    if (map.isObject())
        s.map = map.toObject();
    return s;
}

// Verse number and text, joined by blanks.
QString joinVerses(const QList<PreviewVerse> &verses)
{
    QStringList parts;
    for (const PreviewVerse &v : verses)
        parts.append(QString::number(v.verse) + QLatin1Char(' ') + StudyItems::plain(v.text));
    return parts.join(QLatin1Char(' '));
}

} // namespace

StudyItem::StudyItem(QString kind, QString text)
    : id(Draft::newUid())
    , kind(std::move(kind))
    , text(std::move(text))
{}

// A Bible place wins over a document source, and an item with neither has an empty label. For a
// document titled "Note" whose page is missing the label is "Note, p. 0", or "Note, secț. 0" when
// "dk" is "docx".
QString StudyItem::label() const
{
    if (ref)
        return ref->label();
    if (!src)
        return {};
    const QJsonValue page = src->value(QLatin1String("page"));
    return RecordJson::text(src->value(QLatin1String("title"))) + QStringLiteral(", ")
           + (src->value(QLatin1String("dk")).toString() == QLatin1String("docx")
                  ? QStringLiteral("secț.")
                  : QStringLiteral("p."))
           + QLatin1Char(' ')
           + (RecordJson::isAbsent(page) ? QStringLiteral("0") : RecordJson::text(page));
}

// Needs only a text in "doc". A page that is not a number becomes 1, and a fraction is dropped, so
// 3.7 gives 3.
std::optional<std::pair<QString, int>> StudyItem::docSource() const
{
    if (!src)
        return std::nullopt;
    const QJsonValue doc = src->value(QLatin1String("doc"));
    if (!doc.isString())
        return std::nullopt;
    const QJsonValue page = src->value(QLatin1String("page"));
    const int number = page.isDouble() ? static_cast<int>(page.toDouble()) : 1;
    return std::pair{doc.toString(), number};
}

std::optional<StudyItem> StudyItem::fromJson(const QJsonObject &object)
{
    try {
        return readItem(object);
    } catch (const RecordJson::Unreadable &) {
        return std::nullopt;
    }
}

// The id and kind are written even when empty, the rest only when they carry something. Color 0
// can be left out because readItem passes 0 as the value to fall back on. An empty query is
// dropped too, so after a reload it is not told apart from none.
QJsonObject StudyItem::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("kind"), kind}};
    if (ref)
        o.insert(QStringLiteral("ref"), ref->toJson());
    if (!text.isEmpty())
        o.insert(QStringLiteral("text"), text);
    if (!segments.isEmpty()) {
        QJsonArray list;
        for (const Segment &segment : segments)
            list.append(segment.toJson());
        o.insert(QStringLiteral("segments"), list);
    }
    if (chunk)
        o.insert(QStringLiteral("chunk"), *chunk);
    if (!note.isEmpty())
        o.insert(QStringLiteral("note"), note);
    if (draftUid)
        o.insert(QStringLiteral("draft"), *draftUid);
    if (color != 0)
        o.insert(QStringLiteral("color"), color);
    if (score)
        o.insert(QStringLiteral("score"), *score);
    if (query && !query->isEmpty())
        o.insert(QStringLiteral("query"), *query);
    if (src)
        o.insert(QStringLiteral("src"), *src);
    if (!pos.isEmpty())
        o.insert(QStringLiteral("pos"), pos);
    return o;
}

std::optional<StudyLink> StudyLink::fromJson(const QJsonObject &object)
{
    return readLink(object);
}

QJsonObject StudyLink::toJson() const
{
    QJsonObject o{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}};
    if (!label.isEmpty())
        o.insert(QStringLiteral("label"), label);
    return o;
}

// Members are initialised in the order the class declares them, so createdAt has to stay declared
// before updatedAt, which copies it to give a new study two equal times.
Study::Study(QList<StudyItem> items, QString query, QString title)
    : uid(Draft::newUid())
    , title(std::move(title))
    , query(std::move(query))
    , createdAt(Timestamp::now())
    , updatedAt(createdAt)
    , items(std::move(items))
{}

// Counts every item with a Bible place, whatever its kind, commentary and draft items included.
int Study::verseCount() const
{
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [](const StudyItem &i) { return i.ref.has_value(); }));
}

// The kind is tested too, so a commentary or draft item on the same place does not make this true.
bool Study::hasVerse(const RefTarget &target) const
{
    return std::any_of(items.begin(), items.end(), [&](const StudyItem &i) {
        return i.kind == QLatin1String("verse") && i.ref && *i.ref == target;
    });
}

std::optional<Study> Study::fromJson(const QJsonObject &object)
{
    try {
        return readStudy(object);
    } catch (const RecordJson::Unreadable &) {
        return std::nullopt;
    }
}

QJsonObject Study::toJson() const
{
    QJsonArray list;
    for (const StudyItem &item : items)
        list.append(item.toJson());
    QJsonObject o{{QStringLiteral("v"), 1},
                  {QStringLiteral("uid"), uid},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("created"), createdAt.toIso()},
                  {QStringLiteral("updated"), updatedAt.toIso()},
                  {QStringLiteral("items"), list}};
    if (!query.isEmpty())
        o.insert(QStringLiteral("query"), query);
    if (!note.isEmpty())
        o.insert(QStringLiteral("note"), note);
    if (!links.isEmpty()) {
        QJsonArray linkList;
        for (const StudyLink &link : links)
            linkList.append(link.toJson());
        o.insert(QStringLiteral("links"), linkList);
    }
    if (!map.isEmpty())
        o.insert(QStringLiteral("map"), map);
    return o;
}

namespace StudyItems {

QString plain(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return QString(text).remove(tag);
}

// The verses must come in ascending order, because the first and last entries become the bounds of
// the reference. With prefix "Geneza 1" and verses 3, 4 and 5 the label is "Geneza 1:3–5" and the
// text carries the verse numbers; verse 3 alone gives "Geneza 1:3" and its bare text. An empty
// list gives an item without place or text.
StudyItem fromVerses(const QString &book, int chapter, const QString &labelPrefix,
                     const QList<PreviewVerse> &verses)
{
    StudyItem item(QStringLiteral("verse"));
    if (verses.isEmpty())
        return item;
    const int first = verses.first().verse;
    const int last = verses.last().verse;
    QString label = labelPrefix + QLatin1Char(':') + QString::number(first);
    if (verses.size() > 1)
        label += QStringLiteral("\u2013") + QString::number(last);
    item.ref = RefTarget(book, chapter, first, last, std::nullopt, label);
    item.text = verses.size() == 1 ? plain(verses.first().text) : joinVerses(verses);
    return item;
}

StudyItem fromSearch(const SearchResult &hit, const QString &question)
{
    StudyItem item(QStringLiteral("verse"), hit.verseText);
    item.ref = hit.target();
    item.query = question;
    item.score = hit.score;
    // Segments and chunk belong to the commentary, so a hit without commentary text brings
    // neither.
    if (hit.commentary && !hit.commentary->isEmpty()) {
        item.segments = hit.commentarySegments;
        item.chunk = hit.commentaryChunk;
    }
    return item;
}

StudyItem commentary(const RefTarget &ref, const QString &text)
{
    StudyItem item(QStringLiteral("commentary"), text.trimmed());
    item.ref = ref;
    return item;
}

// For a draft from a document, the source's `book` goes into "doc" and its `chapter` into "page".
// A bookmark gets neither `ref` nor `src`, so its label() is empty.
StudyItem fromDraft(const Draft &draft)
{
    StudyItem item(QStringLiteral("draft"), draft.quote);
    item.draftUid = draft.uid;
    item.note = draft.note;
    item.color = draft.color;
    const DraftSource &s = draft.source;
    if (s.kind == QLatin1String("doc")) {
        // Cuts the page ending off the label, because StudyItem::label() adds one itself: "Note,
        // p. 12" becomes the title "Note", and the page would otherwise show twice. A label
        // without such an ending is kept whole.
        static const QRegularExpression pageSuffix(QStringLiteral(", (p\\.|secț\\.) \\d+$"));
        QString title = s.label;
        const QRegularExpressionMatch m = pageSuffix.match(title);
        if (m.hasMatch())
            title.truncate(m.capturedStart());
        // The document kind is told from the label: one with ", secț. " in it gives "docx", any
        // other "pdf".
        item.src = QJsonObject{
            {QStringLiteral("doc"), s.book},
            {QStringLiteral("page"), s.chapter},
            {QStringLiteral("title"), title},
            {QStringLiteral("dk"), s.label.contains(QStringLiteral(", secț. "))
                                       ? QStringLiteral("docx")
                                       : QStringLiteral("pdf")}};
    } else if (s.kind != QLatin1String("bookmark")) {
        item.ref = RefTarget(s.book, s.chapter, s.vs, s.ve, std::nullopt, s.label);
    }
    return item;
}

StudyItem fromDoc(const QString &docUid, const QString &title, const QString &kind, int page,
                  const QString &text)
{
    StudyItem item(QStringLiteral("doc"), text.trimmed());
    item.src = QJsonObject{{QStringLiteral("doc"), docUid},
                           {QStringLiteral("page"), page},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("dk"), kind}};
    return item;
}

// Thread and steps are taken by value, so the coroutine keeps them alive while it is suspended.
// The steps are fetched one after another, which keeps the items in step order; a null thread only
// means that no notes are added.
QCoro::Task<QList<StudyItem>> fromThreadSteps(std::shared_ptr<StudyThread> thread,
                                              QList<ThreadNode> steps)
{
    QList<StudyItem> out;
    for (const ThreadNode &step : steps) {
        QString text;
        try {
            auto awaited = BibleApi::instance().verse(step.ref);
            const VersePreview preview = co_await std::move(awaited);
            text = preview.verses.size() == 1 ? plain(preview.verses.first().text)
                                              : joinVerses(preview.verses);
        } catch (...) {
            // A step whose verses cannot be fetched still becomes an item.
            text.clear();
        }
        StudyItem item(QStringLiteral("verse"), text);
        item.ref = step.ref;
        // Looked up after the fetch, so a note changed in the meantime is taken as it stands now.
        if (thread)
            if (const std::optional<StepNote> note = thread->noteOf(step.id))
                item.note = note->text;
        out.append(std::move(item));
    }
    co_return out;
}

} // namespace StudyItems

} // namespace lumora
