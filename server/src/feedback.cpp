// feedback.php (reader signals and answer marks) and searchlog.php (events of a search)
#include "service.h"

namespace lumora::server {

namespace {

// Shared by all three handlers, so a device is held to the same 64-byte limit when it is stored
// and when it is looked up.
std::string device(const Call& c)
{
    std::string d = c.required("device");
    if (d.size() > 64)
        throw ApiError(400, "bad_device", "device identifier too long");
    return d;
}

// The verse a signal is about, as its one-verse reference.
std::string anchorRef(Service& s, const std::string& text)
{
    Ref r = s.catalog.parse(text);
    if (!r.vs)
        throw ApiError(400, "bad_ref", "a verse is needed");
    // Parsing and writing the reference anew gives each verse one spelling, so isMarked finds what
    // signal stored even if the two requests wrote it differently.
    return s.catalog.apiRef(Ref{r.book, r.chapter, r.vs, r.vs, 0});
}

json isMarked(Service& s, Call& c)
{
    // The question goes through the same questionKey as in signal; the lookup compares for
    // equality, so both sides must change together.
    const std::string q = questionKey(c.required("q"));
    const std::string ref = anchorRef(s, c.required("ref"));
    Stmt m(s.db.conn(), "SELECT 1 FROM marks WHERE query = ? AND ref = ? AND device = ?");
    m.bind(1, q).bind(2, ref).bind(3, device(c));
    return okJson({{"marked", m.step()}});
}

json signal(Service& s, Call& c)
{
    const std::string q = questionKey(c.required("q"));
    // The limit applies to the key made by questionKey, in bytes, not to the text as sent.
    if (q.size() > 1000)
        throw ApiError(400, "bad_request", "question too long");
    const std::string ref = anchorRef(s, c.required("ref"));
    const std::string sig = c.required("signal");
    if (sig != "context" && sig != "mark" && sig != "thread" && sig != "unmark")
        throw ApiError(400, "bad_signal", "unknown signal");
    const std::string dev = device(c);
    // An absent or empty "from" is stored as NULL; any other value must name a verse, like "ref".
    std::optional<std::string> from;
    if (auto f = c.param("from"); f && !f->empty())
        from = anchorRef(s, *f);
    // The feedback row and the change to marks share one transaction, so the history and the
    // current state cannot drift apart. Each signal adds a feedback row; only "mark" and "unmark"
    // touch marks.
    s.db.write([&](Connection& w) {
        Stmt ins(w, "INSERT INTO feedback(at, query, ref, signal, device, from_ref) "
                    "VALUES(?,?,?,?,?,?)");
        ins.bind(1, nowMicros()).bind(2, q).bind(3, ref).bind(4, sig).bind(5, dev);
        if (from)
            ins.bind(6, *from);
        else
            ins.bindNull(6);
        ins.run();
        if (sig == "mark") {
            // OR REPLACE lets a repeated mark overwrite a row it clashes with instead of failing.
            Stmt m(w, "INSERT OR REPLACE INTO marks(query, ref, device, at) VALUES(?,?,?,?)");
            m.bind(1, q).bind(2, ref).bind(3, dev).bind(4, nowMicros());
            m.run();
        } else if (sig == "unmark") {
            // Removing a mark that is not there deletes no row and still succeeds.
            Stmt m(w, "DELETE FROM marks WHERE query = ? AND ref = ? AND device = ?");
            m.bind(1, q).bind(2, ref).bind(3, dev);
            m.run();
        }
    });
    return okJson();
}

json logEvent(Service& s, Call& c)
{
    const int64_t logId = c.integer("log_id", 0, 0, 2147483647);
    const std::string dev = device(c);
    const std::string event = c.required("event");
    if (event.size() > 40)
        throw ApiError(400, "bad_event", "event name too long");
    auto ref = c.param("ref");
    auto detail = c.param("detail");
    if (detail && detail->size() > 2000)
        throw ApiError(400, "bad_request", "detail too long");
    s.db.write([&](Connection& w) {
        // Checked in the same transaction as the insert, so the search cannot vanish in between.
        // The exception rolls the transaction back and reaches the client as a 404.
        Stmt known(w, "SELECT 1 FROM search_log WHERE id = ?");
        known.bind(1, logId);
        if (!known.step())
            throw ApiError(404, "unknown_log", "no such search");
        Stmt ins(w, "INSERT INTO search_events(log_id, at, device, event, ref, detail) "
                    "VALUES(?,?,?,?,?,?)");
        ins.bind(1, logId).bind(2, nowMicros()).bind(3, dev).bind(4, event);
        // Unlike anchorRef, this does not insist on a verse. The reference is still parsed and
        // rewritten, so events hold one spelling; an empty one is stored as NULL.
        if (ref && !ref->empty())
            ins.bind(5, s.catalog.apiRef(s.catalog.parse(*ref)));
        else
            ins.bindNull(5);
        if (detail)
            ins.bind(6, *detail);
        else
            ins.bindNull(6);
        ins.run();
    });
    return okJson();
}

}  // namespace

void mountFeedback(Router& r, Service& s)
{
    // On one path, GET asks whether a verse is marked and POST records a signal. The handlers keep
    // a reference to s, which must outlive the router.
    r.getPost(
        std::string(Router::kApiBase) + "feedback.php", [&s](Call& c) { return isMarked(s, c); },
        [&s](Call& c) { return signal(s, c); });
    r.post(std::string(Router::kApiBase) + "searchlog.php", [&s](Call& c) { return logEvent(s, c); });
}

}  // namespace lumora::server
