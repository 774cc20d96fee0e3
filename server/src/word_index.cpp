/*
 * Builds an inverted index in memory and ranks documents against query terms with BM25. add()
 * gathers postings in a hash map, and finish() moves them into a sorted vocabulary with parallel
 * posting lists; queries read just those, so finish() must come after the last add(). A term is
 * resolved to vocabulary numbers by range() and covered(), and scored() sums the postings behind
 * them.
 */
#include "word_index.h"

#include "language.h"

#include <algorithm>
#include <cmath>

namespace lumora::server {

void WordIndex::add(uint32_t doc, const std::vector<std::string_view>& words)
{
    if (doc >= length_.size())
        length_.resize(doc + 1, 0);
    length_[doc] = static_cast<uint32_t>(words.size());
    ++docs_;
    for (const auto w : words) {
        auto& list = building_[std::string(w)];
        // A document's words arrive together, so a repeat finds its own posting last in the list:
        // a word occurring twice gives one posting with count 2.
        if (!list.empty() && list.back().doc == doc)
            ++list.back().count;
        else
            list.push_back({doc, 1});
    }
}

void WordIndex::finish()
{
    vocab_.reserve(building_.size());
    for (const auto& [w, _] : building_)
        vocab_.push_back(w);
    std::sort(vocab_.begin(), vocab_.end());
    postings_.resize(vocab_.size());
    for (size_t i = 0; i < vocab_.size(); ++i) {
        auto& list = building_[vocab_[i]];
        std::sort(list.begin(), list.end(), [](const Posting& a, const Posting& b) { return a.doc < b.doc; });
        postings_[i] = std::move(list);
    }
    building_.clear();
    double total = 0;
    for (uint32_t l : length_)
        total += l;
    // Divides by the documents added, not by length_.size(), so unused ids do not pull the average
    // down.
    avgLength_ = docs_ ? total / static_cast<double>(docs_) : 0;
}

std::vector<std::vector<uint32_t>> WordIndex::documentWords() const
{
    std::vector<std::vector<uint32_t>> out(length_.size());
    // Walking the vocabulary in order leaves each document's numbers ascending without a sort.
    for (size_t v = 0; v < postings_.size(); ++v)
        for (const auto& p : postings_[v])
            out[p.doc].push_back(static_cast<uint32_t>(v));
    return out;
}

std::pair<size_t, size_t> WordIndex::range(const Term& t) const
{
    const auto first = std::lower_bound(vocab_.begin(), vocab_.end(), t.word);
    if (!t.prefix) {
        const bool found = first != vocab_.end() && *first == t.word;
        const auto at = static_cast<size_t>(first - vocab_.begin());
        return {at, found ? at + 1 : at};
    }
    // Sorting puts words with a common beginning side by side, so the range ends at the first that
    // differs.
    auto last = first;
    while (last != vocab_.end() && last->compare(0, t.word.size(), t.word) == 0)
        ++last;
    return {static_cast<size_t>(first - vocab_.begin()), static_cast<size_t>(last - vocab_.begin())};
}

std::vector<size_t> WordIndex::covered(const Term& t) const
{
    const auto [from, to] = range(t);
    std::vector<size_t> out;
    if (t.formsOf.empty()) {
        for (size_t v = from; v < to; ++v)
            out.push_back(v);
        return out;
    }
    const std::string stem = englishStem(t.formsOf);
    for (size_t v = from; v < to; ++v)
        if (isFormOf(vocab_[v], t.formsOf, stem))
            out.push_back(v);
    return out;
}

bool WordIndex::containsFormOf(std::string_view word) const
{
    const std::string w(word);
    // A form need not begin with the whole word, so the second look starts from its stem.
    return !covered({w, true, w}).empty() || !covered({englishStem(word), true, w}).empty();
}

std::vector<std::pair<uint32_t, double>> WordIndex::scored(const std::vector<Term>& terms) const
{
    constexpr double k1 = 1.2, b = 0.75;
    std::vector<double> score(length_.size(), 0.0);
    std::vector<uint32_t> count(length_.size(), 0);  // of one term
    std::vector<uint32_t> matched, touched;
    for (const auto& t : terms) {
        touched.clear();
        for (size_t v : covered(t))
            for (const auto& p : postings_[v]) {
                // A zero count means the document is new to this term, so one holding several
                // words of a prefix is a single hit.
                if (!count[p.doc])
                    touched.push_back(p.doc);
                count[p.doc] += p.count;
            }
        if (touched.empty())
            continue;
        const double n = static_cast<double>(docs_), hits = static_cast<double>(touched.size());
        // As in FTS5: a term in more than half the rows counts barely above zero.
        double idf = std::log((n - hits + 0.5) / (hits + 0.5));
        // With 10 documents and 6 hits the logarithm is of 4.5 / 6.5, below zero. The small
        // positive value keeps the score above 0, which the check for first matches below relies
        // on.
        if (idf <= 0)
            idf = 1e-6;
        for (uint32_t doc : touched) {
            const double f = count[doc], dl = length_[doc];
            if (score[doc] == 0)
                matched.push_back(doc);
            score[doc] += idf * (f * (k1 + 1)) / (f + k1 * (1 - b + b * dl / avgLength_));
            // Resetting just the touched documents readies the counts for the next term.
            count[doc] = 0;
        }
    }
    std::vector<std::pair<uint32_t, double>> out;
    out.reserve(matched.size());
    for (uint32_t doc : matched)
        out.emplace_back(doc, score[doc]);
    return out;
}

}  // namespace lumora::server
