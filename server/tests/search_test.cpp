// search.php, words.php, feedback.php and searchlog.php over HTTP.
#include "service_harness.h"

#include <gtest/gtest.h>

using namespace lumora::server::testing;

class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svc = new LiveService(); }
    static void TearDownTestSuite() { delete svc; }
    static LiveService* svc;
};
LiveService* SearchTest::svc = nullptr;

TEST_F(SearchTest, MeaningSearchAnswersInTheDecodedForm)
{
    auto a = svc->get(LiveService::api("search.php?q=light%20darkness&limit=5&device=dtest"));
    ASSERT_EQ(a.status, 200);
    const auto& b = a.body;
    EXPECT_EQ(b["mode"], "lexical");
    EXPECT_EQ(b["query"], "light darkness");
    EXPECT_TRUE(b["themes"].is_array());
    EXPECT_TRUE(b["periods"].is_array());
    ASSERT_FALSE(b["results"].empty());
    EXPECT_LE(b["results"].size(), 5u);
    EXPECT_GE(b["total"].get<size_t>(), b["results"].size());
    EXPECT_FALSE(b.contains("log_id"));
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
        if (r.contains("commentary_chunk")) {
            EXPECT_TRUE(r["commentary_chunk"].is_number_integer());
            EXPECT_TRUE(r["commentary_segments"].is_array());
        }
    }
    const std::string top = lumora::server::foldText(b["results"][0]["verse_text"].get<std::string>());
    EXPECT_NE(top.find("light"), std::string::npos);
}

TEST_F(SearchTest, ScopeLimitsTheBooks)
{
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
        auto w = svc->get(LiveService::api(std::string("words.php?q=light&size=0") + c.params));
        for (const auto& b : w.body["books"])
            EXPECT_TRUE(c.allowed.contains(b["code"])) << b["code"];
    }
    auto bad = svc->get(LiveService::api("search.php?q=light&scope=moon"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["error"], "bad_scope");
}

TEST_F(SearchTest, WordModesCountHighlightAndPage)
{
    struct Case {
        const char* mode;
        const char* q;
    };
    const Case cases[] = {{"exact", "light"}, {"extended", "believ"}, {"context", "light darkness"}, {"exact", "the light"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.q);
        std::string q = c.q;
        for (auto& ch : q)
            if (ch == ' ')
                ch = '+';
        auto all = svc->get(LiveService::api("words.php?q=" + q + "&mode=" + c.mode + "&size=200"));
        ASSERT_EQ(all.status, 200);
        const auto& b = all.body;
        ASSERT_GT(b["total_verses"].get<int>(), 0);
        int verses = 0, occ = 0;
        for (const auto& book : b["books"]) {
            verses += book["verses"].get<int>();
            occ += book["occ"].get<int>();
        }
        EXPECT_EQ(verses, b["total_verses"]);
        EXPECT_EQ(occ, b["total_occ"]);
        EXPECT_GE(b["total_occ"].get<int>(), b["total_verses"].get<int>());
        const auto qwords = lumora::server::words(c.q);
        for (const auto& r : b["results"]) {
            const std::string text = r["text"];
            ASSERT_FALSE(r["hl"].empty());
            for (const auto& h : r["hl"]) {
                const auto part = lumora::server::words(
                    codePointSlice(text, h[0].get<size_t>(), h[1].get<size_t>()));
                ASSERT_FALSE(part.empty());
                if (std::string(c.mode) == "extended") {
                    EXPECT_EQ(part.back().rfind(qwords.back(), 0), 0u) << part.back();
                } else if (std::string(c.mode) == "exact") {
                    EXPECT_EQ(part, qwords);
                }
            }
        }
    }
    auto p0 = svc->get(LiveService::api("words.php?q=light&page=0&size=5"));
    auto p1 = svc->get(LiveService::api("words.php?q=light&page=1&size=5"));
    EXPECT_EQ(p0.body["results"].size(), 5u);
    EXPECT_EQ(p0.body["has_more"], true);
    EXPECT_EQ(p1.body["page"], 1);
    EXPECT_NE(p0.body["results"][0]["ref"], p1.body["results"][0]["ref"]);
    auto totals = svc->get(LiveService::api("words.php?q=light&size=0"));
    EXPECT_TRUE(totals.body["results"].empty());
    EXPECT_EQ(totals.body["total_verses"], p0.body["total_verses"]);
    EXPECT_EQ(totals.body["has_more"], false);
    auto bad = svc->get(LiveService::api("words.php?q=light&mode=fuzzy"));
    EXPECT_EQ(bad.body["error"], "bad_mode");
}

TEST_F(SearchTest, MarksAreLearnedPerDeviceAndLoggedSearchesTakeEvents)
{
    const std::string q = "light%20darkness";
    auto post = [&](const char* signal, const char* device) {
        return svc->postForm(LiveService::api("feedback.php"),
                             {{"q", "Light Darkness "}, {"ref", "GEN.1:4"}, {"signal", signal},
                              {"device", device}});
    };
    ASSERT_EQ(post("mark", "dA").status, 200);
    EXPECT_EQ(svc->get(LiveService::api("feedback.php?q=light%20darkness&ref=GEN.1:4&device=dA")).body["marked"], true);
    EXPECT_EQ(svc->get(LiveService::api("feedback.php?q=light%20darkness&ref=GEN.1:4&device=dB")).body["marked"], false);
    auto learned = [&](const char* device) {
        auto a = svc->get(LiveService::api("search.php?q=" + q + "&limit=100&device=" + device));
        for (const auto& r : a.body["results"])
            if (r["book"] == "GEN" && r["chapter"] == 1 && r["verse"] == 4)
                return r["learned"];
        return json();
    };
    EXPECT_EQ(learned("dA"), json({{"devices", 1}, {"own", true}}));
    EXPECT_EQ(learned("dB"), json({{"devices", 1}, {"own", false}}));
    ASSERT_EQ(post("unmark", "dA").status, 200);
    EXPECT_EQ(learned("dA"), json({{"devices", 0}, {"own", false}}));
    EXPECT_EQ(post("wink", "dA").body["error"], "bad_signal");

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
