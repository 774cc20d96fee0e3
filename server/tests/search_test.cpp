// search.php, words.php, feedback.php and searchlog.php over HTTP.
#include "service_harness.h"

#include "db.h"
#include "language.h"
#include "semantic.h"
#include "verse_index.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <map>

using namespace lumora::server::testing;

// Shares one service between the tests of the suite, which mostly just read from it. What a test
// writes stays visible to those after it, so a test that changes the ranking has to undo it, as
// the one for marks does by unmarking.
class SearchTest : public ::testing::Test {
protected:
    // Static because gtest calls it once, before the suite has a test object; the pointer it sets
    // is static for the same reason.
    static void SetUpTestSuite() { svc = new LiveService(); }
    static void TearDownTestSuite() { delete svc; }
    static LiveService* svc;
};
LiveService* SearchTest::svc = nullptr;

// Checks the shape of a search answer: the types of its fields, the range and order of the scores
// and the fields that come together.
TEST_F(SearchTest, MeaningSearchAnswersInTheDecodedForm)
{
    auto a = svc->get(LiveService::api("search.php?q=light%20darkness&limit=5&device=dtest"));
    ASSERT_EQ(a.status, 200);
    const auto& b = a.body;
    EXPECT_EQ(b["mode"], "hybrid");
    EXPECT_EQ(b["query"], "light darkness");
    EXPECT_TRUE(b["themes"].is_array());
    EXPECT_TRUE(b["periods"].is_array());
    ASSERT_FALSE(b["results"].empty());
    EXPECT_LE(b["results"].size(), 5u);
    // "total" counts what was found, and "limit" cuts just the list, so the total may be larger
    // than the list but not smaller.
    EXPECT_GE(b["total"].get<size_t>(), b["results"].size());
    // The request didn't ask for logging, so it gets no log id to send events to.
    EXPECT_FALSE(b.contains("log_id"));
    // Starts above the highest possible score, 1, so the first result passes the check for falling
    // order.
    double last = 2;
    for (const auto& r : b["results"]) {
        EXPECT_TRUE(r["ref"].is_string() && r["book"].is_string());
        EXPECT_TRUE(r["chapter"].is_number_integer() && r["verse"].is_number_integer());
        const double score = r["score"];
        EXPECT_GE(score, 0.0);
        EXPECT_LE(score, 1.0);
        EXPECT_LE(score, last);
        last = score;
        EXPECT_TRUE(r["matched_on"] == "verse" || r["matched_on"] == "commentary");
        EXPECT_TRUE(r["learned"]["devices"].is_number_integer());
        ASSERT_TRUE(r["via"].is_array());
        EXPECT_FALSE(r["via"].empty());
        // Commentary fields are optional, but a result that names a chunk also has to bring the
        // chunk's segments.
        if (r.contains("commentary_chunk")) {
            EXPECT_TRUE(r["commentary_chunk"].is_number_integer());
            EXPECT_TRUE(r["commentary_segments"].is_array());
        }
    }
    // Folded first, so that "Light" at the start of a sentence counts as well.
    const std::string top = lumora::server::foldText(b["results"][0]["verse_text"].get<std::string>());
    EXPECT_NE(top.find("light"), std::string::npos);
}

