// lumora-import: builds the service database from the SWORD modules WEB and MHCC.
#include "../src/books.h"
#include "../src/db.h"
#include "../src/schema.h"
#include "../src/text.h"
#include "commentary.h"
#include "osis.h"
#include "semantic_build.h"

#include <algorithm>
#include <listkey.h>
#include <swmgr.h>
#include <swmodule.h>
#include <versekey.h>
#include <versificationmgr.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

using namespace lumora;
using namespace lumora::server;
using nlohmann::json;

namespace {

const char* kBible = "engWEB2015eb";
const char* kCommentary = "MHCC";

// Debian's mhcc.conf names zCom4 while the data is zCom; the driver must be chosen when the
// module is created, which only a subclass reaches (and only when loading after construction).
class ModuleManager : public sword::SWMgr {
public:
    // The false keeps the base constructor from loading. A virtual call made there would not reach
    // this class, so load() runs in this constructor's body, where createModule below is the one
    // called.
    ModuleManager() : sword::SWMgr(nullptr, nullptr, false) { load(); }

protected:
    sword::SWModule* createModule(const char* name, const char* driver,
                                  sword::ConfigEntMap& section) override
    {
        sword::SWBuf d = driver;
        if (sword::SWBuf(name) == kCommentary && d == "zCom4")
            d = "zCom";
        return sword::SWMgr::createModule(name, d.c_str(), section);
    }
};

struct Options {
    std::string out;
    std::set<std::string> books;  // empty: all
    bool semantic = true;
    import::SemanticOptions sem;
};

int usage()
{
    std::cerr << "usage: lumora-import --out FILE [--books GEN,EXO,...] [--no-semantic] [--dims N] [--commentary-weight W]\n";
    return 2;
}

// JSON form of a reference as stored with its segment. A reference to a whole chapter has no vs
// and ve keys instead of zeros. The book must be a valid index, as it is used without a check.
json refJson(const import::RefOut& r)
{
    json j;
    j["book"] = bookDefs()[static_cast<size_t>(r.book)].code;
    j["chapter"] = r.chapter;
    if (r.vs > 0) {
        j["vs"] = r.vs;
        j["ve"] = r.ve;
    }
    if (!r.label.empty())
        j["label"] = r.label;
    return j;
}

// A verse key of the module's own making: a key taken from getKey() dangles after setKey.
// The module keeps pointing at it, so it must outlive the module manager.
sword::VerseKey* ownKey(sword::SWModule* m, std::vector<std::unique_ptr<sword::SWKey>>& keys)
{
    keys.emplace_back(m->createKey());
    auto* vk = dynamic_cast<sword::VerseKey*>(keys.back().get());
    // A persistent key is used by the module itself and not copied, so moving this key with
    // setText is enough to move the module.
    vk->setPersist(true);
    m->setKey(vk);
    return vk;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    // An option that needs a value is matched only when another argument follows; as the last word
    // it falls through to the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            opt.out = argv[++i];
        else if (a == "--books" && i + 1 < argc) {
            for (auto& c : split(argv[++i], ','))
                if (!c.empty()) {
                    // An unknown code stops the run before the output file is touched.
                    if (!bookIndexByCode(c)) {
                        std::cerr << "unknown book code: " << c << "\n";
                        return 2;
                    }
                    opt.books.insert(c);
                }
        } else if (a == "--no-semantic")
            opt.semantic = false;
        else if (a == "--dims" && i + 1 < argc)
            opt.sem.dims = std::atoi(argv[++i]);
        else if (a == "--context-weight" && i + 1 < argc)
            opt.sem.contextWeight = static_cast<float>(std::atof(argv[++i]));
        else if (a == "--commentary-weight" && i + 1 < argc)
            opt.sem.commentaryWeight = static_cast<float>(std::atof(argv[++i]));
        else
            return usage();
    }
    if (opt.out.empty())
        return usage();

    const auto started = std::chrono::steady_clock::now();
    namespace fs = std::filesystem;
    // A leftover journal or WAL of an earlier run could be taken by SQLite as belonging to the new
    // database, so the side files go together with the main one.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(opt.out + suffix);

