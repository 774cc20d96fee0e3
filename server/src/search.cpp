// search.php (lexical meaning search) and words.php (word and phrase counts)
#include "service.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

namespace lumora::server {

std::vector<int> scopeBooks(const Service& s, const Call& c)
{
    std::vector<int> out;
    if (auto books = c.param("books"); books && !books->empty()) {
        for (const auto& code : split(*books, ',')) {
            auto b = s.catalog.bookByCode(trimmed(code));
            if (!b)
                throw ApiError(400, "bad_scope", "unknown book " + code);
            out.push_back(*b);
        }
        return out;
    }
    const std::string scope = c.param("scope").value_or("all");
    if (scope == "all" || scope.empty())
        return out;
    if (scope == "ot" || scope == "nt") {
        for (size_t i = 0; i < s.catalog.books().size(); ++i)
            if (s.catalog.books()[i].ot == (scope == "ot"))
                out.push_back(static_cast<int>(i));
        return out;
    }
    if (scope == "quenby") {
        for (const auto& code : s.catalog.quenbyBooks())
            out.push_back(*s.catalog.bookByCode(code));
        return out;
    }
    throw ApiError(400, "bad_scope", "unknown scope");
}

namespace {

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point t0)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// " AND <column> IN (?,?,...)" with one placeholder per book; the caller binds them.
std::string inBooks(const char* column, const std::vector<int>& books)
{
    if (books.empty())
        return {};
    std::string s = std::string(" AND ") + column + " IN (";
    for (size_t i = 0; i < books.size(); ++i)
        s += i ? ",?" : "?";
    return s + ")";
}

std::string orQuery(const std::vector<std::string>& words)
{
    std::string q;
    for (const auto& w : words) {
        if (!q.empty())
            q += " OR ";
        q += ftsQuote(w);
        if (w.size() >= 4)
            q += "*";
    }
    return q;
}

double coverage(const std::vector<std::string>& qwords, const std::vector<Token>& tokens)
{
    if (qwords.empty())
        return 0;
    int found = 0;
    for (const auto& w : qwords)
        for (const auto& t : tokens)
            if (stemMatches(w, t.folded)) {
                ++found;
                break;
            }
    return static_cast<double>(found) / static_cast<double>(qwords.size());
}

// BM25 (negative in FTS5, lower is better) mapped to 0..1 and blended with how many of the
// question's words the text holds.
double lexicalScore(double bm25, double cover)
{
    const double s = std::max(0.0, -bm25);
    return 0.6 * cover + 0.4 * (s / (s + 10.0));
}

// The sentence of a commentary chunk that holds most of the question's words.
std::string bestSentence(const std::string& body, const std::vector<std::string>& qwords)
{
    std::string best;
    int bestHits = -1;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of(".!?;\n", start);
        end = end == std::string::npos ? body.size() : end + 1;
        std::string sentence = trimmed(body.substr(start, end - start));
        int hits = 0;
        for (const auto& t : tokenize(sentence))
            for (const auto& w : qwords)
                if (stemMatches(w, t.folded))
                    ++hits;
        if (hits > bestHits && !sentence.empty()) {
            bestHits = hits;
            best = sentence;
        }
        start = end;
    }
    return best;
}

struct Hit {
    int64_t ordinal = 0;
    double score = 0;
    bool fromCommentary = false;
    int chunk = -1;
    std::string commentary;
    json segments;
};

