// explain.php, relevance.php, related.php: study aids computed from the text itself.
#include "service.h"

#include <algorithm>
#include <set>

namespace lumora::server {

namespace {

std::vector<std::string> questionWords(const std::string& q)
{
    auto w = contentWords(q);
    return w.empty() ? words(q) : w;
}

struct Span {
    int start, end;
};

// Sentences of a text as code-point spans; a sentence ends after . ! ? ; or a line break.
std::vector<Span> sentences(const std::string& text)
{
    std::vector<Span> out;
    int pos = 0, start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        const bool end = c == '.' || c == '!' || c == '?' || c == ';' || c == '\n';
        ++pos;
        if (end) {
            out.push_back({start, pos});
            start = pos;
        }
    }
    if (start < pos)
        out.push_back({start, pos});
    return out;
}

json chunkMarks(int index, const std::string& body, const std::vector<std::string>& qwords)
{
    std::vector<Span> strong;
    for (const auto& t : tokenize(body))
        for (const auto& w : qwords)
            if (stemMatches(w, t.folded)) {
                strong.push_back({t.start, t.end});
                break;
            }
    json marks = json::array(), keyWords = json::array();
    for (const auto& sp : strong) {
        marks.push_back({sp.start, sp.end, 1});
        keyWords.push_back({sp.start, sp.end});
    }
    // The rest of each sentence that holds a match, as weak marks.
    for (const auto& sen : sentences(body)) {
        int cursor = sen.start;
        bool any = false;
        std::vector<Span> gaps;
        for (const auto& sp : strong) {
            if (sp.start < sen.start || sp.end > sen.end)
                continue;
            any = true;
            if (sp.start > cursor)
                gaps.push_back({cursor, sp.start});
            cursor = sp.end;
        }
        if (!any)
            continue;
        if (cursor < sen.end)
            gaps.push_back({cursor, sen.end});
        for (const auto& g : gaps)
            marks.push_back({g.start, g.end, 2});
    }
    std::sort(marks.begin(), marks.end(),
              [](const json& a, const json& b) { return a[0].get<int>() < b[0].get<int>(); });
    return {{"index", index}, {"marks", std::move(marks)}, {"words", std::move(keyWords)}};
}

json explain(Service& s, Call& c)
{
    const std::string q = trimmed(c.required("q"));
    Ref ref = s.catalog.parse(c.required("ref"));
    const int verse = ref.vs ? ref.vs : 1;
    const auto qwords = questionWords(q);
    std::optional<int> only;
    if (auto ch = c.param("chunk"); ch && !ch->empty())
        only = c.integer("chunk", 0, 0, 10000);
    Stmt st(s.db.conn(), "SELECT idx, body FROM comm_chunks WHERE book = ? AND chapter = ? "
                         "AND entry_vs <= ? AND entry_ve >= ? ORDER BY idx");
    st.bind(1, ref.book).bind(2, ref.chapter).bind(3, verse).bind(4, verse);
    json chunks = json::array();
    while (st.step()) {
        if (only && *only != st.integer(0))
            continue;
        chunks.push_back(chunkMarks(st.integer(0), st.text(1), qwords));
    }
    return okJson({{"query", q}, {"chunks", std::move(chunks)}});
}

double share(const std::vector<std::string>& qwords, const std::vector<Token>& tokens)
{
    if (qwords.empty())
        return 0;
    int found = 0;
    for (const auto& w : qwords)
        if (std::any_of(tokens.begin(), tokens.end(),
                        [&](const Token& t) { return stemMatches(w, t.folded); }))
            ++found;
    return static_cast<double>(found) / static_cast<double>(qwords.size());
}

// True when the commentary of verse a cites verse b.
bool cites(Connection& db, const Ref& a, const Ref& b)
{
    Stmt q(db, "SELECT 1 FROM xrefs x JOIN comm_chunks c ON c.id = x.chunk WHERE c.book = ? "
               "AND c.chapter = ? AND c.entry_vs <= ? AND c.entry_ve >= ? AND x.dst_book = ? "
               "AND x.dst_chapter = ? AND x.dst_vs <= ? AND x.dst_ve >= ? LIMIT 1");
    q.bind(1, a.book).bind(2, a.chapter).bind(3, a.vs).bind(4, a.vs).bind(5, b.book)
        .bind(6, b.chapter).bind(7, b.vs).bind(8, b.vs);
    return q.step();
}

json relevance(Service& s, Call& c)
{
    const std::string q = trimmed(c.required("q"));
    auto anchor = [&](const std::string& text) {
        Ref r = s.catalog.parse(text);
        return Ref{r.book, r.chapter, r.vs ? r.vs : 1, r.vs ? r.vs : 1, 0};
    };
    const Ref root = anchor(c.required("root"));
    const auto list = split(c.required("refs"), ',');
    if (list.size() > 200)
        throw ApiError(400, "bad_request", "too many references");
    const auto qwords = questionWords(q);
    auto& db = s.db.conn();
    Stmt comm(db, "SELECT body FROM comm_chunks WHERE book = ? AND chapter = ? "
                  "AND entry_vs <= ? AND entry_ve >= ?");
    json steps = json::array();
    std::set<std::string> seen;
    for (const auto& item : list) {
        if (trimmed(item).empty())
            continue;
        const Ref r = anchor(item);
        const std::string key = s.catalog.apiRef(r);
        if (!seen.insert(key).second)
            continue;
        const auto* e = s.verses.at(s.catalog.ordinal(r.book, r.chapter, r.vs));
        double verseShare = e ? share(qwords, e->tokens) : 0;
        double commShare = 0;
        comm.bind(1, r.book).bind(2, r.chapter).bind(3, r.vs).bind(4, r.vs);
        while (comm.step())
            commShare = std::max(commShare, share(qwords, tokenize(comm.text(0))));
        comm.reset();
        // The verse's own words count fully, its commentary's somewhat less.
        const double score = std::max(verseShare, 0.7 * commShare);
        json step{{"ref", key},
                  {"level", score >= 0.5 ? "aproape" : score > 0 ? "pe_langa" : "departe"},
                  {"score", std::round(score * 1000) / 1000}};
        if (!(r.book == root.book && r.chapter == root.chapter && r.vs == root.vs) &&
            cites(db, r, root) && cites(db, root, r))
            step["reason"] = "legatura_reciproca";
        steps.push_back(std::move(step));
    }
    return okJson({{"query", q}, {"root", s.catalog.apiRef(root)}, {"steps", std::move(steps)}});
}

json related(Service& s, Call& c)
{
    Ref r = s.catalog.parse(c.required("ref"));
    const int verse = r.vs ? r.vs : 1;
    const int64_t self = s.catalog.ordinal(r.book, r.chapter, verse);
    const auto* e = s.verses.at(self);
    json results = json::array();
    if (!e)
        return okJson({{"results", results}});
    auto terms = contentWords(e->plain);
    if (terms.size() > 24)
        terms.resize(24);
    std::string match;
    for (const auto& t : terms)
        match += (match.empty() ? "" : " OR ") + ftsQuote(t);
    if (match.empty())
        return okJson({{"results", results}});
    const int limit = c.integer("limit", 10, 1, 50);
    Stmt q(s.db.conn(), "SELECT f.rowid, bm25(verses_fts), v.text FROM verses_fts f "
                        "JOIN verses v ON v.id = f.rowid WHERE verses_fts MATCH ? AND f.rowid <> ? "
                        "ORDER BY rank LIMIT ?");
    q.bind(1, match).bind(2, self).bind(3, limit);
    while (q.step()) {
        const auto* o = s.verses.at(q.i64(0));
        if (!o)
            continue;
        const double sc = std::max(0.0, -q.real(1));
        results.push_back({{"book", s.catalog.book(o->book).code},
                           {"chapter", o->chapter},
                           {"verse", o->verse},
                           {"ref", s.catalog.verseLabel(o->book, o->chapter, o->verse)},
                           {"text", q.text(2)},
                           {"score", std::round(sc / (sc + 10.0) * 1000) / 1000}});
    }
    return okJson({{"results", std::move(results)}});
}

}  // namespace

void mountStudyAids(Router& r, Service& s)
{
    const std::string base = Router::kApiBase;
    r.get(base + "explain.php", [&s](Call& c) { return explain(s, c); });
    r.get(base + "relevance.php", [&s](Call& c) { return relevance(s, c); });
    r.get(base + "related.php", [&s](Call& c) { return related(s, c); });
}

}  // namespace lumora::server
