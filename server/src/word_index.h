#pragma once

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
// Scores follow FTS5's bm25() (k1 1.2, b 0.75), each term of the query one phrase of FTS5.
class WordIndex {
public:
    struct Form {
        std::string word;
        bool prefix = false;
    };
    // One term of a query: a word, or a word beginning, or alternatives that count as one word
    // (its forms and synonyms: their counts add up, a text holding any of them holds the term).
    using Term = std::vector<Form>;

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

private:
    struct Posting {
        uint32_t doc;
        uint32_t count;
    };
    // The vocabulary numbers a form covers: one word, or the sorted range a prefix begins.
    std::pair<size_t, size_t> range(const Form& f) const;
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
    auto better = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    if (all.size() > n) {
        std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), better);
        all.resize(n);
    } else {
        std::sort(all.begin(), all.end(), better);
    }
    return all;
}

}  // namespace lumora::server
