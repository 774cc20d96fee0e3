/*
 * Holds the fixed table of books and finds a book's position in it by either of its two short
 * names. Both finders share one template, which builds a hash map from the table on its first call
 * and only reads it afterwards. The position it returns is the book number used in the rest of the
 * server.
 */
#include "books.h"

#include <unordered_map>

namespace lumora::server {

const std::vector<BookDef>& bookDefs()
{
    // The order is data: GEN is 0, MAL 38, MAT 39 and REV 65. Moving or inserting a row would
    // shift the numbers of the books after it, away from those already stored in the database. The
    // views point at string literals, so they stay valid for the whole run.
    static const std::vector<BookDef> defs = {
        {"GEN", "Gen", "Geneza", true}, {"EXO", "Exod", "Exodul", true},
        {"LEV", "Lev", "Leviticul", true}, {"NUM", "Num", "Numeri", true},
        {"DEU", "Deut", "Deuteronomul", true}, {"JOS", "Josh", "Iosua", true},
        {"JDG", "Judg", "Judecători", true}, {"RUT", "Ruth", "Rut", true},
        {"1SA", "1Sam", "1 Samuel", true}, {"2SA", "2Sam", "2 Samuel", true},
        {"1KI", "1Kgs", "1 Împărați", true}, {"2KI", "2Kgs", "2 Împărați", true},
        {"1CH", "1Chr", "1 Cronici", true}, {"2CH", "2Chr", "2 Cronici", true},
        {"EZR", "Ezra", "Ezra", true}, {"NEH", "Neh", "Neemia", true},
        {"EST", "Esth", "Estera", true}, {"JOB", "Job", "Iov", true},
        {"PSA", "Ps", "Psalmii", true}, {"PRO", "Prov", "Proverbe", true},
        {"ECC", "Eccl", "Eclesiastul", true}, {"SNG", "Song", "Cântarea Cântărilor", true},
        {"ISA", "Isa", "Isaia", true}, {"JER", "Jer", "Ieremia", true},
        {"LAM", "Lam", "Plângerile lui Ieremia", true}, {"EZK", "Ezek", "Ezechiel", true},
        {"DAN", "Dan", "Daniel", true}, {"HOS", "Hos", "Osea", true},
        {"JOL", "Joel", "Ioel", true}, {"AMO", "Amos", "Amos", true},
        {"OBA", "Obad", "Obadia", true}, {"JON", "Jonah", "Iona", true},
        {"MIC", "Mic", "Mica", true}, {"NAM", "Nah", "Naum", true},
        {"HAB", "Hab", "Habacuc", true}, {"ZEP", "Zeph", "Țefania", true},
        {"HAG", "Hag", "Hagai", true}, {"ZEC", "Zech", "Zaharia", true},
        {"MAL", "Mal", "Maleahi", true},
        {"MAT", "Matt", "Matei", false}, {"MRK", "Mark", "Marcu", false},
        {"LUK", "Luke", "Luca", false}, {"JHN", "John", "Ioan", false},
        {"ACT", "Acts", "Faptele Apostolilor", false}, {"ROM", "Rom", "Romani", false},
        {"1CO", "1Cor", "1 Corinteni", false}, {"2CO", "2Cor", "2 Corinteni", false},
        {"GAL", "Gal", "Galateni", false}, {"EPH", "Eph", "Efeseni", false},
        {"PHP", "Phil", "Filipeni", false}, {"COL", "Col", "Coloseni", false},
        {"1TH", "1Thess", "1 Tesaloniceni", false}, {"2TH", "2Thess", "2 Tesaloniceni", false},
        {"1TI", "1Tim", "1 Timotei", false}, {"2TI", "2Tim", "2 Timotei", false},
        {"TIT", "Titus", "Tit", false}, {"PHM", "Phlm", "Filimon", false},
        {"HEB", "Heb", "Evrei", false}, {"JAS", "Jas", "Iacov", false},
        {"1PE", "1Pet", "1 Petru", false}, {"2PE", "2Pet", "2 Petru", false},
        {"1JN", "1John", "1 Ioan", false}, {"2JN", "2John", "2 Ioan", false},
        {"3JN", "3John", "3 Ioan", false}, {"JUD", "Jude", "Iuda", false},
        {"REV", "Rev", "Apocalipsa", false},
    };
    return defs;
}

namespace {
// The map is static per instantiation. Each caller passes its own lambda, which has a type of its
// own, and so gets its own map. Two callers passing the same type, such as a plain function
// pointer, would share the map built with the key of whichever came first.
template <typename Key>
std::optional<int> lookup(std::string_view value, Key key)
{
    static const auto map = [key] {
        std::unordered_map<std::string_view, int> m;
        const auto& defs = bookDefs();
        for (size_t i = 0; i < defs.size(); ++i)
            m.emplace(key(defs[i]), static_cast<int>(i));
        return m;
    }();
    // The match is exact, including case: "GEN" is found as a code, "gen" is not.
    auto it = map.find(value);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}
}  // namespace

std::optional<int> bookIndexByCode(std::string_view code)
{
    return lookup(code, [](const BookDef& b) { return b.code; });
}

// Spelling follows the second column of the table, so "Matt" gives 39 while the code "MAT" gives
// nothing.
std::optional<int> bookIndexByOsis(std::string_view osis)
{
    return lookup(osis, [](const BookDef& b) { return b.osis; });
}

}  // namespace lumora::server
