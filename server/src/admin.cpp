// admin.php: the question log, groups of similar questions, users and roles, a question's
// full record and the expected answers (test set). Administrators only, checked per request.
#include "admin.h"
#include "auth.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace lumora::server {

namespace {

// The log asks for one row more than this, and that extra row only tells whether another page
// follows.
constexpr int kPageSize = 50;
constexpr int kGroupBatch = 2000;   // questions sorted into groups per request
constexpr int kMaxGroups = 40;
// Newest questions listed per group; the group's count still covers all its questions, so it can
// exceed the length of the list.
constexpr int kGroupItems = 20;
// In microseconds, the unit of nowMicros(): 604,800,000,000. That overflows a 32-bit int, so the
// product must start from an int64_t.
constexpr int64_t kWeekMicros = int64_t{7} * 24 * 3600 * 1000000;

// Each filter is a fixed SQL condition over the log row `l` and its answer `a`; the request
// only chooses among them.
const char* filterCondition(const std::string& filter)
{
    // A missing top_score has two sources: a question with no answer row, which the LEFT JOIN
    // gives as NULL, and an answer recorded without a score. Both count as weak, while a score of
    // exactly 0.62 does not. The parentheses matter because groups() appends "AND g.gkey = ?"
    // after the condition.
    if (filter == "weak")
        return "(a.top_score IS NULL OR a.top_score < 0.62)";
    if (filter == "none")
        return "l.results = 0";
    // EXISTS counts a question once however many 'more' events it has; a join would repeat its
    // row.
    if (filter == "more")
        return "EXISTS(SELECT 1 FROM search_events e WHERE e.log_id = l.id AND e.event = 'more')";
    // The comparison is on text: recordAnswer stores an empty list as exactly "[]", so a change to
    // how it serialises themes must be matched here.
    if (filter == "themes")
        return "(a.themes IS NOT NULL AND a.themes <> '[]')";
    if (filter == "web")
        return "l.platform = 'web'";
    if (filter == "app")
        return "l.platform <> 'web'";
    // A condition that holds for every row, so callers can put the result after WHERE without a
    // special case.
    if (filter == "all")
        return "1";
    // Callers paste the returned text into their SQL, so an unknown name must end here and never
    // be passed through.
    throw ApiError(400, "bad_filter", "unknown filter");
}

// The role comes from the users table through requireUser on each call, so a changed role takes
// effect on the next request with the same token. A caller who is not signed in gets 401 from
// there; a signed-in one without the role gets 403 here.
AuthedUser requireAdmin(Service& s, const Call& c)
{
    AuthedUser u = requireUser(s, c);
    if (u.role != "admin")
        throw ApiError(403, "forbidden", "administrators only");
    return u;
}

// Rounds to three decimals, so 0.61849 becomes 618.49, then 618, then 0.618. SQL NULL stays JSON
// null, which keeps "no score" apart from a score of 0.
json scoreOrNull(const Stmt& st, int col)
{
    if (st.isNull(col))
        return nullptr;
    return std::round(st.real(col) * 1000) / 1000;
}

// Gives an array whatever the column holds, so callers can loop over it unchecked. Parsing runs
// with exceptions off: malformed text yields a discarded value, which is not an array and so
// becomes an empty one.
json parsedList(const Stmt& st, int col)
{
    if (st.isNull(col))
        return json::array();
    json j = json::parse(st.text(col), nullptr, false);
    return j.is_array() ? j : json::array();
}

// One thing the user did: either a logged event, whose detail joins its ref and detail columns, or
// a feedback signal, whose detail is the ref. The detail may be empty.
struct Event {
    std::string name;
    std::string detail;
};

// What the user did after one search: the events the app logged against it, then the
// feedback the same device gave on the same question before it asked that question again.
std::vector<Event> eventsOf(Connection& db, int64_t logId, int64_t at, const std::string& device,
                            const std::string& qkey)
{
    std::vector<Event> out;
    Stmt ev(db, "SELECT event, ref, detail FROM search_events WHERE log_id = ? ORDER BY id");
    ev.bind(1, logId);
    while (ev.step()) {
        std::string detail;
        if (!ev.isNull(1))
            detail = ev.text(1);
        // The space is added only when both parts exist: ref "A" with detail "B" gives "A B", and
        // either alone stands without padding.
        if (!ev.isNull(2) && !ev.text(2).empty())
            detail += (detail.empty() ? "" : " ") + ev.text(2);
        out.push_back({ev.text(0), detail});
    }
    // Feedback is tied to a question only by its key, so without one just the logged events can be
    // given.
    if (qkey.empty())
        return out;
    // The window opens at this search and closes just before the same device next asked a question
    // with the same key. If it asked at 100 and again at 500, feedback at 300 belongs to the first
    // search and feedback at 500 to the second. With no later search the limit falls back to the
    // largest 64-bit integer, which leaves the window open. The numbered parameters let device and
    // key be used twice while bound once.
    Stmt fb(db, "SELECT signal, ref FROM feedback WHERE device = ?1 AND query = ?2 AND at >= ?3 "
                "AND at < coalesce((SELECT min(l2.at) FROM search_answers a2 "
                "JOIN search_log l2 ON l2.id = a2.log_id WHERE a2.qkey = ?2 AND l2.device = ?1 "
                "AND l2.id > ?4), 9223372036854775807) ORDER BY id");
    fb.bind(1, device).bind(2, qkey).bind(3, at).bind(4, logId);
    while (fb.step())
        out.push_back({fb.text(0), fb.text(1)});
    return out;
}

// Names each event once, in order of first appearance. The set only answers whether a name was
// seen; listing from it would sort the names.
json eventNames(const std::vector<Event>& events)
{
    json names = json::array();
    std::set<std::string> seen;
    for (const auto& e : events)
        if (seen.insert(e.name).second)
            names.push_back(e.name);
    return names;
}

// Accepts both stored shapes: an object gives its label, or its id when it has no label, and a
// plain string is taken as it is. Elements of other types are dropped.
json themeNames(const json& themes)
{
    json names = json::array();
    for (const auto& t : themes) {
        if (t.is_object())
            names.push_back(t.value("label", t.value("id", std::string())));
        else if (t.is_string())
            names.push_back(t);
    }
    return names;
}

// Themes as an entry shows them, {"id", "score"}; answers logged before the scores were kept
// hold whole panels, whose score is unknown.
json recognisedThemes(const json& themes)
{
    // Unlike themeNames, this skips plain strings, since they carry no id field. A missing score
    // becomes null rather than 0.
    json out = json::array();
    for (const auto& t : themes)
        if (t.is_object())
            out.push_back({{"id", t.value("id", std::string())},
                           {"score", t.contains("score") ? t["score"] : json(nullptr)}});
    return out;
}

// Periods as texts; older answers logged them as {"title"} objects.
json periodTitles(const json& periods)
{
    json out = json::array();
    for (const auto& p : periods)
        out.push_back(p.is_object() ? json(p.value("title", std::string())) : p);
    return out;
}

// The web, weak, none and more figures use the same conditions as the log's filters, so each
// number matches the list the log gives for that filter.
json summary(Service& s)
{
    Connection& db = s.db.conn();
    // The aliases l and a are the ones filterCondition writes its conditions for. The LEFT JOIN
    // keeps questions without an answer row, which the weak count needs.
    auto count = [&](const std::string& where) {
        Stmt q(db, "SELECT count(*) FROM search_log l LEFT JOIN search_answers a "
                   "ON a.log_id = l.id WHERE " + where);
        q.step();
        return q.i64(0);
    };
    Stmt week(db, "SELECT count(*) FROM search_log WHERE at >= ?");
    // Seven days back from this moment, not a calendar week.
    week.bind(1, nowMicros() - kWeekMicros);
    week.step();
    Stmt devices(db, "SELECT count(DISTINCT device) FROM search_log");
    devices.step();
    return okJson({{"summary",
                    {{"total", count("1")},
                     {"week", week.i64(0)},
                     {"devices", devices.i64(0)},
                     {"web", count(filterCondition("web"))},
                     {"weak", count(filterCondition("weak"))},
                     {"none", count(filterCondition("none"))},
                     {"more", count(filterCondition("more"))}}}});
}

// Lists questions newest first, one page at a time. The filter name is turned into SQL by
// filterCondition, which throws on an unknown name before a statement is prepared.
json log(Service& s, const Call& c)
{
    const std::string filter = c.param("filter").value_or("all");
    const int page = c.integer("page", 0, 0, 100000);
    Connection& db = s.db.conn();
    Stmt q(db, std::string("SELECT l.id, l.query, l.platform, l.at, l.results, a.top_score, "
                           "a.themes, l.device, a.qkey FROM search_log l LEFT JOIN search_answers a "
                           "ON a.log_id = l.id WHERE ") +
                   filterCondition(filter) + " ORDER BY l.id DESC LIMIT ? OFFSET ?");
    // Pages count from zero: page 2 skips 100 rows and asks for 51.
    q.bind(1, kPageSize + 1).bind(2, static_cast<int64_t>(page) * kPageSize);
    json rows = json::array();
    bool more = false;
    while (q.step()) {
        // Reaching this with a full page means the extra row exists. It sets has_more and is not
        // sent; with exactly 50 matching rows the loop ends by itself and has_more stays false.
        if (static_cast<int>(rows.size()) == kPageSize) {
            more = true;
            break;
        }
        // A question with no answer row has no key, and eventsOf then leaves out feedback. Its
        // queries run for each listed row while q is still open on the same connection.
        const std::string qkey = q.isNull(8) ? std::string() : q.text(8);
        rows.push_back({{"id", q.i64(0)},
                        {"query", q.text(1)},
                        {"platform", q.text(2)},
                        {"created_at", formatIsoTime(q.i64(3))},
                        {"total", q.i64(4)},
                        {"top_score", scoreOrNull(q, 5)},
                        {"themes", themeNames(parsedList(q, 6))},
                        {"events", eventNames(eventsOf(db, q.i64(0), q.i64(3), q.text(7), qkey))}});
    }
    return okJson({{"rows", std::move(rows)}, {"has_more", more}});
}

// Questions of the same meaning words (in either language, through the lexicon) share a key.
std::string groupKey(const Service& s, const std::string& query)
{
    // Each group in the question adds only its first word, stemmed, so questions whose words lead
    // to the same groups get the same key. Words not understood are added unstemmed.
    const Question question = understand(s, query);
    // A sorted set makes the key independent of word order and repetition: stems "b", "a", "b"
    // give "a b".
    std::set<std::string> stems;
    for (const auto& g : question.groups)
        if (!g.empty())
            stems.insert(englishStem(g.front()));
    for (const auto& w : question.unknown)
        stems.insert(w);
    std::string key;
    for (const auto& w : stems)
        key += (key.empty() ? "" : " ") + w;
    // A question that yields no words would otherwise share the empty key with all others like it,
    // so it falls back to its own question key.
    return key.empty() ? questionKey(query) : key;
}

// Sorts the next batch of questions into groups; gives how many still wait.
int64_t groupPending(Service& s)
{
    // The keys are worked out before the write begins, so the write only inserts. The inner block
    // also closes the reading statement first.
    std::vector<std::pair<int64_t, std::string>> batch;
    {
        // Newest first, so when more than one batch is waiting the recent questions are grouped
        // before the old ones.
        Stmt q(s.db.conn(), "SELECT l.id, l.query FROM search_log l WHERE NOT EXISTS("
                            "SELECT 1 FROM question_groups g WHERE g.log_id = l.id) "
                            "ORDER BY l.id DESC LIMIT ?");
        q.bind(1, kGroupBatch);
        while (q.step())
            batch.emplace_back(q.i64(0), groupKey(s, q.text(1)));
    }
    if (!batch.empty())
        s.db.write([&](Connection& w) {
            // OR IGNORE skips a row that conflicts with one already stored, such as one added by
            // another request since the read, instead of failing the batch.
            Stmt ins(w, "INSERT OR IGNORE INTO question_groups(log_id, gkey) VALUES(?,?)");
            for (const auto& [id, key] : batch) {
                ins.bind(1, id).bind(2, key);
                ins.run();
                // A stepped statement must be reset before it can be bound again for the next
                // question.
                ins.reset();
            }
        });
    // Counted after the write: if 4,500 questions were waiting, this call sorts 2,000 and returns
    // 2,500.
    Stmt left(s.db.conn(), "SELECT count(*) FROM search_log l WHERE NOT EXISTS("
                           "SELECT 1 FROM question_groups g WHERE g.log_id = l.id)");
    left.step();
    return left.i64(0);
}

json groups(Service& s, const Call& c)
{
    const std::string filter = c.param("filter").value_or("all");
    // Settled before groupPending, so a bad filter is refused before anything is written.
    const std::string cond = filterCondition(filter);
    // Each request sorts one batch, and the answer covers only questions sorted so far. A pending
    // count above zero tells the client that asking again will bring in more.
    const int64_t pending = groupPending(s);
    Connection& db = s.db.conn();
    // The three statements below share this text, so a group's count, label and items all describe
    // the same filtered questions.
    const std::string from = "FROM question_groups g JOIN search_log l ON l.id = g.log_id "
                             "LEFT JOIN search_answers a ON a.log_id = l.id WHERE " + cond;
    // The size test applies after the filter: a group of five with only one matching question is
    // left out. avg() passes over NULL scores, so avg_top is the mean of the scored questions and
    // is null when there are none.
    Stmt q(db, "SELECT g.gkey, count(*), avg(a.top_score) " + from +
                   " GROUP BY g.gkey HAVING count(*) >= 2 ORDER BY count(*) DESC, max(l.id) DESC "
                   "LIMIT ?");
    q.bind(1, kMaxGroups);
    // With max() the query text is the newest row's spelling of the most asked form.
    Stmt label(db, "SELECT l.query, count(*) AS n, max(l.id) " + from +
                       " AND g.gkey = ? GROUP BY lower(l.query) ORDER BY n DESC, max(l.id) DESC "
                       "LIMIT 1");
    Stmt items(db, "SELECT l.id, l.query, l.results, a.top_score " + from +
                       " AND g.gkey = ? ORDER BY l.id DESC LIMIT ?");
    json out = json::array();
    while (q.step()) {
        const std::string key = q.text(0);
        label.bind(1, key);
        // The key stands in as the label if no question row comes back.
        const std::string text = label.step() ? label.text(0) : key;
        // Only one row was read, so the statement is still active and must be reset before the
        // next group's key is bound.
        label.reset();
        json list = json::array();
        items.bind(1, key).bind(2, kGroupItems);
        while (items.step())
            list.push_back({{"id", items.i64(0)},
                            {"query", items.text(1)},
                            {"total", items.i64(2)},
                            {"top_score", scoreOrNull(items, 3)}});
        items.reset();
        out.push_back({{"count", q.i64(1)},
                       {"label", text},
                       {"avg_top", scoreOrNull(q, 2)},
                       {"items", std::move(list)}});
    }
    return okJson({{"groups", std::move(out)}, {"pending", pending}});
}

// The LEFT JOIN keeps accounts that have never signed in; their last_login is an empty string.
// issueTokens writes sign_ins only for a new token family, so refreshing a token does not move the
// date. The "me" flag marks the row whose role setRole refuses to change.
json users(Service& s, const AuthedUser& me)
{
    Stmt q(s.db.conn(), "SELECT u.id, u.display_name, u.email, u.role, i.at FROM users u "
                        "LEFT JOIN sign_ins i ON i.user_id = u.id ORDER BY u.id");
    json out = json::array();
    while (q.step())
        out.push_back({{"id", q.i64(0)},
                       {"display_name", q.text(1)},
                       {"email", q.text(2)},
                       {"last_login", q.isNull(4) ? std::string() : formatIsoTime(q.i64(4))},
                       {"role", q.text(3)},
                       {"me", q.i64(0) == me.id}});
    return okJson({{"users", std::move(out)}});
}

// Demands a JSON integer above zero: a missing field, the string "5", 5.0, 0 and negative numbers
// all get 400.
int64_t bodyId(const json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer() || it->get<int64_t>() <= 0)
        throw ApiError(400, "bad_request", std::string("an integer ") + key + " is needed");
    return it->get<int64_t>();
}