    std::vector<std::unique_ptr<sword::SWKey>> keys;  // destroyed after the manager
    ModuleManager mgr;
    sword::SWModule* bible = mgr.getModule(kBible);
    sword::SWModule* comm = mgr.getModule(kCommentary);
    if (!bible || !comm) {
        std::cerr << "the SWORD modules " << kBible << " and " << kCommentary
                  << " are needed (packages sword-text-web, sword-comm-mhcc)\n";
        return 1;
    }
    const sword::VersificationMgr::System* kjv =
        sword::VersificationMgr::getSystemVersificationMgr()->getVersificationSystem("KJV");

    Connection db(opt.out);
    // With the journal off SQLite cannot roll back, so a run that stops half way leaves a file
    // that has to be built again.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    createBibleSchema(db);
    createServiceSchema(db);
    // One transaction holds all the inserts; without it SQLite would commit after each row, which
    // is far slower.
    db.exec("BEGIN");

    const auto& defs = bookDefs();
    auto wanted = [&](size_t b) { return opt.books.empty() || opt.books.contains(std::string(defs[b].code)); };

    // Shape of every book (the catalog is whole even for a fixture), verse texts of the chosen.
    std::vector<std::vector<int>> counts(defs.size());
    {
        Stmt insBook(db, "INSERT INTO books(id, code, osis, name, testament, verses) "
                         "VALUES(?,?,?,?,?,?)");
        Stmt insVerse(db, "INSERT INTO verses(id, book, chapter, verse, text, plain) "
                          "VALUES(?,?,?,?,?,?)");
        auto* vk = ownKey(bible, keys);
        // Counts every verse, also those of books that are not imported, so a verse has the same
        // id in a fixture as in the full database. If the books before hold 1533 verses, the next
        // book starts at 1534 either way.
        int64_t ordinal = 0;
        for (size_t b = 0; b < defs.size(); ++b) {
            int bi = kjv->getBookNumberByOSISName(std::string(defs[b].osis).c_str());
            // The book number counts from 1 while getBook counts from 0, hence the minus one.
            const sword::VersificationMgr::Book* book = kjv->getBook(bi - 1);
            for (int ch = 1; ch <= book->getChapterMax(); ++ch)
                counts[b].push_back(book->getVerseMax(ch));
            insBook.bind(1, static_cast<int64_t>(b)).bind(2, defs[b].code).bind(3, defs[b].osis)
                .bind(4, defs[b].name).bind(5, defs[b].ot ? "ot" : "nt")
                .bind(6, json(counts[b]).dump());
            insBook.run();
            insBook.reset();
            for (int ch = 1; ch <= static_cast<int>(counts[b].size()); ++ch) {
                for (int v = 1; v <= counts[b][static_cast<size_t>(ch - 1)]; ++v) {
                    ++ordinal;
                    // Must come after the ordinal is raised, or the ids would shift with the
                    // choice of books.
                    if (!wanted(b))
                        continue;
                    std::string ref = std::string(defs[b].osis) + "." + std::to_string(ch) + "." +
                                      std::to_string(v);
                    // Moves the key that the module reads through, so getRawEntry below gives this
                    // verse.
                    vk->setText(ref.c_str());
                    std::string text = import::webVerseText(bible->getRawEntry());
                    std::string plain = removeTags(text);
                    insVerse.bind(1, ordinal).bind(2, static_cast<int64_t>(b)).bind(3, ch)
                        .bind(4, v).bind(5, text).bind(6, plain);
                    insVerse.run();
                    insVerse.reset();
                }
            }
        }
    }

