#pragma once

#include "platform/parallel.h"
#include "timestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <vector>

namespace lumora {

// Reading of the personal records: lenient about what is missing, strict about types. A field
// of the wrong type throws `Unreadable`, which the record's own reader turns into "cannot be
// read" so that a list skips that one entry.
namespace RecordJson {

struct Unreadable
{};

bool isAbsent(const QJsonValue &value);

// Missing or null: `fallback`; a number: truncated; anything else throws.
int integer(const QJsonValue &value, int fallback);
std::optional<int> optionalInteger(const QJsonValue &value);
std::optional<double> optionalNumber(const QJsonValue &value);
// Missing or null: none; a text: it; anything else throws.
std::optional<QString> optionalString(const QJsonValue &value);
// The text form of any value.
QString text(const QJsonValue &value);
// A parsable time, else `fallback`.
Timestamp time(const QJsonValue &value, Timestamp fallback);

// A JSON object text mapping uids to deletion times; unreadable entries are skipped and an
// unreadable text gives an empty map.
QMap<QString, Timestamp> readDeletions(const std::optional<QString> &text);
QString writeDeletions(const QMap<QString, Timestamp> &deletions);

// A JSON object from its compact text; none when the text is not an object.
std::optional<QJsonObject> decodeObject(const QString &text);
QString encode(const QJsonObject &object);
// The same for a record stored in a list, kept as its JSON string literal (see JsonText).
std::optional<QJsonObject> decodeLiteral(QByteArrayView literal);
QByteArray literal(const QJsonObject &object);

// One element of a stored list read back, with the literal it was stored as.
template <typename Record>
struct Stored
{
    Record record;
    QByteArray literal;
};

// Every element of a stored list that decodes to an object and that `read` (QJsonObject to
// std::optional<Record>) accepts, in stored order. A large store is megabytes of JSON, so
// the elements are decoded on all cores; `read` must be safe to run on any thread. The
// literals returned refer to the text `literals` point into, without a copy: the caller
// keeps that text for as long as it keeps them.
template <typename Read>
auto readStored(const QList<QByteArrayView> &literals, Read read)
{
    using Record = typename std::invoke_result_t<Read, QJsonObject>::value_type;
    std::vector<std::optional<Record>> records(literals.size());
    forEachSlice(literals.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            if (const std::optional<QJsonObject> object = decodeLiteral(literals[i]))
                records[i] = read(*object);
    });
    QList<Stored<Record>> out;
    out.reserve(literals.size());
    for (qsizetype i = 0; i < literals.size(); ++i)
        if (records[i])
            out.append({std::move(*records[i]),
                        QByteArray::fromRawData(literals[i].data(), literals[i].size())});
    return out;
}

// Encodes the entries whose literal a change cleared. Each entry (a value with a `json`
// member, iterated as key and entry) keeps its literal until then, so only the changed records
// are encoded again; `toJson` gives an entry's object. Many changed records (a theme renamed
// across thousands of drafts) are encoded on all cores, so `toJson` must be safe to run on
// any thread.
template <typename Entries, typename ToJson>
void encodeChanged(Entries &entries, ToJson toJson)
{
    using Entry = std::remove_reference_t<decltype(entries.begin()->second)>;
    std::vector<Entry *> stale;
    for (auto &[key, entry] : entries)
        if (entry.json.isEmpty())
            stale.push_back(&entry);
    const auto encode = [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            stale[i]->json = literal(toJson(*stale[i]));
    };
    // A handful is done sooner here than the worker threads are woken.
    constexpr qsizetype kSerial = 64;
    const auto count = static_cast<qsizetype>(stale.size());
    if (count < kSerial)
        encode(0, count);
    else
        forEachSlice(count, encode);
}

// Encodes entries whose literal a change cleared (see encodeChanged), on this thread, until
// `budget` has passed; true when none is left. A store that changed thousands of records encodes them a slice per turn of the event
// loop, so that no turn holds the interface long.
template <typename Entries, typename ToJson>
bool encodeSome(Entries &entries, ToJson toJson, const QDeadlineTimer &budget)
{
    int encoded = 0;
    for (auto &[key, entry] : entries) {
        if (!entry.json.isEmpty())
            continue;
        // The clock is read every few records: it costs about as much as one.
        if (encoded % 8 == 0 && encoded > 0 && budget.hasExpired())
            return false;
        entry.json = literal(toJson(entry));
        ++encoded;
    }
    return true;
}

// The literals a store writes for its entries, in their order (see encodeChanged).
template <typename Entries, typename ToJson>
QList<QByteArray> literalsOf(Entries &entries, ToJson toJson)
{
    encodeChanged(entries, toJson);
    QList<QByteArray> out;
    out.reserve(entries.size());
    for (auto &[key, entry] : entries)
        out.append(entry.json);
    return out;
}

} // namespace RecordJson

} // namespace lumora