json setRole(Service& s, const AuthedUser& me, const json& body)
{
    const int64_t id = bodyId(body, "user_id");
    auto role = body.find("role");
    // The same three names are checked by setRole in auth.cpp; a new role has to be added in both.
    if (role == body.end() || !role->is_string() ||
        (*role != "user" && *role != "editor" && *role != "admin"))
        throw ApiError(400, "bad_role", "the role is user, editor or admin");
    // The screen offers no choice on one's own row; refusing it here also keeps the last
    // administrator from locking everyone out.
    if (id == me.id)
        throw ApiError(409, "own_role", "an administrator cannot change their own role");
    s.db.write([&](Connection& w) {
        Stmt up(w, "UPDATE users SET role = ? WHERE id = ?");
        up.bind(1, role->get<std::string>()).bind(2, id);
        up.run();
        // SQLite counts matched rows even when the value stays the same, so zero means the id is
        // unknown, and setting a role the user already has succeeds.
        if (w.changes() == 0)
            throw ApiError(404, "unknown_user", "no such user");
    });
    return okJson();
}

// Looked up by question key rather than log id, so an expected answer set from one asking shows on
// each later asking with that key. addTest keeps one row per key.
std::optional<json> testOf(Connection& db, const std::string& qkey)
{
    Stmt t(db, "SELECT id, ref FROM search_tests WHERE qkey = ?");
    t.bind(1, qkey);
    if (!t.step())
        return std::nullopt;
    return json{{"id", t.i64(0)}, {"ref", t.text(1)}};
}

