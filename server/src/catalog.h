#pragma once

#include "db.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lumora::server {

struct BookInfo {
    std::string code;
    std::string name;
    bool ot = true;
    std::vector<int> verses;  // per chapter
    int64_t firstOrdinal = 0; // ordinal of verse 1:1 (ordinals run over all 66 books from 1)
};

// A place in the Bible as the wire names it (GEN.1, GEN.1:3, GEN.1:3-5, GEN.1-3).
struct Ref {
    int book = 0;
    int chapter = 0;
    int vs = 0;     // 0: the whole chapter
    int ve = 0;
    int chEnd = 0;  // last chapter of a range of whole chapters, 0 when none
};

// The shape of the Bible, read once from the database.
class Catalog {
public:
    explicit Catalog(Connection& c);

    const std::vector<BookInfo>& books() const { return books_; }
    const BookInfo& book(int b) const { return books_[static_cast<size_t>(b)]; }
    std::optional<int> bookByCode(std::string_view code) const;
    int versesIn(int book, int chapter) const;
    int64_t ordinal(int book, int chapter, int verse) const;
    // Inverse of ordinal: false when out of range.
    bool place(int64_t ordinal, int& book, int& chapter, int& verse) const;
    int64_t lastOrdinal() const { return lastOrdinal_; }

    // Parses and checks a reference; throws ApiError bad_ref.
    Ref parse(std::string_view text) const;
    std::string apiRef(const Ref& r) const;
    std::string label(const Ref& r) const;
    std::string verseLabel(int book, int chapter, int verse) const;
    nlohmann::json refJson(const Ref& r, bool withLabel = true) const;

    const nlohmann::json& catalogJson() const { return json_; }
    const std::vector<std::string>& quenbyBooks() const { return quenby_; }

private:
    std::vector<BookInfo> books_;
    std::vector<std::string> quenby_;
    nlohmann::json json_;
    int64_t lastOrdinal_ = 0;
};

}  // namespace lumora::server
