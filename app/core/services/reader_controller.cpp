/*
 * Keeps the reader's state in memory and mirrors the lasting part to three JSON texts in the
 * key-value store. load reads them at start-up; setPosition, setText and setFollow change members,
 * write all three texts through save and then emit changed. open works apart from this: it keeps
 * the question and publishes a numbered request, without a write or the changed signal. load has
 * to run before the first of those setters, because save overwrites whatever was stored with the
 * current members.
 */
#include "reader_controller.h"

#include "platform/key_value_store.h"
#include "platform/platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

const QString kPosKey = QStringLiteral("reader_pos");
const QString kHistoryKey = QStringLiteral("reader_history");
const QString kTextKey = QStringLiteral("reader_text");

const ReaderPos kDefaultPos{QStringLiteral("GEN"), 1, 0};

// Stored state that cannot be read stops the load; what was read before it stays.
struct Unreadable
{};

// Undefined means that nothing is stored under the key, and load then keeps the current values. A
// stored null comes back as Null and is treated as a value of the wrong type.
QJsonValue decode(const QString &key)
{
    const std::optional<QString> text = KeyValueStore::instance().string(key);
    if (!text)
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error{};
    // Wrapped so that a stored scalar decodes too.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text->toUtf8() + "]", &error);
    // The size check catches text that parses only because of the added brackets: "1,2" becomes
    // [1,2] with two elements, and an empty text becomes [] with none.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw Unreadable{};
    return doc.array().at(0);
}

int toInt(double number)
{
    if (!std::isfinite(number))
        throw Unreadable{};
    // Clamped before the cast, since converting a double outside the int range is undefined. The
    // cast cuts towards zero: 3.9 gives 3, and 1e12 gives 2147483647.
    return static_cast<int>(std::clamp(number, -2147483648.0, 2147483647.0));
}

// None when "b" is not a text or "c" not a number; a "v" of the wrong type is unreadable.
std::optional<ReaderPos> readPos(const QJsonValue &value)
{
    if (!value.isObject())
        throw Unreadable{};
    const QJsonObject object = value.toObject();
    const QJsonValue book = object.value(QLatin1String("b"));
    const QJsonValue chapter = object.value(QLatin1String("c"));
    const QJsonValue verse = object.value(QLatin1String("v"));
    if (!book.isString() || !chapter.isDouble())
        return std::nullopt;
    if (!verse.isUndefined() && !verse.isNull() && !verse.isDouble())
        throw Unreadable{};
    // A missing or null verse becomes 0, so {"b":"GEN","c":3} reads as GEN 3 with verse 0.
    return ReaderPos{book.toString(), toInt(chapter.toDouble()),
                     verse.isDouble() ? toInt(verse.toDouble()) : 0};
}

QJsonObject writePos(const ReaderPos &pos)
{
    return {{QStringLiteral("b"), pos.book},
            {QStringLiteral("c"), pos.chapter},
            {QStringLiteral("v"), pos.verse}};
}

} // namespace

