/*
 * Handles JSON string literals and arrays of them directly on UTF-8 bytes, without building a
 * document. splitArray cuts an array into views of its still quoted literals, unquote decodes one
 * such literal, and quote and joinArray go the opposite way. literalEnd is the shared scanner that
 * decides where a literal stops. Malformed input gives an empty optional instead of an exception.
 * Only object() goes through Qt's JSON parser.
 */
#include "json_text.h"

#include <QJsonDocument>

#include <cstring>

namespace lumora::JsonText {

namespace {

// The four whitespace characters JSON allows between tokens; others, such as a form feed, make the
// input malformed.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// The index just past the literal starting at `at` (a quote), or -1.
qsizetype literalEnd(QByteArrayView text, qsizetype at)
{
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *from = begin + at + 1;
    while (from < end) {
        const auto *quote = static_cast<const char *>(std::memchr(from, '"', end - from));
        if (!quote)
            return -1;
        // Escaped when an odd number of backslashes stands right before it.
        const char *run = quote;
        // Backslashes pair up from the left, so only the parity of the run matters. In "a\"b" the
        // quote at index 3 has one backslash before it and is skipped, and the quote at index 5
        // has none, so the result is 6.
        while (run > from && run[-1] == '\\')
            --run;
        if ((quote - run) % 2 == 0)
            return quote - begin + 1;
        from = quote + 1;
    }
    return -1;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Needs exactly four hex digits from `at` on, in either case: 00e9 gives 0xE9. A short text or
// another character gives no value.
std::optional<char32_t> hex4(QByteArrayView text, qsizetype at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    char32_t value = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// Writes one to four bytes and returns the position after them; the caller must have room for
// them. U+20AC takes the three-byte branch and becomes E2 82 AC.
char *writeUtf8(char *out, char32_t cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace

QByteArray quote(QByteArrayView utf8)
{
    static const char kHex[] = "0123456789abcdef";
    QByteArray out;
    // Room for the two quotes and a few escapes; text with more escapes merely makes the array
    // grow.
    out.reserve(utf8.size() + utf8.size() / 8 + 2);
    out.append('"');
    // Start of the run not yet copied. Bytes that need no escape are only passed over, then
    // appended in one piece before the next escape or at the end.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters compare above 0x20 and are
        // copied as they are; as negative chars they would look like control characters.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.sliced(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            out.append("\\u00");
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0xF]);
        }
    }
    out.append(utf8.sliced(plain));
    out.append('"');
    return out;
}

std::optional<QByteArray> unquote(QByteArrayView literal)
{
    // The size test comes first because front() needs a non-empty view. The closing quote found
    // must also be the last byte, so "a"b" is rejected: its literal ends at 3, not 5.
    if (literal.size() < 2 || literal.front() != '"' || literalEnd(literal, 0) != literal.size())
        return std::nullopt;
    const QByteArrayView body = literal.sliced(1, literal.size() - 2);
    // No escape is shorter than what it stands for, so the text fits in the body's size.
    QByteArray out(body.size(), Qt::Uninitialized);
    char *write = out.data();
    const char *read = body.data();
    const char *const end = read + body.size();
    while (read < end) {
        const auto *escape = static_cast<const char *>(std::memchr(read, '\\', end - read));
        const char *const plainEnd = escape ? escape : end;
        std::memcpy(write, read, plainEnd - read);
        write += plainEnd - read;
        if (!escape)
            break;
        read = escape + 1;
        if (read >= end)
            return std::nullopt;
        switch (*read++) {
        case '"': *write++ = '"'; break;
        case '\\': *write++ = '\\'; break;
        case '/': *write++ = '/'; break;
        case 'b': *write++ = '\b'; break;
        case 'f': *write++ = '\f'; break;
        case 'n': *write++ = '\n'; break;
        case 'r': *write++ = '\r'; break;
        case 't': *write++ = '\t'; break;
        case 'u': {
            const QByteArrayView rest(read, end - read);
            const std::optional<char32_t> unit = hex4(rest, 0);
            if (!unit)
                return std::nullopt;
            read += 4;
            char32_t cp = *unit;
            if (cp >= 0xD800 && cp < 0xDC00) {
                // A high surrogate joins the low one that follows; alone it is replaced.
                const QByteArrayView next(read, end - read);
                // The low half needs six more bytes, a backslash, a u and four digits; the size is
                // tested before they are looked at.
                const std::optional<char32_t> low
                    = next.size() >= 6 && next[0] == '\\' && next[1] == 'u' ? hex4(next, 2)
                                                                           : std::nullopt;
                if (low && *low >= 0xDC00 && *low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    read += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                // A low surrogate reached here had no high one before it, and it cannot be encoded
                // in valid UTF-8.
                cp = 0xFFFD;
            }
            write = writeUtf8(write, cp);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // Escapes shrink when decoded, so the unused tail of the uninitialized buffer has to be cut
    // off.
    out.truncate(write - out.constData());
    return out;
}

// Accepts only string literals as elements. The views keep their quotes and escapes and point into
// the caller's bytes, which must outlive them. Escapes are not checked here; unquote does that.
std::optional<QList<QByteArrayView>> splitArray(QByteArrayView array)
{
    qsizetype at = skipSpace(array, 0);
    if (at >= array.size() || array[at] != '[')
        return std::nullopt;
    QList<QByteArrayView> out;
    at = skipSpace(array, at + 1);
    // An empty array has to be recognized before the loop, which expects a literal first. After
    // the closing bracket only whitespace may follow.
    if (at < array.size() && array[at] == ']')
        return skipSpace(array, at + 1) == array.size() ? std::optional(out) : std::nullopt;
    while (at < array.size()) {
        if (array[at] != '"')
            return std::nullopt;
        const qsizetype end = literalEnd(array, at);
        if (end < 0)
            return std::nullopt;
        out.append(array.sliced(at, end - at));
        at = skipSpace(array, end);
        if (at >= array.size())
            return std::nullopt;
        if (array[at] == ']')
            return skipSpace(array, at + 1) == array.size() ? std::optional(out) : std::nullopt;
        if (array[at] != ',')
            return std::nullopt;
        // The loop now demands another literal, so a trailing comma as in ["a",] is rejected.
        at = skipSpace(array, at + 1);
    }
    return std::nullopt;
}

// Gives no value for a parse error and also for valid JSON whose top level is an array.
std::optional<QJsonObject> object(const QByteArray &utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Inserts the elements unchanged, so each must already be valid JSON, such as the result of
// quote(). An empty list gives [].
QByteArray joinArray(const QList<QByteArray> &literals)
{
    // Two brackets plus one comma per element, which is one byte more than a non-empty list needs:
    // two literals of 3 bytes reserve 10 and use 9.
    qsizetype size = 2;
    for (const QByteArray &literal : literals)
        size += literal.size() + 1;
    QByteArray out;
    out.reserve(size);
    out.append('[');
    for (qsizetype i = 0; i < literals.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(literals[i]);
    }
    out.append(']');
    return out;
}

} // namespace lumora::JsonText
