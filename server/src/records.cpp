// threads.php, drafts.php, studies.php: each user's personal records with tombstones.
#include "auth.h"

namespace lumora::server {

namespace {

constexpr size_t kMaxUid = 100;
// Puts and deletions count together: 3000 puts with 2001 deletions make 5001 and are refused.
constexpr size_t kMaxRecords = 5000;

json list(Service& s, const AuthedUser& u, const std::string& kind)
{
    // The uid breaks ties between equal times, so the order of the list is the same on every call.
    Stmt q(s.db.conn(), "SELECT uid, updated, deleted, data FROM records "
                        "WHERE user_id = ? AND kind = ? ORDER BY updated, uid");
    q.bind(1, u.id).bind(2, kind);
    json rows = json::array();
    while (q.step()) {
        json row{{"uid", q.text(0)}, {"updated", formatIsoTime(q.i64(1))}};
        // A tombstone has a null data column, so only a live record may be parsed. Clients tell
        // the two apart by which of "deleted" and "data" is present.
        if (!q.isNull(2))
            row["deleted"] = formatIsoTime(q.i64(2));
        else
            row["data"] = json::parse(q.text(3));
        rows.push_back(std::move(row));
    }
    return okJson({{kind, std::move(rows)}});
}

// A put that has passed the checks. data is the whole record as sent, uid and updated included, so
// list gives it back complete.
struct Put {
    std::string uid;
    int64_t updated;
    std::string data;
};

std::string checkUid(const json& v)
{
    // The type is tested first because get<std::string>() throws on any other type. The length is
    // counted in bytes.
    if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > kMaxUid)
        throw ApiError(400, "bad_record", "a record needs a uid");
    return v.get<std::string>();
}

json store(Service& s, const AuthedUser& u, const std::string& kind, const json& body)
{
    // Everything is checked before anything is written: a bad request changes nothing.
    std::vector<Put> puts;
    std::vector<std::pair<std::string, int64_t>> deletes;
    // A missing or null "put" means no puts; the same holds for "delete" below.
    if (auto it = body.find("put"); it != body.end() && !it->is_null()) {
        if (!it->is_array())
            throw ApiError(400, "bad_request", "put must be a list");
        for (const auto& rec : *it) {
            if (!rec.is_object() || !rec.contains("uid"))
                throw ApiError(400, "bad_record", "a record must be an object with a uid");
            // operator[] on a const json must not be given a missing key, so contains() has to be
            // asked first. A missing, non-string or unreadable time all end as nullopt and are
            // refused alike.
            auto updated = rec.contains("updated") && rec["updated"].is_string()
                               ? parseIsoTime(rec["updated"].get<std::string>())
                               : std::nullopt;
            if (!updated)
                throw ApiError(400, "bad_record", "a record needs its updated time");
            puts.push_back({checkUid(rec["uid"]), *updated, rec.dump()});
        }
    }
    if (auto it = body.find("delete"); it != body.end() && !it->is_null()) {
        if (!it->is_object())
            throw ApiError(400, "bad_request", "delete must be an object");
        for (const auto& [uid, at] : it->items()) {
            auto t = at.is_string() ? parseIsoTime(at.get<std::string>()) : std::nullopt;
            if (!t)
                throw ApiError(400, "bad_record", "a deletion needs its time");
            // The key is wrapped in json so that deletions pass the same uid check as puts.
            deletes.emplace_back(checkUid(json(uid)), *t);
        }
    }
    if (puts.size() + deletes.size() > kMaxRecords)
        throw ApiError(413, "too_large", "too many records in one request");

    int stored = 0, kept = 0;
    s.db.write([&](Connection& w) {
        Stmt get(w, "SELECT updated, deleted FROM records WHERE user_id = ? AND kind = ? AND uid = ?");
        Stmt upsert(w, "INSERT INTO records(user_id, kind, uid, updated, deleted, data) "
                       "VALUES(?,?,?,?,?,?) ON CONFLICT(user_id, kind, uid) DO UPDATE SET "
                       "updated = excluded.updated, deleted = excluded.deleted, data = excluded.data");
        // Looks up the stored row and leaves both outputs untouched when there is none. The
        // statement is reset before returning because SQLite does not accept new bindings on one
        // that is still being stepped.
        auto current = [&](const std::string& uid, int64_t& updated, bool& deleted) {
            get.bind(1, u.id).bind(2, kind).bind(3, uid);
            const bool found = get.step();
            if (found) {
                updated = get.i64(0);
                deleted = !get.isNull(1);
            }
            get.reset();
            return found;
        };
        // Puts run before deletions, so a uid named in both is settled by time. Put at 10 and
        // deleted at 10, it ends as a tombstone; deleted at 9, it stays and counts once as stored
        // and once as kept.
        for (const auto& p : puts) {
            int64_t updated = 0;
            bool deleted = false;
            // A newer stored record wins; a tombstone also wins a tie, as deletions do.
            if (current(p.uid, updated, deleted) &&
                (updated > p.updated || (deleted && updated == p.updated))) {
                ++kept;
                continue;
            }
            // The null in deleted brings a record back when its tombstone is older than the put. A
            // live record of the same time is overwritten.
            upsert.bind(1, u.id).bind(2, kind).bind(3, p.uid).bind(4, p.updated).bindNull(5)
                .bind(6, p.data);
            upsert.run();
            upsert.reset();
            ++stored;
        }
        for (const auto& [uid, at] : deletes) {
            int64_t updated = 0;
            bool deleted = false;
            if (current(uid, updated, deleted) && updated > at) {
                ++kept;  // changed after the deletion: the record stays
                continue;
            }
            // The time goes into both updated and deleted, and the content is dropped. A uid that
            // was never stored gets a tombstone too, so an older put arriving later is still
            // turned away.
            upsert.bind(1, u.id).bind(2, kind).bind(3, uid).bind(4, at).bind(5, at).bindNull(6);
            upsert.run();
            upsert.reset();
            ++stored;
        }
    });
    return okJson({{"stored", stored}, {"kept", kept}});
}

}  // namespace

void mountRecords(Router& r, Service& s)
{
    // Each handler copies kind, since the loop variable is gone before any request comes. The
    // service is held by reference and must outlive the router.
    for (const std::string kind : {"threads", "drafts", "studies"}) {
        r.getPost(
            std::string(Router::kApiBase) + kind + ".php",
            [&s, kind](Call& c) { return list(s, requireUser(s, c), kind); },
            [&s, kind](Call& c) {
                // The user is settled before the body is read, so a request without a valid
                // sign-in gets no further.
                auto user = requireUser(s, c);
                return store(s, user, kind, c.body());
            });
    }
}

}  // namespace lumora::server
