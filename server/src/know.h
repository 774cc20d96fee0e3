#pragma once

#include "service.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

// The theme panels and period titles of the published knowledge that a question touches;
// `shown` are the verse ordinals of the hits the answer carries.
struct KnowledgeAnswer {
    json themes = json::array();      // panels
    json periods = json::array();     // {"title"}
    json recognised = json::array();  // {"id", "score"} of each panel's theme, for the log
};
KnowledgeAnswer publishedKnowledge(Service& s, std::string_view question,
                                   const std::vector<int64_t>& shown);

// Loads a knowledge file ({"chrono": {...}, "themes": [{...}]}) as published documents,
// recorded in the history as "import". Themes whose slug exists are replaced; throws on a
// malformed file before anything is written.
struct ImportCount {
    int periods = 0;
    int themes = 0;
};
ImportCount importKnowledge(Service& s, const json& file, const std::string& user);

// The team's starter knowledge, loaded once into a database whose knowledge has never been
// touched (no history at all).
void seedKnowledge(Service& s);

}  // namespace lumora::server
