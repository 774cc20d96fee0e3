#include "semantic.h"

#include "best_first.h"
#include "language.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LUMORA_AVX2_CODES 1
#endif

namespace lumora::server {

namespace {

bool tableExists(Connection& c, const char* name)
{
    Stmt q(c, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, name);
    return q.step();
}

// Reads a float32 vector stored as a blob; false when its size is not dims floats.
bool readBlob(sqlite3_stmt* st, int col, int dims, float* out)
{
    const int bytes = sqlite3_column_bytes(st, col);
    if (bytes != dims * static_cast<int>(sizeof(float)))
        return false;
    std::memcpy(out, sqlite3_column_blob(st, col), static_cast<size_t>(bytes));
    return true;
}

#ifdef LUMORA_AVX2_CODES
// Cosine estimates of every row from its 8-bit codes: the codes are widened to floats in
// registers, so the pass reads a quarter of the bytes of the float matrix.
__attribute__((target("avx2,fma"))) void codeScores(const int8_t* codes, const float* scale,
                                                      size_t rows, int dims, const float* q,
                                                      float* out)
{
    const int wide = dims / 16 * 16;
    for (size_t r = 0; r < rows; ++r) {
        const int8_t* a = codes + r * static_cast<size_t>(dims);
        __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
        for (int j = 0; j < wide; j += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
            const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(b));
            const __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(b, 8)));
            acc0 = _mm256_fmadd_ps(lo, _mm256_loadu_ps(q + j), acc0);
            acc1 = _mm256_fmadd_ps(hi, _mm256_loadu_ps(q + j + 8), acc1);
        }
        const __m256 acc = _mm256_add_ps(acc0, acc1);
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        float t = _mm_cvtss_f32(s);
        for (int j = wide; j < dims; ++j)
            t += static_cast<float>(a[j]) * q[j];
        out[r] = t * scale[r];
    }
}
#endif

}  // namespace

SemanticIndex::SemanticIndex(Connection& c)
{
    if (!tableExists(c, "semantic_terms") || !tableExists(c, "semantic_docs"))
        return;
    Stmt d(c, "SELECT value FROM settings WHERE key = 'semantic_dims'");
    if (!d.step())
        return;
    const int dims = std::stoi(d.text(0));
    if (dims <= 0)
        return;

    // Raw statements: the blobs are copied straight into the matrices.
    auto count = [&](const char* sql) {
        Stmt q(c, sql);
        q.step();
        return static_cast<size_t>(q.i64(0));
    };
    termVecs_.resize(static_cast<Eigen::Index>(count("SELECT count(*) FROM semantic_terms")), dims);
    docVecs_.resize(static_cast<Eigen::Index>(count("SELECT count(*) FROM semantic_docs")), dims);

    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.handle(), "SELECT term, idf, vec FROM semantic_terms", -1, &st, nullptr);
    int i = 0;
    while (st && sqlite3_step(st) == SQLITE_ROW && i < termVecs_.rows()) {
        if (!readBlob(st, 2, dims, termVecs_.row(i).data()))
            continue;
        const auto* term = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        terms_[term] = Term{static_cast<float>(sqlite3_column_double(st, 1)), i};
        maxIdf_ = std::max(maxIdf_, terms_[term].idf);
        ++i;
    }
    sqlite3_finalize(st);
    termVecs_.conservativeResize(i, dims);

    st = nullptr;
    sqlite3_prepare_v2(c.handle(), "SELECT id, vec FROM semantic_docs ORDER BY id", -1, &st, nullptr);
    i = 0;
    while (st && sqlite3_step(st) == SQLITE_ROW && i < docVecs_.rows()) {
        if (!readBlob(st, 1, dims, docVecs_.row(i).data()))
            continue;
        const int64_t ordinal = sqlite3_column_int64(st, 0);
        rows_.push_back(ordinal);
        if (static_cast<size_t>(ordinal) >= rowOf_.size())
            rowOf_.resize(static_cast<size_t>(ordinal) + 1, -1);
        rowOf_[static_cast<size_t>(ordinal)] = i;
        ++i;
    }
    sqlite3_finalize(st);
    docVecs_.conservativeResize(i, dims);
    dims_ = dims;
    quantize();
    if (tableExists(c, "semantic_synonyms")) {
        Stmt syn(c, "SELECT stem, word FROM semantic_synonyms");
        while (syn.step())
            synonyms_[syn.text(0)].push_back(syn.text(1));
    }
}

void SemanticIndex::quantize()
{
#ifdef LUMORA_AVX2_CODES
    fastCodes_ = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    if (!fastCodes_)
        return;
    const auto rows = static_cast<size_t>(docVecs_.rows());
    const auto dims = static_cast<size_t>(dims_);
    codes_.resize(rows * dims);
    codeScale_.resize(rows);
    codeError_.resize(rows);
    for (size_t r = 0; r < rows; ++r) {
        const float* v = docVecs_.row(static_cast<Eigen::Index>(r)).data();
        float top = 0;
        for (size_t j = 0; j < dims; ++j)
            top = std::max(top, std::abs(v[j]));
        const float scale = top > 0 ? top / 127.0f : 1.0f;
        double err = 0;
        for (size_t j = 0; j < dims; ++j) {
            const float c = std::clamp(std::round(v[j] / scale), -127.0f, 127.0f);
            codes_[r * dims + j] = static_cast<int8_t>(c);
            const double e = static_cast<double>(v[j]) - static_cast<double>(c) * scale;
            err += e * e;
        }
        codeScale_[r] = scale;
        // By Cauchy-Schwarz the estimate of a cosine with a unit vector is off by at most
        // the length of the rounding error; the margin covers the float sums.
        codeError_[r] = static_cast<float>(std::sqrt(err)) + 1e-4f;
    }
}

