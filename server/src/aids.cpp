// explain.php, relevance.php, related.php: study aids computed from the text itself.
#include "service.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace lumora::server {

namespace {

// Cosine above which a verse counts as speaking of the question in other words.
constexpr double kRelatedDense = 0.25;

// A half-open range: end is the position just after the last code point, so adjoining spans share
// a number.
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
        // UTF-8 continuation bytes (10xxxxxx) do not advance the position, so a two-byte letter
        // followed by a full stop gives {0, 2}, not {0, 3}.
        if ((c & 0xC0) == 0x80)
            continue;
        const bool end = c == '.' || c == '!' || c == '?' || c == ';' || c == '\n';
        ++pos;
        if (end) {
            // The ending mark belongs to its sentence, and the space after it opens the next: "Da.
            // Nu" gives {0, 3} and {3, 6}.
            out.push_back({start, pos});
            start = pos;
        }
    }
    // Text after the last ending mark still forms a sentence; an empty text gives none.
    if (start < pos)
        out.push_back({start, pos});
    return out;
}

// Each mark is [start, end, strength], where 1 is a matched word and 2 the rest of its sentence;
// "words" repeats the matches alone. For a sentence 0 to 20 with one match at 5 to 9 the marks are
// [0, 5, 2], [5, 9, 1] and [9, 20, 2].
json chunkMarks(int index, const std::string& body, const TermMatcher& matcher)
{
    std::vector<Span> strong;
    for (const auto& t : tokenize(body))
        if (matcher.groupOf(t.folded) >= 0)
            strong.push_back({t.start, t.end});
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
            // The cursor stands at the end of the previous match, so adjoining matches leave no
            // empty gap. This relies on the matches being in text order.
            if (sp.start > cursor)
                gaps.push_back({cursor, sp.start});
            cursor = sp.end;
        }
        // A sentence without a match gets no marks at all.
        if (!any)
            continue;
        if (cursor < sen.end)
            gaps.push_back({cursor, sen.end});
        for (const auto& g : gaps)
            marks.push_back({g.start, g.end, 2});
    }
    // The matches were added first and the gaps after them; sorting by start puts them in reading
    // order.
    std::sort(marks.begin(), marks.end(),
              [](const json& a, const json& b) { return a[0].get<int>() < b[0].get<int>(); });
    return {{"index", index}, {"marks", std::move(marks)}, {"words", std::move(keyWords)}};
}

json explain(Service& s, Call& c)
{
    const std::string q = trimmed(c.required("q"));
    Ref ref = s.catalog.parse(c.required("ref"));
    // A reference to a whole chapter has verse 0 and is taken as its first verse.
    const int verse = ref.vs ? ref.vs : 1;
    const TermMatcher matcher(understand(s, q).groups);
    std::optional<int> only;
    if (auto ch = c.param("chunk"); ch && !ch->empty())
        only = c.integer("chunk", 0, 0, 10000);
    // Picks the chunks whose entry covers the verse: an entry on verses 3 to 7 is found for verse
    // 5. A chunk without any match is still returned, with empty marks.
    Stmt st(s.db.conn(), "SELECT idx, body FROM comm_chunks WHERE book = ? AND chapter = ? "
                         "AND entry_vs <= ? AND entry_ve >= ? ORDER BY idx");
    st.bind(1, ref.book).bind(2, ref.chapter).bind(3, verse).bind(4, verse);
    json chunks = json::array();
    while (st.step()) {
        // The optional index narrows the chunks of this verse; it cannot reach a chunk of another
        // entry.
        if (only && *only != st.integer(0))
            continue;
        chunks.push_back(chunkMarks(st.integer(0), st.text(1), matcher));
    }
    return okJson({{"query", q}, {"chunks", std::move(chunks)}});
}

// Share of the question's word groups found in the text.
double share(const TermMatcher& m, const std::vector<Token>& tokens)
{
    // A question without word groups shares nothing; returning here also avoids dividing by zero.
    if (m.groups() == 0)
        return 0;
    // A group counts once however many of its words occur: three of four groups found gives 0.75.
    std::vector<bool> found(m.groups(), false);
    for (const auto& t : tokens)
        if (int g = m.groupOf(t.folded); g >= 0)
            found[static_cast<size_t>(g)] = true;
    return static_cast<double>(std::count(found.begin(), found.end(), true)) /
           static_cast<double>(m.groups());
}

