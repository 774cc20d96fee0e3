#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace lumora {

// An instant with microsecond precision. Personal records are merged by comparing these, and
// the wire form keeps microseconds, which QDateTime would drop.
class Timestamp
{
public:
    constexpr Timestamp() = default;

    static Timestamp now();
    static constexpr Timestamp fromMicros(qint64 micros) { return Timestamp(micros); }
    static Timestamp fromDateTime(const QDateTime &time);
    static constexpr Timestamp epoch() { return Timestamp(0); }

    // ISO-8601: a date, optionally a time with any number of fraction digits (kept to the
    // microsecond) and "Z" or an offset; without a zone the text is local time.
    static std::optional<Timestamp> parse(const QString &text);

    // UTC with milliseconds and "Z"; three more digits only when the microseconds are not zero.
    QString toIso() const;
    QDateTime toLocal() const;

    constexpr qint64 micros() const { return m_micros; }

    constexpr auto operator<=>(const Timestamp &other) const = default;

private:
    constexpr explicit Timestamp(qint64 micros)
        : m_micros(micros)
    {}

    qint64 m_micros = 0;
};

} // namespace lumora
