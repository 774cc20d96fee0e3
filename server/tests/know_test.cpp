// know.php: versions and conflicts, publishing into the search, refusals and bad documents.
#include "auth.h"
#include "service_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumora::server::testing;

namespace {

// Builds a theme with one section of three rows. The last row has an empty ref, and saving drops
// it, which is why the tests below count two items and not three. The server derives the slug from
// the title, so the default gives "lumina-lumii". JHN.8:12 is the starred single verse and
// MAT.5:14-16 the range, and the panel checks rely on both.
json lightTheme(const std::string& title = "Lumina lumii")
{
    return {{"title", title},
            {"about", "Isus, lumina lumii; light of the world, lamp, shine."},
            {"sections",
             {{{"title", "Lumina"},
               {"items",
                {{{"ref", "JHN.8:12"}, {"note", "Eu sunt lumina lumii"}, {"star", true}},
                 {{"ref", "MAT.5:14-16"}, {"note", "voi sunteți lumina lumii"}},
                 {{"ref", ""}, {"note", "a row left empty"}}}}}}}};
}

}  // namespace

// Runs each test against a LiveService of its own, with three signed-in accounts: two who may edit
// and one ordinary user. The tests save, publish and delete documents and then expect exact slugs
// and version counts, so they depend on not seeing each other's changes. Edits go through post()
// and get() with a token, while search() asks without one, as a reader would.
class KnowTest : public ::testing::Test {
protected:
    // The service has to exist before the accounts, since account() talks to it over HTTP and also
    // reaches into it to set the role.
    void SetUp() override
    {
        svc = std::make_unique<LiveService>();
        editor = account("editor@example.ro", "editor");
        other = account("admin@example.ro", "admin");
        user = account("user@example.ro", "user");
    }

    // Registers over HTTP, then sets the role directly on the running service. The returned token
    // was issued before the role changed, so the tests also rely on a role change taking effect
    // for a token already handed out. If registration gives no token the result is an empty
    // string, and later calls then go out as an anonymous visitor and show up as 401.
    std::string account(const std::string& email, const std::string& role)
    {
        auto reg = svc->post(LiveService::api("auth.php?action=register"),
                             json{{"email", email}, {"password", "parola-buna"}}.dump());
        std::string msg;
        // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(lumora::server::setRole(svc->service(), email, role, msg)) << msg;
        return reg.body.value("token", "");
    }

    Answer post(const std::string& action, const json& body, const std::string& token)
    {
        return svc->post(LiveService::api("know.php?action=" + action), body.dump(), token);
    }
    // The query is appended as it stands, without encoding, so callers pass text that is already
    // valid in a URL. Slugs and action names are; questions with spaces or diacritics go through
    // search() instead.
    Answer get(const std::string& query, const std::string& token)
    {
        return svc->get(LiveService::api("know.php?" + query), token);
    }
    // Asks the public search without a token. The question is encoded here, so tests can write it
    // with spaces and Romanian letters.
    json search(const std::string& q)
    {
        httplib::Params p{{"q", q}};
        auto a = svc->get(LiveService::api("search.php?") + httplib::detail::params_to_query_str(p));
        EXPECT_EQ(a.status, 200) << a.body.dump();
        return a.body;
    }
    // Looks for a theme's panel by its slug, which the search answer calls "id". The answer is
    // const, so "themes" must be present: operator[] on a const json can't add a missing key.
    static bool hasPanel(const json& answer, const std::string& slug)
    {
        for (const auto& t : answer["themes"])
            if (t["id"] == slug)
                return true;
        return false;
    }

    std::unique_ptr<LiveService> svc;
    // Tokens returned by account(), not e-mail addresses.
    std::string editor, other, user;
};

