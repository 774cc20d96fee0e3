#pragma once

#include "best_first.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora::server {

// BM25 over the folded words of a set of texts, held in memory: the meaning search asks for
// words and word beginnings ("forgiv"*) on every question, and FTS5 answers a prefix by
// walking its b-tree and the length of every matching row, several milliseconds a question.
// Scores follow FTS5's bm25() (k1 1.2, b 0.75, each term of the query one phrase), so the
// ranking is the one the FTS5 tables give.
class WordIndex {
public:
    // One term of a query: a word, or a word beginning; with formsOf, only the words that
    // begin so and are forms of that word (isFormOf).
    struct Term {
        std::string word;
        bool prefix = false;
        std::string formsOf;
        bool operator==(const Term&) const = default;
    };

    // Building: each document once, its words in order (repeats count).
    void add(uint32_t doc, const std::vector<std::string_view>& words);
    void finish();

    // The n documents of highest score that keep(doc) allows, best first (ties: lower doc).
    // A document matches when it holds any of the terms.
    template <typename Keep>
    std::vector<std::pair<uint32_t, double>> top(const std::vector<Term>& terms, size_t n,
                                                 Keep keep) const;
    size_t documents() const { return docs_; }
    // The words, sorted; a word's number is its place here.
    const std::vector<std::string>& vocabulary() const { return vocab_; }
    bool contains(std::string_view word) const
    {
        return std::binary_search(vocab_.begin(), vocab_.end(), word);
    }
    // Whether some document holds a form of the word (isFormOf).
    bool containsFormOf(std::string_view word) const;
    // The numbers of each document's distinct words, ascending, by document.
    std::vector<std::vector<uint32_t>> documentWords() const;

private:
    struct Posting {
        uint32_t doc;
        uint32_t count;
    };
    // The vocabulary numbers a term covers: one word, or the sorted range a prefix begins.
    std::pair<size_t, size_t> range(const Term& t) const;
    // range() without the words a forms term leaves out.
    std::vector<size_t> covered(const Term& t) const;
    std::vector<std::pair<uint32_t, double>> scored(const std::vector<Term>& terms) const;

    std::unordered_map<std::string, std::vector<Posting>> building_;
    std::vector<std::string> vocab_;                // sorted
    std::vector<std::vector<Posting>> postings_;    // by vocabulary number, by doc
    std::vector<uint32_t> length_;                  // words by doc
    size_t docs_ = 0;
    double avgLength_ = 0;
};

template <typename Keep>
std::vector<std::pair<uint32_t, double>> WordIndex::top(const std::vector<Term>& terms, size_t n,
                                                        Keep keep) const
{
    auto all = scored(terms);
    std::erase_if(all, [&](const auto& d) { return !keep(d.first); });
    keepBest(all, n);
    return all;
}

}  // namespace lumora::server
