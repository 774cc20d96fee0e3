// Catalog, verses, neighbours, commentary and cross references over HTTP.
#include "service_harness.h"

#include <gtest/gtest.h>

using namespace lumora::server::testing;

// Checks the reading side of the service over HTTP: the catalog, verses and their neighbours,
// commentary, cross references and study aids. One service is started for the whole suite and
// deleted after its last test. The tests can share it, in any order, because they only send GET
// requests and keep no state between them. Most walk a table of cases, and some ask two endpoints
// about the same verse and compare their answers.
class BibleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svc = new LiveService(); }
    static void TearDownTestSuite() { delete svc; }
    static LiveService* svc;
};
// A static member needs this definition outside the class; it stays null until the suite is set
// up.
LiveService* BibleTest::svc = nullptr;

TEST_F(BibleTest, CatalogHasTheShapeOfTheBible)
{
    auto a = svc->get(LiveService::api("books.php"));
    ASSERT_EQ(a.status, 200);
    ASSERT_TRUE(a.body["ok"].get<bool>());
    const auto& books = a.body["books"];
    ASSERT_EQ(books.size(), 66u);
    // A book's "verses" array holds one verse count per chapter, so its size is the number of
    // chapters. The last two fields pick one chapter and the count expected for it.
    struct Case {
        size_t index;
        const char* code;
        const char* name;
        const char* testament;
        size_t chapters;
        int chapter;
        int verses;
    };
    // Indexes count from 0 in Bible order, so Genesis is 0 and Revelation 65. The sample takes in
    // both testaments, numbered books and a book of a single chapter.
    const Case cases[] = {
        {0, "GEN", "Geneza", "ot", 50, 1, 31},
        {18, "PSA", "Psalmii", "ot", 150, 119, 176},
        {42, "JHN", "Ioan", "nt", 21, 3, 36},
        {45, "1CO", "1 Corinteni", "nt", 16, 13, 13},
        {63, "3JN", "3 Ioan", "nt", 1, 1, 14},
        {65, "REV", "Apocalipsa", "nt", 22, 12, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto& b = books[c.index];
        EXPECT_EQ(b["code"], c.code);
        EXPECT_EQ(b["name"], c.name);
        EXPECT_EQ(b["testament"], c.testament);
        ASSERT_EQ(b["verses"].size(), c.chapters);
        // Chapters count from 1 and the array from 0: Psalm 119 is read at index 118 and must give
        // 176.
        EXPECT_EQ(b["verses"][static_cast<size_t>(c.chapter - 1)], c.verses);
    }
    EXPECT_TRUE(a.body["presets"]["quenby"]["label"].is_string());
    EXPECT_FALSE(a.body["presets"]["quenby"]["books"].empty());
}

TEST_F(BibleTest, VerseCarriesTheWordsOfJesusInSpans)
{
    auto a = svc->get(LiveService::api("verse.php?ref=MAT.5:3"));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["label"], "Matei 5:3");
    ASSERT_EQ(a.body["verses"].size(), 1u);
    const std::string text = a.body["verses"][0]["text"];
    // The span has to open before the quotation mark. Only the start is compared, since the words
    // run on beyond it.
    EXPECT_NE(text.find("<span class=\"Isus\">“Blessed are the poor in spirit"), std::string::npos)
        << text;
    // Word tags and notes must not reach the client; the span is markup the answer keeps on
    // purpose.
    EXPECT_EQ(text.find("<w"), std::string::npos);
    EXPECT_EQ(text.find("<note"), std::string::npos);
    EXPECT_EQ(a.body["verses"][0]["has_commentary"], true);

    auto plain = svc->get(LiveService::api("verse.php?ref=GEN.1:1"));
    // Compared in full, so a verse without words of Jesus must carry no markup at all.
    EXPECT_EQ(plain.body["verses"][0]["text"],
              "In the beginning, God created the heavens and the earth.");
}

