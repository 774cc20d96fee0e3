#include "semantic.h"

#include "language.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    if (r < 0 || q.size() != dims_ || q.isZero())
        return 0;
    return docVecs_.row(r).dot(q.normalized());
}

float SemanticIndex::similarity(int64_t a, int64_t b) const
{
    const int ra = row(a), rb = row(b);
    if (ra < 0 || rb < 0)
        return 0;
    return docVecs_.row(ra).dot(docVecs_.row(rb));
}

std::vector<std::pair<int64_t, float>> SemanticIndex::ranked(const Eigen::VectorXf& scores,
                                                             size_t n,
                                                             const std::vector<char>& allowed) const
{
    std::vector<std::pair<int64_t, float>> out;
    out.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        if (allowed[i])
            out.emplace_back(rows_[i], scores[static_cast<Eigen::Index>(i)]);
    auto better = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    if (out.size() > n) {
        std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), better);
        out.resize(n);
    } else {
        std::sort(out.begin(), out.end(), better);
    }
    return out;
}

}  // namespace lumora::server
