// search.php (meaning search: words and the semantic space) and words.php (word and phrase counts)
#include "admin.h"
#include "service.h"

#include "know.h"

#include <httplib.h>

#include <algorithm>
#include <functional>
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

// Every form of each word, found by the word's and its stem's beginnings (forgiveness,
// forgiven under forgiv*), and the -ing form with what it begins (loving, lovingkindness).
std::vector<WordIndex::Term> wordTerms(const std::vector<std::string>& words)
{
    std::vector<WordIndex::Term> terms;
    auto add = [&](WordIndex::Term term) {
        if (std::find(terms.begin(), terms.end(), term) == terms.end())
            terms.push_back(std::move(term));
    };
    for (const auto& w : words) {
        add({w, w.size() >= 4, w.size() >= 4 ? w : std::string()});
        const std::string stem = englishStem(w);
        if (stem != w && stem.size() >= 4)
            add({stem, true, w});
        if (auto ing = ingForm(w); !ing.empty())
            add({std::move(ing), true, {}});
    }
    return terms;
}

// The plain word match asks for each word as typed, and as a beginning from four letters
// ("forgive"*), whatever the longer word.
std::vector<WordIndex::Term> wordsAsTyped(const std::vector<std::string>& words)
{
    std::vector<WordIndex::Term> terms;
    for (const auto& w : words)
        terms.push_back({w, w.size() >= 4});
    return terms;
}

// The weighted share of the question's word groups a text holds. The group of each word of
// the vocabulary the texts are written in is worked out once per search, when first needed.
class Coverage {
public:
    Coverage(const std::vector<std::string>& vocabulary, const TermMatcher& m)
        : vocabulary_(vocabulary), m_(m), found_(m.groups())
    {
    }

    double operator()(const std::vector<uint32_t>& words)
    {
        if (m_.groups() == 0)
            return 0;
        if (group_.empty())
            group_ = m_.groupsOf(vocabulary_);
        std::fill(found_.begin(), found_.end(), false);
        for (uint32_t w : words)
            if (const int g = group_[w]; g >= 0)
                found_[static_cast<size_t>(g)] = true;
        return m_.share(found_);
    }

private:
    const std::vector<std::string>& vocabulary_;
    const TermMatcher& m_;
    std::vector<int> group_;  // by vocabulary number
    std::vector<bool> found_;
};

// BM25 mapped to 0..1 and blended with how many of the question's words the text holds.
double lexicalScore(double bm25, double cover)
{
    const double s = std::max(0.0, bm25);
    return 0.6 * cover + 0.4 * (s / (s + 10.0));
}

// The sentence of a commentary chunk that holds most of the question's words; empty when none.
std::string bestSentence(const std::string& body, const TermMatcher& m)
{
    std::string best;
    int bestHits = 0;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of(".!?;\n", start);
        end = end == std::string::npos ? body.size() : end + 1;
        std::string sentence = trimmed(body.substr(start, end - start));
        int hits = 0;
        forEachWord(sentence, [&](std::string_view w) { hits += m.groupOf(w) >= 0 ? 1 : 0; });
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
    double lexical = 0;  // 0 when the words did not find it
    int lexRank = 0;     // 1-based place in each ranking, 0 when absent
    int semRank = 0;
    float dense = 0;     // cosine with the question in the semantic space
    double fused = 0;
    bool fromCommentary = false;
    bool quoted = false;     // holds the question word for word
    int chunk = -1;          // the chunk's place in its entry
    int64_t chunkId = -1;    // its row; its text is read only for the hits shown
};

// Reciprocal-rank fusion (Cormack, Clarke, Büttcher 2009) picks the verses that show what a
// question is about for feedback; 60 is the constant of the paper.
constexpr double kRrf = 60.0;
// The share of the words in the fused score; the meaning has the rest.
constexpr double kWordShare = 0.5;
constexpr double kMinScore = 0.2;   // lexical score a word match needs
constexpr float kMinDense = 0.25f;  // cosine a meaning match needs
constexpr size_t kSemanticDepth = 150;
constexpr size_t kFeedbackDocs = 5;
constexpr float kFeedbackWeight = 1.0f;
// A WordNet synonym joins a question word when its term lies this near the question.
constexpr float kSynonymCosine = 0.3f;
constexpr size_t kSynonymsPerWord = 2;

