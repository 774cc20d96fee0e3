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
// Dot products of every row's 8-bit codes with the question's, in integers: 32 coordinates a
// step (maddubs multiplies unsigned by signed bytes, so the row's signs move onto the
// question's). |code| <= 127 keeps a pair's sum below the 16-bit limit. Rows are padded to a
// multiple of 32 with zeros.
__attribute__((target("avx2"))) void codeDots(const int8_t* codes, size_t rows, size_t stride,
                                              const int8_t* q, int32_t* out)
{
    const __m256i ones = _mm256_set1_epi16(1);
    for (size_t r = 0; r < rows; ++r) {
        const int8_t* a = codes + r * stride;
        __m256i acc = _mm256_setzero_si256();
        for (size_t j = 0; j < stride; j += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + j));
            const __m256i p = _mm256_maddubs_epi16(_mm256_sign_epi8(x, x), _mm256_sign_epi8(y, x));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(p, ones));
        }
        __m128i t = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        t = _mm_hadd_epi32(t, t);
        t = _mm_hadd_epi32(t, t);
        out[r] = _mm_cvtsi128_si32(t);
    }
}
#endif

// A vector in 8 bits a coordinate: the codes (padded with zeros to the stride), the scale that
// turns them back, and the length of the rounding error.
float toCodes(const float* v, size_t dims, int8_t* codes, float& error)
{
    float top = 0;
    for (size_t j = 0; j < dims; ++j)
        top = std::max(top, std::abs(v[j]));
    const float scale = top > 0 ? top / 127.0f : 1.0f;
    double err = 0;
    for (size_t j = 0; j < dims; ++j) {
        const float c = std::clamp(std::round(v[j] / scale), -127.0f, 127.0f);
        codes[j] = static_cast<int8_t>(c);
        const double e = static_cast<double>(v[j]) - static_cast<double>(c) * scale;
        err += e * e;
    }
    error = static_cast<float>(std::sqrt(err));
    return scale;
}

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
    fastCodes_ = __builtin_cpu_supports("avx2");
#endif
    if (!fastCodes_)
        return;
    const auto rows = static_cast<size_t>(docVecs_.rows());
    const auto dims = static_cast<size_t>(dims_);
    stride_ = (dims + 31) / 32 * 32;
    codes_.assign(rows * stride_, 0);
    codeScale_.resize(rows);
    codeError_.resize(rows);
    for (size_t r = 0; r < rows; ++r)
        codeScale_[r] = toCodes(docVecs_.row(static_cast<Eigen::Index>(r)).data(), dims,
                                codes_.data() + r * stride_, codeError_[r]);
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
        // not outweigh the rest of the question. Each word counts by its idf in its own
        // direction: the space holds a common word ("people") more fully than a rarer one
        // ("shame"), and unscaled the common word would steer a short question.
        Vector sum = Vector::Zero(dims_);
        float weight = 0;
        for (const Term* t : found) {
            sum += t->idf * termVecs_.row(t->index).transpose();
            weight += t->idf / static_cast<float>(found.size());
        }
        if (const float n = sum.norm(); n > 0)
            q += (weight / n) * sum;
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

namespace {

// One letter added, dropped or changed, or two neighbours swapped (Damerau).
bool oneEditApart(std::string_view a, std::string_view b)
{
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1 || a == b)
        return false;
    size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    if (a.size() < b.size())
        return a.substr(i) == b.substr(i + 1);
    if (a.substr(i + 1) == b.substr(i + 1))
        return true;
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
}

}  // namespace

std::vector<std::string> SemanticIndex::spellingsOf(std::string_view folded) const
{
    std::vector<std::string> out;
    if (folded.size() < 5)
        return out;
    if (const auto it = synonyms_.find(englishStem(folded)); it != synonyms_.end())
        for (const auto& w : it->second)
            if (oneEditApart(folded, w))
                out.push_back(w);
    return out;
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

std::vector<float> SemanticIndex::similarities(const std::vector<int64_t>& ordinals, const Vector& q) const
{
    std::vector<int> rows;
    rows.reserve(ordinals.size());
    for (int64_t o : ordinals)
        rows.push_back(row(o));
    const float norm = q.size() == dims_ ? q.norm() : 0.0f;
    if (norm == 0)
        return std::vector<float>(ordinals.size(), 0.0f);
    auto out = rowDots(rows, q);
    for (float& x : out)
        x /= norm;
    return out;
}

std::vector<float> SemanticIndex::rowDots(const std::vector<int>& rows, const Vector& q) const
{
    // Rows scattered over 50 MB: each is fetched a few rows ahead, so the waits overlap.
    constexpr size_t kAhead = 4;
    const size_t bytes = static_cast<size_t>(dims_) * sizeof(float);
    auto fetch = [&](int r) {
        if (r < 0)
            return;
        const char* p = reinterpret_cast<const char*>(docVecs_.row(r).data());
        for (size_t b = 0; b < bytes; b += 64)
            __builtin_prefetch(p + b);
    };
    for (size_t k = 0; k < kAhead && k < rows.size(); ++k)
        fetch(rows[k]);
    std::vector<float> out(rows.size(), 0.0f);
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k + kAhead < rows.size())
            fetch(rows[k + kAhead]);
        if (rows[k] >= 0)
            out[k] = docVecs_.row(rows[k]).dot(q);
    }
    return out;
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
        // the ranking is the one the float matrix gives. With row v = v' + e and question
        // q = q' + f (q of unit length), |v.q - v'.q'| <= |e| + |v'| |f|, |v'| <= 1 + |e|.
        std::vector<int8_t> q8(stride_, 0);
        float qError = 0;
        const float qScale = toCodes(qn.data(), static_cast<size_t>(dims_), q8.data(), qError);
        std::vector<int32_t> dots(rows);
        codeDots(codes_.data(), rows, stride_, q8.data(), dots.data());
        std::vector<float> approx(rows), slack(rows);
        for (size_t i = 0; i < rows; ++i) {
            approx[i] = static_cast<float>(dots[i]) * codeScale_[i] * qScale;
            // The margin covers the float products above.
            slack[i] = codeError_[i] + (1.0f + codeError_[i]) * qError + 1e-4f;
        }
        std::vector<float> low;
        low.reserve(rows);
        for (size_t i = 0; i < rows; ++i)
            if (allowed[i])
                low.push_back(approx[i] - slack[i]);
        float bar = -std::numeric_limits<float>::infinity();
        if (low.size() > n) {
            std::nth_element(low.begin(), low.begin() + static_cast<std::ptrdiff_t>(n - 1), low.end(),
                             std::greater<>());
            bar = low[n - 1];
        }
        std::vector<int> exact;
        for (size_t i = 0; i < rows; ++i)
            if (allowed[i] && approx[i] + slack[i] >= bar)
                exact.push_back(static_cast<int>(i));
        const auto cosines = rowDots(exact, qn);
        for (size_t k = 0; k < exact.size(); ++k)
            out.emplace_back(rows_[static_cast<size_t>(exact[k])], cosines[k]);
#endif
    }
    keepBest(out, n);
    return out;
}

}  // namespace lumora::server
