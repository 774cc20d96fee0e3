#pragma once

#include "db.h"

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora::server {

// The latent semantic space lumora-import trains from the verses and their commentary:
// a unit vector per verse and a vector per English term stem. A question is folded into the
// same space and verses are ranked by cosine. Empty when the database has no index.
class SemanticIndex {
public:
    using Vector = Eigen::VectorXf;

    explicit SemanticIndex(Connection& c);

    bool ready() const { return dims_ > 0 && rows_.size() > 0; }
    int dims() const { return dims_; }
    bool knows(std::string_view stem) const { return terms_.contains(std::string(stem)); }
    // Inverse document frequency of a term stem in the corpus; 0 when unknown.
    float idf(std::string_view stem) const
    {
        auto it = terms_.find(std::string(stem));
        return it == terms_.end() ? 0.0f : it->second.idf;
    }
    float maxIdf() const { return maxIdf_; }
    // WordNet synonyms of a folded word that lie near q in the space (cosine of their term
    // vector at least minCosine), nearest first: the senses that fit the question.
    std::vector<std::string> synonymsNear(std::string_view folded, const Vector& q,
                                          float minCosine, size_t most) const;
    // The WordNet synonyms that are the same word spelt otherwise (judgement → judgment,
    // armour → armor): the texts use one spelling, a question may use the other.
    std::vector<std::string> spellingsOf(std::string_view folded) const;

    // Groups of alternative English words (folded); each group weighs as one word.
    // Gives a zero vector when no word is known.
    Vector fold(const std::vector<std::vector<std::string>>& groups) const;
    // The text of a verse or a passage folded in the same way.
    Vector foldText(std::string_view text) const;

    // The verse's own unit vector; zero when it has none.
    Vector vectorOf(int64_t ordinal) const;
    // Cosine of a verse with a folded question; 0 for a verse without a vector.
    float similarity(int64_t ordinal, const Vector& q) const;
    // similarity() of many verses at once.
    std::vector<float> similarities(const std::vector<int64_t>& ordinals, const Vector& q) const;
    // Cosine of two verses.
    float similarity(int64_t a, int64_t b) const;
    // The verses nearest to q, best first; keep(ordinal) filters.
    template <typename Keep>
    std::vector<std::pair<int64_t, float>> nearest(const Vector& q, size_t n, Keep keep) const;

private:
    int row(int64_t ordinal) const;
    // The n allowed rows of highest cosine with the unit vector qn, best first.
    std::vector<std::pair<int64_t, float>> ranked(const Vector& qn, size_t n,
                                                  const std::vector<char>& allowed) const;
    void quantize();
    // Dot products of rows (-1: none, 0) with q.
    std::vector<float> rowDots(const std::vector<int>& rows, const Vector& q) const;

    struct Term {
        float idf = 0;
        int index = 0;
    };
    int dims_ = 0;
    float maxIdf_ = 0;
    std::unordered_map<std::string, Term> terms_;
    std::unordered_map<std::string, std::vector<std::string>> synonyms_;  // by stem
    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> termVecs_;
    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> docVecs_;  // unit rows
    std::vector<int64_t> rows_;      // row → verse ordinal
    std::vector<int> rowOf_;         // verse ordinal → row, -1 when none
    // The verse vectors again in 8 bits a coordinate (a scale per row), a quarter of the
    // memory a ranking has to stream; with how far each row's codes are from the row.
    std::vector<int8_t> codes_;  // rows of stride_ bytes
    size_t stride_ = 0;
    std::vector<float> codeScale_;
    std::vector<float> codeError_;
    bool fastCodes_ = false;  // the processor has the instructions the 8-bit pass is made for
};

template <typename Keep>
std::vector<std::pair<int64_t, float>> SemanticIndex::nearest(const Vector& q, size_t n,
                                                              Keep keep) const
{
    if (!ready() || q.size() != dims_ || q.isZero() || n == 0)
        return {};
    std::vector<char> allowed(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        allowed[i] = keep(rows_[i]) ? 1 : 0;
    return ranked(q.normalized(), n, allowed);
}

}  // namespace lumora::server