// Two editors work on one theme. A save must name the base it was made from; a save with another
// base, or with none, is refused with 409 unless it is forced. The second half checks that the
// text lost to a forced save can be brought back from the history.
TEST_F(KnowTest, SaveNeedsTheCurrentBaseUnlessForced)
{
    // No slug and no base are sent, which makes this a new theme; the server answers with the slug
    // it chose and the first base.
    auto created = post("save", {{"kind", "theme"}, {"doc", lightTheme()}}, editor);
    ASSERT_EQ(created.status, 200) << created.body.dump();
    const std::string slug = created.body["slug"];
    EXPECT_EQ(slug, "lumina-lumii");
    // The empty row is not stored; every reference of the fixture's books is recognised.
    const auto& items = created.body["doc"]["sections"][0]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["ok"], true);
    const std::string first = created.body["base"];

    // The other editor reads the same version; the first one saves on top of it.
    auto read = get("action=get&kind=theme&slug=" + slug, other);
    ASSERT_EQ(read.body["base"], first);
    EXPECT_EQ(read.body["is_draft"], true);
    EXPECT_EQ(read.body["published"], false);

    json mine = lightTheme();
    mine["about"] = "first editor's words";
    // Saving on top of the current base succeeds and hands out a new one. From here on "first" is
    // stale, which the cases below use.
    auto saved = post("save", {{"kind", "theme"}, {"slug", slug}, {"doc", mine}, {"base", first}}, editor);
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    const std::string second = saved.body["base"];
    EXPECT_NE(second, first);

    json theirs = lightTheme();
    theirs["about"] = "second editor's words";
    // A null base leaves the field out of the request, and a null error means the save is expected
    // to succeed.
    struct Case {
        const char* what;
        json base;
        bool force;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"stale base", first, false, 409, "conflict"},
        {"no base for an existing theme", nullptr, false, 409, "conflict"},
        {"a base that was never given", "999999", false, 409, "conflict"},
        {"stale base, forced", first, true, 200, nullptr},
    };
    // The three refused saves come before the forced one, so each of them meets the first editor's
    // text as the current draft.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json body{{"kind", "theme"}, {"slug", slug}, {"doc", theirs}};
        // For the null case the key is left out altogether, so the server sees a request without a
        // base rather than one with a null in it.
        if (!c.base.is_null())
            body["base"] = c.base;
        if (c.force)
            body["force"] = true;
        auto a = post("save", body, other);
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        if (c.error) {
            EXPECT_EQ(a.body["error"], c.error);
        }
    }
    // The forced save holds the draft; the overwritten one stays in the history and comes back.
    auto now = get("action=get&kind=theme&slug=" + slug, editor);
    EXPECT_EQ(now.body["doc"]["about"], "second editor's words");
    auto hist = get("action=history&kind=theme&slug=" + slug, editor);
    ASSERT_EQ(hist.status, 200);
    // Three versions: the creation, the first editor's second save and the forced save. The three
    // refused saves left no trace. The newest comes first, so index 0 is the forced save and index
    // 1 the one it overwrote.
    ASSERT_EQ(hist.body["versions"].size(), 3u);
    EXPECT_EQ(hist.body["versions"][0]["user"], "admin@example.ro");
    const auto overwritten = hist.body["versions"][1];
    EXPECT_EQ(overwritten["action"], "save");
    EXPECT_EQ(overwritten["user"], "editor@example.ro");
    // A version's id alone identifies the document, so no kind or slug goes with it. The
    // administrator restores here what the other editor wrote.
    ASSERT_EQ(post("restore", {{"id", overwritten["id"]}}, other).status, 200);
    auto restored = get("action=get&kind=theme&slug=" + slug, editor);
    EXPECT_EQ(restored.body["doc"]["about"], "first editor's words");
    // Restoring doesn't return to the old base: it adds a new version on top, so someone still
    // holding the base from before the restore is out of date.
    EXPECT_NE(restored.body["base"], now.body["base"]);
    EXPECT_EQ(get("action=history&kind=theme&slug=" + slug, editor).body["versions"][0]["action"],
              "restore");
}

