/*
 * Converts between ISO-8601 text, Qt date-times and a signed count of microseconds since 1970 in
 * UTC. Parsing tries the fixed UTC form first and leaves other spellings to a regular expression.
 * Writing uses its own calendar arithmetic, and for years 1 to 9999 its output is read back by the
 * fast path to the same microsecond.
 */
#include "timestamp.h"

#include <QRegularExpression>

#include <chrono>
#include <cstdio>

namespace lumora {

namespace {

constexpr qint64 kMicrosPerMilli = 1000;

// Rounds down instead of toward zero, which instants before 1970 need: floorDiv(-1, 1000000) is -1
// and leaves 999999 microseconds, where plain division would give 0 and a negative remainder.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day falls at the very end.
    y -= m <= 2;
    // An era is 400 years, after which the calendar repeats. Subtracting 399 makes the division
    // round down for negative years, which keeps yoe within 0..399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0, and the fraction gives the days before a month: April is month 1,
    // and (153 + 2) / 5 is the 31 days of March.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 with doe 135080; that gives
// yoe 369 and doy 306, then mp 10, so the day is 1, the month January, and the year 1969 is raised
// to 1970.
void civilFromDays(qint64 z, qint64 &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Gives -1 at the first character that is not an ASCII digit. The caller must make sure that the
// range lies inside the text.
int digitsAt(const QString &text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(at + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The form this program writes (2024-05-01T10:20:30.123Z, any number of fraction digits);
// thousands of these are read at start-up, so they skip the general parser.
std::optional<qint64> parseUtcFast(const QString &text)
{
    const qsizetype n = text.size();
    // The length is tested first because the checks after it read fixed positions; 20 characters
    // is the form without a fraction.
    if (n < 20 || text.at(n - 1) != QLatin1Char('Z') || text.at(4) != QLatin1Char('-')
        || text.at(7) != QLatin1Char('-') || text.at(10) != QLatin1Char('T')
        || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 59 || !QDate::isValid(year, month, day))
        return std::nullopt;
    qint64 fraction = 0;
    if (n > 20) {
        if (text.at(19) != QLatin1Char('.') || n == 21)
            return std::nullopt;
        // The first digit is worth 100000 microseconds and each later one a tenth of that, so
        // ".123" gives 123000. After six digits the scale is 0: further digits are still checked
        // but add nothing.
        int scale = 100000;
        for (qsizetype i = 20; i < n - 1; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            fraction += (c.unicode() - '0') * scale;
            scale /= 10;
        }
    }
    const qint64 seconds = daysFromCivil(year, static_cast<unsigned>(month),
                                         static_cast<unsigned>(day))
                               * 86400
                           + hour * 3600 + minute * 60 + second;
    return seconds * 1000000 + fraction;
}

} // namespace

Timestamp Timestamp::now()
{
    using namespace std::chrono;
    return Timestamp(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

Timestamp Timestamp::fromDateTime(const QDateTime &time)
{
    return Timestamp(time.toMSecsSinceEpoch() * kMicrosPerMilli);
}

std::optional<Timestamp> Timestamp::parse(const QString &text)
{
    // A miss here is not yet a failure, since a text with an offset, a lower-case "z" or no
    // seconds can still match the pattern below.
    if (const std::optional<qint64> fast = parseUtcFast(text))
        return Timestamp(*fast);
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
        R"(\s*(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const bool hasTime = m.hasCaptured(4);
    // A date alone means midnight, and missing seconds count as 0.
    const int hour = hasTime ? m.captured(4).toInt() : 0;
    const int minute = hasTime ? m.captured(5).toInt() : 0;
    const int second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    qint64 fraction = 0;
    if (m.hasCaptured(7)) {
        // Padding to six digits turns "5" into 500000 microseconds; longer fractions are cut, not
        // rounded.
        const QString digits = (m.captured(7) + QStringLiteral("000000")).left(6);
        fraction = digits.toLongLong();
    }

    QDateTime whole;
    if (m.hasCaptured(8)) {
        whole = QDateTime(date, time, Qt::UTC);
    } else if (m.hasCaptured(9)) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        // The offset says how far the written time is ahead of UTC, so 10:00+02:00 is the instant
        // 08:00Z.
        whole = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
    } else {
        whole = QDateTime(date, time, Qt::LocalTime);
    }
    if (!whole.isValid())
        return std::nullopt;
    // The fraction is added apart because QDateTime holds only milliseconds; the time was built
    // from whole seconds, so nothing is counted twice.
    return Timestamp(whole.toMSecsSinceEpoch() * kMicrosPerMilli + fraction);
}

QString Timestamp::toIso() const
{
    // Rounding down at both steps keeps micros within 0..999999 and inDay within 0..86399, also
    // before 1970.
    const qint64 seconds = floorDiv(m_micros, 1000000);
    const qint64 micros = m_micros - seconds * 1000000;
    const qint64 days = floorDiv(seconds, 86400);
    const qint64 inDay = seconds - days * 86400;
    qint64 year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char buffer[40];
    const int millis = static_cast<int>(micros / 1000);
    const int rest = static_cast<int>(micros % 1000);
    const int length =
        rest != 0 ? std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03d%03dZ",
                                  static_cast<long long>(year), month, day,
                                  static_cast<long long>(inDay / 3600),
                                  static_cast<long long>(inDay / 60 % 60),
                                  static_cast<long long>(inDay % 60), millis, rest)
                  : std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03dZ",
                                  static_cast<long long>(year), month, day,
                                  static_cast<long long>(inDay / 3600),
                                  static_cast<long long>(inDay / 60 % 60),
                                  static_cast<long long>(inDay % 60), millis);
    return QString::fromLatin1(buffer, length);
}

QDateTime Timestamp::toLocal() const
{
    // Digits below a millisecond are dropped toward the earlier instant.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_micros, kMicrosPerMilli), Qt::LocalTime);
}

} // namespace lumora
