/*
 * Turns the OSIS markup of one commentary entry into chunks of text whose segments are either
 * plain or carry Bible references. The tag and text callbacks of scanOsis feed a ChunkBuilder,
 * which joins text runs, opens a chunk at titles and verse labels, and tidies white space when a
 * chunk is finished. References come in two passes: tagged ones are parsed while scanning, and
 * those written as plain words are searched for afterwards, when the runs are whole. A reference
 * that cannot be resolved stays in the text, so the wording is kept even where no link is made.
 */
#include "commentary.h"

#include "../src/books.h"
#include "../src/text.h"
#include "osis.h"

#include <cctype>
#include <regex>

namespace lumora::import {

using lumora::server::bookIndexByOsis;

// Joins the segments without separators. Reference labels are segments as well, so the result
// reads as the full sentence.
std::string ChunkOut::body() const
{
    std::string s;
    for (const auto& seg : segments)
        s += seg.t;
    return s;
}

namespace {

// One end of an OSIS reference. A negative book marks it as unusable; chapter or verse 0 means
// that part was not given.
struct OsisPoint {
    int book = -1;
    int chapter = 0;
    int verse = 0;
};

// Cuts a point such as Gen.1.1 at its dots into book, chapter and verse. An unknown book, or a
// number that std::stoi rejects, gives a negative book, which the caller skips.
OsisPoint parsePoint(std::string_view p)
{
    OsisPoint out;
    if (auto colon = p.find(':'); colon != std::string_view::npos)
        p = p.substr(colon + 1);  // "Bible:Gen.1.1"
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs up to and including the end of the string, so the last part, which has no dot after it,
    // is taken as well.
    while (start <= p.size()) {
        auto dot = p.find('.', start);
        if (dot == std::string_view::npos)
            dot = p.size();
        parts.emplace_back(p.substr(start, dot - start));
        start = dot + 1;
    }
    if (parts.empty())
        return out;
    auto b = bookIndexByOsis(parts[0]);
    if (!b)
        return out;
    out.book = *b;
    try {
        if (parts.size() > 1)
            out.chapter = std::stoi(parts[1]);
        if (parts.size() > 2)
            out.verse = std::stoi(parts[2]);
    } catch (...) {
        out.book = -1;
    }
    return out;
}

}  // namespace

// Reads a blank-separated list of points and ranges, giving every result the same label.
// Gen.1.1-Gen.1.5 becomes verses 1 to 5. A range that leaves the chapter, such as
// Gen.1.31-Gen.2.3, keeps only its start, because a RefOut holds a single chapter. Pieces without
// a known book and chapter are dropped.
std::vector<RefOut> parseOsisRef(std::string_view osisRef, std::string_view label)
{
    std::vector<RefOut> out;
    for (const auto& piece : lumora::server::split(osisRef, ' ')) {
        if (piece.empty())
            continue;
        auto dash = piece.find('-');
        OsisPoint a = parsePoint(std::string_view(piece).substr(0, dash));
        if (a.book < 0 || a.chapter <= 0)
            continue;
        RefOut r{a.book, a.chapter, a.verse, a.verse, std::string(label)};
        if (dash != std::string::npos) {
            OsisPoint b = parsePoint(std::string_view(piece).substr(dash + 1));
            if (b.book == a.book && b.chapter == a.chapter && b.verse >= a.verse)
                r.ve = b.verse;
        }
        out.push_back(std::move(r));
    }
    return out;
}


namespace {

// Collects text and references into chunks in reading order. Only finished chunks are in the
// public list, so finishChunk must be called once more after the last input.
class ChunkBuilder {
public:
    std::vector<ChunkOut> chunks;

    void startChunk(std::string heading)
    {
        finishChunk();
        cur_ = ChunkOut{};
        cur_.heading = std::move(heading);
        open_ = true;
    }

    void text(std::string_view t)
    {
        if (!open_)
            startChunk({});
        auto& segs = cur_.segments;
        // Text never joins a segment that has references, or it would become part of the link's
        // label.
        if (segs.empty() || !segs.back().refs.empty())
            segs.push_back({});
        segs.back().t += t;
    }

    void ref(std::string label, std::vector<RefOut> refs)
    {
        if (!open_)
            startChunk({});
        // A reference that resolved to nothing goes back in as text, where the later search for
        // plain references can still look at it.
        if (refs.empty()) {
            text(label);
            return;
        }
        cur_.segments.push_back({std::move(label), std::move(refs)});
    }