SemanticIndex::Vector SemanticIndex::fold(const std::vector<std::vector<std::string>>& groups) const
{
    Vector q = Vector::Zero(dims_);
    if (!dims_)
        return q;
    for (const auto& g : groups) {
        std::vector<const Term*> found;
        for (const auto& w : g) {
            auto it = terms_.find(englishStem(w));
            if (it != terms_.end() &&
                std::find(found.begin(), found.end(), &it->second) == found.end())
                found.push_back(&it->second);
        }
        // Alternatives share the weight of their one word, so a long list of synonyms does
        // not outweigh the rest of the question.
        for (const Term* t : found)
            q += (t->idf / static_cast<float>(found.size())) * termVecs_.row(t->index).transpose();
    }
    return q;
}

SemanticIndex::Vector SemanticIndex::foldText(std::string_view text) const
{
    Vector q = Vector::Zero(dims_);
    if (!dims_)
        return q;
    std::unordered_map<std::string, int> tf;
    for (auto& t : indexTerms(text))
        ++tf[t];
    for (const auto& [term, n] : tf)
        if (auto it = terms_.find(term); it != terms_.end())
            q += (1.0f + std::log(static_cast<float>(n))) * it->second.idf *
                 termVecs_.row(it->second.index).transpose();
    return q;
}

std::vector<std::string> SemanticIndex::synonymsNear(std::string_view folded, const Vector& q,
                                                     float minCosine, size_t most) const
{
    std::vector<std::pair<float, std::string>> found;
    const auto it = synonyms_.find(englishStem(folded));
    if (it == synonyms_.end() || q.size() != dims_ || q.isZero())
        return {};
    const Vector qn = q.normalized();
    for (const auto& w : it->second) {
        const auto t = terms_.find(englishStem(w));
        if (t == terms_.end())
            continue;
        const auto v = termVecs_.row(t->second.index);
        const float norm = v.norm();
        const float cosine = norm > 0 ? v.dot(qn.transpose()) / norm : 0.0f;
        if (cosine >= minCosine)
            found.emplace_back(cosine, w);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> out;
    for (size_t i = 0; i < found.size() && out.size() < most; ++i)
        out.push_back(found[i].second);
    return out;
}

int SemanticIndex::row(int64_t ordinal) const
{
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= rowOf_.size())
        return -1;
    return rowOf_[static_cast<size_t>(ordinal)];
}

SemanticIndex::Vector SemanticIndex::vectorOf(int64_t ordinal) const
{
    const int r = row(ordinal);
    if (r < 0)
        return Vector::Zero(dims_);
    return docVecs_.row(r).transpose();
}

float SemanticIndex::similarity(int64_t ordinal, const Vector& q) const
{
    const int r = row(ordinal);
    if (r < 0 || q.size() != dims_)
        return 0;
    const float norm = q.norm();
    return norm > 0 ? docVecs_.row(r).dot(q) / norm : 0.0f;
}

float SemanticIndex::similarity(int64_t a, int64_t b) const
{
    const int ra = row(a), rb = row(b);
    if (ra < 0 || rb < 0)
        return 0;
    return docVecs_.row(ra).dot(docVecs_.row(rb));
}

std::vector<std::pair<int64_t, float>> SemanticIndex::ranked(const Vector& qn, size_t n,
                                                             const std::vector<char>& allowed) const
{
    const size_t rows = rows_.size();
    std::vector<std::pair<int64_t, float>> out;
    if (!fastCodes_) {
        const Eigen::VectorXf scores = docVecs_ * qn;
        for (size_t i = 0; i < rows; ++i)
            if (allowed[i])
                out.emplace_back(rows_[i], scores[static_cast<Eigen::Index>(i)]);
    } else {
#ifdef LUMORA_AVX2_CODES
        // The 8-bit estimates bound every cosine; only rows whose upper bound reaches the
        // n-th best lower bound can be among the first n, and those are scored exactly, so
        // the ranking is the one the float matrix gives.
        std::vector<float> approx(rows);
        codeScores(codes_.data(), codeScale_.data(), rows, dims_, qn.data(), approx.data());
        std::vector<float> low;
        low.reserve(rows);
        for (size_t i = 0; i < rows; ++i)
            if (allowed[i])
                low.push_back(approx[i] - codeError_[i]);
        float bar = -std::numeric_limits<float>::infinity();
        if (low.size() > n) {
            std::nth_element(low.begin(), low.begin() + static_cast<std::ptrdiff_t>(n - 1), low.end(),
                             std::greater<>());
            bar = low[n - 1];
        }
        for (size_t i = 0; i < rows; ++i)
            if (allowed[i] && approx[i] + codeError_[i] >= bar)
                out.emplace_back(rows_[i], docVecs_.row(static_cast<Eigen::Index>(i)).dot(qn));
#endif
    }
    keepBest(out, n);
    return out;
}

}  // namespace lumora::server
