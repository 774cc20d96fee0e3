/*
 * Turns UTF-8 text into the folded words that matching works on, and holds small helpers for
 * strings and times. nextCodePoint() decodes and foldLetter() decides both what a letter becomes
 * and where a word ends; tokenize(), forEachWord() and foldText() run that pair over the text, and
 * contentWords() filters the result for a question. questionKey() decodes the same way but keeps
 * diacritics. The time functions convert between ISO text and microseconds since 1970 in UTC.
 * Nothing here changes shared state: the stop-word set is built once and then just read.
 */
#include "text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace lumora::server {

namespace {

// Decodes one UTF-8 sequence; malformed bytes come back as U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view s, size_t& i)
{
    auto c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    // Each path through this function moves i forward by at least one byte, which is what ends the
    // callers' loops.
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Both failure exits step over the lead byte alone, so a broken sequence does not swallow the
    // character after it: the bytes C3 41 give U+FFFD and then 'A'.
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size()) {
            ++i;
            return 0xFFFD;
        }
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and (3 << 6) | 0x29
        // is 0xE9, é.
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// The reverse of nextCodePoint(), with the length chosen by the size of the code point. U+021B (ț)
// takes two bytes: 0x21B >> 6 is 8, giving C8, and the low six bits are 0x1B, giving 9B.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Folded form of a letter or digit, 0 for a separator.
char32_t foldLetter(char32_t c)
{
    // One code point in gives at most one out, even for Æ (a) and ß (s). Positions counted in code
    // points therefore mean the same in the original and the folded text.
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z')
            return c + 32;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return c;
        return 0;
    }
    if (c >= 0xC0 && c <= 0x24F) {
        // The signs × and ÷ sit in the middle of the accented letters but separate words.
        if (c == 0xD7 || c == 0xF7)
            return 0;
        static const char* latin1 =
            "aaaaaaaceeeeiiiidnooooo\0ouuuuyts"   // C0..DF
            "aaaaaaaceeeeiiiidnooooo\0ouuuuyty";  // E0..FF
        // The table is indexed from 0xC0: é is 0xE9, so index 41, the tenth letter of the second
        // row, 'e'.
        if (c <= 0xFF)
            return static_cast<unsigned char>(latin1[c - 0xC0]);
        // Upper and lower case share a result, and so do the cedilla and comma-below forms of the
        // Romanian letters: U+015F and U+0219 both become 's', so either way of typing them
        // matches.
        switch (c) {
        case 0x102: case 0x103: case 0x100: case 0x101: case 0x104: case 0x105: return 'a';
        case 0x106: case 0x107: case 0x10C: case 0x10D: return 'c';
        case 0x10E: case 0x10F: case 0x110: case 0x111: return 'd';
        case 0x112: case 0x113: case 0x118: case 0x119: case 0x11A: case 0x11B: return 'e';
        case 0x12E: case 0x12F: case 0x130: case 0x131: case 0x12A: case 0x12B: return 'i';
        case 0x141: case 0x142: return 'l';
        case 0x143: case 0x144: case 0x147: case 0x148: return 'n';
        case 0x150: case 0x151: case 0x14C: case 0x14D: return 'o';
        case 0x152: case 0x153: return 'o';
        case 0x158: case 0x159: return 'r';
        case 0x15A: case 0x15B: case 0x15E: case 0x15F: case 0x160: case 0x161: return 's';
        case 0x162: case 0x163: case 0x164: case 0x165: return 't';
        case 0x16A: case 0x16B: case 0x16E: case 0x16F: case 0x170: case 0x171: return 'u';
        case 0x178: return 'y';
        case 0x179: case 0x17A: case 0x17B: case 0x17C: case 0x17D: case 0x17E: return 'z';
        case 0x218: case 0x219: return 's';
        case 0x21A: case 0x21B: return 't';
        default: return c;  // another Latin letter: keep it as it is
        }
    }
    // Greek, Cyrillic and other alphabets are rare in these texts; treat them as letters.
    if ((c >= 0x370 && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1FFF))
        return c;
    // U+FFFD ends up here too, so a malformed byte ends a word just as a space does.
    return 0;
}

}  // namespace

// Positions count code points, not bytes, and end is one past the last letter. "Și a" gives "si"
// at 0 to 2 and "a" at 3 to 4, although Ș takes two bytes.
std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> out;
    size_t i = 0;
    int pos = 0;
    Token cur;
    bool in = false;
    while (i < text.size()) {
        char32_t f = foldLetter(nextCodePoint(text, i));
        if (f) {
            if (!in) {
                // The previous word was moved out of cur, so it is reset before letters are
                // appended again.
                cur = Token{};
                cur.start = pos;
                in = true;
            }
            appendUtf8(cur.folded, f);
        } else if (in) {
            cur.end = pos;
            out.push_back(std::move(cur));
            in = false;
        }
        ++pos;
    }
    // No separator follows a word that runs to the end of the text, so it is closed here.
    if (in) {
        cur.end = pos;
        out.push_back(std::move(cur));
    }
    return out;
}

