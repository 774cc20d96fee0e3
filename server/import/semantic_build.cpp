// Latent semantic analysis over the verses, each expanded with the commentary that covers it.
#include "semantic_build.h"

#include "../src/db.h"
#include "../src/language.h"
#include "../src/text.h"

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumora::import {

using server::Connection;
using server::Stmt;

namespace {

using Counts = std::unordered_map<std::string, int>;
using Dense = Eigen::MatrixXf;
using Sparse = Eigen::SparseMatrix<float, Eigen::RowMajor>;

Counts countTerms(std::string_view text)
{
    // Verses and commentary both pass through indexTerms, so their counts share one vocabulary.
    Counts c;
    for (auto& t : server::indexTerms(text))
        ++c[t];
    return c;
}

// An orthonormal basis of the columns of y (the thin Q of its QR decomposition).
Dense orthonormal(const Dense& y)
{
    Eigen::HouseholderQR<Dense> qr(y);
    // Applying Q to a rows × cols identity yields just its first cols columns, without building
    // the full square matrix. It needs at least as many rows as columns, which the cap on l below
    // ensures.
    return qr.householderQ() * Dense::Identity(y.rows(), y.cols());
}

// WordNet synonym sets (lemmas of one sense), single words only, folded.
std::vector<std::vector<std::string>> wordnetSynsets(const std::string& dir)
{
    std::vector<std::vector<std::string>> out;
    for (const char* part : {"noun", "verb", "adj", "adv"}) {
        // A data file that cannot be opened yields no lines, so that part of speech is passed over
        // without an error.
        std::ifstream in(dir + "/data." + part);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == ' ')
                continue;  // the licence at the head of the file
            std::istringstream f(line);
            std::string offset, lexFile, type, countHex;
            f >> offset >> lexFile >> type >> countHex;
            // The word count is hexadecimal: "0a" means ten word and id pairs follow.
            const int count = static_cast<int>(std::strtol(countHex.c_str(), nullptr, 16));
            std::vector<std::string> set;
            for (int i = 0; i < count; ++i) {
                std::string word, lexId;
                f >> word >> lexId;
                if (auto paren = word.find('('); paren != std::string::npos)
                    word.resize(paren);  // adjective markers: "(a)", "(p)"
                // An entry is kept only if words() returns exactly one word of at least three
                // bytes, and a set left with a single member has no synonym to offer.
                const auto ws = server::words(word);
                if (ws.size() == 1 && ws[0].size() >= 3)
                    set.push_back(ws[0]);
            }
            if (set.size() > 1)
                out.push_back(std::move(set));
        }
    }
    return out;
}

}  // namespace