// Share of distinct words two verses have in common (Jaccard) from which one repeats the other.
constexpr double kRepeatShare = 0.7;

double sharedWords(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t i = 0, j = 0, both = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++both, ++i, ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    const size_t either = a.size() + b.size() - both;
    return either ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

// The same words said again (the greeting of every letter, a law given twice, one saying in
// three gospels) would fill an answer with one verse: within the first `window`, a verse that
// repeats one ranked above it goes after the others. A quotation typed from memory keeps
// every verse that holds it, where the reader looks for all of them.
void demoteRepeats(const VerseIndex& verses, std::vector<Hit>& ranked, size_t window)
{
    window = std::min(window, ranked.size());
    std::vector<Hit> kept, repeats;
    for (size_t i = 0; i < window; ++i) {
        const auto* e = verses.at(ranked[i].ordinal);
        bool repeat = false;
        for (size_t k = 0; e && !ranked[i].quoted && !repeat && k < kept.size(); ++k)
            if (const auto* f = verses.at(kept[k].ordinal))
                repeat = sharedWords(e->words, f->words) >= kRepeatShare;
        (repeat ? repeats : kept).push_back(std::move(ranked[i]));
    }
    std::move(repeats.begin(), repeats.end(), std::move(kept.begin(), kept.end(), ranked.begin()));
}

// The commentary chunk over the verse that holds most of the question's words.
void attachCommentary(Service& s, Hit& h, Coverage& verseCover, Coverage& cover)
{
    const auto* e = s.verses.at(h.ordinal);
    if (!e || !e->hasCommentary)
        return;
    Stmt st(s.db.conn(), "SELECT id FROM comm_chunks WHERE book = ? AND "
                         "chapter = ? AND entry_vs <= ? AND entry_ve >= ? ORDER BY idx");
    st.bind(1, e->book).bind(2, e->chapter).bind(3, e->verse).bind(4, e->verse);
    double best = 0;
    while (st.step()) {
        const auto* ch = s.commentary.at(st.i64(0));
        if (!ch)
            continue;
        if (const double c = cover(ch->words); c > best) {
            best = c;
            h.chunk = ch->idx;
            h.chunkId = st.i64(0);
        }
    }
    if (h.chunk >= 0 && verseCover(e->words) == 0)
        h.fromCommentary = true;
}

}  // namespace

Question understand(const Service& s, std::string_view q)
{
    Question out = analyzeQuestion(q, [&s](std::string_view w) {
        return s.verses.hasWord(w) || s.semantic.knows(englishStem(w));
    });
    if (out.groups.empty() && out.unknown.empty())
        for (auto& w : words(q))
            if (!w.empty())
                out.groups.push_back({std::move(w)});
    // A word the Bible's text never uses in any form ("church", "hell", asked in English or
    // reached from Romanian) takes the words the team's lexicon lists after it, which the text
    // does use ("assembly", "hades").
    // A word joins a group once.
    auto widen = [](const std::vector<std::string>& g, std::vector<std::string>& more, std::string x) {
        if (std::find(g.begin(), g.end(), x) == g.end() &&
            std::find(more.begin(), more.end(), x) == more.end())
            more.push_back(std::move(x));
    };
    const auto& verseWords = s.verses.wordIndex();
    for (auto& g : out.groups) {
        if (std::any_of(g.begin(), g.end(), [&](const auto& w) { return verseWords.containsFormOf(w); }))
            continue;
        std::vector<std::string> more;
        for (const auto& w : g)
            for (auto& x : Lexicon::instance().alsoSaid(w))
                if (s.verses.hasWord(x))
                    widen(g, more, std::move(x));
        g.insert(g.end(), more.begin(), more.end());
    }
    // WordNet synonyms widen each word, but only in the senses near the whole question in
    // the corpus's space ("remit" beside "sins" is forgiving, not postponing); another
    // spelling of the word always.
    if (s.semantic.ready()) {
        const auto qv = s.semantic.fold(out.groups);
        for (auto& g : out.groups) {
            std::vector<std::string> more;
            for (const auto& w : g) {
                for (auto& x : s.semantic.spellingsOf(w))
                    widen(g, more, std::move(x));
                for (auto& x : s.semantic.synonymsNear(w, qv, kSynonymCosine, kSynonymsPerWord))
                    widen(g, more, std::move(x));
            }
            g.insert(g.end(), more.begin(), more.end());
        }
    }
    return out;
}

