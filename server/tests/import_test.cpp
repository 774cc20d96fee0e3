// The text import: verse text from the WEB module's OSIS and references in commentary text.
#include "../import/commentary.h"
#include "../import/osis.h"
#include "books.h"
#include "db.h"

#include <gtest/gtest.h>

#include <swmgr.h>
#include <swmodule.h>
#include <versekey.h>
#include <versificationmgr.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include <unistd.h>

using namespace lumora;

TEST(VerseText, MarkupBecomesReadableText)
{
    struct Case {
        const char* raw;
        const char* text;
    };
    const Case cases[] = {
        // A footnote between two spans of the words of Jesus (John 3:16, Matthew 16:18).
        {R"(<q who="Jesus">his only born</q><note placement="foot">on “only born”</note><q who="Jesus">Son, that</q>)",
         R"(<span class="Isus">his only born Son, that</span>)"},
        {R"(<q who="Jesus">you are Peter,</q><note>Petros</note><q who="Jesus">and on this rock</q>)",
         R"(<span class="Isus">you are Peter, and on this rock</span>)"},
        {R"(<q who="Jesus">of Hades</q><note>or, Hell</note><q who="Jesus">will not prevail</q>. He said)",
         R"(<span class="Isus">of Hades will not prevail</span>. He said)"},
        // A footnote between plain words, and one before punctuation.
        {R"(the word<note>a note</note>again)", "the word again"},
        {R"(the word<note>a note</note>, again)", "the word, again"},
        // Psalm titles are part of the text; section headings are not.
        {R"(<title canonical="true" type="psalm">A Psalm by David.</title> <lg sID="a"/><l sID="b"/>Yahweh is my shepherd;)",
         "A Psalm by David. Yahweh is my shepherd;"},
        {R"(<title type="x-section">The Creation</title>In the beginning)", "In the beginning"},
        // The module's glossary after the last verse of Revelation.
        {R"(the saints. Amen. <chapter eID="Rev.22"/><div eID="g1" type="x-p"/> <div canonical="true" eID="g2" osisID="Rev" type="book"/> <div sID="g3" type="glossary"/> <title level="1" type="main">Glossary</title> Abaddon is Hebrew for destruction.)",
         "the saints. Amen."},
        // Other quotations carry no span.
        {R"(<q who="Peter">Lord, save me!</q>)", "Lord, save me!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(import::webVerseText(c.raw), c.text);
    }
}

TEST(CommentaryRefs, PlainTextReferencesAndTheirLists)
{
    const int luk = *server::bookIndexByCode("LUK"), rom = *server::bookIndexByCode("ROM"),
              cor = *server::bookIndexByCode("1CO"), gen = *server::bookIndexByCode("GEN");
    const std::map<std::string, int> abbr{{"Lu", luk}, {"Ro", rom}, {"1 Co", cor}, {"1Co", cor}};
    import::BookResolver resolve = [&](std::string_view a) -> std::optional<int> {
        auto it = abbr.find(std::string(a));
        if (it == abbr.end())
            return std::nullopt;
        return it->second;
    };
    using Want = std::vector<std::tuple<int, int, int, int>>;  // book, chapter, vs, ve
    struct Case {
        const char* text;
        const char* label;
        Want refs;
    };
    const Case cases[] = {
        {"As in the days of Noah, Lu 17:26, 27. So shall it be.", "Lu 17:26, 27",
         {{luk, 17, 26, 26}, {luk, 17, 27, 27}}},
        {"See Ro 8:28, 9:1 for this.", "Ro 8:28, 9:1", {{rom, 8, 28, 28}, {rom, 9, 1, 1}}},
        {"Compare Ro 8:28\xE2\x80\x93" "30 here.", "Ro 8:28\xE2\x80\x93" "30", {{rom, 8, 28, 30}}},
        {"Compare Lu 17:26, 1 Co 3:4 also.", "Lu 17:26", {{luk, 17, 26, 26}}},
        {"As in ver. 4, 6-8, the Lord.", "ver. 4, 6-8", {{gen, 3, 4, 4}, {gen, 3, 6, 8}}},
        {"Lu 17:26, 27th year.", "Lu 17:26", {{luk, 17, 26, 26}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string raw = c.text;
        const auto chunks = import::parseCommentaryEntry(raw, gen, 3, resolve);
        ASSERT_EQ(chunks.size(), 1u);
        const import::SegmentOut* found = nullptr;
        for (const auto& s : chunks[0].segments)
            if (!s.refs.empty()) {
                found = &s;
                break;
            }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->t, c.label);
        Want got;
        for (const auto& r : found->refs)
            got.emplace_back(r.book, r.chapter, r.vs, r.ve);
        EXPECT_EQ(got, c.refs);
        EXPECT_EQ(chunks[0].body(), raw);  // the text reads the same around its references
    }
}

// Every verse of the WEB as the importer makes it: no words glued where a footnote was taken
// out, and no verse longer than Esther 8:9, the longest verse of the Bible (Romans 14:23 is
// longer only because this text places the doxology of 16:25-27 there).
TEST(WholeBible, VerseTextsHaveNoJoinsAndNoAppendedMatter)
{
    sword::SWMgr mgr;
    sword::SWModule* bible = mgr.getModule("engWEB2015eb");
    if (!bible)
        GTEST_SKIP() << "the WEB module (sword-text-web) is not installed";
    std::unique_ptr<sword::SWKey> key(bible->createKey());
    auto* vk = dynamic_cast<sword::VerseKey*>(key.get());
    ASSERT_NE(vk, nullptr);
    vk->setPersist(true);
    bible->setKey(vk);
    const auto* kjv = sword::VersificationMgr::getSystemVersificationMgr()->getVersificationSystem("KJV");

    // A lower-case letter straight before a capital, or punctuation straight before a letter,
    // once the markup is gone: "bornSon", "Peter,and".
    const std::regex joined(R"([a-z][A-Z]|[,;:!?][A-Za-z])");
    std::vector<std::string> joins;
    std::map<std::string, size_t> length;
    size_t verses = 0;
    for (const auto& def : server::bookDefs()) {
        const auto* book = kjv->getBook(kjv->getBookNumberByOSISName(std::string(def.osis).c_str()) - 1);
        for (int ch = 1; ch <= book->getChapterMax(); ++ch)
            for (int v = 1; v <= book->getVerseMax(ch); ++v) {
                const std::string ref =
                    std::string(def.osis) + "." + std::to_string(ch) + "." + std::to_string(v);
                vk->setText(ref.c_str());
                const std::string text = import::webVerseText(bible->getRawEntry());
                const std::string plain = std::regex_replace(text, std::regex("<[^>]+>"), "");
                ++verses;
                if (std::regex_search(plain, joined))
                    joins.push_back(ref + ": " + plain);
                length[ref] = plain.size();
            }
    }
    EXPECT_GT(verses, 31000u);
    EXPECT_TRUE(joins.empty()) << joins.size() << " joined, first: " << joins.front();
    const size_t esther = length["Esth.8.9"];
    EXPECT_GT(esther, 400u);
    length.erase("Rom.14.23");
    for (const auto& [ref, n] : length)
        EXPECT_LE(n, esther) << ref;
}

// The semantic index is trained from the corpus with a fixed seed: two imports of the same
// books store the same vectors.
TEST(SemanticIndex, TheSameCorpusGivesTheSameIndex)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lumora-repro-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> digests;
    for (const char* name : {"a.db", "b.db"}) {
        const std::string out = (dir / name).string();
        const std::string cmd = std::string("\"") + LUMORA_IMPORT_BIN + "\" --books RUT,JON,1JN --out \"" +
                                out + "\" 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        server::Connection db(out, true);
        server::Stmt dims(db, "SELECT value FROM settings WHERE key = 'semantic_dims'");
        ASSERT_TRUE(dims.step());
        EXPECT_GT(std::stoi(dims.text(0)), 10);
        // Compare every stored vector byte for byte through SQLite's own hex of the blobs.
        server::Stmt all(db, "SELECT group_concat(hex(vec), '') FROM (SELECT vec FROM semantic_docs "
                             "ORDER BY id) UNION ALL SELECT group_concat(term || hex(vec), '') "
                             "FROM (SELECT term, vec FROM semantic_terms ORDER BY term)");
        std::string d;
        while (all.step())
            d += all.text(0);
        EXPECT_GT(d.size(), 1000u);
        digests.push_back(std::move(d));
    }
    EXPECT_EQ(digests[0], digests[1]);
    fs::remove_all(dir);
}