// The same limits go to the meaning search and to the word search, which must agree on them.
TEST_F(SearchTest, ScopeLimitsTheBooks)
{
    // The parameters are joined to the query as they are, so each begins with "&". The allowed set
    // is an upper bound: a book in it may be absent from the answer, but one outside it fails.
    struct Case {
        const char* params;
        std::set<std::string> allowed;
    };
    const Case cases[] = {
        {"&scope=nt", {"MAT", "JHN", "ROM", "1JN"}},
        {"&scope=ot", {"GEN", "EXO"}},
        {"&books=JHN,1JN", {"JHN", "1JN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto a = svc->get(LiveService::api(std::string("search.php?q=light&limit=50") + c.params));
        ASSERT_EQ(a.status, 200);
        ASSERT_FALSE(a.body["results"].empty());
        for (const auto& r : a.body["results"])
            EXPECT_TRUE(c.allowed.contains(r["book"])) << r["book"];
        // Size 0 asks for the counts per book without the verses; the limit has to hold for those
        // counts too.
        auto w = svc->get(LiveService::api(std::string("words.php?q=light&size=0") + c.params));
        for (const auto& b : w.body["books"])
            EXPECT_TRUE(c.allowed.contains(b["code"])) << b["code"];
    }
    auto bad = svc->get(LiveService::api("search.php?q=light&scope=moon"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["error"], "bad_scope");
}

// Commentary speaks of a passage; a match in it points at the verse of the passage that holds
// the question, not at the passage's first verse.
TEST_F(SearchTest, CommentaryMatchesPointAtTheVerseOfThePassage)
{
    // A question word, the passage's first verse and the verse that really has the word. For
    // "hunter" the commentary treats a passage starting at GEN.10:8, and the match has to lead to
    // GEN.10:9.
    struct Case {
        const char* q;
        const char* first;  // the passage's first verse, which does not hold the word
        const char* holder;
    };
    const Case cases[] = {
        {"imagination", "GEN.6:1", "GEN.6:5"},
        {"fountains", "GEN.7:1", "GEN.7:11"},
        {"hunter", "GEN.10:8", "GEN.10:9"},
    };
    for (const char* way : {"lexical", "hybrid"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way) + " " + c.q);
            auto a = svc->get(LiveService::api(std::string("search.php?limit=30&q=") + c.q + "&way=" + way));
            ASSERT_EQ(a.status, 200);
            // Built from the results whose "via" names the word search. In the hybrid way the
            // first verse of the passage may also come up by its meaning, which is no error, and
            // counting it would fail the last check.
            std::set<std::string> refs;  // found by the words (a passage may be near in meaning)
            for (const auto& r : a.body["results"]) {
                const auto& via = r["via"];
                if (std::find(via.begin(), via.end(), "lexical") != via.end())
                    refs.insert(r["book"].get<std::string>() + "." + std::to_string(r["chapter"].get<int>()) +
                                ":" + std::to_string(r["verse"].get<int>()));
            }
            EXPECT_TRUE(refs.contains(c.holder));
            EXPECT_FALSE(refs.contains(c.first));
        }
}

// Runs each mode of the word search and compares its totals with its counts per book, its
// highlights with the question, and its pages with each other.
TEST_F(SearchTest, WordModesCountHighlightAndPage)
{
    struct Case {
        const char* mode;
        const char* q;
    };
    // "believ" is no whole word, so it can match in "extended" mode as a beginning. "the light" in
    // "exact" mode has to be found as a phrase.
    const Case cases[] = {{"exact", "light"}, {"extended", "believ"}, {"context", "light darkness"}, {"exact", "the light"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.q);
        std::string q = c.q;
        // In a query string "+" stands for a space. These questions hold nothing else that needs
        // encoding.
        for (auto& ch : q)
            if (ch == ' ')
                ch = '+';
        auto all = svc->get(LiveService::api("words.php?q=" + q + "&mode=" + c.mode + "&size=200"));
        ASSERT_EQ(all.status, 200);
        const auto& b = all.body;
        ASSERT_GT(b["total_verses"].get<int>(), 0);
        // The totals are summed from the books and not from the results, which are limited to 200
        // verses.
        int verses = 0, occ = 0;
        for (const auto& book : b["books"]) {
            verses += book["verses"].get<int>();
            occ += book["occ"].get<int>();
        }
        EXPECT_EQ(verses, b["total_verses"]);
        EXPECT_EQ(occ, b["total_occ"]);
        // A matching verse has at least one occurrence and may have several.
        EXPECT_GE(b["total_occ"].get<int>(), b["total_verses"].get<int>());
        const auto qwords = lumora::server::words(c.q);
        for (const auto& r : b["results"]) {
            const std::string text = r["text"];
            ASSERT_FALSE(r["hl"].empty());
            for (const auto& h : r["hl"]) {
                // Highlights are positions in code points, not bytes. The verses may hold
                // characters of several bytes, such as curly quotes, so the text is cut with
                // codePointSlice and not with substr.
                const auto part = lumora::server::words(
                    codePointSlice(text, h[0].get<size_t>(), h[1].get<size_t>()));
                ASSERT_FALSE(part.empty());
                if (std::string(c.mode) == "extended") {
                    // The last highlighted word must begin with the last word asked: "believed"
                    // begins with "believ", so rfind gives 0.
                    EXPECT_EQ(part.back().rfind(qwords.back(), 0), 0u) << part.back();
                } else if (std::string(c.mode) == "exact") {
                    // The highlight must hold the question and no more. For "the light" that is
                    // one highlight of two words, not two highlights of one.
                    EXPECT_EQ(part, qwords);
                }
            }
        }
    }
    // Pages count from 0, so page 1 is the second five verses and must start with another verse
    // than page 0.
    auto p0 = svc->get(LiveService::api("words.php?q=light&page=0&size=5"));
    auto p1 = svc->get(LiveService::api("words.php?q=light&page=1&size=5"));
    EXPECT_EQ(p0.body["results"].size(), 5u);
    EXPECT_EQ(p0.body["has_more"], true);
    EXPECT_EQ(p1.body["page"], 1);
    EXPECT_NE(p0.body["results"][0]["ref"], p1.body["results"][0]["ref"]);
    auto totals = svc->get(LiveService::api("words.php?q=light&size=0"));
    EXPECT_TRUE(totals.body["results"].empty());
    EXPECT_EQ(totals.body["total_verses"], p0.body["total_verses"]);
    // With size 0 there is no next page to fetch, even though the total is above zero.
    EXPECT_EQ(totals.body["has_more"], false);
    auto bad = svc->get(LiveService::api("words.php?q=light&mode=fuzzy"));
    EXPECT_EQ(bad.body["error"], "bad_mode");
}

// Marks a verse as one device and reads the result as two, then takes the mark back. After that it
// sends events for a logged search, and one for a log id that doesn't exist.
TEST_F(SearchTest, MarksAreLearnedPerDeviceAndLoggedSearchesTakeEvents)
{
    const std::string q = "light%20darkness";
    // The mark is sent for "Light Darkness " with capitals and a space at the end, and read back
    // below for "light darkness". Both spellings must count as one question.
    auto post = [&](const char* signal, const char* device) {
        return svc->postForm(LiveService::api("feedback.php"),
                             {{"q", "Light Darkness "}, {"ref", "GEN.1:4"}, {"signal", signal},
                              {"device", device}});
    };
    ASSERT_EQ(post("mark", "dA").status, 200);
    EXPECT_EQ(svc->get(LiveService::api("feedback.php?q=light%20darkness&ref=GEN.1:4&device=dA")).body["marked"], true);
    EXPECT_EQ(svc->get(LiveService::api("feedback.php?q=light%20darkness&ref=GEN.1:4&device=dB")).body["marked"], false);
    // Asks for 100 results so that GEN.1:4 is among them wherever it ranks. If it is missing the
    // result is a null json, which equals none of the expected objects, so the check fails instead
    // of passing unnoticed.
    auto learned = [&](const char* device) {
        auto a = svc->get(LiveService::api("search.php?q=" + q + "&limit=100&device=" + device));
        for (const auto& r : a.body["results"])
            if (r["book"] == "GEN" && r["chapter"] == 1 && r["verse"] == 4)
                return r["learned"];
        return json();
    };
    EXPECT_EQ(learned("dA"), json({{"devices", 1}, {"own", true}}));
    // The other device sees that one device marked the verse, but not as its own mark.
    EXPECT_EQ(learned("dB"), json({{"devices", 1}, {"own", false}}));
    ASSERT_EQ(post("unmark", "dA").status, 200);
    // The count goes back to zero, which also leaves the shared service without a mark that would
    // shift the ranking for later tests.
    EXPECT_EQ(learned("dA"), json({{"devices", 0}, {"own", false}}));
    EXPECT_EQ(post("wink", "dA").body["error"], "bad_signal");

    // log=1 makes the search return the id that searchlog.php needs to attach an event to it.
    auto logged = svc->get(LiveService::api("search.php?q=light&log=1&v=1.0.0&platform=windows&device=dA"));
    ASSERT_TRUE(logged.body["log_id"].is_number_integer());
    const std::string id = std::to_string(logged.body["log_id"].get<int64_t>());
    auto ev = svc->postForm(LiveService::api("searchlog.php"),
                            {{"log_id", id}, {"device", "dA"}, {"event", "more"}, {"detail", "9"}});
    EXPECT_EQ(ev.status, 200);
    auto unknown = svc->postForm(LiveService::api("searchlog.php"),
                                 {{"log_id", "999999"}, {"device", "dA"}, {"event", "more"}});
    EXPECT_EQ(unknown.body["error"], "unknown_log");
}

namespace {

// Percent-encodes a question for use in a URL. Questions with "?", quotes or Romanian letters
// would otherwise break the query or arrive changed.
std::string encoded(const std::string& q)
{
    return httplib::detail::encode_query_param(q);
}

// Gives the results as references such as "MAT.6:14", in the order of their rank.
std::vector<std::string> topRefs(const json& answer)
{
    std::vector<std::string> out;
    for (const auto& r : answer["results"])
        out.push_back(r["book"].get<std::string>() + "." + std::to_string(r["chapter"].get<int>()) +
                      ":" + std::to_string(r["verse"].get<int>()));
    return out;
}

}  // namespace

// Looks up inflected Romanian words and expects a given English word among the answers, then
// checks for words that must not be there.
TEST(Lexicon, RomanianFormsReachTheirEnglishWords)
{
    struct Case {
        const char* word;
        const char* english;  // one of the words it must give
    };
    const Case cases[] = {
        {"iertare", "forgive"},      {"iertarea", "forgiveness"}, {"iertați", "forgive"},
        {"păcatele", "sins"},        {"pacatul", "sin"},          {"rugăciunea", "prayer"},
        {"rugăciunile", "prayer"},   {"credinței", "faith"},      {"mântuirea", "salvation"},
        {"dușmanii", "enemies"},     {"Isus", "jesus"},           {"Dumnezeului", "god"},
        {"învierea", "resurrection"}, {"înțelepciune", "wisdom"},  {"Moise", "moses"},
        {"mânia", "anger"},          {"păstorul", "shepherd"},    {"căsătoria", "marriage"},
        {"ocrotirea", "refuge"},     {"pășunile", "pasture"},     {"spaimele", "fear"},
        {"mâhnirea", "sorrow"},      {"amărăciunea", "bitterness"}, {"cerșetorul", "beggar"},
        {"temnicerul", "jailer"},    {"temnițele", "prison"},     {"martirii", "martyr"},
        {"căsniciei", "marriage"},   {"prigoanele", "persecution"}, {"strâmtorării", "distress"},
        {"captivității", "captivity"}, {"sutașului", "centurion"}, {"îngăduința", "forbearance"},
        {"nevinovăția", "innocent"}, {"batjocurile", "mockery"},  {"hulele", "blasphemy"},
        {"mărturisirilor", "confession"},
    };
    const auto& lex = lumora::server::Lexicon::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // The lexicon is asked with folded text, so a word typed without diacritics, like
        // "pacatul" in the list, is found as well.
        const auto* en = lex.lookup(lumora::server::foldText(c.word));
        ASSERT_NE(en, nullptr);
        EXPECT_NE(std::find(en->begin(), en->end(), c.english), en->end());
    }
    // Words are matched one by one, so the particle of an English phrasal verb ("put away")
    // would find every verse that says "away"; and a word gives its usual senses, not one use
    // of them (to part is not to divorce).
    const Case fragments[] = {{"divorț", "away"}, {"îmbracă", "put"}, {"întoarce", "back"},
                              {"ieși", "out"},    {"despărți", "divorce"}};
    // The same struct with the opposite meaning: here "english" is the word the entry must not
    // give. The entry itself must still exist, or its absence would prove nothing.
    for (const auto& c : fragments) {
        SCOPED_TRACE(c.word);
        const auto* en = lex.lookup(lumora::server::foldText(c.word));
        ASSERT_NE(en, nullptr);
        EXPECT_EQ(std::find(en->begin(), en->end(), c.english), en->end());
    }
    // An unknown word and a single letter both give a null pointer, not an empty list, so callers
    // have to test for it.
    EXPECT_EQ(lex.lookup("xyzzyq"), nullptr);
    EXPECT_EQ(lex.lookup("a"), nullptr);
}

// A search works out the group of every vocabulary word at once by looking only at the
// words that begin with a question word or its stem; it must give what each word alone gives.
TEST(TermMatcher, AVocabularyGetsTheGroupsOfItsWords)
{
    // Words in one inner list are alternatives and share a group, numbered by position:
    // "forgiveness" and "pardon" are 0, "love" 1, "go" 2, "sin" 3, "remit" 4 and "come" 5. A word
    // of no group gets -1.
    const lumora::server::TermMatcher m({{"forgiveness", "pardon"}, {"love"}, {"go"}, {"sin"}, {"remit"}, {"come"}});
    // Holds close neighbours on purpose: "since" and "sing" beside "sin", "goad" and "god" beside
    // "go", "comfort" and "command" beside "come".
    std::vector<std::string> vocabulary = {
        "a", "forgave", "forget", "forgive", "forgiven", "forgiveness", "forgiving", "forgivingly",
        "go", "goad", "god", "goes", "going", "gone", "lovable", "love", "loved", "lovely",
        "loving", "pardon", "pardoned", "pardons", "remission", "remit", "remits", "remitted",
        "sin", "since", "sinful", "sing", "sinned", "sins", "zeal", "gods", "come", "comes",
        "comfort", "coming", "command", "lovingkindness"};
    // Words with a common beginning stand side by side only in sorted order, and the list above
    // isn't sorted: "gods" comes after "zeal".
    std::sort(vocabulary.begin(), vocabulary.end());
    const auto groups = m.groupsOf(vocabulary);
    ASSERT_EQ(groups.size(), vocabulary.size());
    std::map<std::string, int> got;
    for (size_t i = 0; i < vocabulary.size(); ++i) {
        EXPECT_EQ(groups[i], m.groupOf(vocabulary[i])) << vocabulary[i];
        got[vocabulary[i]] = groups[i];
    }
    // The loop above shows that the two functions agree, which they could also do while both are
    // wrong. These fixed answers rule that out. Each word here must be in the vocabulary too,
    // since got[] would invent group 0 for one that isn't.
    const std::map<std::string, int> sure = {
        {"forgiven", 0}, {"forgiving", 0}, {"pardoned", 0}, {"loved", 1}, {"loving", 1}, {"lovingkindness", 1},
        {"go", 2},       {"sins", 3},      {"remits", 4},   {"forget", -1}, {"zeal", -1},
        {"a", -1},       {"coming", 5},    {"comfort", -1}, {"command", -1}};
    for (const auto& [word, group] : sure)
        EXPECT_EQ(got[word], group) << word;
    // With no groups to look for, each word gets -1 and the result still has one entry per word.
    EXPECT_TRUE(lumora::server::TermMatcher({}).groupsOf(vocabulary) == std::vector<int>(vocabulary.size(), -1));
    // The -ing form that no beginning of the word finds.
    const std::pair<const char*, const char*> ing[] = {
        {"love", "loving"}, {"come", "coming"}, {"serve", "serving"}, {"see", ""}, {"free", ""}, {"go", ""}};
    // "love" loses its e, so "loving" doesn't begin with it and has to be given separately.
    // "seeing" and "going" do begin with their word, so ingForm answers with an empty string.
    for (const auto& [word, form] : ing)
        EXPECT_EQ(lumora::server::ingForm(word), form) << word;
}

// A form of a word is the word with an ending, not any longer word that begins with it.
TEST(TermMatcher, FormsOfAWordAreItsEndingsNotLongerWords)
{
    // Asks whether "text" is a form of "word"; the two aren't interchangeable.
    struct Case {
        const char* text;
        const char* word;
        bool form;
    };
    // In the true cases both sides may carry an ending, as with "forgiving" and "forgiveness". In
    // the false ones the beginning often fits and the rest is no ending: "realm" is "real" plus
    // "m", and "since" is "sin" plus "ce".
    const Case cases[] = {
        {"forgiven", "forgive", true},   {"forgiveness", "forgive", true}, {"forgiving", "forgiveness", true},
        {"given", "give", true},         {"freed", "free", true},          {"drunkard", "drunk", true},
        {"drunkenness", "drunk", true},  {"sacrificed", "sacrifices", true}, {"spiritual", "spirit", true},
        {"happiness", "happy", true},    {"sins", "sin", true},            {"judgment", "judge", true},
        {"hellenists", "hell", false},   {"realm", "real", false},         {"realize", "real", false},
        {"sickle", "sick", false},       {"hearth", "heart", false},       {"soldiers", "sold", false},
        {"lightning", "light", false},   {"health", "heal", false},        {"since", "sin", false},
        {"caressed", "care", false},     {"entertain", "enter", false},    {"planets", "plans", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumora::server::isFormOf(c.text, c.word), c.form) << c.text << " of " << c.word;
    // The matcher and the word ranking read forms alike.
    const lumora::server::TermMatcher m({{"hell"}, {"real"}});
    // The matcher must reach the same verdicts as isFormOf: "hellenists" and "realm" belong to no
    // group, while "really" is "real" with an ending and gets group 1.
    EXPECT_EQ(m.groupOf("hellenists"), -1);
    EXPECT_EQ(m.groupOf("realm"), -1);
    EXPECT_EQ(m.groupOf("really"), 1);
}

// Checks which language a question is taken for and what its first group of search words holds. In
// the first case "Ce spune Biblia despre" must leave no group, or "forgive" wouldn't be in group
// 0.
TEST(Lexicon, QuestionsAreReadInTheirLanguage)
{
    using lumora::server::analyzeQuestion;
    struct Case {
        const char* q;
        bool romanian;
        std::vector<std::string> firstGroupHas;
    };
    const Case cases[] = {
        {"Ce spune Biblia despre iertare?", true, {"forgive"}},
        {"Nu judecați pe alții", true, {"judge"}},
        {"Cum să ne rugăm", true, {"pray"}},
        {"What does the Bible say about forgiveness?", false, {"forgiveness"}},
        {"love your enemies", false, {"love"}},
        // "nimic" (nothing) is no form of "nimici" (to destroy)
        {"Nimic nu ne poate despărți de dragostea lui Dumnezeu", true, {"separate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        const auto q = analyzeQuestion(c.q);
        EXPECT_EQ(q.romanian, c.romanian);
        // Must stop the test when there are no groups, because group 0 is read next.
        ASSERT_FALSE(q.groups.empty());
        for (const auto& w : c.firstGroupHas)
            EXPECT_NE(std::find(q.groups[0].begin(), q.groups[0].end(), w), q.groups[0].end());
    }
}

// Asks the same question in both languages and compares the first ten verses. Their order may
// differ, but at least six must be the same.
TEST_F(SearchTest, RomanianQuestionsShareTheAnswerOfTheirEnglishForm)
{
    struct Case {
        const char* ro;
        const char* en;
    };
    const Case cases[] = {
        {"Ce spune Biblia despre iertare?", "What does the Bible say about forgiveness?"},
        {"Cum ar trebui să ne rugăm?", "How should we pray?"},
        {"Trebuie să-mi iubesc dușmanii?", "Should I love my enemies?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ro);
        auto ro = svc->get(LiveService::api("search.php?limit=10&q=" + encoded(c.ro)));
        auto en = svc->get(LiveService::api("search.php?limit=10&q=" + encoded(c.en)));
        ASSERT_EQ(ro.status, 200);
        EXPECT_EQ(ro.body["language"], "ro");
        EXPECT_EQ(en.body["language"], "en");
        const auto a = topRefs(ro.body), b = topRefs(en.body);
        ASSERT_EQ(a.size(), 10u);
        // Each comparison adds 1 when a verse of the Romanian answer is also in the English one,
        // wherever it stands there.
        int shared = 0;
        for (const auto& r : a)
            shared += std::find(b.begin(), b.end(), r) != b.end();
        EXPECT_GE(shared, 6) << "shared " << shared << " of 10";
    }
}

// A sentence the law says ten times is one answer, not ten; but typed word for word it is looked
// for everywhere it stands.
TEST_F(SearchTest, RepeatedVersesGiveWayUnlessQuoted)
{
    // A set, so a word repeated in a verse counts once; its sorted order is also what
    // set_intersection needs.
    auto wordsOf = [](const json& r) {
        auto w = lumora::server::words(lumora::server::foldText(r["verse_text"].get<std::string>()));
        return std::set<std::string>(w.begin(), w.end());
    };
    // Two verses are the same when their shared words make up at least 0.7 of their words taken
    // together. With ten words each and nine shared, the union is 11 and 9 >= 7.7 holds; with
    // eight shared it is 12 and 8 >= 8.4 fails.
    auto same = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        std::vector<std::string> both;
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
        return both.size() >= 0.7 * static_cast<double>(a.size() + b.size() - both.size());
    };
    const std::string formula = "Yahweh spoke to Moses, saying,";
    auto asked = svc->get(LiveService::api("search.php?limit=10&q=" + encoded("What did Yahweh say to Moses?")));
    ASSERT_EQ(asked.status, 200);
    const auto& results = asked.body["results"];
    ASSERT_EQ(results.size(), 10u);
    // Compares each result with those before it, which for ten results makes 45 pairs.
    for (size_t i = 0; i < results.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(same(wordsOf(results[i]), wordsOf(results[j])))
                << results[j]["ref"] << " and " << results[i]["ref"];

    auto quoted = svc->get(LiveService::api("search.php?limit=10&q=" + encoded(formula)));
    ASSERT_EQ(quoted.status, 200);
    int holding = 0;
    // Counts verses that are exactly this sentence, punctuation included; longer verses that
    // merely contain it don't count.
    for (const auto& r : quoted.body["results"])
        holding += r["verse_text"] == formula;
    EXPECT_GE(holding, 6);
}

TEST_F(SearchTest, OtherWordsFindTheVerseByMeaning)
{
    // The verses say "forgive"; only the semantic way can bring them for these words, and a
    // hit the word way found holds the word in its verse or its commentary.
    for (const std::string q : {"pardon", "remit debts"}) {
        SCOPED_TRACE(q);
        auto a = svc->get(LiveService::api("search.php?limit=10&q=" + encoded(q)));
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(a.body["mode"], "hybrid");
        bool found = false;
        for (const auto& r : a.body["results"]) {
            const std::string text = lumora::server::foldText(r["verse_text"].get<std::string>());
            const auto qw = lumora::server::words(q);
            // Compares stems, so a verse with another form of the question word still counts as
            // holding it.
            const bool hasWord = std::any_of(qw.begin(), qw.end(), [&](const std::string& w) {
                return text.find(lumora::server::englishStem(w)) != std::string::npos;
            });
            // A verse that says "forgiv" and lacks the first question word shows that meaning
            // brought it. For "remit debts" just "remit" has to be missing, so a verse about
            // forgiving debts counts.
            found = found || (text.find("forgiv") != std::string::npos &&
                              text.find(qw[0]) == std::string::npos);
            const auto& via = r["via"];
            if (std::find(via.begin(), via.end(), "lexical") != via.end()) {
                // A word hit without the word in its verse is allowed when the commentary brought
                // it, and the result then names the chunk.
                EXPECT_TRUE(hasWord || r.contains("commentary_chunk")) << r["ref"];
            }
        }
        EXPECT_TRUE(found);
    }
}

// The text says "Sheol" and "Hades", never "hell"; a reader asks with the word they know. A word
// the text does use stays as asked, and two forms of one word weigh as one.
TEST_F(SearchTest, WordsTheTextNeverUsesTakeTheWordsItDoes)
{
    // The groups are compared by position, so the order of the lists follows the order of the
    // words in the question.
    struct Case {
        const char* q;
        std::vector<std::vector<std::string>> groupsHold;  // words each group must hold
        std::vector<std::string> absent;                   // words no group may hold
    };
    // "Is hell real?" leaves two groups, as "is" carries no meaning. In the last question "treat"
    // and "treated" share one group, which makes four and not five. "assembly" stands in the text,
    // so its group must not grow by "church" or "congregation".
    const Case cases[] = {
        {"Is hell real?", {{"hell", "sheol", "hades"}, {"real"}}, {}},
        {"Există iadul cu adevărat?", {{"hell", "sheol", "hades"}, {"true"}}, {}},
        {"the assembly of Israel", {{"assembly"}, {"israel"}}, {"church", "congregation"}},
        {"Treat others the way you want to be treated", {{"treat", "treated"}, {"others"}, {"way"}, {"want"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        auto a = svc->get(LiveService::api("search.php?limit=10&q=" + encoded(c.q)));
        ASSERT_EQ(a.status, 200);
        const auto& groups = a.body["terms"];
        // Stops on a different number of groups, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(groups.size(), c.groupsHold.size()) << groups.dump();
        auto holds = [](const json& g, const std::string& w) {
            return std::find(g.begin(), g.end(), w) != g.end();
        };
        for (size_t i = 0; i < groups.size(); ++i)
            for (const auto& w : c.groupsHold[i])
                EXPECT_TRUE(holds(groups[i], w)) << w << " in " << groups.dump();
        for (const auto& g : groups)
            for (const auto& w : c.absent)
                EXPECT_FALSE(holds(g, w)) << w << " in " << groups.dump();
    }
    auto hell = svc->get(LiveService::api("search.php?limit=10&q=" + encoded("Is hell real?")));
    int underworld = 0;
    for (const auto& r : hell.body["results"]) {
        const std::string t = r["verse_text"];
        // The names are searched with their capital, as the verses write them, in text that hasn't
        // been folded.
        underworld += t.find("Sheol") != std::string::npos || t.find("Hades") != std::string::npos;
    }
    EXPECT_GE(underworld, 3);
}

// The texts spell "judgment"; a question may spell it the British way.
TEST_F(SearchTest, AnotherSpellingOfAWordFindsTheTexts)
{
    // The question says "judgement"; "judgment" must appear among the search words, and then in at
    // least three of the verses.
    auto a = svc->get(LiveService::api("search.php?limit=10&q=" + encoded("the judgement of God")));
    ASSERT_EQ(a.status, 200);
    bool spelt = false;
    for (const auto& g : a.body["terms"])
        for (const auto& w : g)
            spelt = spelt || w == "judgment";
    EXPECT_TRUE(spelt) << a.body["terms"].dump();
    int holding = 0;
    for (const auto& r : a.body["results"])
        holding += r["verse_text"].get<std::string>().find("judgment") != std::string::npos;
    EXPECT_GE(holding, 3);
}

// Restricts the search to one way at a time and checks that each result names that way and no
// other.
TEST_F(SearchTest, EachWayAnswersAloneAndUnknownWaysAreRefused)
{
    struct Case {
        const char* way;
        const char* mode;
        const char* via;
    };
    // "lexical" and "words" report the same mode. They differ in the lexicon, as the Romanian
    // question below shows: "words" looks for the words as typed.
    const Case cases[] = {{"lexical", "lexical", "lexical"},
                          {"words", "lexical", "lexical"},
                          {"semantic", "semantic", "semantic"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        auto a = svc->get(LiveService::api(std::string("search.php?q=forgive%20sins&limit=20&way=") + c.way));
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(a.body["mode"], c.mode);
        ASSERT_FALSE(a.body["results"].empty());
        for (const auto& r : a.body["results"])
            EXPECT_EQ(r["via"], json::array({c.via}));
    }
    // A Romanian question through the words alone finds nothing, as before the lexicon.
    auto words = svc->get(LiveService::api("search.php?way=words&q=" + encoded("Ce spune Biblia despre iertare?")));
    EXPECT_TRUE(words.body["results"].empty());
    auto bad = svc->get(LiveService::api("search.php?q=light&way=guess"));
    EXPECT_EQ(bad.status, 400);
}

// Asks a Romanian question of the study aids. explain.php must mark English words in the
// commentary, and relevance.php must tell near verses from distant ones.
TEST_F(SearchTest, StudyAidsReadARomanianQuestionInTheEnglishCommentary)
{
    const std::string q = encoded("Ce spune Biblia despre iertare?");
    auto e = svc->get(LiveService::api("explain.php?ref=MAT.6:14&q=" + q));
    ASSERT_EQ(e.status, 200);
    auto comm = svc->get(LiveService::api("commentary.php?ref=MAT.6:14"));
    int marked = 0;
    // The marked positions count through the whole text of a chunk, while commentary.php gives
    // that text in segments. The test joins the segments of the chunk with the same index before
    // it cuts the words out.
    for (const auto& chunk : e.body["chunks"]) {
        std::string joined;
        for (const auto& c : comm.body["chunks"])
            if (c["index"] == chunk["index"])
                for (const auto& s : c["segments"])
                    joined += s["t"].get<std::string>();
        for (const auto& w : chunk["words"]) {
            const auto word = lumora::server::foldText(codePointSlice(joined, w[0].get<size_t>(), w[1].get<size_t>()));
            // "iertare" may be marked as one of three English words, the first two in whatever
            // form they appear.
            EXPECT_TRUE(word.rfind("forgiv", 0) == 0 || word.rfind("pardon", 0) == 0 ||
                        word.rfind("remission", 0) == 0) << word;
            ++marked;
        }
    }
    // Without this the test would pass when nothing is marked at all, since the loop would have
    // nothing to check.
    EXPECT_GT(marked, 0);

    auto r = svc->get(LiveService::api("relevance.php?root=MAT.6:14&refs=MAT.6:14,MAT.6:15,GEN.10:1&q=" + q));
    ASSERT_EQ(r.status, 200);
    // A verse missing from the answer reads as an empty level and fails the comparison. The levels
    // are Romanian words: "aproape" is near and "departe" is far.
    std::map<std::string, std::string> levels;
    for (const auto& s : r.body["steps"])
        levels[s["ref"]] = s["level"];
    EXPECT_EQ(levels["MAT.6:14"], "aproape");
    EXPECT_EQ(levels["MAT.6:15"], "aproape");
    EXPECT_EQ(levels["GEN.10:1"], "departe");
}

// Runs a service on a database without the semantic tables. Search must fall back to the words and
// report "lexical", and related verses must still be found.
TEST(SearchWithoutIndex, AnswersFromWordsAndSaysSo)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("lumora-noindex-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Works on a copy, because the tables are dropped and the other tests need them in the
    // fixture.
    fs::copy_file(LUMORA_FIXTURE_DB, dir / "service.db", fs::copy_options::overwrite_existing);
    {
        // The inner block closes this connection before the server opens the same file.
        lumora::server::Connection c((dir / "service.db").string());
        c.exec("DROP TABLE semantic_docs; DROP TABLE semantic_terms");
    }
    {
        lumora::server::Server srv(lumora::server::ServiceOptions{(dir / "service.db").string(), {}});
        // Port 0 lets the system choose a free port; start() returns the one it got.
        const int port = srv.start("127.0.0.1", 0);
        httplib::Client client("127.0.0.1", port);
        auto r = client.Get("/Lumora/api/search.php?q=forgive&limit=5");
        ASSERT_TRUE(r);
        const auto b = json::parse(r->body);
        EXPECT_EQ(b["mode"], "lexical");
        ASSERT_FALSE(b["results"].empty());
        for (const auto& x : b["results"])
            EXPECT_EQ(x["via"], json::array({"lexical"}));
        auto rel = client.Get("/Lumora/api/related.php?ref=JHN.3:16");
        ASSERT_TRUE(rel);
        EXPECT_FALSE(json::parse(rel->body)["results"].empty());
        // The server is stopped and destroyed within the block, so the database is no longer in
        // use when the directory is removed.
        srv.stop();
    }
    fs::remove_all(dir);
}

// The 8-bit first pass only chooses which rows to score; the ranking must be the one the
// float vectors give, with a filter too and at every depth.
TEST(SemanticRanking, IsThatOfTheFloatVectors)
{
    using lumora::server::SemanticIndex;
    // Opens the fixture directly: this test compares the index with its own vectors and needs no
    // service.
    lumora::server::Connection c(LUMORA_FIXTURE_DB);
    const SemanticIndex index(c);
    ASSERT_TRUE(index.ready());
    const size_t ordinals = lumora::server::VerseIndex(c).entries().size();
    // Four folded questions of one to three words, and the vector of a verse itself, whose best
    // match is known to be a near-perfect one.
    const std::vector<SemanticIndex::Vector> questions = {
        index.fold({{"forgive"}}), index.fold({{"love"}, {"enemy"}}), index.fold({{"light"}}),
        index.fold({{"faith"}, {"works"}, {"law"}}), index.vectorOf(1000)};
    // No filter, one that passes every third verse, and one that leaves just the end of the list.
    // A first pass that chose its rows before filtering could run short with the last two.
    const std::vector<std::function<bool(int64_t)>> filters = {
        [](int64_t) { return true; }, [](int64_t o) { return o % 3 == 0; },
        [](int64_t o) { return o > 25000; }};
    for (const auto& q : questions) {
        ASSERT_FALSE(q.isZero());
        for (size_t f = 0; f < filters.size(); ++f) {
            // The reference ranking: the score of each verse that passes the filter, worked out in
            // full from the float vectors.
            std::vector<std::pair<float, int64_t>> all;
            for (size_t o = 0; o < ordinals; ++o) {
                const auto v = index.vectorOf(static_cast<int64_t>(o));
                // Verses with a zero vector have no direction to compare, so they are left out and
                // must not appear in the index's answer either.
                if (!v.isZero() && filters[f](static_cast<int64_t>(o)))
                    all.emplace_back(v.dot(q.normalized()), static_cast<int64_t>(o));
            }
            // Equal scores are ordered by verse, which makes the reference the same on each run.
            std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            for (size_t n : {1, 10, 150}) {
                const auto got = index.nearest(q, n, filters[f]);
                // When a filter leaves fewer than n verses, all of them must come back.
                ASSERT_EQ(got.size(), std::min(n, all.size())) << "filter " << f;
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_NEAR(got[i].second, all[i].first, 1e-5) << "filter " << f << " place " << i;
                    // Places may swap only between cosines equal up to rounding.
                    if (got[i].first != all[i].second) {
                        // Another verse in this place is accepted if its own similarity equals the
                        // expected score within the tolerance; a verse that is really worse fails.
                        EXPECT_NEAR(index.similarity(got[i].first, q), all[i].first, 1e-5);
                    }
                }
            }
        }
    }
}

// A question word steers the folded question by its idf, not by how fully the space holds it:
// the space holds "people" (in thousands of verses) far better than "shame", which says more.
TEST(SemanticFold, EachWordLeansByItsIdf)
{
    using lumora::server::SemanticIndex;
    // The folded vectors are checked by their length and direction, without a search.
    lumora::server::Connection c(LUMORA_FIXTURE_DB);
    const SemanticIndex index(c);
    ASSERT_TRUE(index.ready());
    const auto common = index.fold({{"people"}}), rare = index.fold({{"shame"}});
    // fold() takes words as typed and idf() takes stems, hence "people" in one and "peopl" in the
    // other. The test needs "shame" to be the rarer word, so that is checked first.
    ASSERT_GT(index.idf("shame"), index.idf("peopl"));
    // The length of a one-word question is the idf of its word, and this is how the weight enters
    // the sum of several words.
    EXPECT_NEAR(common.norm(), index.idf("peopl"), 1e-3);
    EXPECT_NEAR(rare.norm(), index.idf("shame"), 1e-3);
    // Two separate groups, so both words are asked for; the sum has to point closer to "shame".
    const auto q = index.fold({{"people"}, {"shame"}}).normalized();
    EXPECT_GT(q.dot(rare.normalized()), q.dot(common.normalized()));
    // Alternatives weigh as one word, however many there are.
    ASSERT_TRUE(index.knows("foe") && index.knows("adversari"));
    // The length is the mean of the three idfs, not their sum: idfs of 3, 5 and 7 would give 5,
    // not 15. The check above makes sure that two of the stems are known, as the expected mean
    // counts them.
    EXPECT_NEAR(index.fold({{"enemies", "foe", "adversary"}}).norm(),
                (index.idf("enemi") + index.idf("foe") + index.idf("adversari")) / 3, 1e-3);
}

// The in-memory word ranking stands in for FTS5's bm25(): every row FTS5 matches, with the
// same score, and no other row — for verses and commentary, words and word beginnings.
TEST(WordRanking, IsThatOfFts5)
{
    using lumora::server::WordIndex;
    // FTS5 and the in-memory indexes read the same database, so row ids and scores can be compared
    // directly.
    lumora::server::Connection c(LUMORA_FIXTURE_DB);
    const lumora::server::VerseIndex verses(c);
    const lumora::server::CommentaryIndex commentary(c);
    // The flag of a term says whether it is a beginning: {"forgiv", true} corresponds to "forgiv"*
    // in the FTS5 syntax and {"light", false} to the whole word.
    struct Query {
        std::vector<WordIndex::Term> terms;
        const char* match;  // the same query for FTS5
    };
    // Besides plain words the queries cover a term that is in no row, terms in so many rows that
    // their weight is low, and one word given both whole and as a beginning, which must count as
    // two terms.
    const std::vector<Query> queries = {
        {{{"light", false}}, "\"light\""},
        {{{"forgiv", true}}, "\"forgiv\"*"},
        {{{"love", true}, {"enemies", true}, {"enemi", true}}, "\"love\"* OR \"enemies\"* OR \"enemi\"*"},
        {{{"the", false}, {"god", false}}, "\"the\" OR \"god\""},  // terms in most rows
        {{{"xyzzyq", false}, {"lord", false}}, "\"xyzzyq\" OR \"lord\""},
        {{{"holy", false}, {"holy", true}}, "\"holy\" OR \"holy\"*"},  // a word as itself and as a beginning
    };
    struct Table {
        const char* fts;
        // A reference to an index owned by one of the objects above, which live until the end of
        // the test.
        const WordIndex& index;
    };
    for (const Table& t : {Table{"verses_fts", verses.wordIndex()}, Table{"comm_fts", commentary.wordIndex()}}) {
        for (const auto& [terms, match] : queries) {
            SCOPED_TRACE(std::string(t.fts) + ": " + match);
            // The table name is put into the statement as text because SQLite can bind values but
            // not names.
            lumora::server::Stmt q(c, std::string("SELECT rowid, bm25(") + t.fts + ") FROM " + t.fts +
                                          " WHERE " + t.fts + " MATCH ?");
            q.bind(1, match);
            std::map<uint32_t, double> expected;
            while (q.step())
                expected[static_cast<uint32_t>(q.i64(0))] = -q.real(1);
            ASSERT_FALSE(expected.empty());
            // Asks for ten more rows than FTS5 found. With exactly that number, surplus matches
            // would be cut off and go unnoticed.
            const auto got = t.index.top(terms, expected.size() + 10, [](uint32_t) { return true; });
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(expected.contains(got[i].first)) << got[i].first;
                // The tolerance grows with the score: 1e-6 up to a score of 1, and 1.2e-5 at a
                // score of 12.
                EXPECT_NEAR(got[i].second, expected[got[i].first], 1e-6 * std::max(1.0, got[i].second));
                if (i > 0) {
                    // Equal neighbours are allowed, so rows with the same score may come in either
                    // order.
                    EXPECT_GE(got[i - 1].second, got[i].second);
                }
            }
        }
    }
}