namespace {

constexpr size_t kRecordedResults = 20;

// The answer as the question log keeps it: the first results, also those not shown.
json recorded(Service& s, const std::vector<Hit>& ranked, bool semantic)
{
    json out = json::array();
    for (size_t i = 0; i < ranked.size() && i < kRecordedResults; ++i) {
        const Hit& h = ranked[i];
        const auto* e = s.verses.at(h.ordinal);
        if (!e)
            continue;
        const Ref ref{e->book, e->chapter, e->verse, e->verse, 0};
        json via = json::array();
        if (h.lexRank)
            via.push_back("lexical");
        if (h.semRank)
            via.push_back("semantic");
        const double score = semantic ? h.fused : h.lexical;
        out.push_back({{"pos", static_cast<int>(i) + 1},
                       {"ref", s.catalog.apiRef(ref)},
                       {"label", s.catalog.label(ref)},
                       {"score", std::round(std::min(1.0, score) * 1000) / 1000},
                       {"text", e->plain},
                       {"dense", std::round(std::max(0.0, static_cast<double>(h.dense)) * 1000) / 1000},
                       {"overlap", std::round(h.lexical * 1000) / 1000},
                       {"via", std::move(via)}});
    }
    return out;
}

// With hitsOnly, only the ordinals of the hits are wanted (the knowledge test).
json search(Service& s, Call& c, std::vector<int64_t>* hitsOnly = nullptr)
{
    const auto t0 = Clock::now();
    const std::string q = trimmed(c.required("q"));
    const int limit = c.integer("limit", 8, 1, 100);
    const auto books = scopeBooks(s, c);
    const std::string device = c.param("device").value_or("");
    // Which rankings answer: both (the default), or one of them alone for the evaluation;
    // "words" is the plain word match of the question as typed, without the lexicon.
    const std::string way = c.param("way").value_or("hybrid");
    if (way != "hybrid" && way != "lexical" && way != "semantic" && way != "words")
        throw ApiError(400, "bad_request", "way is hybrid, lexical, semantic or words");
    Question question;
    if (way == "words") {
        for (auto& w : contentWords(q))
            question.groups.push_back({std::move(w)});
        if (question.groups.empty())
            for (auto& w : words(q))
                question.groups.push_back({std::move(w)});
    } else {
        question = understand(s, q);
    }
    TermMatcher matcher(question.groups, way == "words" ? TermMatcher::Reading::Beginnings
                                                        : TermMatcher::Reading::Forms);
    // A rare word of the question says more than a common one ("drunk" more than "get"):
    // the share of the question a text holds weighs each word by its idf. The plain word
    // match stays as it was, the evaluation's baseline.
    if (way != "words" && s.semantic.ready()) {
        std::vector<double> w;
        for (const auto& g : question.groups) {
            double best = 0;
            for (const auto& x : g)
                best = std::max(best, static_cast<double>(s.semantic.idf(englishStem(x))));
            w.push_back(best > 0 ? best : s.semantic.maxIdf());
        }
        matcher.setWeights(std::move(w));
    }
    Coverage chunkCoverage(s.commentary.vocabulary(), matcher);
    Coverage verseCoverage(s.verses.wordIndex().vocabulary(), matcher);
    const auto qwords = question.allWords();
    auto& db = s.db.conn();

    std::unordered_map<int64_t, Hit> hits;
    std::vector<bool> inScope(s.catalog.books().size(), books.empty());
    for (int b : books)
        inScope[static_cast<size_t>(b)] = true;
    // The question in the semantic space, when the database carries one and the way uses it.
    const bool byMeaning = s.semantic.ready() && (way == "hybrid" || way == "semantic");
    const auto folded = byMeaning ? s.semantic.fold(question.groups) : SemanticIndex::Vector();
    std::vector<std::pair<double, int64_t>> lexical;
    if (!qwords.empty() && way != "semantic") {
        const auto terms = way == "words" ? wordsAsTyped(qwords) : wordTerms(qwords);
        const auto verses = s.verses.wordIndex().top(terms, 300, [&](uint32_t o) {
            const int b = s.verses.bookOf(o);
            return b >= 0 && inScope[static_cast<size_t>(b)];
        });
        for (const auto& [o, bm25] : verses) {
            Hit& h = hits[o];
            h.ordinal = o;
            h.lexical = lexicalScore(bm25, verseCoverage(s.verses.at(o)->words));
        }
        // A chunk speaks of a passage (seven verses on average): the verse of it that holds
        // most of the question, or else is nearest to it in meaning, is the one it points at.
        // (The plain word match keeps the first verse, the evaluation's baseline.)
        auto spokenOf = [&](const CommentaryIndex::Chunk& chunk) -> int64_t {
            const int last = std::min(way == "words" ? chunk.vs : chunk.ve,
                                      s.catalog.versesIn(chunk.book, chunk.chapter));
            // Most of the question first; the meaning only parts verses that hold alike.
            std::vector<int64_t> best;
            double most = -1;
            for (int v = chunk.vs; v <= last; ++v) {
                const int64_t o = s.catalog.ordinal(chunk.book, chunk.chapter, v);
                const auto* e = s.verses.at(o);
                if (!e)
                    continue;
                const double c = verseCoverage(e->words);
                if (c > most) {
                    most = c;
                    best.clear();
                }
                if (c == most)
                    best.push_back(o);
            }
            if (best.empty())
                return -1;
            int64_t nearest = best.front();
            if (byMeaning && best.size() > 1) {
                float top = -2;
                for (int64_t o : best)
                    if (const float d = s.semantic.similarity(o, folded); d > top) {
                        top = d;
                        nearest = o;
                    }
            }
            return nearest;
        };
        const auto chunks = s.commentary.wordIndex().top(terms, 100, [&](uint32_t id) {
            const auto* ch = s.commentary.at(id);
            return ch && inScope[static_cast<size_t>(ch->book)];
        });
        for (const auto& [id, bm25] : chunks) {
            const auto* chunk = s.commentary.at(id);
            const int64_t o = spokenOf(*chunk);
            if (o < 0)
                continue;
            // Commentary speaks about the verse less directly than the verse itself.
            const double score = 0.9 * lexicalScore(bm25, chunkCoverage(chunk->words));
            auto& h = hits[o];
            h.ordinal = o;
            if (h.chunk < 0) {
                h.chunk = chunk->idx;
                h.chunkId = id;
            }
            if (score > h.lexical) {
                h.lexical = score;
                h.fromCommentary = true;
            }
        }
        for (const auto& [o, h] : hits)
            if (h.lexical >= kMinScore)
                lexical.emplace_back(h.lexical, o);
        std::sort(lexical.begin(), lexical.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (size_t i = 0; i < lexical.size(); ++i)
            hits[lexical[i].second].lexRank = static_cast<int>(i) + 1;
    }

    // The meaning of the question, when the database carries a semantic index.
    bool semantic = false;
    if (byMeaning) {
        auto qv = folded;
        if (!qv.isZero()) {
            semantic = true;
            auto rankByMeaning = [&](const SemanticIndex::Vector& v) {
                for (auto& [o, h] : hits)
                    h.semRank = 0;
                const auto near = s.semantic.nearest(v, kSemanticDepth, [&](int64_t o) {
                    const int b = s.verses.bookOf(o);
                    return b >= 0 && inScope[static_cast<size_t>(b)];
                });
                int rank = 0;
                for (const auto& [o, cosine] : near) {
                    if (cosine < kMinDense)
                        break;
                    Hit& h = hits[o];
                    h.ordinal = o;
                    h.semRank = ++rank;
                }
            };
            rankByMeaning(qv);
            // Pseudo-relevance feedback (Rocchio): the verses both rankings put first show
            // what the question is about; their centroid pulls the question towards them.
            if (kFeedbackWeight > 0) {
                std::vector<std::pair<double, int64_t>> first;
                for (const auto& [o, h] : hits)
                    if (h.semRank || h.lexRank)
                        first.emplace_back((h.lexRank ? 1.0 / (kRrf + h.lexRank) : 0.0) +
                                               (h.semRank ? 1.0 / (kRrf + h.semRank) : 0.0),
                                           o);
                const size_t n = std::min(first.size(), kFeedbackDocs);
                std::partial_sort(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n),
                                  first.end(), std::greater<>());
                SemanticIndex::Vector centroid = SemanticIndex::Vector::Zero(qv.size());
                for (size_t i = 0; i < n; ++i)
                    centroid += s.semantic.vectorOf(first[i].second);
                if (!centroid.isZero()) {
                    qv = qv.normalized() + kFeedbackWeight * centroid.normalized();
                    rankByMeaning(qv);
                }
            }
            std::vector<int64_t> all;
            all.reserve(hits.size());
            for (const auto& [o, h] : hits)
                all.push_back(o);
            const auto cosines = s.semantic.similarities(all, qv);
            for (size_t i = 0; i < all.size(); ++i)
                hits[all[i]].dense = cosines[i];
        }
    }

    // A third ranking of one kind: verses that hold the question word for word (a quotation
    // typed from memory) come first.
    const auto phrase = words(q);
    auto quotes = [&](int64_t o) {
        const auto* e = s.verses.at(o);
        if (!e || phrase.size() < 3 || e->tokens.size() < phrase.size())
            return false;
        for (size_t i = 0; i + phrase.size() <= e->tokens.size(); ++i) {
            size_t k = 0;
            while (k < phrase.size() && e->tokens[i + k].folded == phrase[k])
                ++k;
            if (k == phrase.size())
                return true;
        }
        return false;
    };
    // Convex combination of the two scores, each scaled by the best of this answer (Bruch et
    // al. 2023 found it ahead of rank fusion): every candidate of either ranking is weighed by
    // both its words and its meaning, so a verse first by its words is not buried because the
    // meaning ranking has other favourites. A quotation typed from memory comes first.
    double maxLex = 0, maxDense = 0;
    for (const auto& [o, h] : hits)
        if (h.lexRank || h.semRank) {
            maxLex = std::max(maxLex, h.lexRank ? h.lexical : 0.0);
            maxDense = std::max(maxDense, static_cast<double>(h.dense));
        }
    std::vector<Hit> ranked;
    for (auto& [o, h] : hits) {
        if (!h.lexRank && !h.semRank)
            continue;
        // Without word matches the meaning is the whole score.
        const double share = maxLex > 0 ? kWordShare : 0.0;
        const double words = h.lexRank && maxLex > 0 ? h.lexical / maxLex : 0.0;
        const double meaning = maxDense > 0 ? std::max(0.0, static_cast<double>(h.dense)) / maxDense : 0.0;
        h.quoted = h.lexRank && quotes(o);
        h.fused = share * words + (1 - share) * meaning + (h.quoted ? 1.0 : 0.0);
        ranked.push_back(std::move(h));
    }
    // An answer from words alone keeps the word score.
    std::sort(ranked.begin(), ranked.end(), [&](const Hit& a, const Hit& b) {
        const double x = semantic ? a.fused : a.lexical, y = semantic ? b.fused : b.lexical;
        return x != y ? x > y : a.ordinal < b.ordinal;
    });

    if (way != "words")
        demoteRepeats(s.verses, ranked, static_cast<size_t>(std::max(limit, 30)));

    Stmt learned(db, "SELECT count(*), coalesce(max(device = ?), 0) FROM marks "
                     "WHERE query = ? AND ref = ?");
    Stmt text(db, "SELECT text FROM verses WHERE id = ?");
    Stmt chunkText(db, "SELECT body, segments FROM comm_chunks WHERE id = ?");
    json results = json::array();
    std::vector<int64_t> shown;
    for (size_t i = 0; i < ranked.size() && static_cast<int>(i) < limit; ++i) {
        auto& h = ranked[i];
        shown.push_back(h.ordinal);
        const auto* e = s.verses.at(h.ordinal);
        if (h.chunk < 0)
            attachCommentary(s, h, verseCoverage, chunkCoverage);
        Ref ref{e->book, e->chapter, e->verse, e->verse, 0};
        text.bind(1, h.ordinal);
        std::string verseText = text.step() ? text.text(0) : e->plain;
        text.reset();
        learned.bind(1, device).bind(2, questionKey(q)).bind(3, s.catalog.apiRef(ref));
        learned.step();
        json via = json::array();
        if (h.lexRank)
            via.push_back("lexical");
        if (h.semRank)
            via.push_back("semantic");
        const double score = semantic ? h.fused : h.lexical;
        json r{{"ref", s.catalog.label(ref)},
               {"book", s.catalog.book(e->book).code},
               {"chapter", e->chapter},
               {"verse", e->verse},
               {"score", std::round(std::min(1.0, score) * 1000) / 1000},
               {"verse_text", verseText},
               {"matched_on", h.fromCommentary ? "commentary" : "verse"},
               {"has_commentary", e->hasCommentary},
               {"learned", {{"devices", learned.integer(0)}, {"own", learned.integer(1) != 0}}},
               {"via", std::move(via)}};
        if (semantic)
            r["dense"] = std::round(std::max(0.0, static_cast<double>(h.dense)) * 1000) / 1000;
        learned.reset();
        if (h.chunk >= 0) {
            chunkText.bind(1, h.chunkId);
            if (chunkText.step()) {
                r["commentary"] = bestSentence(chunkText.text(0), matcher);
                r["commentary_chunk"] = h.chunk;
                r["commentary_segments"] = json::parse(chunkText.text(1));
            }
            chunkText.reset();
        }
        results.push_back(std::move(r));
    }

    if (hitsOnly) {
        *hitsOnly = std::move(shown);
        return {};
    }
    auto knowledge = publishedKnowledge(s, q, shown);
    const int ms = elapsedMs(t0);
    json out = okJson({{"query", q}, {"min_score", kMinScore}, {"ms", ms},
                       {"results", std::move(results)}, {"mode", !semantic ? "lexical" : way == "semantic" ? "semantic" : "hybrid"},
                       {"themes", std::move(knowledge.themes)}, {"periods", std::move(knowledge.periods)},
                       {"total", ranked.size()}});
    // What the service understood, so a reader (and a test) can see the words it looked for.
    out["language"] = question.romanian ? "ro" : "en";
    out["terms"] = question.groups;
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
            // The log keeps which themes were recognised, with their scores, and the periods'
            // titles.
            json logged{{"themes", knowledge.recognised}, {"periods", json::array()}};
            for (const auto& p : out["periods"])
                logged["periods"].push_back(p.value("title", ""));
            recordAnswer(w, w.lastInsertId(), q, static_cast<int>(out["results"].size()), logged,
                         recorded(s, ranked, semantic));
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

std::vector<int64_t> searchHits(Service& s, const std::string& question, int limit)
{
    httplib::Request req;
    req.params.emplace("q", question);
    req.params.emplace("limit", std::to_string(limit));
    Call c(req);
    std::vector<int64_t> out;
    search(s, c, &out);
    return out;
}

void mountSearch(Router& r, Service& s)
{
    r.get(std::string(Router::kApiBase) + "search.php", [&s](Call& c) { return search(s, c); });
    r.get(std::string(Router::kApiBase) + "words.php", [&s](Call& c) { return wordSearch(s, c); });
}

}  // namespace lumora::server