    void paragraph()
    {
        if (open_ && !cur_.segments.empty())
            text("\n");
    }

    // Blanks and newlines alone do not count as text, so white space between tags does not make a
    // title open another chunk.
    bool hasText() const
    {
        for (const auto& s : cur_.segments)
            if (s.t.find_first_not_of(" \n") != std::string::npos)
                return true;
        return false;
    }

    ChunkOut& current() { return cur_; }

    // Closes the open chunk, and does nothing when none is open. A chunk left without segments is
    // not stored; its heading passes to the chunk before if that one has none, and is dropped
    // otherwise.
    void finishChunk()
    {
        if (!open_)
            return;
        open_ = false;
        tidy(cur_);
        if (!cur_.segments.empty())
            chunks.push_back(std::move(cur_));
        else if (!cur_.heading.empty() && !chunks.empty() && chunks.back().heading.empty())
            chunks.back().heading = cur_.heading;
    }

private:
    ChunkOut cur_;
    bool open_ = false;

    static void tidy(ChunkOut& c)
    {
        // White space: runs become one blank, paragraph breaks one newline, none at the ends;
        // a reference run never starts with the blank before it.
        std::vector<SegmentOut> kept;
        // Both flags live across segments: white space is only noted, then written out before the
        // next visible character. That is why it vanishes at the end of a chunk and why a run
        // split over two segments still counts as one.
        bool space = false, nl = false;
        for (auto& s : c.segments) {
            std::string t;
            for (char ch : s.t) {
                if (ch == '\n') {
                    nl = true;
                    continue;
                }
                if (ch == ' ' || ch == '\t' || ch == '\r') {
                    space = true;
                    continue;
                }
                // Nothing visible yet means the white space is leading and is dropped. A newline
                // wins over a blank, so "a", blank, newline, blank, "b" comes out as "a", newline,
                // "b". In front of a reference it goes to the end of the segment before.
                if (!kept.empty() || !t.empty()) {
                    std::string ws = nl ? "\n" : (space ? " " : "");
                    if (t.empty() && !s.refs.empty() && !kept.empty())
                        kept.back().t += ws;
                    else
                        t += ws;
                }
                nl = space = false;
                t += ch;
            }
            if (t.empty())
                continue;
            s.t = std::move(t);
            kept.push_back(std::move(s));
        }
        c.segments = std::move(kept);
    }
};

// Recognises a bold label at the start of a verse block. "Verses 3-5" gives 3 and 5, "Verse 4"
// gives 4 and 4, and a range that runs backwards is cut to its first verse. On false the outputs
// are left as they were.
bool parseVerseLabel(const std::string& label, int& vs, int& ve)
{
    static const std::regex re(R"(^\s*Verses?\s+(\d+)(?:\s*[-–,]\s*(\d+))?)");
    std::smatch m;
    if (!std::regex_search(label, m, re))
        return false;
    vs = std::stoi(m[1]);
    ve = m[2].matched ? std::stoi(m[2]) : vs;
    if (ve < vs)
        ve = vs;
    return true;
}

// Reads the list that may follow a reference: "Lu 17:26, 27" (another verse of the chapter),
// "Ro 8:28, 9:1" (another chapter, when chapters are written). A number that starts a book
// name ("Lu 17:26, 1 Co 3:4") ends the list. Gives the end of what was read.
size_t continueList(const std::string& t, size_t p, std::vector<RefOut>& refs, bool chapters)
{
    // Reads one to three digits and moves q past them. Gives 0 for no digits and also when a
    // fourth follows, so a year such as 1611 is not taken for a verse.
    auto digits = [&](size_t& q) {
        int n = 0, k = 0;
        while (q < t.size() && k < 3 && std::isdigit(static_cast<unsigned char>(t[q]))) {
            n = n * 10 + (t[q] - '0');
            ++q;
            ++k;
        }
        return k && !(q < t.size() && std::isdigit(static_cast<unsigned char>(t[q]))) ? n : 0;
    };
    // Moves q past a hyphen or en dash and the blanks around it; without a dash q stays where it
    // was.
    auto dash = [&](size_t& q) {
        size_t d = q;
        while (d < t.size() && t[d] == ' ')
            ++d;
        if (d < t.size() && t[d] == '-')
            q = d + 1;
        else if (t.compare(d, 3, "\xE2\x80\x93") == 0)  // en dash
            q = d + 3;
        else
            return false;
        while (q < t.size() && t[q] == ' ')
            ++q;
        return true;
    };
    // Each round reads ahead with q and moves p only once an item is accepted, so a stop at any
    // point leaves the rest of the text unread.
    while (true) {
        size_t q = p;
        while (q < t.size() && t[q] == ' ')
            ++q;
        if (q >= t.size() || t[q] != ',')
            break;
        ++q;
        while (q < t.size() && t[q] == ' ')
            ++q;
        // Starts as a copy of the last reference, so a bare number inherits its book and chapter.
        // After "Ro 8:28, 9:1, 3" the last item is 9:3. The caller must pass at least one
        // reference.
        RefOut r = refs.back();
        const int a = digits(q);
        if (!a)
            break;
        if (q < t.size() && t[q] == ':') {
            if (!chapters)
                break;
            ++q;
            const int v = digits(q);
            if (!v)
                break;
            r.chapter = a;
            r.vs = r.ve = v;
        } else {
            r.vs = r.ve = a;
        }
        size_t after = q;
        if (dash(after)) {
            const int e = digits(after);
            // A range that runs backwards is not taken: q stays before the dash and the item is
            // the single verse.
            if (e >= r.vs) {
                r.ve = e;
                q = after;
            }
        }
        // "1 Co", "2 Ki": the number belongs to the next book's name.
        size_t look = q;
        while (look < t.size() && t[look] == ' ')
            ++look;
        if (look > q && look < t.size() && std::isupper(static_cast<unsigned char>(t[look])))
            break;
        if (q < t.size() && std::isalpha(static_cast<unsigned char>(t[q])))
            break;
        refs.push_back(r);
        p = q;
    }
    return p;
}

// Finds references written as plain text in one run and splits it around them.
std::vector<SegmentOut> splitPlainRefs(const SegmentOut& seg, int book, int chapter,
                                       const BookResolver& resolve)
{
    // Three forms are tried: verses of the current chapter (groups 2 and 3), a chapter of the
    // current book (4 to 6), and a named book (7 to 10). Numbers have at most three digits, so
    // std::stoi cannot overflow.
    static const std::regex re(
        R"(\b(?:(ver|vv|verses?)\.?\s*(\d{1,3})(?:\s*(?:-|–)\s*(\d{1,3}))?)|)"
        R"(\b(?:ch|chap)\.\s*(\d{1,3})(?::(\d{1,3})(?:\s*(?:-|–)\s*(\d{1,3}))?)?|)"
        R"(\b((?:[1-3]\s?)?[A-Z][a-z]{1,11})\.?\s+(\d{1,3}):(\d{1,3})(?:\s*(?:-|–)\s*(\d{1,3}))?)");
    std::vector<SegmentOut> out;
    const std::string& t = seg.t;
    size_t last = 0;
    for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator();
         ++it) {
        const auto& m = *it;
        RefOut r;
        r.label = m.str(0);
        auto num = [&](int g) { return m[g].matched ? std::stoi(m[g]) : 0; };
        if (m[2].matched) {
            r = {book, chapter, num(2), m[3].matched ? num(3) : num(2), r.label};
        } else if (m[4].matched) {
            r = {book, num(4), num(5), m[6].matched ? num(6) : num(5), r.label};
        } else {
            // A capitalised word before numbers need not be a book. When it does not resolve, last
            // is not moved and the words go out with the next plain piece.
            auto b = resolve(m.str(7));
            if (!b)
                continue;
            r = {*b, num(8), num(9), m[10].matched ? num(10) : num(9), r.label};
        }
        if (r.chapter <= 0 || r.ve < r.vs)
            continue;
        auto pos = static_cast<size_t>(m.position(0));
        if (pos < last)
            continue;  // inside the list of the reference before
        std::vector<RefOut> refs{r};
        // In "see Ro 8:28, 30 now" the match starts at 4 and the list ends at 15. That gives the
        // pieces "see ", "Ro 8:28, 30" with two references, and " now"; both references carry the
        // whole middle piece as label.
        const size_t end = continueList(t, pos + r.label.size(), refs, m[7].matched || m[4].matched);
        for (auto& x : refs)
            x.label = t.substr(pos, end - pos);
        if (pos > last)
            out.push_back({t.substr(last, pos - last), {}});
        out.push_back({t.substr(pos, end - pos), std::move(refs)});
        last = end;
    }
    if (last < t.size())
        out.push_back({t.substr(last), {}});
    return out;
}

}  // namespace

