#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora::import {

// One OSIS tag as it appears in the raw module text.
struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
    std::string_view raw;
    std::string attr(std::string_view key) const;
};

// Walks raw OSIS text, handing text runs and tags to the callbacks in order.
template <typename OnText, typename OnTag>
void scanOsis(std::string_view raw, OnText onText, OnTag onTag);

Tag parseTag(std::string_view raw);
std::string decodeEntities(std::string_view text);
// Collapses runs of white space into one blank and trims both ends.
std::string squeeze(std::string_view text);

// A WEB verse as served: plain text, with the words of Jesus in <span class="Isus">.
std::string webVerseText(std::string_view raw);

template <typename OnText, typename OnTag>
void scanOsis(std::string_view raw, OnText onText, OnTag onTag)
{
    size_t i = 0;
    while (i < raw.size()) {
        auto lt = raw.find('<', i);
        if (lt == std::string_view::npos) {
            onText(raw.substr(i));
            return;
        }
        if (lt > i)
            onText(raw.substr(i, lt - i));
        auto gt = raw.find('>', lt);
        if (gt == std::string_view::npos)
            return;
        onTag(parseTag(raw.substr(lt, gt - lt + 1)));
        i = gt + 1;
    }
}

}  // namespace lumora::import