TEST_F(BibleTest, ReferencesSelectChaptersAndRanges)
{
    struct Case {
        const char* ref;
        const char* label;
        size_t count;
        int first;
    };
    // A whole chapter, a range of verses, a book code in lower case and a range of chapters, where
    // Genesis 1 and 2 give 31 + 25 = 56 verses. The label uses the Romanian book name whatever the
    // case of the code.
    const Case cases[] = {
        {"GEN.1", "Geneza 1", 31, 1},
        {"JHN.3:16-18", "Ioan 3:16-18", 3, 16},
        {"jhn.3:16", "Ioan 3:16", 1, 16},
        {"GEN.1-2", "Geneza 1-2", 56, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto a = svc->get(LiveService::api(std::string("verse.php?ref=") + c.ref));
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(a.body["label"], c.label);
        ASSERT_EQ(a.body["verses"].size(), c.count);
        EXPECT_EQ(a.body["verses"][0]["verse"], c.first);
    }
}

TEST_F(BibleTest, StepCrossesChaptersAndBooks)
{
    struct Case {
        const char* ref;
        int step;
        const char* book;  // nullptr: no neighbour
        int chapter;
        int verse;
    };
    // Steps are counted in verses across chapter and book ends: two steps from Genesis 1:30 pass
    // 1:31 and land on 2:1.
    const Case cases[] = {
        {"GEN.50:26", 1, "EXO", 1, 1},
        {"EXO.1:1", -1, "GEN", 50, 26},
        {"GEN.1:31", 1, "GEN", 2, 1},
        {"GEN.1:30", 2, "GEN", 2, 1},
        {"GEN.1:1", -1, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ref) + " " + std::to_string(c.step));
        auto a = svc->get(LiveService::api(std::string("verse.php?ref=") + c.ref +
                                           "&step=" + std::to_string(c.step)));
        ASSERT_EQ(a.status, 200);
        // Stepping before the first verse is not an error: the status is still 200 and the list is
        // empty.
        if (!c.book) {
            EXPECT_TRUE(a.body["verses"].empty());
            continue;
        }
        EXPECT_EQ(a.body["book"], c.book);
        EXPECT_EQ(a.body["chapter"], c.chapter);
        ASSERT_EQ(a.body["verses"].size(), 1u);
        EXPECT_EQ(a.body["verses"][0]["verse"], c.verse);
    }
}

TEST_F(BibleTest, BadReferencesAreRefused)
{
    struct Case {
        const char* query;
        int status;
        const char* error;
    };
    // 400 is for a request that cannot be read: an unknown book code, a wrong form, a missing ref
    // or a step that is no number. 404 is for a well-formed place that does not exist, such as
    // chapter 51 of Genesis, which has 50. A step also needs a single verse to start from, so a
    // whole chapter is refused.
    const Case cases[] = {
        {"verse.php?ref=XYZ.1:1", 400, "bad_ref"},
        {"verse.php?ref=GEN.51", 404, "bad_ref"},
        {"verse.php?ref=GEN.1:99", 404, "bad_ref"},
        {"verse.php?ref=GEN%201%201", 400, "bad_ref"},
        {"verse.php", 400, "bad_request"},
        {"verse.php?ref=GEN.1&step=1", 400, "bad_ref"},
        {"verse.php?ref=GEN.1:1&step=x", 400, "bad_request"},
        {"commentary.php?ref=REV.23:1", 404, "bad_ref"},
        {"nothing.php", 404, "not_found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto a = svc->get(LiveService::api(c.query));
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body["ok"], false);
        EXPECT_EQ(a.body["error"], c.error);
    }
}

TEST_F(BibleTest, CommentarySegmentsCiteReferencesAndTheCitedSeeItBack)
{
    auto a = svc->get(LiveService::api("commentary.php?ref=GEN.1:4"));
    ASSERT_EQ(a.status, 200);
    const auto& chunks = a.body["chunks"];
    ASSERT_FALSE(chunks.empty());
    // Verse 4 has no entry of its own; it is answered by the one that covers verses 3 to 5.
    EXPECT_EQ(chunks[0]["heading"], "Verses 3-5");
    bool cites = false;
    // Segments without references have no "refs" key, so value() supplies an empty array for them.
    for (const auto& seg : chunks[0]["segments"])
        for (const auto& r : seg.value("refs", json::array()))
            if (r["book"] == "1JN" && r["chapter"] == 5 && r["vs"] == 20)
                cites = true;
    EXPECT_TRUE(cites) << chunks[0].dump();

    auto back = svc->get(LiveService::api("xrefs.php?ref=1JN.5:20"));
    ASSERT_EQ(back.status, 200);
    bool citedBy = false;
    // The way back names the whole span of the citing entry, 3 to 5, not the verse 4 asked about
    // above.
    for (const auto& r : back.body["cited_by"])
        if (r["book"] == "GEN" && r["chapter"] == 1 && r["vs"] == 3 && r["ve"] == 5)
            citedBy = true;
    EXPECT_TRUE(citedBy) << back.body.dump();
    auto verse = svc->get(LiveService::api("verse.php?ref=1JN.5:20"));
    EXPECT_GE(verse.body["verses"][0]["cited_by"].get<int>(), 1);
    auto comm = svc->get(LiveService::api("commentary.php?ref=1JN.5:20"));
    // Both endpoints must report the same count for a verse.
    EXPECT_EQ(comm.body["cited_by"], verse.body["verses"][0]["cited_by"]);
}