// Separators are copied as they are, unlike in tokenize(), so the result has one code point for
// each one decoded from the input. Malformed bytes come out as U+FFFD.
std::string foldText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = nextCodePoint(text, i);
        char32_t f = foldLetter(c);
        appendUtf8(out, f ? f : c);
    }
    return out;
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    for (auto& t : tokenize(text))
        out.push_back(std::move(t.folded));
    return out;
}

// Yields the same words as tokenize() without building a list or tracking positions. The view
// given to f points into a buffer that the next word reuses, so f must copy what it wants to keep.
void forEachWord(std::string_view text, const std::function<void(std::string_view)>& f)
{
    std::string cur;
    size_t i = 0;
    while (i < text.size()) {
        if (char32_t c = foldLetter(nextCodePoint(text, i))) {
            appendUtf8(cur, c);
        } else if (!cur.empty()) {
            f(cur);
            cur.clear();
        }
    }
    if (!cur.empty())
        f(cur);
}

// Counts the bytes that are not continuation bytes. For well-formed text this is the unit of the
// token positions; "și" is three bytes and counts 2.
int codePointLength(std::string_view text)
{
    int n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// Expects a folded word: "Și" or "The" would not be found, since the list is lower case without
// diacritics.
bool isStopWord(std::string_view w)
{
    static const std::unordered_set<std::string_view> stop = {
        // English
        "a", "an", "and", "are", "as", "at", "be", "but", "by", "do", "does", "for", "from",
        "he", "his", "how", "i", "if", "in", "is", "it", "its", "me", "my", "of", "on", "or",
        "so", "that", "the", "their", "them", "then", "there", "they", "this", "to", "was",
        "we", "what", "when", "where", "which", "who", "why", "will", "with", "you", "your",
        "shall", "unto", "him", "her", "not", "all", "have", "has", "had", "were", "been",
        // Romanian (folded)
        "si", "sa", "se", "ce", "cu", "de", "din", "la", "in", "pe", "un", "o", "una", "ca",
        "care", "cum", "este", "e", "sunt", "a", "al", "ale", "ai", "lui", "ei", "el", "ea",
        "nu", "mai", "prin", "pentru", "despre", "dupa", "fara", "sau", "dar", "iar", "daca",
        "cine", "unde", "cand", "ne", "va", "le", "ii", "isi", "l", "m", "s", "t", "te", "mi",
        "imi", "ma", "lor", "tot", "toti", "spune", "zice", "biblia", "bible",
    };
    // The size is in bytes, so a lone ASCII letter or digit is dropped as well, while a single
    // Greek or Cyrillic letter takes two bytes and passes.
    return w.size() < 2 || stop.contains(w);
}

// Keeps the order of first appearance and drops repeats after folding: "Credința și credinta"
// gives just "credinta". A question made of stop words alone gives an empty list.
std::vector<std::string> contentWords(std::string_view question)
{
    std::vector<std::string> out;
    for (auto& w : words(question)) {
        if (isStopWord(w) || std::find(out.begin(), out.end(), w) != out.end())
            continue;
        out.push_back(std::move(w));
    }
    return out;
}

// Not symmetric: q is the shorter form and w may extend it. "pray" matches "prayer" but not the
// other way round, and "sin" does not match "since" because q has fewer than four bytes.
bool stemMatches(std::string_view q, std::string_view w)
{
    if (q == w)
        return true;
    return q.size() >= 4 && w.size() > q.size() && w.substr(0, q.size()) == q;
}

// A quote inside the word is doubled so that it does not end the quoted string early: a"b becomes
// "a""b".
std::string ftsQuote(std::string_view word)
{
    std::string out = "\"";
    for (char c : word) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Nothing is put in a tag's place, so "a<br>b" becomes "ab". A '>' outside a tag is kept, and a
// '<' that is never closed drops the rest of the text.
std::string removeTags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inTag = false;
    for (char c : text) {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag)
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
}

std::string trimmed(std::string_view text)
{
    auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    // This search cannot fail: a character that is not white space was found above.
    auto e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

// Trims the ends and lowers case but keeps diacritics, inner spaces and punctuation, so "ȘI" and
// "și" share a key while "si" has another.
std::string questionKey(std::string_view question)
{
    std::string out;
    const std::string t = trimmed(question);
    size_t i = 0;
    while (i < t.size()) {
        char32_t c = nextCodePoint(t, i);
        if (c < 0x80 && c >= 'A' && c <= 'Z')
            c += 32;
        else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
                 (c >= 0x410 && c <= 0x42F))
            c += 32;
        else if ((c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130) ||
                 (c >= 0x218 && c <= 0x21B && c % 2 == 0))
            c += 1;
        appendUtf8(out, c);
    }
    return out;
}

std::vector<std::string> split(std::string_view text, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets a separator at the end yield a last empty piece: "a," gives "a" and "". Empty
    // text gives one empty piece, not an empty list.
    while (start <= text.size()) {
        auto p = text.find(sep, start);
        if (p == std::string_view::npos)
            p = text.size();
        out.emplace_back(text.substr(start, p - start));
        start = p + 1;
    }
    return out;
}

int64_t nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Fields are read at fixed positions, then the fraction and the zone from position 19 on. Text
// left over after the zone makes the whole parse fail.
std::optional<int64_t> parseIsoTime(std::string_view s)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction][Z|±HH:MM]
    auto digits = [&](size_t pos, size_t n) -> std::optional<int> {
        if (pos + n > s.size())
            return std::nullopt;
        int v = 0;
        for (size_t k = 0; k < n; ++k) {
            char c = s[pos + k];
            if (c < '0' || c > '9')
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    auto Y = digits(0, 4), M = digits(5, 2), D = digits(8, 2);
    // The length test comes before the indexing, so the separators below are read only from text
    // of at least 19 characters.
    if (!Y || !M || !D || s.size() < 19 || s[4] != '-' || s[7] != '-' ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' '))
        return std::nullopt;
    auto h = digits(11, 2), mi = digits(14, 2), se = digits(17, 2);
    if (!h || !mi || !se || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    // Second 60 is let through for leap seconds; the arithmetic below makes 23:59:60 equal to
    // 00:00:00 of the next day.
    if (*M < 1 || *M > 12 || *D < 1 || *D > 31 || *h > 23 || *mi > 59 || *se > 60)
        return std::nullopt;
    size_t p = 19;
    int64_t frac = 0;
    if (p < s.size() && s[p] == '.') {
        ++p;
        // The first digit is worth 100000 microseconds and each next one a tenth of that, so ".5"
        // gives 500000. Digits after the sixth are checked and skipped, as scale has reached 0.
        int64_t scale = 100000;
        size_t n = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            if (scale > 0) {
                frac += (s[p] - '0') * scale;
                scale /= 10;
            }
            ++p;
            ++n;
        }
        if (n == 0)
            return std::nullopt;
    }
    int64_t offset = 0;
    if (p < s.size()) {
        // A closing Z leaves the offset at 0, and so does a text with no zone, which is thus read
        // as UTC.
        if ((s[p] == 'Z' || s[p] == 'z') && p + 1 == s.size()) {
        } else if ((s[p] == '+' || s[p] == '-') && s.size() == p + 6 && s[p + 3] == ':') {
            auto oh = digits(p + 1, 2), om = digits(p + 4, 2);
            if (!oh || !om)
                return std::nullopt;
            // The offset is subtracted later, so it is positive east of Greenwich: 12:00+02:00
            // gives 7200 seconds and ends as 10:00 UTC.
            offset = (*oh * 60 + *om) * 60LL * (s[p] == '+' ? 1 : -1);
        } else {
            return std::nullopt;
        }
    }
    // Days from civil date (Howard Hinnant's algorithm).
    int y = *Y - (*M <= 2);
    // Division truncates toward zero, so negative years are shifted first: January of year 0000
    // gives y = -1, and (-1 - 399) / 400 is era -1, with yoe 399.
    int era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, which puts the leap day at the end of the counted year;
    // January and February belong to the year before, hence the step back in y.
    unsigned mp = static_cast<unsigned>(*M > 2 ? *M - 3 : *M + 9);
    unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(*D) - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080
    // - 719468 gives day 0.
    int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
    int64_t secs = days * 86400 + *h * 3600 + *mi * 60 + *se - offset;
    return secs * 1000000 + frac;
}

std::string formatIsoTime(int64_t micros)
{
    int64_t secs = micros / 1000000;
    int64_t frac = micros % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -1
    // the fraction becomes 999999 and secs -1, which prints as 1969-12-31T23:59:59.999999Z.
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    time_t t = static_cast<time_t>(secs);
    std::tm tm{};
    // gmtime_r() fills the caller's own struct, so requests on different threads do not share a
    // result.
    gmtime_r(&t, &tm);
    char buf[48];
    // Whole milliseconds print three digits and other values six, so nothing is lost: 1500000 ends
    // in 01.500Z and 1500001 in 01.500001Z. parseIsoTime() reads both back.
    if (frac % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(frac / 1000));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<int>(frac));
    return buf;
}

}  // namespace lumora::server