// True when the commentary of verse a cites verse b.
bool cites(Connection& db, const Ref& a, const Ref& b)
{
    // The direction matters: a is the verse commented on and b the one cited. Both sides are range
    // tests, so each verse number is bound twice, and a citation of a passage counts for each
    // verse inside it.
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
    // Reduces any reference to a single verse: a whole chapter to its verse 1, a range to its
    // first verse. The lookups and the comparison with the root below depend on this.
    auto anchor = [&](const std::string& text) {
        Ref r = s.catalog.parse(text);
        return Ref{r.book, r.chapter, r.vs ? r.vs : 1, r.vs ? r.vs : 1, 0};
    };
    const Ref root = anchor(c.required("root"));
    const auto list = split(c.required("refs"), ',');
    // Counted before blanks and repeats are dropped, so those use up the limit too.
    if (list.size() > 200)
        throw ApiError(400, "bad_request", "too many references");
    const Question question = understand(s, q);
    const TermMatcher matcher(question.groups);
    const auto qv = s.semantic.fold(question.groups);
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
        // Compared after parsing, so two spellings of one verse give a single step, at the place
        // of the first.
        if (!seen.insert(key).second)
            continue;
        const int64_t ordinal = s.catalog.ordinal(r.book, r.chapter, r.vs);
        // May be null; the verse's own share is then 0, but its commentary and the semantic space
        // can still give it a score.
        const auto* e = s.verses.at(ordinal);
        double verseShare = e ? share(matcher, e->tokens) : 0;
        double commShare = 0;
        comm.bind(1, r.book).bind(2, r.chapter).bind(3, r.vs).bind(4, r.vs);
        // The best single chunk counts; chunks are not added together.
        while (comm.step())
            commShare = std::max(commShare, share(matcher, tokenize(comm.text(0))));
        comm.reset();
        // The verse's own words count fully, its commentary's somewhat less; the meaning
        // space finds a verse that says it in other words.
        const double words = std::max(verseShare, 0.7 * commShare);
        // A zero question vector has no direction to compare, so it gives 0. Negative cosines are
        // raised to 0 as well.
        const double dense = qv.isZero() ? 0.0 : std::max(0.0f, s.semantic.similarity(ordinal, qv));
        const double score = std::max(words, dense);
        // Any shared word is enough to be near, however low the score. One of four groups found
        // only in the commentary scores 0.7 * 0.25 = 0.175 and gives "pe_langa"; two of four in
        // the verse itself score 0.5 and give "aproape".
        const bool near = words > 0 || dense >= kRelatedDense;
        json step{{"ref", key},
                  {"level", score >= 0.5 ? "aproape" : near ? "pe_langa" : "departe"},
                  {"score", std::round(score * 1000) / 1000}};
        // The reason needs citations in both directions, and the root is never compared with
        // itself.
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
    // A verse that is not held gives an empty list, not an error.
    if (!e)
        return okJson({{"results", results}});
    const int limit = c.integer("limit", 10, 1, 50);
    Stmt text(s.db.conn(), "SELECT text FROM verses WHERE id = ?");
    // Both searches below add their hits through this. A hit whose verse is not held is skipped,
    // and the plain text stands in when the database has no row for it.
    auto add = [&](int64_t ordinal, double score) {
        const auto* o = s.verses.at(ordinal);
        if (!o)
            return;
        text.bind(1, ordinal);
        const std::string marked = text.step() ? text.text(0) : o->plain;
        text.reset();
        results.push_back({{"book", s.catalog.book(o->book).code},
                           {"chapter", o->chapter},
                           {"verse", o->verse},
                           {"ref", s.catalog.verseLabel(o->book, o->chapter, o->verse)},
                           {"text", marked},
                           {"score", std::round(std::clamp(score, 0.0, 1.0) * 1000) / 1000}});
    };
    // The verses nearest in the semantic space, with the verse's neighbours left out: they
    // share its commentary and the reader sees them anyway.
    if (const auto v = s.semantic.vectorOf(self); !v.isZero()) {
        // For verse 10 this leaves out 8 to 12 of the same chapter. The filter runs inside the
        // search, so dropped neighbours do not use up places in the limit.
        for (const auto& [o, cosine] : s.semantic.nearest(v, static_cast<size_t>(limit), [&](int64_t o) {
                 const auto* x = s.verses.at(o);
                 return x && o != self &&
                        !(x->book == e->book && x->chapter == e->chapter &&
                          std::abs(x->verse - e->verse) <= 2);
             }))
            add(o, cosine);
        return okJson({{"results", std::move(results)}});
    }
    // Reached only when the verse has no vector: the full-text index then looks for verses sharing
    // its content words, at most 24 of them to bound the query.
    auto terms = contentWords(e->plain);
    if (terms.size() > 24)
        terms.resize(24);
    std::string match;
    for (const auto& t : terms)
        match += (match.empty() ? "" : " OR ") + ftsQuote(t);
    // An empty MATCH expression is a syntax error in FTS5, so a verse without content words ends
    // here.
    if (match.empty())
        return okJson({{"results", results}});
    Stmt q(s.db.conn(), "SELECT rowid, bm25(verses_fts) FROM verses_fts WHERE verses_fts MATCH ? "
                        "AND rowid <> ? ORDER BY rank LIMIT ?");
    q.bind(1, match).bind(2, self).bind(3, limit);
    while (q.step()) {
        // bm25() gives lower, normally negative, values to better matches, so the sign is turned.
        // The division maps the result into 0 to 1: 10 becomes 0.5 and 30 becomes 0.75.
        const double sc = std::max(0.0, -q.real(1));
        add(q.i64(0), sc / (sc + 10.0));
    }
    return okJson({{"results", std::move(results)}});
}

}  // namespace

// All three only read and answer GET. The handlers keep a reference to the service, which must
// outlive them.
void mountStudyAids(Router& r, Service& s)
{
    const std::string base = Router::kApiBase;
    r.get(base + "explain.php", [&s](Call& c) { return explain(s, c); });
    r.get(base + "relevance.php", [&s](Call& c) { return relevance(s, c); });
    r.get(base + "related.php", [&s](Call& c) { return related(s, c); });
}

}  // namespace lumora::server