// The commentary on a whole chapter is kept at its first verse in the module, the other
// verses left empty: it is the commentary of every verse of the chapter. An entry that names its
// verses ("Verses 1-8") covers only those (John 3:9-21 has no entry in the module).
TEST_F(BibleTest, AChapterCommentaryCoversTheWholeChapter)
{
    struct Case {
        const char* ref;
        bool has;
    };
    // Genesis 36 is tried at its first, a middle and its last verse, all served by one entry. John
    // 3:8 is the last verse its entry names, and 3:16 falls in the gap.
    const Case cases[] = {{"GEN.36:1", true}, {"GEN.36:20", true}, {"GEN.36:43", true},
                          {"EXO.22:30", true}, {"JHN.3:8", true}, {"JHN.3:16", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        auto v = svc->get(LiveService::api(std::string("verse.php?ref=") + c.ref));
        ASSERT_EQ(v.status, 200);
        EXPECT_EQ(v.body["verses"][0]["has_commentary"], c.has);
        auto comm = svc->get(LiveService::api(std::string("commentary.php?ref=") + c.ref));
        // The flag on the verse and the commentary itself must agree, or a reader would be offered
        // an empty page.
        EXPECT_EQ(comm.body["chunks"].empty(), !c.has) << comm.body.dump();
    }
}

TEST_F(BibleTest, StudyAidsFollowTheQuestion)
{
    auto e = svc->get(LiveService::api("explain.php?q=light&ref=GEN.1:3&chunk=0"));
    ASSERT_EQ(e.status, 200);
    ASSERT_EQ(e.body["chunks"].size(), 1u);
    auto comm = svc->get(LiveService::api("commentary.php?ref=GEN.1:3"));
    // Word positions count through the chunk's whole text, so its segments are joined before
    // anything is cut out.
    std::string joined;
    for (const auto& s : comm.body["chunks"][0]["segments"])
        joined += s["t"].get<std::string>();
    const auto& words = e.body["chunks"][0]["words"];
    ASSERT_FALSE(words.empty());
    for (const auto& w : words) {
        auto word = codePointSlice(joined, w[0].get<size_t>(), w[1].get<size_t>());
        // Folding and comparing five letters lets "Light" or a longer form of the word pass as
        // well.
        EXPECT_EQ(lumora::server::foldText(word).substr(0, 5), "light");
    }
    bool strong = false, weak = false;
    // The third value of a mark is 1 for a strong one; any other value counts here as weak. The
    // choice yields the variable itself, which is then set.
    for (const auto& m : e.body["chunks"][0]["marks"])
        (m[2] == 1 ? strong : weak) = true;
    EXPECT_TRUE(strong && weak);

    auto r = svc->get(LiveService::api("relevance.php?q=light%20darkness&root=GEN.1:3&refs=GEN.1:3,GEN.1:4,GEN.10:1"));
    ASSERT_EQ(r.status, 200);
    // Keyed by reference, so the check does not depend on the order of the steps. A missing one
    // would read as empty text and fail.
    std::map<std::string, std::string> levels;
    for (const auto& s : r.body["steps"])
        levels[s["ref"]] = s["level"];
    // Genesis 1:4 stays near the question and its root verse ("aproape"), while 10:1 is far from
    // them ("departe").
    EXPECT_EQ(levels["GEN.1:4"], "aproape");
    EXPECT_EQ(levels["GEN.10:1"], "departe");

    auto rel = svc->get(LiveService::api("related.php?ref=JHN.3:16"));
    ASSERT_EQ(rel.status, 200);
    // Checked first, because the loop below would pass on an empty list. The verse asked about
    // must not be listed as related to itself.
    ASSERT_FALSE(rel.body["results"].empty());
    for (const auto& v : rel.body["results"])
        EXPECT_FALSE(v["book"] == "JHN" && v["chapter"] == 3 && v["verse"] == 16);
}