// The stored reference is the fallback: if it cannot be parsed or labelled it is shown as it
// stands, so one such row does not fail a whole list.
std::string testLabel(Service& s, int64_t id, const std::string& ref)
{
    std::string place = ref;
    try {
        place = s.catalog.label(s.catalog.parse(ref));
    } catch (const std::exception&) {
    }
    return "#" + std::to_string(id) + " · " + place;
}

json entry(Service& s, const Call& c)
{
    const int id = c.integer("id", 0, 0, 2147483647);
    Connection& db = s.db.conn();
    // Two columns are called results: l.results, read as column 5, is a count, while a.results,
    // column 12, is the stored JSON list.
    Stmt q(db, "SELECT l.query, l.at, l.platform, l.version, l.ms, l.results, l.scope, l.device, "
               "a.qkey, a.shown, a.themes, a.periods, a.results FROM search_log l "
               "LEFT JOIN search_answers a ON a.log_id = l.id WHERE l.id = ?");
    q.bind(1, id);
    if (!q.step())
        throw ApiError(404, "not_found", "no such question");
    // Without an answer row the key is computed from the text, so an expected answer for the same
    // question is still found.
    const std::string qkey = q.isNull(8) ? questionKey(q.text(0)) : q.text(8);
    json events = json::array();
    // The computed key is deliberately not passed on here: a question without an answer row gets
    // an empty one and so no feedback, just as in log().
    for (const auto& e : eventsOf(db, id, q.i64(1), q.text(7), q.isNull(8) ? "" : qkey)) {
        json ev{{"event", e.name}};
        if (!e.detail.empty())
            ev["detail"] = e.detail;
        events.push_back(std::move(ev));
    }
    // Stays null in the answer when the question has no expected answer.
    json test = nullptr;
    if (auto t = testOf(db, qkey))
        test = {{"label", testLabel(s, (*t)["id"].get<int64_t>(), (*t)["ref"].get<std::string>())},
                {"ref", (*t)["ref"]}};
    json e{{"query", q.text(0)},
           {"created_at", formatIsoTime(q.i64(1))},
           {"platform", q.text(2)},
           {"app_ver", q.text(3)},
           {"ms", q.i64(4)},
           {"shown", q.isNull(9) ? 0 : q.i64(9)},
           {"total", q.i64(5)},
           {"themes", recognisedThemes(parsedList(q, 10))},
           {"periods", periodTitles(parsedList(q, 11))},
           {"events", std::move(events)},
           {"test", std::move(test)},
           {"results", parsedList(q, 12)}};
    // The scope is included only when the search was narrowed; an absent field means it was empty
    // or "all".
    if (const std::string scope = q.text(6); !scope.empty() && scope != "all")
        e["scope"] = scope;
    return okJson({{"entry", std::move(e)}});
}

