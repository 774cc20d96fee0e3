#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::server {

struct BookDef {
    std::string_view code;  // three-character code used on the wire (GEN, 1CO, ...)
    std::string_view osis;  // OSIS name used by the SWORD modules
    std::string_view name;  // Romanian name shown to readers
    bool ot;
};

// The 66 books in canonical order; a book's index here is its number in the database.
const std::vector<BookDef>& bookDefs();
std::optional<int> bookIndexByCode(std::string_view code);
std::optional<int> bookIndexByOsis(std::string_view osis);

}  // namespace lumora::server