SemanticStats buildSemanticIndex(Connection& db, const SemanticOptions& o)
{
    const auto started = std::chrono::steady_clock::now();
    db.exec(R"SQL(
DROP TABLE IF EXISTS semantic_terms;
DROP TABLE IF EXISTS semantic_docs;
CREATE TABLE semantic_terms(term TEXT PRIMARY KEY, idf REAL NOT NULL, vec BLOB NOT NULL);
CREATE TABLE semantic_docs(id INTEGER PRIMARY KEY, vec BLOB NOT NULL);
DROP TABLE IF EXISTS semantic_synonyms;
CREATE TABLE semantic_synonyms(stem TEXT NOT NULL, word TEXT NOT NULL, PRIMARY KEY(stem, word))
    WITHOUT ROWID;
DELETE FROM settings WHERE key LIKE 'semantic_%';
)SQL");

    // Documents: one per verse with text.
    std::vector<int64_t> ordinals;
    // ordinals, verseTerms and chapterOf grow together; their shared index is the document number,
    // later the row in the matrix.
    std::vector<Counts> verseTerms;
    std::vector<int64_t> chapterOf;
    std::unordered_map<int64_t, int> docOf;  // book, chapter, verse → document
    // Packs three numbers into one key: book 1, chapter 2, verse 3 gives 1002003. Keys stay
    // distinct as long as chapter and verse are below 1000.
    auto place = [](int64_t b, int64_t c, int64_t v) { return (b * 1000 + c) * 1000 + v; };
    {
        // The context step below takes documents d - 1 and d + 1 as the neighbouring verses, so it
        // depends on this order.
        Stmt q(db, "SELECT id, book, chapter, verse, plain FROM verses WHERE plain <> '' ORDER BY id");
        while (q.step()) {
            docOf[place(q.i64(1), q.i64(2), q.i64(3))] = static_cast<int>(ordinals.size());
            ordinals.push_back(q.i64(0));
            chapterOf.push_back(q.i64(1) * 1000 + q.i64(2));
            verseTerms.push_back(countTerms(q.text(4)));
        }
    }
    const int n = static_cast<int>(ordinals.size());
    std::vector<Counts> chunkTerms;
    std::vector<std::vector<int>> chunksOf(static_cast<size_t>(n));
    {
        Stmt q(db, "SELECT book, chapter, vs, ve, body FROM comm_chunks ORDER BY id");
        while (q.step()) {
            const int c = static_cast<int>(chunkTerms.size());
            bool any = false;
            // The range includes both ends. Verses without text have no document and are passed
            // over.
            for (int v = q.integer(2); v <= q.integer(3); ++v)
                if (auto it = docOf.find(place(q.i64(0), q.i64(1), v)); it != docOf.end()) {
                    chunksOf[static_cast<size_t>(it->second)].push_back(c);
                    any = true;
                }
            // A chunk that covers no document still gets an empty entry, because chunksOf refers
            // to chunks by their position in chunkTerms.
            chunkTerms.push_back(any ? countTerms(q.text(4)) : Counts{});
        }
    }

    // Vocabulary and inverse document frequency over the expanded documents.
    std::unordered_map<std::string, int> df;
    {
        // Remembers the last document that counted each term. Documents are visited one after
        // another, so a term found in a verse and in two of its chunks adds one to df, not three.
        // A chunk that covers three documents adds one for each of them.
        std::unordered_map<std::string, int> lastDoc;
        auto see = [&](const std::string& t, int d) {
            auto [it, fresh] = lastDoc.try_emplace(t, d);
            if (fresh || it->second != d) {
                it->second = d;
                ++df[t];
            }
        };
        for (int d = 0; d < n; ++d) {
            for (const auto& [t, _] : verseTerms[static_cast<size_t>(d)])
                see(t, d);
            for (int c : chunksOf[static_cast<size_t>(d)])
                for (const auto& [t, _] : chunkTerms[static_cast<size_t>(c)])
                    see(t, d);
        }
    }
    std::vector<std::string> vocab;
    for (const auto& [t, f] : df)
        if (f >= o.minDocs)
            vocab.push_back(t);
    std::sort(vocab.begin(), vocab.end());  // a fixed column order keeps the result reproducible
    std::unordered_map<std::string, int> col;
    std::vector<float> idf(vocab.size());
    for (size_t i = 0; i < vocab.size(); ++i) {
        col[vocab[i]] = static_cast<int>(i);
        // With 1000 documents, a term in 10 of them gets ln(100), about 4.6; a term in all of them
        // gets 0 and has no influence.
        idf[i] = static_cast<float>(std::log(static_cast<double>(n) / df[vocab[i]]));
    }
    const int m = static_cast<int>(vocab.size());

    // TF-IDF rows: the verse's own words, plus its commentary at a lower weight; each part
    // normalised first so a long commentary block does not drown a short verse.
    std::vector<Eigen::Triplet<float>> triplets;
    auto addWeighted = [&](const Counts& counts, std::unordered_map<int, float>& into, float scale) {
        // Repeats count less and less: one occurrence weighs 1, eight weigh 1 + ln(8), about 3.1,
        // before idf. Terms outside the vocabulary are dropped, and repeated calls add up in the
        // same map, which is how several chunks form one commentary part.
        for (const auto& [t, k] : counts)
            if (auto it = col.find(t); it != col.end())
                into[it->second] += scale * (1.0f + std::log(static_cast<float>(k))) *
                                    idf[static_cast<size_t>(it->second)];
    };
    auto norm = [](const std::unordered_map<int, float>& v) {
        double s = 0;
        for (const auto& [_, x] : v)
            s += static_cast<double>(x) * x;
        return static_cast<float>(std::sqrt(s));
    };
    for (int d = 0; d < n; ++d) {
        std::unordered_map<int, float> own, comm, context, row;
        addWeighted(verseTerms[static_cast<size_t>(d)], own, 1.0f);
        if (o.contextWeight > 0)
            for (int e : {d - 1, d + 1})
                if (e >= 0 && e < n && chapterOf[static_cast<size_t>(e)] == chapterOf[static_cast<size_t>(d)])
                    addWeighted(verseTerms[static_cast<size_t>(e)], context, 1.0f);
        for (int c : chunksOf[static_cast<size_t>(d)])
            addWeighted(chunkTerms[static_cast<size_t>(c)], comm, 1.0f);
        // The lengths are taken before the parts are mixed, so each part enters with length 1
        // times its weight. A part without weighted terms has length 0 and must be left out, or
        // the division would fail.
        const float no = norm(own), nc = norm(comm), nx = norm(context);
        if (nx > 0)
            for (const auto& [j, x] : context)
                row[j] += o.contextWeight * x / nx;
        if (no > 0)
            for (const auto& [j, x] : own)
                row[j] += x / no;
        if (nc > 0)
            for (const auto& [j, x] : comm)
                row[j] += o.commentaryWeight * x / nc;
        const float nr = norm(row);
        // The document keeps its number, and its matrix row stays all zeros.
        if (nr <= 0)
            continue;
        // Every stored row has length 1, so verses with many terms do not dominate the
        // decomposition.
        for (const auto& [j, x] : row)
            triplets.emplace_back(d, j, x / nr);
    }
    Sparse a(n, m);
    a.setFromTriplets(triplets.begin(), triplets.end());
    triplets.clear();
    // clear() alone keeps the capacity; the matrix has its own copy, so the memory can go before
    // the dense work starts.
    triplets.shrink_to_fit();

    // Randomized truncated SVD (Halko, Martinsson, Tropp 2011): a range finder with power
    // iterations over Eigen's QR, then an exact SVD of the small projected matrix.
    const int k = std::min({o.dims, n - 1, m - 1});
    // Fewer than two documents or two terms leave nothing to decompose. The new tables then stay
    // empty and no semantic settings are written.
    if (k < 1)
        return SemanticStats{n, m, 0, 0};
    // The defaults ask for 400 + 24 = 424 directions. The caps at n and m keep both n × l and m ×
    // l matrices at least as tall as they are wide, as orthonormal() requires.
    const int l = std::min({k + o.oversample, n, m});
    std::mt19937_64 rng(o.seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    Dense omega(m, l);
    // The fill order is part of the result: another loop order would give a different matrix for
    // the same seed.
    for (Eigen::Index j = 0; j < omega.cols(); ++j)
        for (Eigen::Index i = 0; i < omega.rows(); ++i)
            omega(i, j) = gauss(rng);
    Dense q = orthonormal(a * omega);
    // Each round multiplies by the matrix twice, which sets strong directions further apart from
    // weak ones: singular values in the ratio 2 to 1 count as 32 to 1 after the first product and
    // two rounds. Orthonormalising after each product keeps the columns from all collapsing onto
    // the strongest direction in float precision.
    for (int it = 0; it < o.powerIterations; ++it) {
        Dense z = orthonormal(a.transpose() * q);
        q = orthonormal(a * z);
    }
    const Dense b = (a.transpose() * q).transpose();  // l × m
    Eigen::BDCSVD<Dense> svd(b, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // Since a is close to q * b, multiplying q by the left vectors of b gives those of a. Eigen
    // sorts singular values in decreasing order, so the first k columns are the strongest and the
    // oversampled ones are dropped. docs carries the singular values and terms does not, so a row
    // of tf-idf weights multiplied by terms lands in the same space as docs.
    const Dense docs = (q * svd.matrixU().leftCols(k)) * svd.singularValues().head(k).asDiagonal();
    const Dense terms = svd.matrixV().leftCols(k);

    {
        Stmt ins(db, "INSERT INTO semantic_docs(id, vec) VALUES(?,?)");
        std::vector<float> v(static_cast<size_t>(k));
        for (int d = 0; d < n; ++d) {
            const float len = docs.row(d).norm();
            // A zero vector cannot be scaled to length 1, so such a verse gets no row in
            // semantic_docs.
            if (len <= 0)
                continue;
            for (int j = 0; j < k; ++j)
                v[static_cast<size_t>(j)] = docs(d, j) / len;
            // The blob is k raw floats in the machine's byte order, without a header;
            // semantic_dims records k. Stored vectors have length 1, so the dot product of two of
            // them is their cosine.
            ins.bind(1, ordinals[static_cast<size_t>(d)]).bindBlob(2, v.data(), v.size() * sizeof(float));
            ins.run();
            ins.reset();
        }
    }
    {
        Stmt ins(db, "INSERT INTO semantic_terms(term, idf, vec) VALUES(?,?,?)");
        std::vector<float> v(static_cast<size_t>(k));
        for (int t = 0; t < m; ++t) {
            // Unlike the document vectors, term vectors are stored unscaled, with the idf beside
            // them.
            for (int j = 0; j < k; ++j)
                v[static_cast<size_t>(j)] = terms(t, j);
            ins.bind(1, vocab[static_cast<size_t>(t)]).bind(2, static_cast<double>(idf[static_cast<size_t>(t)]))
                .bindBlob(3, v.data(), v.size() * sizeof(float));
            ins.run();
            ins.reset();
        }
    }
    // WordNet synonyms of any English word, keyed by its stem, kept only where the synonym
    // is a term of the space: a question word the corpus never uses can still reach the
    // words it does use. Which senses fit a question is left to the search.
    int synonyms = 0;
    // A null or empty directory leaves semantic_synonyms empty.
    if (o.wordnetDir && *o.wordnetDir) {
        // Two words can share several synonym sets; the set of pairs removes the repeats, which
        // the table's primary key would reject.
        std::set<std::pair<std::string, std::string>> pairs;
        for (const auto& set : wordnetSynsets(o.wordnetDir))
            for (const auto& a : set) {
                const std::string sa = server::englishStem(a);
                for (const auto& b : set) {
                    const std::string sb = server::englishStem(b);
                    // Skips the word itself and forms with the same stem. The test is one-sided:
                    // for big and large, if only large is in the vocabulary, the pair leads from
                    // big to large and not back. The stem is the key, but the synonym is stored as
                    // a whole word.
                    if (sa != sb && col.contains(sb))
                        pairs.emplace(sa, b);
                }
            }
        Stmt ins(db, "INSERT INTO semantic_synonyms(stem, word) VALUES(?,?)");
        for (const auto& [stem, word] : pairs) {
            ins.bind(1, stem).bind(2, word);
            ins.run();
            ins.reset();
        }
        synonyms = static_cast<int>(pairs.size());
    }
    // These are plain inserts; the DELETE at the start has already removed the keys of an earlier
    // build. The recorded dimension is the k in use, which a small corpus can push below the
    // requested one.
    Stmt set(db, "INSERT INTO settings(key, value) VALUES(?, ?)");
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"semantic_dims", std::to_string(k)},
          {"semantic_seed", std::to_string(o.seed)},
          {"semantic_method", "lsa tf-idf verse+commentary, randomized svd"}}) {
        set.bind(1, key).bind(2, value);
        set.run();
        set.reset();
    }
    SemanticStats s;
    // Counts all verses with text, including those that got no vector.
    s.docs = n;
    s.terms = m;
    s.dims = k;
    s.synonyms = synonyms;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return s;
}

}  // namespace lumora::import