json addTest(Service& s, const AuthedUser& me, const json& body)
{
    const int64_t id = bodyId(body, "id");
    auto refIt = body.find("ref");
    if (refIt == body.end() || !refIt->is_string() || refIt->get<std::string>().empty())
        throw ApiError(400, "bad_ref", "a result reference is needed");
    // Only a verse the question really answered may become its expected answer.
    std::string query, qkey;
    bool found = false;
    {
        Stmt q(s.db.conn(), "SELECT l.query, a.results FROM search_log l "
                            "LEFT JOIN search_answers a ON a.log_id = l.id WHERE l.id = ?");
        q.bind(1, id);
        if (!q.step())
            throw ApiError(404, "not_found", "no such question");
        query = q.text(0);
        // Computed with the function recordAnswer uses for the stored key, so testOf finds the row
        // for a recorded question as well as for one without an answer row.
        qkey = questionKey(query);
        // The reference must equal a recorded one character for character. A question with no
        // answer row gives an empty list, so no reference is accepted for it.
        for (const auto& r : parsedList(q, 1))
            if (r.is_object() && r.value("ref", std::string()) == refIt->get<std::string>())
                found = true;
    }
    if (!found)
        throw ApiError(400, "bad_ref", "not a result of this question");
    const std::string ref = refIt->get<std::string>();
    int64_t testId = 0;
    s.db.write([&](Connection& w) {
        // There is one expected answer per question key. Adding another for the same key updates
        // that row, including who added it and when, and keeps its id.
        Stmt up(w, "INSERT INTO search_tests(qkey, query, ref, log_id, added_by, at) "
                   "VALUES(?,?,?,?,?,?) ON CONFLICT(qkey) DO UPDATE SET ref = excluded.ref, "
                   "query = excluded.query, log_id = excluded.log_id, "
                   "added_by = excluded.added_by, at = excluded.at");
        up.bind(1, qkey).bind(2, query).bind(3, ref).bind(4, id).bind(5, me.id).bind(6, nowMicros());
        up.run();
        // The id is read back by key because the last insert id would not name the row when the
        // statement took the update path.
        Stmt back(w, "SELECT id FROM search_tests WHERE qkey = ?");
        back.bind(1, qkey);
        back.step();
        testId = back.i64(0);
    });
    return okJson({{"label", testLabel(s, testId, ref)}, {"test_id", testId}});
}