    // Commentary: walk every verse; a verse not linked to the one before starts an entry.
    size_t chunkCount = 0, refCount = 0, entryCount = 0;
    {
        Stmt insChunk(db, "INSERT INTO comm_chunks(book, chapter, entry_vs, entry_ve, vs, ve, "
                          "idx, heading, body, segments) VALUES(?,?,?,?,?,?,?,?,?,?)");
        Stmt insRef(db, "INSERT INTO xrefs(chunk, src_book, src_chapter, src_vs, src_ve, "
                        "dst_book, dst_chapter, dst_vs, dst_ve) VALUES(?,?,?,?,?,?,?,?,?)");
        sword::VerseKey parser;
        // Turns an abbreviation into a book index by letting SWORD parse it as a reference. "Ro"
        // is tried as "Ro 1:1", since the parser wants a verse; anything but a single result
        // counts as unknown.
        parser.setVersificationSystem("KJV");
        import::BookResolver resolve = [&](std::string_view abbr) -> std::optional<int> {
            std::string probe = std::string(abbr) + " 1:1";
            sword::ListKey list = parser.parseVerseList(probe.c_str(), "Gen 1:1", true);
            if (list.getCount() != 1)
                return std::nullopt;
            list.setPosition(sword::TOP);
            auto* k = dynamic_cast<sword::VerseKey*>(list.getElement(0));
            if (!k)
                return std::nullopt;
            auto idx = bookIndexByOsis(k->getOSISBookName());
            if (!idx)
                return std::nullopt;
            // The parser guesses freely; keep only abbreviations that begin like the book.
            std::string name = k->getBookName();
            // First letters are compared without regard to blanks or case, so "Ro" is accepted for
            // Romans, while a guess at a book with another first letter is refused.
            std::string a(abbr);
            std::erase(a, ' ');
            std::erase(name, ' ');
            if (a.empty() || name.empty() || std::tolower(a.back()) == 0 ||
                std::tolower(static_cast<unsigned char>(a[std::isdigit(static_cast<unsigned char>(a[0])) ? 1 : 0])) !=
                    std::tolower(static_cast<unsigned char>(name[std::isdigit(static_cast<unsigned char>(name[0])) ? 1 : 0])))
                return std::nullopt;
            return idx;
        };

        auto* vk = ownKey(comm, keys);
        for (size_t b = 0; b < defs.size(); ++b) {
            if (!wanted(b))
                continue;
            for (int ch = 1; ch <= static_cast<int>(counts[b].size()); ++ch) {
                const int last = counts[b][static_cast<size_t>(ch - 1)];
                // Entry starts within the chapter.
                std::vector<int> starts;
                sword::VerseKey prev;
                for (int v = 1; v <= last; ++v) {
                    std::string ref = std::string(defs[b].osis) + "." + std::to_string(ch) +
                                      "." + std::to_string(v);
                    vk->setText(ref.c_str());
                    // For verse 1 the link test is not reached, so prev is never compared before
                    // it has been set.
                    if (v == 1 || !comm->isLinked(&prev, vk))
                        starts.push_back(v);
                    // A copy is needed, because vk itself is moved to the next verse.
                    prev = *vk;
                }
                // Moves the shared key, which is harmless here since the scan for starts is over.
                // It returns a copy, so text read earlier survives when the lookahead below reads
                // further verses.
                auto rawAt = [&](int v) {
                    std::string ref = std::string(defs[b].osis) + "." + std::to_string(ch) +
                                      "." + std::to_string(v);
                    vk->setText(ref.c_str());
                    return std::string(comm->getRawEntry());
                };
                auto blank = [](const std::string& raw) {
                    return raw.find_first_not_of(" \n") == std::string::npos;
                };
                for (size_t e = 0; e < starts.size(); ++e) {
                    const int evs = starts[e];
                    const std::string raw = rawAt(evs);
                    if (blank(raw))
                        continue;
                    auto chunks = import::parseCommentaryEntry(raw, static_cast<int>(b), ch, resolve);
                    if (chunks.empty())
                        continue;
                    // A commentary on a whole chapter is kept at its first verse and leaves the
                    // verses after it empty and unlinked: it speaks of those too, unless its
                    // text names the verses it covers.
                    size_t next = e + 1;
                    if (std::none_of(chunks.begin(), chunks.end(), [](const auto& c) { return c.vs > 0; }))
                        while (next < starts.size() && blank(rawAt(starts[next])))
                            ++next;
                    // An entry ends before the next start, and the last one at the end of the
                    // chapter. With starts 1 and 4 in a chapter of 6 verses the entries are 1-3
                    // and 4-6. If all verses after the first are empty and no chunk names verses,
                    // next runs to the end and the entry covers 1-6.
                    const int eve = next < starts.size() ? starts[next] - 1 : last;
                    ++entryCount;
                    int idx = 0;
                    for (auto& c : chunks) {
                        // A chunk with its own verse label keeps that range; an introduction or
                        // outline without one stands for the whole entry.
                        const int cvs = c.vs > 0 ? c.vs : evs;
                        const int cve = c.vs > 0 ? c.ve : eve;
                        // The segments are stored in reading order with their links, while body
                        // holds the same text joined for searching.
                        json segs = json::array();
                        for (const auto& s : c.segments) {
                            json js{{"t", s.t}};
                            if (!s.refs.empty()) {
                                js["refs"] = json::array();
                                for (const auto& r : s.refs)
                                    js["refs"].push_back(refJson(r));
                            }
                            segs.push_back(std::move(js));
                        }
                        // idx numbers the chunks within one entry from 0, which keeps their order.
                        insChunk.bind(1, static_cast<int64_t>(b)).bind(2, ch).bind(3, evs)
                            .bind(4, eve).bind(5, cvs).bind(6, cve).bind(7, idx++);
                        if (c.heading.empty())
                            insChunk.bindNull(8);
                        else
                            insChunk.bind(8, c.heading);
                        insChunk.bind(9, c.body()).bind(10, segs.dump());
                        insChunk.run();
                        insChunk.reset();
                        // Read right after the chunk is inserted, because the xrefs rows below
                        // change the last insert id.
                        const int64_t chunkId = db.lastInsertId();
                        ++chunkCount;
                        for (const auto& s : c.segments)
                            for (const auto& r : s.refs) {
                                // A reference to a whole chapter has no verses to match against,
                                // so it gets no row here; it is still in the segments.
                                if (r.vs <= 0)
                                    continue;
                                // A block pointing into its own verses is not a cross reference.
                                if (r.book == static_cast<int>(b) && r.chapter == ch &&
                                    r.vs >= evs && r.ve <= eve)
                                    continue;
                                insRef.bind(1, chunkId).bind(2, static_cast<int64_t>(b))
                                    .bind(3, ch).bind(4, cvs).bind(5, cve).bind(6, r.book)
                                    .bind(7, r.chapter).bind(8, r.vs).bind(9, r.ve);
                                insRef.run();
                                insRef.reset();
                                ++refCount;
                            }
                    }
                    // The empty verses the entry took in were read already.
                    e = next - 1;
                }
            }
        }
    }