ReaderController &ReaderController::instance()
{
    static ReaderController controller;
    static const bool hooked = [] {
        Platform::addResetHook([] { controller.reset(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return controller;
}

ReaderController::ReaderController()
    : m_pos(kDefaultPos)
{}

void ReaderController::reset()
{
    m_pos = kDefaultPos;
    m_history.clear();
    m_fontSize = kDefaultFontSize;
    m_lineHeight = kDefaultLineHeight;
    m_serif = true;
    m_follow.reset();
    m_query.reset();
    m_seq = 0;
    // Cleared together with m_seq: numbering starts again at 1, and a first request after the
    // reset could otherwise equal an old one still held here.
    m_request.set(std::nullopt);
}

// The order position, history, text decides what survives: an unreadable history leaves the
// position just read in place but also keeps the text settings from being read.
QCoro::Task<> ReaderController::load()
{
    try {
        const QJsonValue pos = decode(kPosKey);
        if (!pos.isUndefined()) {
            if (auto read = readPos(pos))
                m_pos = *read;
        }

        const QJsonValue history = decode(kHistoryKey);
        if (!history.isUndefined()) {
            if (!history.isArray())
                throw Unreadable{};
            // Collected apart from m_history, so an unreadable entry halfway through leaves the
            // member untouched. Entries for which readPos gives none are skipped and the rest are
            // kept.
            QList<ReaderPos> entries;
            for (const QJsonValue &entry : history.toArray()) {
                if (auto read = readPos(entry))
                    entries.append(*read);
            }
            m_history = std::move(entries);
        }

        const QJsonValue text = decode(kTextKey);
        if (!text.isUndefined()) {
            if (!text.isObject())
                throw Unreadable{};
            const QJsonObject object = text.toObject();
            const QJsonValue size = object.value(QLatin1String("size"));
            const QJsonValue height = object.value(QLatin1String("height"));
            const QJsonValue serif = object.value(QLatin1String("serif"));
            const QJsonValue follow = object.value(QLatin1String("follow"));
            // Size, height and serif are each checked alone; a missing or wrongly typed one keeps
            // its current value and does not stop the others.
            if (size.isDouble())
                m_fontSize = size.toDouble();
            if (height.isDouble())
                m_lineHeight = height.toDouble();
            if (serif.isBool())
                m_serif = serif.toBool();
            // Unlike the fields above, a missing or non-text "follow" clears the member, matching
            // the null that save writes for no bookmark.
            m_follow = follow.isString() ? std::optional<QString>(follow.toString())
                                         : std::nullopt;
        }
    } catch (const Unreadable &) {
        // The rest keeps its defaults.
    }
    co_return;
}

double ReaderController::uiScale() const
{
    // Size 19 gives 1.0 and size 22 about 1.16. The limits take over below 16.15 and above 25.65,
    // so size 30 gives 1.35, not 1.58.
    return std::clamp(m_fontSize / kDefaultFontSize, 0.85, 1.35);
}

void ReaderController::setPosition(const ReaderPos &pos)
{
    m_pos = pos;
    // The verse is ignored in the comparison: moving to GEN 3 verse 9 drops an earlier GEN 3 verse
    // 5, so the chapter is listed once, with its latest verse.
    m_history.removeIf([&pos](const ReaderPos &entry) {
        return entry.book == pos.book && entry.chapter == pos.chapter;
    });
    m_history.prepend(pos);
    // New entries go in at the front, so the cut takes the oldest ones from the back.
    if (m_history.size() > kHistoryLimit)
        m_history.resize(kHistoryLimit);
    save();
    emit changed();
}

// An empty argument leaves its setting alone. The write and the signal follow even when no value
// differs.
void ReaderController::setText(std::optional<double> size, std::optional<double> height,
                               std::optional<bool> serif)
{
    if (size)
        m_fontSize = *size;
    if (height)
        m_lineHeight = *height;
    if (serif)
        m_serif = *serif;
    save();
    emit changed();
}

// An empty uid stops the following and is stored as null.
void ReaderController::setFollow(std::optional<QString> uid)
{
    m_follow = std::move(uid);
    save();
    emit changed();
}

void ReaderController::open(const ReaderPos &pos, std::optional<QString> query)
{
    // Copied here before the move into the request below. A call without a query also clears the
    // question of the previous one.
    m_query = query;
    ++m_seq;
    m_request.replace(ReaderRequest{pos, std::move(query), m_seq});
}

// Writes the whole lasting state whichever setter called it; the question and the request are left
// out and so end with the run.
void ReaderController::save() const
{
    QJsonArray history;
    for (const ReaderPos &entry : m_history)
        history.append(writePos(entry));
    const QJsonObject text{{QStringLiteral("size"), m_fontSize},
                           {QStringLiteral("height"), m_lineHeight},
                           {QStringLiteral("serif"), m_serif},
                           {QStringLiteral("follow"),
                            m_follow ? QJsonValue(*m_follow) : QJsonValue(QJsonValue::Null)}};
    const auto compact = [](const auto &json) {
        return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    };
    // All three in one transaction; a failed write is ignored.
    KeyValueStore::instance().write({{kPosKey, compact(writePos(m_pos))},
                                     {kHistoryKey, compact(history)},
                                     {kTextKey, compact(text)}});
}

} // namespace lumora