// The role check comes before the action is looked at, so callers without the role learn nothing
// about which actions exist. Actions are split by method: set_role sent as a GET ends as an
// unknown action, like an empty one.
json handle(Service& s, Call& c, bool isPost)
{
    const AuthedUser me = requireAdmin(s, c);
    const std::string action = c.param("action").value_or("");
    if (!isPost) {
        if (action == "summary")
            return summary(s);
        if (action == "log")
            return log(s, c);
        if (action == "groups")
            return groups(s, c);
        if (action == "users")
            return users(s, me);
        if (action == "entry")
            return entry(s, c);
        if (action == "tests")
            return searchTests(s);
    } else {
        if (action == "set_role")
            return setRole(s, me, c.body());
        if (action == "add_test")
            return addTest(s, me, c.body());
    }
    throw ApiError(400, "unknown_action", "unknown action");
}

}  // namespace

// Makes no role check of its own; handle has already done that when it calls this, and another
// caller must decide who may see the list.
json searchTests(Service& s)
{
    Stmt q(s.db.conn(), "SELECT id, query, ref, at FROM search_tests ORDER BY id");
    json out = json::array();
    while (q.step())
        out.push_back({{"id", q.i64(0)},
                       {"query", q.text(1)},
                       {"ref", q.text(2)},
                       {"label", testLabel(s, q.i64(0), q.text(2))},
                       {"added_at", formatIsoTime(q.i64(3))}});
    return okJson({{"tests", std::move(out)}});
}

