/*
 * Loads the books and their verse counts once, in the constructor, and answers from memory after
 * that. Text from a request goes through parse, which yields a checked Ref; ordinal and place
 * convert between a place and its running verse number; the label and JSON methods turn a Ref back
 * into output. The other methods are const, so nothing changes once the constructor is done.
 */
#include "catalog.h"

#include "http.h"
#include "text.h"

#include <regex>

namespace lumora::server {

Catalog::Catalog(Connection& c)
{
    // The order matters twice: a book's position in books_ becomes its number, and the ordinals
    // add up in the same sequence.
    Stmt q(c, "SELECT code, name, testament, verses FROM books ORDER BY id");
    int64_t ordinal = 1;
    while (q.step()) {
        BookInfo b;
        b.code = q.text(0);
        b.name = q.text(1);
        b.ot = q.text(2) == "ot";
        b.verses = nlohmann::json::parse(q.text(3)).get<std::vector<int>>();
        // With chapters of 31 and 25 verses, a first book starts at 1 and the next one at 57.
        b.firstOrdinal = ordinal;
        for (int n : b.verses)
            ordinal += n;
        books_.push_back(std::move(b));
    }
    // The counter stands one past the last verse. With no books this gives 0, and place then
    // refuses every number.
    lastOrdinal_ = ordinal - 1;

    std::string label = "QUENBY", list;
    Stmt s(c, "SELECT key, value FROM settings WHERE key IN ('quenby_label', 'quenby_books')");
    while (s.step())
        (s.text(0) == "quenby_label" ? label : list) = s.text(1);
    // Codes that name no loaded book are dropped, so this has to come after books_ is filled.
    for (auto& code : split(list, ','))
        if (bookByCode(code))
            quenby_.push_back(code);

    json_ = {{"books", json::array()}};
    for (const auto& b : books_)
        json_["books"].push_back(
            {{"code", b.code}, {"name", b.name}, {"testament", b.ot ? "ot" : "nt"}, {"verses", b.verses}});
    json_["presets"] = {{"quenby", {{"label", label}, {"books", quenby_}}}};
    json_["ok"] = true;
}

std::optional<int> Catalog::bookByCode(std::string_view code) const
{
    for (size_t i = 0; i < books_.size(); ++i)
        if (books_[i].code == code)
            return static_cast<int>(i);
    return std::nullopt;
}

// Zero doubles as the answer for a book or chapter that does not exist; parse relies on it to
// refuse one.
int Catalog::versesIn(int b, int chapter) const
{
    if (b < 0 || b >= static_cast<int>(books_.size()))
        return 0;
    const auto& v = books_[static_cast<size_t>(b)].verses;
    if (chapter < 1 || chapter > static_cast<int>(v.size()))
        return 0;
    return v[static_cast<size_t>(chapter - 1)];
}

// Expects a book and chapter that exist, since it does not check them. In a book that starts at 1
// with a first chapter of 31 verses, 2:3 is 1 + 31 + 3 - 1 = 34.
int64_t Catalog::ordinal(int b, int chapter, int verse) const
{
    const auto& info = book(b);
    int64_t o = info.firstOrdinal;
    for (int c = 1; c < chapter; ++c)
        o += info.verses[static_cast<size_t>(c - 1)];
    return o + verse - 1;
}

bool Catalog::place(int64_t o, int& b, int& chapter, int& verse) const
{
    if (o < 1 || o > lastOrdinal_)
        return false;
    // Going backwards, the first book that starts at or before the number is the one that holds
    // it.
    for (size_t i = books_.size(); i-- > 0;) {
        if (books_[i].firstOrdinal <= o) {
            int64_t rest = o - books_[i].firstOrdinal;
            for (size_t c = 0; c < books_[i].verses.size(); ++c) {
                // For 34 in that book the rest is 33, which is not below 31; less 31 it is 2,
                // which falls in chapter 2 as verse 3.
                if (rest < books_[i].verses[c]) {
                    b = static_cast<int>(i);
                    chapter = static_cast<int>(c) + 1;
                    verse = static_cast<int>(rest) + 1;
                    return true;
                }
                rest -= books_[i].verses[c];
            }
            return false;
        }
    }
    return false;
}

Ref Catalog::parse(std::string_view text) const
{
    // The groups are book, chapter, first verse, last verse and last chapter. A dash after a verse
    // extends the verses, a dash straight after the chapter extends the chapters; a range of
    // verses across chapters does not match. Three digits at most keep stoi within range.
    static const std::regex re(R"(^([1-3]?[A-Z]{2,3})\.(\d{1,3})(?:(?::(\d{1,3})(?:-(\d{1,3}))?)|(?:-(\d{1,3})))?$)");
    std::string s = trimmed(text);
    // Lower case is accepted. The cast matters because toupper is undefined for negative char
    // values.
    for (auto& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::smatch m;
    if (!std::regex_match(s, m, re))
        throw ApiError(400, "bad_ref", "not a reference");
    auto b = bookByCode(m.str(1));
    if (!b)
        throw ApiError(400, "bad_ref", "unknown book");
    Ref r;
    r.book = *b;
    r.chapter = std::stoi(m.str(2));
    const int count = versesIn(r.book, r.chapter);
    if (count == 0)
        throw ApiError(404, "bad_ref", "no such chapter");
    if (m[3].matched) {
        r.vs = std::stoi(m.str(3));
        r.ve = m[4].matched ? std::stoi(m.str(4)) : r.vs;
        if (r.vs < 1 || r.vs > count || r.ve < r.vs)
            throw ApiError(404, "bad_ref", "no such verse");
        // The first verse must exist, but an end past the chapter is cut back: 30-40 in a chapter
        // of 31 verses becomes 30-31.
        r.ve = std::min(r.ve, count);
    } else if (m[5].matched) {
        r.chEnd = std::stoi(m.str(5));
        if (r.chEnd < r.chapter || versesIn(r.book, r.chEnd) == 0)
            throw ApiError(404, "bad_ref", "no such chapter");
    }
    return r;
}

// Writes the form that parse reads. A range of one verse collapses, so 3-3 comes out as :3.
std::string Catalog::apiRef(const Ref& r) const
{
    std::string s = book(r.book).code + "." + std::to_string(r.chapter);
    if (r.chEnd)
        return s + "-" + std::to_string(r.chEnd);
    if (!r.vs)
        return s;
    s += ":" + std::to_string(r.vs);
    if (r.ve && r.ve != r.vs)
        s += "-" + std::to_string(r.ve);
    return s;
}

std::string Catalog::label(const Ref& r) const
{
    std::string s = book(r.book).name + " " + std::to_string(r.chapter);
    if (r.chEnd)
        return s + "-" + std::to_string(r.chEnd);
    if (!r.vs)
        return s;
    s += ":" + std::to_string(r.vs);
    if (r.ve && r.ve != r.vs)
        s += "-" + std::to_string(r.ve);
    return s;
}

std::string Catalog::verseLabel(int b, int chapter, int verse) const
{
    return book(b).name + " " + std::to_string(chapter) + ":" + std::to_string(verse);
}

nlohmann::json Catalog::refJson(const Ref& r, bool withLabel) const
{
    nlohmann::json j{{"book", book(r.book).code}, {"chapter", r.chapter}};
    if (r.vs) {
        j["vs"] = r.vs;
        // A Ref with a start but no end counts as a single verse, so ve is present whenever vs is.
        j["ve"] = r.ve ? r.ve : r.vs;
    }
    if (r.chEnd)
        j["ch_end"] = r.chEnd;
    if (withLabel)
        j["label"] = label(r);
    return j;
}

}  // namespace lumora::server
