/*
 * Turns the raw OSIS markup of one verse into the text that is served. The header's scanOsis cuts
 * the input into text runs and tags, building each tag with parseTag, and webVerseText receives
 * both through two callbacks that share its local state, so a tag decides what happens to the text
 * after it. Visible text goes through decodeEntities; the finished string goes through squeeze, a
 * tidying of the spans and squeeze again. A Tag keeps only a view of its source, so the raw text
 * must outlive it.
 */
#include "osis.h"

#include <cctype>
#include <cstring>

namespace lumora::import {

std::string Tag::attr(std::string_view key) const
{
    // The leading blank stops a match on the tail of a longer name: asking for ID does not find
    // eID. Only double-quoted values are found, and a missing attribute looks the same as an empty
    // one.
    std::string needle = " " + std::string(key) + "=\"";
    auto p = raw.find(needle);
    if (p == std::string_view::npos)
        return {};
    p += needle.size();
    auto e = raw.find('"', p);
    if (e == std::string_view::npos)
        return {};
    return decodeEntities(raw.substr(p, e - p));
}

Tag parseTag(std::string_view raw)
{
    Tag t;
    t.raw = raw;
    // Expects the whole tag with both angle brackets: index 1 steps over the first, and the byte
    // before the last one shows whether the tag closes itself.
    size_t i = 1;
    if (i < raw.size() && raw[i] == '/') {
        t.closing = true;
        ++i;
    }
    while (i < raw.size() && (std::isalnum(static_cast<unsigned char>(raw[i])) || raw[i] == ':'))
        t.name += raw[i++];
    t.selfClosing = raw.size() >= 2 && raw[raw.size() - 2] == '/';
    return t;
}

std::string decodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        auto semi = text.find(';', i);
        // A distance of 8 allows names of up to seven characters. Anything unknown, numeric
        // references included, keeps its ampersand and is copied as it stands.
        if (semi == std::string_view::npos || semi - i > 8) {
            out += '&';
            continue;
        }
        auto ent = text.substr(i + 1, semi - i - 1);
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "quot")
            out += '"';
        else if (ent == "apos")
            out += '\'';
        else {
            out += '&';
            continue;
        }
        // Resuming after the semicolon means decoded output is not decoded again: &amp;lt; becomes
        // &lt; and stays so.
        i = semi;
    }
    return out;
}

std::string squeeze(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        // A blank is written only once another character follows, which trims the end; the test on
        // out trims the start.
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

namespace {
bool wordChar(char c)
{
    // Bytes with the high bit set belong to multi-byte UTF-8 characters, so accented letters count
    // as part of a word.
    return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
}
}  // namespace

std::string webVerseText(std::string_view raw)
{
    std::string out;
    int skipDepth = 0;          // inside <note> or a <title> that is not a psalm's own
    bool psalmTitle = false;    // inside a canonical psalm title, which is part of the text
    std::vector<bool> quotes;   // open <q> tags: true when it is a saying of Jesus
    bool gap = false;           // a removed footnote may have separated two words
    bool done = false;          // the module appends non-verse matter (the glossary) at the end
    char lastVisible = 0;       // last byte of text, markup not counted
    scanOsis(
        raw,
        [&](std::string_view text) {
            if (skipDepth || done)
                return;
            auto decoded = decodeEntities(text);
            if (decoded.empty())
                return;
            // "born</q><note/><q>Son" or "Peter,</q><note/><q>and": the words met only
            // across the removed note, so the blank is put back.
            const char first = decoded.front();
            // The test for a non-zero lastVisible also matters to strchr, which would find the
            // terminating zero of its list.
            if (gap && lastVisible && !std::isspace(static_cast<unsigned char>(lastVisible)) &&
                wordChar(first) && (wordChar(lastVisible) || std::strchr(",;:.!?)", lastVisible)))
                out += ' ';
            gap = false;
            out += decoded;
            lastVisible = decoded.back();
        },
        [&](const Tag& tag) {
            if (done)
                return;
            if ((tag.name == "div" && tag.attr("type") == "glossary") ||
                (tag.name == "div" && tag.attr("type") == "book" && !tag.attr("eID").empty())) {
                done = true;
                return;
            }
            if (tag.name == "title" && !skipDepth && !tag.selfClosing && !tag.closing &&
                tag.attr("type") == "psalm" && tag.attr("canonical") == "true") {
                psalmTitle = true;
                return;
            }
            // Must come before the general title case, which would count this closing tag against
            // skipDepth and set gap.
            if (tag.name == "title" && psalmTitle && tag.closing) {
                psalmTitle = false;
                out += ' ';
                lastVisible = ' ';
                return;
            }
            if (tag.name == "note" || tag.name == "title") {
                if (tag.selfClosing)
                    return;
                // Counted, not flagged, because a note may sit inside a skipped title: depth goes
                // 1, 2, 1, 0. A stray closing tag is clamped to 0, since a negative depth would
                // count as true and suppress the text after it.
                skipDepth += tag.closing ? -1 : 1;
                if (skipDepth < 0)
                    skipDepth = 0;
                gap = true;
                return;
            }
            if (skipDepth)
                return;
            if (tag.name == "q") {
                if (tag.selfClosing)
                    return;
                if (!tag.closing) {
                    bool jesus = tag.attr("who") == "Jesus";
                    // Other speakers are pushed too, so that their closing tag pops their own
                    // entry and does not end a span of Jesus around it.
                    quotes.push_back(jesus);
                    if (jesus)
                        out += "<span class=\"Isus\">";
                } else if (!quotes.empty()) {
                    if (quotes.back())
                        out += "</span>";
                    quotes.pop_back();
                }
                return;
            }
            if (tag.name == "l" || tag.name == "lg" || tag.name == "lb" || tag.name == "p" ||
                tag.name == "div") {
                out += ' ';
                lastVisible = ' ';
            }
        });
    // A saying still open when the text ends gets its span closed here.
    for (auto it = quotes.rbegin(); it != quotes.rend(); ++it)
        if (*it)
            out += "</span>";
    // Tidy blanks, keeping them outside the spans so the text reads the same without markup.
    std::string s = squeeze(out);
    auto fix = [&](const std::string& from, const std::string& to) {
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
    };
    fix("<span class=\"Isus\"> ", " <span class=\"Isus\">");
    fix(" </span>", "</span> ");
    // Works only after the two moves above: a span holding just a blank has become empty by now.
    fix("<span class=\"Isus\"></span>", "");
    // One saying split by a footnote reads as one span.
    fix("</span> <span class=\"Isus\">", " ");
    fix("</span><span class=\"Isus\">", "");
    // Moving blanks out of spans can leave two in a row or one at either end, hence the second
    // pass.
    return squeeze(s);
}

}  // namespace lumora::import