void recordAnswer(Connection& w, int64_t logId, const std::string& query, int shown,
                  const json& answer, const json& results)
{
    Stmt ins(w, "INSERT OR REPLACE INTO search_answers(log_id, qkey, top_score, shown, themes, "
                "periods, results) VALUES(?,?,?,?,?,?,?)");
    ins.bind(1, logId).bind(2, questionKey(query));
    // The top score is that of the first result, so the list must arrive best first. With no
    // results, or results without scores, NULL is stored, and the weak filter counts that as weak.
    if (!results.empty() && results.front().contains("score"))
        ins.bind(3, results.front()["score"].get<double>());
    else
        ins.bindNull(3);
    // A missing themes or periods field is stored as "[]", the text the themes filter compares
    // against.
    ins.bind(4, shown)
        .bind(5, answer.value("themes", json::array()).dump())
        .bind(6, answer.value("periods", json::array()).dump())
        .bind(7, results.dump());
    ins.run();
}

// Both methods lead to handle, told apart by the flag. The handlers hold the service by reference,
// so it must outlive the router's use of them.
void mountAdmin(Router& r, Service& s)
{
    r.getPost(
        std::string(Router::kApiBase) + "admin.php", [&s](Call& c) { return handle(s, c, false); },
        [&s](Call& c) { return handle(s, c, true); });
}

}  // namespace lumora::server
