/*
 * Converts the chronology and theme documents between the service's JSON and the form the editor
 * holds. Reading goes from the document down through its periods or sections to the single
 * references, and writing walks the same tree back. A period is flattened into editable texts on
 * reading and split into lists again on writing, so the separators used in both directions must
 * agree. The recognised or unrecognised state of a reference is only read, never written.
 */
#include "know_doc.h"

#include "json_read.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace lumora {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

QJsonArray arrayOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toArray();
}

} // namespace

KnowPeriod::KnowPeriod(QString title, QString key, QString words, QString refs, QStringList bad)
    : key(std::move(key))
    , title(std::move(title))
    , words(std::move(words))
    , refs(std::move(refs))
    , bad(std::move(bad))
{}

// Joins the lists into texts: the refs {"ref": "Gen 1", "note": "x"} and {"ref": "Gen 2"} become
// the lines "Gen 1 — x" and "Gen 2". An entry that is not an object reads as an empty one and
// still adds a line.
std::shared_ptr<KnowPeriod> KnowPeriod::fromJson(const QJsonObject &object)
{
    QStringList words;
    for (const auto &w : arrayOf(object, "words"))
        words.append(JsonRead::text(w));
    QStringList lines;
    QStringList bad;
    for (const auto &r : arrayOf(object, "refs")) {
        const QJsonObject ref = r.toObject();
        const QString text = JsonRead::text(ref.value(QLatin1String("ref")));
        const QString note = JsonRead::text(ref.value(QLatin1String("note")));
        lines.append(note.isEmpty() ? text : text + kDash + note);
        const QJsonValue ok = ref.value(QLatin1String("ok"));
        // Only an explicit false marks the reference as bad; a missing "ok" or one of another type
        // counts as recognised.
        if (ok.isBool() && !ok.toBool())
            bad.append(text);
    }
    return std::make_shared<KnowPeriod>(JsonRead::text(object.value(QLatin1String("title"))),
                                        JsonRead::text(object.value(QLatin1String("key"))),
                                        words.join(QStringLiteral(", ")),
                                        lines.join(QLatin1Char('\n')), bad);
}

// Parses the edited texts back into lists. Blank words and blank lines are dropped, so a trailing
// comma or an empty line leaves no entry, and `bad` is left out of the result.
QJsonObject KnowPeriod::toJson() const
{
    // Accepts an em dash, an en dash or a hyphen, but only with white space on both sides, so the
    // range in "Gen 1:3-5" stays whole while "Gen 1 - light" is split.
    static const QRegularExpression dash(QStringLiteral("\\s+[\u2014\u2013-]\\s+"));
    QJsonArray wordList;
    for (const auto &piece : words.split(QLatin1Char(','))) {
        const QString w = piece.trimmed();
        if (!w.isEmpty())
            wordList.append(w);
    }
    QJsonArray refList;
    for (const auto &raw : refs.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // The first piece is the reference and the rest is the note. Further dashes belong to the
        // note and are put back as em dashes: "Gen 1 - a - b" gives the note "a — b". The list has
        // at least one piece, so takeFirst is valid.
        QStringList pieces = line.split(dash);
        const QString ref = pieces.takeFirst().trimmed();
        refList.append(QJsonObject{{QStringLiteral("ref"), ref},
                                   {QStringLiteral("note"), pieces.join(kDash).trimmed()}});
    }
    QJsonObject out;
    out.insert(QStringLiteral("key"), key);
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("words"), wordList);
    out.insert(QStringLiteral("refs"), refList);
    return out;
}

ChronoDoc ChronoDoc::fromJson(const QJsonObject &object)
{
    ChronoDoc doc;
    for (const auto &p : arrayOf(object, "periods"))
        doc.periods.append(KnowPeriod::fromJson(p.toObject()));
    return doc;
}

// Every pointer in `periods` must be set, as it is followed unchecked; the order of the list is
// the order written.
QJsonObject ChronoDoc::toJson() const
{
    QJsonArray list;
    for (const auto &p : periods)
        list.append(p->toJson());
    return {{QStringLiteral("periods"), list}};
}

// Sums the references flagged when the periods were read; editing `refs` does not change the
// number.
int ChronoDoc::badCount() const
{
    int n = 0;
    for (const auto &p : periods)
        n += static_cast<int>(p->bad.size());
    return n;
}

std::shared_ptr<KnowItem> KnowItem::fromJson(const QJsonObject &object)
{
    auto item = std::make_shared<KnowItem>();
    item->ref = JsonRead::text(object.value(QLatin1String("ref")));
    item->note = JsonRead::text(object.value(QLatin1String("note")));
    const QJsonValue star = object.value(QLatin1String("star"));
    // A star needs an explicit true, whereas `ok` below is lost only by an explicit false, so
    // missing fields give an unstarred, recognised item.
    item->star = star.isBool() && star.toBool();
    const QJsonValue ok = object.value(QLatin1String("ok"));
    item->ok = !(ok.isBool() && !ok.toBool());
    return item;
}

QJsonObject KnowItem::toJson() const
{
    QJsonObject out;
    out.insert(QStringLiteral("ref"), ref);
    out.insert(QStringLiteral("note"), note);
    out.insert(QStringLiteral("star"), star);
    return out;
}

std::shared_ptr<KnowSection> KnowSection::fromJson(const QJsonObject &object)
{
    auto section = std::make_shared<KnowSection>();
    section->title = JsonRead::text(object.value(QLatin1String("title")));
    for (const auto &i : arrayOf(object, "items"))
        section->items.append(KnowItem::fromJson(i.toObject()));
    return section;
}

// Items with a blank reference are left out, even when they carry a note or a star, so an unfilled
// row in the editor is not written.
QJsonObject KnowSection::toJson() const
{
    QJsonArray list;
    for (const auto &i : items)
        if (!i->ref.trimmed().isEmpty())
            list.append(i->toJson());
    QJsonObject out;
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("items"), list);
    return out;
}

ThemeDoc ThemeDoc::fromJson(const QJsonObject &object)
{
    ThemeDoc doc;
    doc.title = JsonRead::text(object.value(QLatin1String("title")));
    doc.about = JsonRead::text(object.value(QLatin1String("about")));
    for (const auto &s : arrayOf(object, "sections"))
        doc.sections.append(KnowSection::fromJson(s.toObject()));
    return doc;
}

// The empty item is there to be filled in; written unchanged, the theme has one section with an
// empty "items" list.
ThemeDoc ThemeDoc::blank()
{
    ThemeDoc doc;
    auto section = std::make_shared<KnowSection>();
    section->items.append(std::make_shared<KnowItem>());
    doc.sections.append(section);
    return doc;
}

QJsonObject ThemeDoc::toJson() const
{
    QJsonArray list;
    for (const auto &s : sections)
        list.append(s->toJson());
    QJsonObject out;
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("about"), about);
    out.insert(QStringLiteral("sections"), list);
    return out;
}

// Counts items across all sections, including those with a blank reference that toJson would leave
// out.
int ThemeDoc::badCount() const
{
    int n = 0;
    for (const auto &s : sections)
        for (const auto &i : s->items)
            n += i->ok ? 0 : 1;
    return n;
}

} // namespace lumora