    // These statements read the finished tables, so they must come after both loops. A verse has
    // commentary if an entry covers it, even when no single chunk names it. cited_by counts
    // distinct starting places: two references to a verse from chunks that begin at the same verse
    // count once. The rebuild commands fill the full-text indexes from the rows stored above.
    db.exec(R"SQL(
UPDATE verses SET has_commentary = EXISTS(
    SELECT 1 FROM comm_chunks c WHERE c.book = verses.book AND c.chapter = verses.chapter
      AND c.entry_vs <= verses.verse AND c.entry_ve >= verses.verse);
UPDATE verses SET cited_by = (
    SELECT count(DISTINCT x.src_book || '.' || x.src_chapter || '.' || x.src_vs) FROM xrefs x
    WHERE x.dst_book = verses.book AND x.dst_chapter = verses.chapter
      AND x.dst_vs <= verses.verse AND x.dst_ve >= verses.verse);
INSERT INTO verses_fts(verses_fts) VALUES('rebuild');
INSERT INTO comm_fts(comm_fts) VALUES('rebuild');
INSERT INTO settings(key, value) VALUES('quenby_label', 'QUENBY');
INSERT INTO settings(key, value) VALUES('quenby_books', 'MAT,MRK,LUK,JHN,ACT');
)SQL");
    import::SemanticStats sem;
    // Runs inside the same transaction, after the verses, chunks and cross references are in
    // place. With --no-semantic the figures in sem keep their initial values, and the closing line
    // prints those.
    if (opt.semantic)
        sem = import::buildSemanticIndex(db, opt.sem);
    db.exec("COMMIT");
    // Gathers the planner's statistics, which are of use only once the tables are filled.
    db.exec("ANALYZE");

    // The comparison yields 1 or 0 for each row, so its sum is the number of verses that have
    // text. In a fixture only the chosen books are counted.
    Stmt count(db, "SELECT count(*), sum(plain <> '') FROM verses");
    count.step();
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr,
                 "lumora-import: %lld verses (%lld with text), %zu commentary entries, %zu chunks, "
                 "%zu cross references, semantic index %d verses x %d terms in %d dimensions "
                 "with %d synonyms (%.1f s), in %.1f s\n",
                 static_cast<long long>(count.i64(0)), static_cast<long long>(count.i64(1)),
                 entryCount, chunkCount, refCount, sem.docs, sem.terms, sem.dims, sem.synonyms, sem.seconds, secs);
    return 0;
}