// Follows a theme through draft, publication, a discarded draft and deletion, asking the same
// question after each step, then does the shorter round for a period of the chronology.
TEST_F(KnowTest, PublishedThemesAndPeriodsReachTheSearch)
{
    const std::string question = "lumina lumii";
    // Taken before anything is saved, so that a panel found later is known to come from this
    // theme.
    EXPECT_FALSE(hasPanel(search(question), "lumina-lumii"));

    auto saved = post("save", {{"kind", "theme"}, {"doc", lightTheme()}}, editor);
    const std::string slug = saved.body["slug"];
    EXPECT_FALSE(hasPanel(search(question), slug)) << "a draft is not shown";

    ASSERT_EQ(post("publish", {{"kind", "theme"}, {"slug", slug}}, editor).status, 200);
    auto shown = search(question);
    ASSERT_TRUE(hasPanel(shown, slug)) << shown["themes"].dump();
    // Takes the first panel, so the theme must not only be shown but also rank above the others
    // for its own title. The reference points into "shown", which stays alive to the end of the
    // test.
    const auto& panel = shown["themes"][0];
    EXPECT_EQ(panel["title"], "Lumina lumii");
    EXPECT_EQ(panel["section"], "Lumina");
    ASSERT_EQ(panel["items"].size(), 2u);
    EXPECT_EQ(panel["items"][0]["book"], "JHN");
    EXPECT_EQ(panel["items"][0]["chapter"], 8);
    EXPECT_EQ(panel["items"][0]["verse_start"], 12);
    EXPECT_EQ(panel["items"][0]["star"], true);
    // The document holds no verse text, only references and notes; the search has to fill it in.
    EXPECT_FALSE(panel["items"][0]["text"].get<std::string>().empty());
    EXPECT_EQ(panel["items"][1]["verse_end"], 16);
    EXPECT_FALSE(hasPanel(search("genealogia lui Noe"), slug)) << "an unrelated question";

    // A draft on top, then discarded: the published version still answers.
    auto draft = post("save", {{"kind", "theme"}, {"slug", slug}, {"doc", lightTheme("Altceva")},
                               {"base", get("action=get&kind=theme&slug=" + slug, editor).body["base"]}},
                      editor);
    // The draft changes the title to "Altceva" but sends the slug, so it is a draft of the same
    // theme and not a second one.
    ASSERT_EQ(draft.status, 200) << draft.body.dump();
    ASSERT_EQ(post("discard", {{"kind", "theme"}, {"slug", slug}}, editor).status, 200);
    EXPECT_TRUE(hasPanel(search(question), slug));
    auto list = get("action=list", editor);
    // Guards the loop: without it a list that lacks the theme would pass, because none of the
    // checks inside would run.
    bool listed = false;
    for (const auto& d : list.body["docs"])
        if (d["slug"] == slug) {
            listed = true;
            EXPECT_EQ(d["published"], true);
            EXPECT_EQ(d["draft"], false);
            EXPECT_EQ(d["count"], 2);
            EXPECT_EQ(d["published_by"], "editor@example.ro");
        }
    EXPECT_TRUE(listed);

    // Deleting removes the theme from the search and from the editor's view alike, even though it
    // was published.
    ASSERT_EQ(post("delete", {{"kind", "theme"}, {"slug", slug}}, editor).status, 200);
    EXPECT_FALSE(hasPanel(search(question), slug));
    EXPECT_EQ(get("action=get&kind=theme&slug=" + slug, editor).status, 404);

    // The chronology: a period is a hint only once published.
    auto chrono = get("action=get&kind=chrono&slug=cronologie", editor);
    ASSERT_EQ(chrono.status, 200);
    // The chronology is one document that holds the periods together, so the test adds its period
    // to a copy of the current one. Saving just the new period would drop the seeded ones.
    json doc = chrono.body["doc"];
    doc["periods"].push_back({{"title", "Zilele lui Noe"}, {"words", {"genealogia"}},
                              {"refs", {{{"ref", "GEN.5-9"}, {"note", ""}}}}});
    auto periodSaved = post("save", {{"kind", "chrono"}, {"slug", "cronologie"}, {"doc", doc},
                                     {"base", chrono.body["base"]}}, editor);
    ASSERT_EQ(periodSaved.status, 200) << periodSaved.body.dump();
    // Searches afresh at each call, so the same lambda gives the titles before and after
    // publication.
    auto titles = [&] {
        std::vector<std::string> t;
        // The answer is kept in a named variable because the loop walks a part of it; looping
        // straight over search(...)["periods"] would leave the temporary answer destroyed while it
        // is being read.
        const json answer = search("genealogia lui Noe");
        for (const auto& p : answer["periods"])
            t.push_back(p["title"].get<std::string>());
        return t;
    };
    const auto before = titles();
    EXPECT_EQ(std::count(before.begin(), before.end(), "Zilele lui Noe"), 0);
    ASSERT_EQ(post("publish", {{"kind", "chrono"}, {"slug", "cronologie"}}, editor).status, 200);
    const auto after = titles();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Zilele lui Noe"), 1);
}