json search(Service& s, Call& c)
{
    const auto t0 = Clock::now();
    const std::string q = trimmed(c.required("q"));
    const int limit = c.integer("limit", 8, 1, 100);
    const auto books = scopeBooks(s, c);
    const std::string device = c.param("device").value_or("");
    auto qwords = contentWords(q);
    if (qwords.empty())
        qwords = words(q);
    auto& db = s.db.conn();

    std::unordered_map<int64_t, Hit> hits;
    if (!qwords.empty()) {
        const std::string match = orQuery(qwords);
        Stmt v(db, "SELECT rowid, bm25(verses_fts) FROM verses_fts WHERE verses_fts MATCH ?" +
                       (books.empty() ? std::string()
                                      : " AND rowid IN (SELECT id FROM verses WHERE 1" +
                                            inBooks("book", books) + ")") +
                       " ORDER BY rank LIMIT 300");
        v.bind(1, match);
        for (size_t i = 0; i < books.size(); ++i)
            v.bind(static_cast<int>(i) + 2, books[i]);
        while (v.step()) {
            const auto* e = s.verses.at(v.i64(0));
            if (!e)
                continue;
            Hit h;
            h.ordinal = v.i64(0);
            h.score = lexicalScore(v.real(1), coverage(qwords, e->tokens));
            hits[h.ordinal] = std::move(h);
        }
        Stmt cm(db, "SELECT c.book, c.chapter, c.vs, c.idx, c.body, c.segments, bm25(comm_fts) "
                    "FROM comm_fts JOIN comm_chunks c ON c.id = comm_fts.rowid "
                    "WHERE comm_fts MATCH ?" + inBooks("c.book", books) +
                        " ORDER BY rank LIMIT 100");
        cm.bind(1, match);
        for (size_t i = 0; i < books.size(); ++i)
            cm.bind(static_cast<int>(i) + 2, books[i]);
        while (cm.step()) {
            const int b = cm.integer(0), ch = cm.integer(1), vs = cm.integer(2);
            if (s.catalog.versesIn(b, ch) < vs)
                continue;
            const int64_t o = s.catalog.ordinal(b, ch, vs);
            if (!s.verses.at(o))
                continue;
            const std::string body = cm.text(4);
            // Commentary speaks about the verse less directly than the verse itself.
            const double score = 0.9 * lexicalScore(cm.real(6), coverage(qwords, tokenize(body)));
            auto& h = hits[o];
            h.ordinal = o;
            if (h.chunk < 0) {
                h.chunk = cm.integer(3);
                h.commentary = bestSentence(body, qwords);
                h.segments = json::parse(cm.text(5));
            }
            if (score > h.score) {
                h.score = score;
                h.fromCommentary = true;
            }
        }
    }

    constexpr double kMinScore = 0.2;
    std::vector<Hit> ranked;
    for (auto& [o, h] : hits)
        if (h.score >= kMinScore)
            ranked.push_back(std::move(h));
    std::sort(ranked.begin(), ranked.end(), [](const Hit& a, const Hit& b) {
        return a.score != b.score ? a.score > b.score : a.ordinal < b.ordinal;
    });

    Stmt learned(db, "SELECT count(*), coalesce(max(device = ?), 0) FROM marks "
                     "WHERE query = ? AND ref = ?");
    Stmt text(db, "SELECT text FROM verses WHERE id = ?");
    json results = json::array();
    for (size_t i = 0; i < ranked.size() && static_cast<int>(i) < limit; ++i) {
        const auto& h = ranked[i];
        const auto* e = s.verses.at(h.ordinal);
        Ref ref{e->book, e->chapter, e->verse, e->verse, 0};
        text.bind(1, h.ordinal);
        std::string verseText = text.step() ? text.text(0) : e->plain;
        text.reset();
        learned.bind(1, device).bind(2, questionKey(q)).bind(3, s.catalog.apiRef(ref));
        learned.step();
        json r{{"ref", s.catalog.label(ref)},
               {"book", s.catalog.book(e->book).code},
               {"chapter", e->chapter},
               {"verse", e->verse},
               {"score", std::round(h.score * 1000) / 1000},
               {"verse_text", verseText},
               {"matched_on", h.fromCommentary ? "commentary" : "verse"},
               {"has_commentary", e->hasCommentary},
               {"learned", {{"devices", learned.integer(0)}, {"own", learned.integer(1) != 0}}}};
        learned.reset();
        if (h.chunk >= 0) {
            r["commentary"] = h.commentary;
            r["commentary_chunk"] = h.chunk;
            r["commentary_segments"] = h.segments;
        }
        results.push_back(std::move(r));
    }

    const int ms = elapsedMs(t0);
    json out = okJson({{"query", q}, {"min_score", kMinScore}, {"ms", ms},
                       {"results", std::move(results)}, {"mode", "lexical"},
                       {"themes", json::array()}, {"periods", json::array()},
                       {"total", ranked.size()}});
    if (c.param("log").value_or("0") == "1") {
        std::string scope = c.param("books").value_or(c.param("scope").value_or("all"));
        s.db.write([&](Connection& w) {
            Stmt ins(w, "INSERT INTO search_log(at, query, device, scope, version, platform, "
                        "results, ms) VALUES(?,?,?,?,?,?,?,?)");
            ins.bind(1, nowMicros()).bind(2, q).bind(3, device.substr(0, 64)).bind(4, scope)
                .bind(5, c.param("v").value_or("").substr(0, 32))
                .bind(6, c.param("platform").value_or("").substr(0, 32))
                .bind(7, static_cast<int64_t>(ranked.size())).bind(8, ms);
            ins.run();
            out["log_id"] = w.lastInsertId();
        });
    }
    return out;
}

enum class WordMode { Exact, Extended, Context };

