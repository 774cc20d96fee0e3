#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::import {

struct RefOut {
    int book = 0;
    int chapter = 0;
    int vs = 0;  // 0: the whole chapter
    int ve = 0;
    std::string label;
};

struct SegmentOut {
    std::string t;
    std::vector<RefOut> refs;
};

struct ChunkOut {
    std::string heading;
    std::vector<SegmentOut> segments;
    int vs = 0;  // from a "Verses 3-5" label; 0 when the chunk has none
    int ve = 0;
    std::string body() const;
};

// Resolves an abbreviated book name ("Ro", "1Jo", "Rev") to a book index.
using BookResolver = std::function<std::optional<int>(std::string_view)>;

// Splits one commentary entry into chunks: the chapter's titles and outline, then one chunk
// per "Verses a-b" block; references, tagged or written in the text, become segments.
std::vector<ChunkOut> parseCommentaryEntry(std::string_view raw, int book, int chapter,
                                           const BookResolver& resolve);

std::vector<RefOut> parseOsisRef(std::string_view osisRef, std::string_view label);

}  // namespace lumora::import