// Checks the themes and periods a new service already has, before an editor has touched them.
TEST_F(KnowTest, TheSeedKnowledgeAnswersOrdinaryQuestions)
{
    auto forgiveness = search("iertarea păcatelor");
    ASSERT_TRUE(hasPanel(forgiveness, "iertarea")) << forgiveness["themes"].dump();
    auto exodus = search("Moise și ieșirea din Egipt");
    bool period = false;
    // rfind with position 0 tests for a beginning, so the period's title may go on after "Exodul".
    for (const auto& p : exodus["periods"])
        period |= p["title"].get<std::string>().rfind("Exodul", 0) == 0;
    EXPECT_TRUE(period) << exodus["periods"].dump();

    auto list = get("action=list", editor);
    ASSERT_EQ(list.status, 200);
    ASSERT_GE(list.body["docs"].size(), 13u);
    EXPECT_EQ(list.body["docs"][0]["kind"], "chrono");
    EXPECT_GE(list.body["docs"][0]["count"], 10);
    auto hist = get("action=history&kind=theme&slug=iertarea", editor);
    // The seeded theme's newest version is the import itself.
    EXPECT_EQ(hist.body["versions"][0]["action"], "import");
}

// Sends each action once as a signed-in ordinary user and once without a token. The first must get
// 403 and the second 401, so a client can tell "not allowed" from "not signed in".
TEST_F(KnowTest, OnlyEditorsAndAdministrators)
{
    // A call uses either its body, as a POST, or its query, as a GET; the other one stays null.
    struct Call {
        const char* action;
        json body;  // null: a GET with the query below
        const char* query;
    };
    const Call calls[] = {
        {"list", nullptr, "action=list"},
        {"get", nullptr, "action=get&kind=theme&slug=iertarea"},
        {"history", nullptr, "action=history&kind=chrono&slug=cronologie"},
        {"save", {{"kind", "theme"}, {"doc", lightTheme()}}, nullptr},
        {"publish", {{"kind", "theme"}, {"slug", "iertarea"}}, nullptr},
        {"discard", {{"kind", "theme"}, {"slug", "iertarea"}}, nullptr},
        {"delete", {{"kind", "theme"}, {"slug", "iertarea"}}, nullptr},
        {"restore", {{"id", 1}}, nullptr},
        {"test", {{"kind", "theme"}, {"doc", lightTheme()}, {"question", "lumina"}}, nullptr},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.action);
        for (const std::string& token : {user, std::string()}) {
            auto a = c.body.is_null() ? get(c.query, token) : post(c.action, c.body, token);
            EXPECT_EQ(a.status, token.empty() ? 401 : 403) << a.body.dump();
            EXPECT_EQ(a.body["ok"], false);
            if (!token.empty()) {
                EXPECT_EQ(a.body["error"], "forbidden");
            }
        }
    }
    // Nothing changed: the seeded theme is still published and has one version.
    EXPECT_TRUE(hasPanel(search("iertarea"), "iertarea"));
    // The single version is the seed import. A save, publish or restore that was refused in its
    // answer but still carried out would show here or in the panel check above.
    EXPECT_EQ(get("action=history&kind=theme&slug=iertarea", editor).body["versions"].size(), 1u);
}