// Occurrences of the searched words in one verse, as code-point spans of its plain text.
std::vector<std::pair<int, int>> occurrences(const std::vector<Token>& tokens,
                                             const std::vector<std::string>& q, WordMode mode)
{
    std::vector<std::pair<int, int>> out;
    if (mode == WordMode::Context) {
        std::vector<bool> seen(q.size(), false);
        for (const auto& t : tokens)
            for (size_t k = 0; k < q.size(); ++k)
                if (t.folded == q[k]) {
                    seen[k] = true;
                    out.emplace_back(t.start, t.end);
                    break;
                }
        if (std::find(seen.begin(), seen.end(), false) != seen.end())
            out.clear();
        return out;
    }
    if (tokens.size() < q.size())
        return out;
    for (size_t i = 0; i + q.size() <= tokens.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < q.size() && match; ++k) {
            const auto& w = tokens[i + k].folded;
            const bool last = k + 1 == q.size();
            if (mode == WordMode::Extended && last)
                match = w.compare(0, q[k].size(), q[k]) == 0;
            else
                match = w == q[k];
        }
        if (match) {
            out.emplace_back(tokens[i].start, tokens[i + q.size() - 1].end);
            i += q.size() - 1;
        }
    }
    return out;
}

json wordSearch(Service& s, Call& c)
{
    const auto t0 = Clock::now();
    const std::string q = trimmed(c.required("q"));
    const std::string modeName = c.param("mode").value_or("exact");
    WordMode mode;
    if (modeName == "exact")
        mode = WordMode::Exact;
    else if (modeName == "extended")
        mode = WordMode::Extended;
    else if (modeName == "context")
        mode = WordMode::Context;
    else
        throw ApiError(400, "bad_mode", "mode is exact, extended or context");
    const int page = c.integer("page", 0, 0, 100000);
    const int size = c.integer("size", 50, 0, 200);
    const auto books = scopeBooks(s, c);
    auto qwords = words(q);
    if (qwords.empty())
        throw ApiError(400, "bad_request", "nothing to search for");

    std::string match;
    if (mode == WordMode::Context) {
        for (const auto& w : qwords)
            match += (match.empty() ? "" : " AND ") + ftsQuote(w);
    } else {
        std::string phrase;
        for (const auto& w : qwords)
            phrase += (phrase.empty() ? "" : " ") + w;
        match = ftsQuote(phrase) + (mode == WordMode::Extended ? "*" : "");
    }
    std::vector<bool> inScope(s.catalog.books().size(), books.empty());
    for (int b : books)
        inScope[static_cast<size_t>(b)] = true;

    Stmt cand(s.db.conn(), "SELECT rowid FROM verses_fts WHERE verses_fts MATCH ? ORDER BY rowid");
    cand.bind(1, match);
    struct Found {
        int64_t ordinal;
        std::vector<std::pair<int, int>> spans;
    };
    std::vector<Found> found;
    std::vector<std::pair<int, int>> perBook(s.catalog.books().size(), {0, 0});
    int64_t totalOcc = 0;
    const int64_t first = static_cast<int64_t>(page) * size;
    const int64_t last = first + size;
    int64_t totalVerses = 0;
    while (cand.step()) {
        const auto* e = s.verses.at(cand.i64(0));
        if (!e || !inScope[static_cast<size_t>(e->book)])
            continue;
        auto spans = occurrences(e->tokens, qwords, mode);
        if (spans.empty())
            continue;
        perBook[static_cast<size_t>(e->book)].first += 1;
        perBook[static_cast<size_t>(e->book)].second += static_cast<int>(spans.size());
        totalOcc += static_cast<int64_t>(spans.size());
        if (totalVerses >= first && totalVerses < last)
            found.push_back({cand.i64(0), std::move(spans)});
        ++totalVerses;
    }

    json bookCounts = json::array();
    for (size_t b = 0; b < perBook.size(); ++b)
        if (perBook[b].first)
            bookCounts.push_back({{"code", s.catalog.books()[b].code},
                                  {"name", s.catalog.books()[b].name},
                                  {"verses", perBook[b].first},
                                  {"occ", perBook[b].second}});
    json results = json::array();
    for (const auto& f : found) {
        const auto* e = s.verses.at(f.ordinal);
        json hl = json::array();
        for (const auto& [a, b] : f.spans)
            hl.push_back({a, b});
        results.push_back({{"ref", s.catalog.verseLabel(e->book, e->chapter, e->verse)},
                           {"book", s.catalog.book(e->book).code},
                           {"chapter", e->chapter},
                           {"verse", e->verse},
                           {"text", e->plain},
                           {"hl", std::move(hl)},
                           {"has_commentary", e->hasCommentary}});
    }
    return okJson({{"query", q},
                   {"mode", modeName},
                   {"total_verses", totalVerses},
                   {"total_occ", totalOcc},
                   {"books", std::move(bookCounts)},
                   {"results", std::move(results)},
                   {"page", page},
                   {"has_more", size > 0 && last < totalVerses},
                   {"ms", elapsedMs(t0)}});
}

}  // namespace

void mountSearch(Router& r, Service& s)
{
    r.get(std::string(Router::kApiBase) + "search.php", [&s](Call& c) { return search(s, c); });
    r.get(std::string(Router::kApiBase) + "words.php", [&s](Call& c) { return wordSearch(s, c); });
}

}  // namespace lumora::server
