// books.php, verse.php, commentary.php, xrefs.php
#include "service.h"

namespace lumora::server {

namespace {

// Reads columns by position: verse, text, has_commentary, cited_by. A query that feeds this
// function must select them in that order.
json verseRow(const Stmt& q)
{
    return {{"verse", q.integer(0)}, {"text", q.text(1)}, {"has_commentary", q.integer(2) != 0},
            {"cited_by", q.integer(3)}};
}

// Turns the three forms of a reference into one run of verses. GEN.1:3-5 gives verses 3 to 5,
// GEN.1 gives the whole chapter, and GEN.1-3 runs from 1:1 to the last verse of chapter 3. The
// rows carry no chapter, so over several chapters the verse numbers start again at 1, and
// "chapter" names the first one.
json versePreview(Service& s, const Ref& r)
{
    Ref shown = r;
    int firstCh = r.chapter, lastCh = r.chEnd ? r.chEnd : r.chapter;
    int vs = r.vs ? r.vs : 1;
    int ve = r.vs ? r.ve : s.catalog.versesIn(r.book, lastCh);
    Stmt q(s.db.conn(), "SELECT verse, text, has_commentary, cited_by FROM verses "
                        "WHERE id BETWEEN ? AND ? ORDER BY id");
    // The ids in verses are catalog ordinals, which run on across chapters, so a single BETWEEN
    // covers a range of chapters.
    q.bind(1, s.catalog.ordinal(r.book, firstCh, vs)).bind(2, s.catalog.ordinal(r.book, lastCh, ve));
    json verses = json::array();
    while (q.step())
        verses.push_back(verseRow(q));
    return okJson({{"label", s.catalog.label(shown)}, {"book", s.catalog.book(r.book).code},
                   {"chapter", r.chapter}, {"verses", std::move(verses)}});
}

// The verse `step` verses away, across chapters and books, skipping verses without text.
json neighbour(Service& s, const Ref& r, int step)
{
    // Needs a reference with a verse. For a range the count starts from its first verse, not its
    // last.
    int64_t o = s.catalog.ordinal(r.book, r.chapter, r.vs);
    const int dir = step < 0 ? -1 : 1;
    int remaining = std::abs(step);
    // Forward takes larger ids in rising order, backward smaller ids in falling order, so the
    // nearest verse comes first either way. The offset skips the ones in between: step -3 binds -1
    // and offset 2, which picks the third verse before this one that has text.
    Stmt q(s.db.conn(), "SELECT id FROM verses WHERE plain <> '' AND "
                        "(CASE WHEN ?1 > 0 THEN id > ?2 ELSE id < ?2 END) "
                        "ORDER BY CASE WHEN ?1 > 0 THEN id ELSE -id END LIMIT 1 OFFSET ?3");
    q.bind(1, dir).bind(2, o).bind(3, std::max(0, remaining - 1));
    // The answer when the step runs past either end of the text: a success with an empty label and
    // no verses, still naming the starting book and chapter.
    json empty = okJson({{"label", ""}, {"book", s.catalog.book(r.book).code},
                         {"chapter", r.chapter}, {"verses", json::array()}});
    // Step 0 shows the starting verse itself, even when it has no text, and reduces a range to its
    // first verse.
    if (step == 0)
        return versePreview(s, Ref{r.book, r.chapter, r.vs, r.vs, 0});
    if (!q.step())
        return empty;
    int b = 0, c = 0, v = 0;
    if (!s.catalog.place(q.i64(0), b, c, v))
        return empty;
    return versePreview(s, Ref{b, c, v, v, 0});
}

}  // namespace

// The handlers hold the service by reference, so it must outlive the router.
void mountBible(Router& r, Service& s)
{
    const std::string base = Router::kApiBase;

    r.get(base + "books.php", [&s](Call&) { return s.catalog.catalogJson(); });

    r.get(base + "verse.php", [&s](Call& c) {
        Ref ref = s.catalog.parse(c.required("ref"));
        if (auto step = c.param("step"); step && !step->empty()) {
            const int n = c.integer("step", 0, -1000, 1000);
            // A whole chapter has verse 0, whose ordinal would be that of the verse before the
            // chapter, so the step would count from the wrong place.
            if (!ref.vs)
                throw ApiError(400, "bad_ref", "a step needs a verse");
            return neighbour(s, ref, n);
        }
        return versePreview(s, ref);
    });

    r.get(base + "commentary.php", [&s](Call& c) {
        Ref ref = s.catalog.parse(c.required("ref"));
        // A whole chapter is answered with the entry for its first verse, and a range with that
        // for its starting verse.
        const int verse = ref.vs ? ref.vs : 1;
        auto& db = s.db.conn();
        // An entry may cover several verses, and it matches when the verse lies within its bounds:
        // an entry for 3-5 is found for verse 4. The verse is bound twice, once for each bound.
        Stmt q(db, "SELECT idx, heading, segments FROM comm_chunks WHERE book = ? AND chapter = ? "
                   "AND entry_vs <= ? AND entry_ve >= ? ORDER BY idx");
        q.bind(1, ref.book).bind(2, ref.chapter).bind(3, verse).bind(4, verse);
        json chunks = json::array();
        while (q.step()) {
            // Segments are stored as JSON text; parsing them here nests them as JSON in the answer
            // instead of as a quoted string.
            json ch{{"index", q.integer(0)}, {"segments", json::parse(q.text(2))}};
            if (!q.isNull(1))
                ch["heading"] = q.text(1);
            chunks.push_back(std::move(ch));
        }
        Stmt cited(db, "SELECT cited_by FROM verses WHERE id = ?");
        cited.bind(1, s.catalog.ordinal(ref.book, ref.chapter, verse));
        // A verse without a row counts as cited by none.
        const int citedBy = cited.step() ? cited.integer(0) : 0;
        return okJson({{"cited_by", citedBy}, {"chunks", std::move(chunks)}});
    });

    r.get(base + "xrefs.php", [&s](Call& c) {
        Ref ref = s.catalog.parse(c.required("ref"));
        const int verse = ref.vs ? ref.vs : 1;
        auto& db = s.db.conn();
        // Who cites this verse: the commentary blocks whose references cover it.
        Stmt q(db, "SELECT DISTINCT src_book, src_chapter, src_vs, src_ve FROM xrefs "
                   "WHERE dst_book = ? AND dst_chapter = ? AND dst_vs <= ? AND dst_ve >= ? "
                   "ORDER BY src_book, src_chapter, src_vs");
        q.bind(1, ref.book).bind(2, ref.chapter).bind(3, verse).bind(4, verse);
        json citedBy = json::array();
        while (q.step())
            citedBy.push_back(s.catalog.refJson(
                Ref{q.integer(0), q.integer(1), q.integer(2), q.integer(3), 0}));
        // What this verse's commentary cites.
        Stmt o(db, "SELECT DISTINCT x.dst_book, x.dst_chapter, x.dst_vs, x.dst_ve FROM xrefs x "
                   "JOIN comm_chunks c ON c.id = x.chunk WHERE c.book = ? AND c.chapter = ? "
                   "AND c.entry_vs <= ? AND c.entry_ve >= ? ORDER BY x.rowid");
        o.bind(1, ref.book).bind(2, ref.chapter).bind(3, verse).bind(4, verse);
        json cites = json::array();
        while (o.step()) {
            Ref t{o.integer(0), o.integer(1), o.integer(2), o.integer(3), 0};
            // Leaves out targets that the catalog does not hold in full. In a chapter of 31 verses
            // a target 30-33 is dropped, and so is one in an unknown chapter, where versesIn gives
            // 0.
            if (s.catalog.versesIn(t.book, t.chapter) >= t.ve)
                cites.push_back(s.catalog.refJson(t));
        }
        // Names the one verse that was looked up, so a request for GEN.1 comes back as GEN.1:1.
        return okJson({{"ref", s.catalog.apiRef(Ref{ref.book, ref.chapter, verse, verse, 0})},
                       {"cited_by", std::move(citedBy)}, {"refs", std::move(cites)}});
    });
}

}  // namespace lumora::server