// Sends documents that must be refused, then checks that the published chronology still has its
// old base and no draft. The last part covers flaws that are accepted: an unknown reference, a
// repeated key and a repeated title.
TEST_F(KnowTest, BadDocumentsNeverReplaceThePublishedOne)
{
    auto chrono = get("action=get&kind=chrono&slug=cronologie", editor);
    const json base = chrono.body["base"];
    json goodPeriod{{"title", "P"}, {"words", {"w"}}};
    struct Case {
        const char* what;
        const char* kind;
        json doc;
        int status;
        const char* error;
    };
    // Blank text counts as missing: the words " " and "" make a period without words, and the
    // title " " is an empty title. The last case holds 1 << 20 = 1048576 letters in one field, so
    // the request is over a megabyte and is refused for its size with 413.
    const Case cases[] = {
        {"a period without words", "chrono",
         {{"periods", {{{"title", "Fără cuvinte"}, {"words", {" ", ""}}}}}}, 400,
         "period_without_words"},
        {"a period without a title", "chrono", {{"periods", {{{"title", " "}, {"words", {"a"}}}}}},
         400, "empty_title"},
        {"periods that are not a list", "chrono", {{"periods", "x"}}, 400, "bad_doc"},
        {"a theme without a title", "theme", {{"title", ""}, {"sections", json::array()}}, 400,
         "empty_title"},
        {"a section that is not an object", "theme", {{"title", "T"}, {"sections", {5}}}, 400,
         "bad_doc"},
        {"a megabyte of text", "theme",
         {{"title", "T"}, {"about", std::string(1 << 20, 'a')}}, 413, "too_large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json body{{"kind", c.kind}, {"doc", c.doc}};
        // The chronology already exists, so its save needs the current base, or the answer could
        // be a conflict instead of the refusal under test. The themes are new and have none.
        if (std::string(c.kind) == "chrono")
            body["base"] = base;
        auto a = post("save", body, editor);
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        EXPECT_EQ(a.body["error"], c.error);
        // The test answers the same refusal.
        EXPECT_EQ(post("test", {{"kind", c.kind}, {"doc", c.doc}, {"question", "q"}}, editor)
                      .body["error"],
                  c.error);
    }
    auto still = get("action=get&kind=chrono&slug=cronologie", editor);
    // Same base and no draft: the refused saves stored nothing, not even as unpublished work.
    EXPECT_EQ(still.body["base"], base);
    EXPECT_EQ(still.body["is_draft"], false);

    // Unrecognised references are kept and marked; duplicate keys and titles get their own.
    json marked{{"periods",
                 {{{"key", "dup"}, {"title", "Unu"}, {"words", {"unu"}},
                   {"refs", {{{"ref", "XYZ.1:1"}, {"note", ""}}, {{"ref", "GEN.1:1"}, {"note", "n"}}}}},
                  {{"key", "dup"}, {"title", "Doi"}, {"words", {"doi"}}}}}};
    auto saved = post("save", {{"kind", "chrono"}, {"doc", marked}, {"base", base}}, editor);
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    const auto& periods = saved.body["doc"]["periods"];
    // Both periods were sent with the key "dup"; they must come back with different keys.
    EXPECT_NE(periods[0]["key"], periods[1]["key"]);
    // "XYZ" names no book. The reference keeps its place at index 0, marked as not recognised, so
    // the editor can correct it.
    EXPECT_EQ(periods[0]["refs"][0]["ok"], false);
    EXPECT_EQ(periods[0]["refs"][1]["ok"], true);
    // The same title twice gives two themes with different slugs, so the second creation doesn't
    // overwrite the first.
    auto a = post("save", {{"kind", "theme"}, {"doc", lightTheme()}}, editor).body["slug"];
    auto b = post("save", {{"kind", "theme"}, {"doc", lightTheme()}}, editor).body["slug"];
    EXPECT_NE(a, b);
}

// The "test" action tries an unsaved document against a question and reports how it was judged:
// score and threshold for a theme, the word found and whether it is used for each period.
TEST_F(KnowTest, TestAnswersWhatTheSearchWouldRecognise)
{
    auto theme = post("test", {{"kind", "theme"}, {"doc", lightTheme()}, {"question", "lumina lumii"}}, editor);
    ASSERT_EQ(theme.status, 200) << theme.body.dump();
    EXPECT_EQ(theme.body["recognized"], true);
    EXPECT_GE(theme.body["score"].get<double>(), theme.body["threshold_alone"].get<double>());
    EXPECT_EQ(theme.body["best_section"], "Lumina");
    ASSERT_EQ(theme.body["panel"].size(), 2u);
    EXPECT_EQ(theme.body["panel"][0]["star"], true);
    EXPECT_TRUE(theme.body["hits"].is_array());

    // This word stands nowhere in the theme, neither in its title nor in its notes.
    auto no = post("test", {{"kind", "theme"}, {"doc", lightTheme()}, {"question", "genealogia"}}, editor);
    EXPECT_EQ(no.body["recognized"], false);

    // The question below holds a word of each period, "toate" and "Moise", so both could answer.
    // The first spans four books from their first chapter to their last, and a period that wide
    // must not steer the search. The second covers Exodus 1-15, 415 verses in the King James
    // numbering, and is narrow enough to be used.
    json chrono{{"periods",
                 {{{"title", "Toată Biblia"}, {"words", {"toate"}}, {"refs", {{{"ref", "GEN.1-50"}}, {{"ref", "EXO.1-40"}}, {{"ref", "MAT.1-28"}}, {{"ref", "JHN.1-21"}}}}},
                  {{"title", "Ieșirea"}, {"words", {"Moise"}}, {"refs", {{{"ref", "EXO.1-15"}}}}}}}};
    auto periods = post("test", {{"kind", "chrono"}, {"doc", chrono}, {"question", "toate cărțile lui Moise"}}, editor);
    ASSERT_EQ(periods.status, 200) << periods.body.dump();
    ASSERT_EQ(periods.body["periods"].size(), 2u);
    EXPECT_EQ(periods.body["periods"][0]["used"], false) << "too wide to steer";
    EXPECT_EQ(periods.body["periods"][1]["used"], true);
    EXPECT_EQ(periods.body["periods"][1]["word"], "Moise");
    EXPECT_GT(periods.body["periods"][1]["verses"], 300);
}