std::vector<ChunkOut> parseCommentaryEntry(std::string_view raw, int book, int chapter,
                                           const BookResolver& resolve)
{
    ChunkBuilder b;
    // While a title, bold run or reference is open, its text is held back, since what to do with
    // it is known only at the closing tag.
    enum class Capture { None, Title, Bold, Ref } capture = Capture::None;
    std::string captured, refAttr, titles;
    int skipDepth = 0;

    scanOsis(
        raw,
        [&](std::string_view text) {
            if (skipDepth)
                return;
            auto d = decodeEntities(text);
            // The source writes verse numbers in running text as "#(18)".
            for (size_t p = d.find("#("); p != std::string::npos; p = d.find("#(", p)) {
                auto close = d.find(')', p);
                if (close == std::string::npos)
                    break;
                d.replace(close, 1, "");
                d.replace(p, 2, "");
            }
            if (capture != Capture::None)
                captured += d;
            else
                b.text(d);
        },
        [&](const Tag& tag) {
            if (tag.name == "note") {
                // Counts nested notes so that their text and tags are skipped to the outermost
                // end; a stray closing tag cannot push the depth below zero.
                if (!tag.selfClosing)
                    skipDepth = std::max(0, skipDepth + (tag.closing ? -1 : 1));
                return;
            }
            if (skipDepth)
                return;
            if (tag.name == "title" && !tag.selfClosing) {
                if (!tag.closing) {
                    capture = Capture::Title;
                    captured.clear();
                } else if (capture == Capture::Title) {
                    capture = Capture::None;
                    auto t = squeeze(captured);
                    if (!t.empty()) {
                        // Text gathered so far belongs to what came before the title, so a new
                        // chunk is opened and the heading is not laid over it.
                        if (b.hasText())
                            b.startChunk({});
                        titles += (titles.empty() ? "" : " · ") + t;
                        if (!b.hasText())
                            b.current().heading = titles;
                    }
                }
                return;
            }
            if (tag.name == "hi" && !tag.selfClosing) {
                if (!tag.closing) {
                    capture = Capture::Bold;
                    captured.clear();
                } else if (capture == Capture::Bold) {
                    capture = Capture::None;
                    auto label = squeeze(captured);
                    int vs = 0, ve = 0;
                    // A bold verse label opens a chunk and fixes its verse range; other bold text
                    // is ordinary wording and goes back into the run.
                    if (parseVerseLabel(label, vs, ve)) {
                        b.startChunk(label);
                        b.current().vs = vs;
                        b.current().ve = ve;
                        titles.clear();
                    } else {
                        b.text(label);
                    }
                }
                return;
            }
            if (tag.name == "reference" && !tag.selfClosing) {
                if (!tag.closing) {
                    capture = Capture::Ref;
                    captured.clear();
                    // Kept from the opening tag, because the closing tag carries no attributes.
                    refAttr = tag.attr("osisRef");
                } else if (capture == Capture::Ref) {
                    capture = Capture::None;
                    auto label = squeeze(captured);
                    b.ref(label, parseOsisRef(refAttr, label));
                }
                return;
            }
            if (tag.name == "row" && tag.closing) {
                b.paragraph();
                return;
            }
            if (tag.name == "cell" && tag.closing) {
                // Parts the words of neighbouring table cells; surplus blanks are removed when the
                // chunk is tidied.
                b.text(" ");
                return;
            }
            if (tag.name == "div" || tag.name == "p" || tag.name == "lb")
                b.paragraph();
        });
    b.finishChunk();

    // Plain-text references, once the runs are complete.
    for (auto& c : b.chunks) {
        std::vector<SegmentOut> segs;
        for (const auto& s : c.segments) {
            if (!s.refs.empty()) {
                segs.push_back(s);
                continue;
            }
            for (auto& piece : splitPlainRefs(s, book, chapter, resolve))
                segs.push_back(std::move(piece));
        }
        c.segments = std::move(segs);
    }
    return b.chunks;
}

}  // namespace lumora::import
