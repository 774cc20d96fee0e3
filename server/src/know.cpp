// know.php: the chronology and the themes that editors maintain, with drafts, versions and
// history, and how the search recognises them in a question.
#include "know.h"

#include "auth.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace lumora::server {

// JSON text that seedKnowledge parses. The extern is needed because a const at namespace scope
// otherwise has internal linkage.
extern const char kSeedKnowledge[];

namespace {

constexpr const char* kChrono = "chrono";
constexpr const char* kTheme = "theme";
constexpr const char* kChronoSlug = "cronologie";
// Measured on the serialized document as submitted, before normalizing drops unknown fields.
constexpr size_t kMaxDocBytes = 256 * 1024;
// This and the other text limits count bytes, so a title with diacritics holds fewer than 200
// letters. It also bounds period words, period keys and section titles.
constexpr size_t kMaxTitle = 200;
constexpr size_t kMaxAbout = 4000;
constexpr size_t kMaxNote = 500;
constexpr size_t kMaxRef = 60;
constexpr size_t kMaxPeriods = 200;
constexpr size_t kMaxWords = 100;
constexpr size_t kMaxSections = 50;
constexpr size_t kMaxItems = 200;
// Counts items actually placed in a panel; those whose reference doesn't resolve use up no room.
constexpr size_t kMaxPanelItems = 12;
// A question is about a theme when this share of its words are the theme's words, or the
// lower share when one of the theme's references is also among the hits.
constexpr double kThresholdAlone = 0.5;
constexpr double kThresholdHit = 0.25;
// A period wider than this steers nothing: it is reported by the test but not shown.
constexpr int kMaxPeriodVerses = 4000;

[[noreturn]] void bad(const std::string& code, const std::string& message)
{
    throw ApiError(400, code, message);
}

// Reads an optional text field: absent or null gives an empty string, another type is refused, and
// the length is checked after trimming.
std::string textOf(const json& o, const char* key, size_t max)
{
    auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    if (!it->is_string())
        bad("bad_doc", std::string(key) + " must be a text");
    std::string v = trimmed(it->get<std::string>());
    if (v.size() > max)
        throw ApiError(413, "too_large", std::string(key) + " is too long");
    return v;
}

const json& listOf(const json& o, const char* key, size_t max)
{
    // The result refers either into o or to this shared empty array, so callers can loop over it
    // without a copy as long as o lives.
    static const json empty = json::array();
    auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return empty;
    if (!it->is_array())
        bad("bad_doc", std::string(key) + " must be a list");
    if (it->size() > max)
        throw ApiError(413, "too_large", std::string("too many ") + key);
    return *it;
}

std::optional<Ref> parseRef(const Service& s, std::string_view text)
{
    // The first space becomes a dot if the text has none yet, so "JHN 3:16" is parsed as
    // "JHN.3:16".
    std::string t = trimmed(text);
    // "JHN 3:16" as well as "JHN.3:16".
    if (auto sp = t.find(' '); sp != std::string::npos && t.find('.') == std::string::npos)
        t[sp] = '.';
    try {
        return s.catalog.parse(t);
    } catch (const ApiError&) {
        // A reference that can't be read is an answer here, not an error: normalizing stores it
        // with "ok" false, and the matching and panel code passes over it.
        return std::nullopt;
    }
}

// First and last ordinal a reference covers.
std::pair<int64_t, int64_t> span(const Service& s, const Ref& r)
{
    const int first = r.vs ? r.vs : 1;
    const int lastChapter = r.chEnd ? r.chEnd : r.chapter;
    // A verse of 0 means whole chapters: chapters 3 to 4 run from 3:1 to the last verse of 4. With
    // a verse, an end of 0 or below the start collapses to the start, so 16 with no end covers 16
    // alone. Both ordinals returned are inclusive.
    const int last = r.vs ? std::max(r.vs, r.ve) : s.catalog.versesIn(r.book, lastChapter);
    return {s.catalog.ordinal(r.book, r.chapter, first), s.catalog.ordinal(r.book, lastChapter, last)};
}

// Joins the words with hyphens, keeping just a-z and digits; a word with none of them disappears
// without leaving a double hyphen.
std::string slugOf(std::string_view title)
{
    std::string out;
    for (const auto& w : words(title)) {
        std::string clean;
        for (char ch : w)
            if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
                clean += ch;
        if (clean.empty())
            continue;
        if (!out.empty())
            out += '-';
        out += clean;
        // Tested after a word is added, so words are not cut and the slug can run past 48
        // characters by the rest of the last one.
        if (out.size() > 48)
            break;
    }
    // A title without a single usable character still needs a slug. Two such titles both get this
    // one, and the callers that need uniqueness add a number.
    return out.empty() ? "tema" : out;
}

// A chronology as stored: every period with a title, words and a unique key; references
// marked "ok" when they name a place in the Bible.
json normalizeChrono(const Service& s, const json& doc)
{
    if (!doc.is_object())
        bad("bad_doc", "the document must be an object");
    // The stored document is built from the fields read here, so whatever else the client sent is
    // dropped.
    json periods = json::array();
    std::set<std::string> keys;
    for (const auto& p : listOf(doc, "periods", kMaxPeriods)) {
        if (!p.is_object())
            bad("bad_doc", "a period must be an object");
        const std::string title = textOf(p, "title", kMaxTitle);
        if (title.empty())
            bad("empty_title", "a period needs a title");
        json wordsOut = json::array();
        for (const auto& w : listOf(p, "words", kMaxWords)) {
            if (!w.is_string())
                bad("bad_doc", "words must be texts");
            std::string t = trimmed(w.get<std::string>());
            if (t.size() > kMaxTitle)
                throw ApiError(413, "too_large", "a word is too long");
            if (!t.empty())
                wordsOut.push_back(t);
        }
        // Blank entries were skipped above, so a list of nothing but blanks is refused too.
        // Without words a period could never match a question.
        if (wordsOut.empty())
            bad("period_without_words", "the period \"" + title + "\" has no words");
        json refs = json::array();
        for (const auto& r : listOf(p, "refs", kMaxItems)) {
            if (!r.is_object())
                bad("bad_doc", "a reference must be an object");
            const std::string ref = textOf(r, "ref", kMaxRef);
            // A row without a reference is dropped together with its note.
            if (ref.empty())
                continue;
            // "ok" is worked out from the catalog again, whatever the client sent. A reference
            // that doesn't resolve is kept, so the editor can correct it and list can count it.
            refs.push_back({{"ref", ref}, {"note", textOf(r, "note", kMaxNote)},
                            {"ok", parseRef(s, ref).has_value()}});
        }
        // The submitted key is preferred, so a period can keep its key when its title changes;
        // without one the title supplies it.
        std::string key = slugOf(textOf(p, "key", kMaxTitle).empty() ? title : textOf(p, "key", kMaxTitle));
        // A collision is numbered from the title, even when the clash came from a submitted key.
        // Three periods whose title gives "exod" get "exod", "exod-2" and "exod-3".
        for (int n = 2; keys.count(key); ++n)
            key = slugOf(title) + "-" + std::to_string(n);
        keys.insert(key);
        periods.push_back({{"key", key}, {"title", title}, {"words", std::move(wordsOut)},
                           {"refs", std::move(refs)}});
    }
    return {{"periods", std::move(periods)}};
}

json normalizeTheme(const Service& s, const json& doc)
{
    if (!doc.is_object())
        bad("bad_doc", "the document must be an object");
    const std::string title = textOf(doc, "title", kMaxTitle);
    if (title.empty())
        bad("empty_title", "a theme needs a title");
    json sections = json::array();
    for (const auto& sec : listOf(doc, "sections", kMaxSections)) {
        if (!sec.is_object())
            bad("bad_doc", "a section must be an object");
        json items = json::array();
        for (const auto& it : listOf(sec, "items", kMaxItems)) {
            if (!it.is_object())
                bad("bad_doc", "an item must be an object");
            const std::string ref = textOf(it, "ref", kMaxRef);
            if (ref.empty())
                continue;
            // A star needs the JSON value true; 1, "true" or an absent field all store false.
            auto star = it.find("star");
            items.push_back({{"ref", ref}, {"note", textOf(it, "note", kMaxNote)},
                             {"star", star != it.end() && star->is_boolean() && star->get<bool>()},
                             {"ok", parseRef(s, ref).has_value()}});
        }
        // Sections without a title or items are kept. Position in this list identifies a section
        // later, when matchTheme picks an index and panelOf opens it.
        sections.push_back({{"title", textOf(sec, "title", kMaxTitle)}, {"items", std::move(items)}});
    }
    return {{"title", title}, {"about", textOf(doc, "about", kMaxAbout)},
            {"sections", std::move(sections)}};
}

json normalize(const Service& s, const std::string& kind, const json& doc)
{
    if (doc.dump().size() > kMaxDocBytes)
        throw ApiError(413, "too_large", "the document is too large");
    // Whatever is not "chrono" is treated as a theme, so the kind must have been checked before,
    // by checkKind or when the row was stored.
    return kind == kChrono ? normalizeChrono(s, doc) : normalizeTheme(s, doc);
}

std::string checkKind(const json& v)
{
    // A missing field arrives as null and is refused like a wrong value.
    if (!v.is_string() || (v.get<std::string>() != kChrono && v.get<std::string>() != kTheme))
        bad("bad_kind", "kind is chrono or theme");
    return v.get<std::string>();
}

// The editors' gate, on every request.
AuthedUser requireEditor(Service& s, const Call& c)
{
    auto u = requireUser(s, c);
    if (u.role != "editor" && u.role != "admin")
        throw ApiError(403, "forbidden", "only editors change knowledge");
    return u;
}

// One row of know_docs. The published text and the draft stand side by side, and head is the id of
// the newest version, which clients get as "base". writeDoc removes a row with neither text, so a
// row that is found has at least one; code that falls back from one to the other relies on this.
struct DocRow {
    bool found = false;
    std::optional<std::string> published, draft;
    std::string publishedBy, draftBy;
    int64_t publishedAt = 0, draftAt = 0, head = 0;
};

DocRow readDoc(Connection& c, const std::string& kind, const std::string& slug)
{
    Stmt q(c, "SELECT published, published_by, published_at, draft, draft_by, draft_at, head "
              "FROM know_docs WHERE kind = ? AND slug = ?");
    q.bind(1, kind).bind(2, slug);
    DocRow d;
    // A missing document leaves found false and head 0, and callers may fill in this same struct
    // to create the row.
    if (!q.step())
        return d;
    d.found = true;
    if (!q.isNull(0))
        d.published = q.text(0);
    d.publishedBy = q.isNull(1) ? "" : q.text(1);
    d.publishedAt = q.isNull(2) ? 0 : q.i64(2);
    if (!q.isNull(3))
        d.draft = q.text(3);
    d.draftBy = q.isNull(4) ? "" : q.text(4);
    d.draftAt = q.isNull(5) ? 0 : q.i64(5);
    d.head = q.i64(6);
    return d;
}

int64_t addVersion(Connection& w, const std::string& kind, const std::string& slug,
                   const std::string& action, const std::string& doc, const std::string& user)
{
    Stmt ins(w, "INSERT INTO know_versions(kind, slug, action, doc, user, created) "
                "VALUES(?,?,?,?,?,?)");
    ins.bind(1, kind).bind(2, slug).bind(3, action).bind(4, doc).bind(5, user).bind(6, nowMicros());
    ins.run();
    // The new row's id becomes the document's head, so callers run this before writeDoc, on the
    // same connection and within the same write callback.
    return w.lastInsertId();
}

void writeDoc(Connection& w, const std::string& kind, const std::string& slug, const DocRow& d)
{
    // Without either text the document is gone. Its rows in know_versions stay, which keeps its
    // history readable and lets restore bring it back.
    if (!d.published && !d.draft) {
        Stmt del(w, "DELETE FROM know_docs WHERE kind = ? AND slug = ?");
        del.bind(1, kind).bind(2, slug);
        del.run();
        return;
    }
    // The upsert replaces every column outside the key. Callers therefore start from readDoc and
    // change their own fields; a DocRow built from nothing would wipe the other half.
    Stmt up(w, "INSERT INTO know_docs(kind, slug, published, published_by, published_at, draft, "
               "draft_by, draft_at, head) VALUES(?,?,?,?,?,?,?,?,?) "
               "ON CONFLICT(kind, slug) DO UPDATE SET published = excluded.published, "
               "published_by = excluded.published_by, published_at = excluded.published_at, "
               "draft = excluded.draft, draft_by = excluded.draft_by, "
               "draft_at = excluded.draft_at, head = excluded.head");
    up.bind(1, kind).bind(2, slug);
    // An absent text must be stored as NULL, not as an empty string: readDoc and the query for
    // published documents both test for NULL.
    d.published ? up.bind(3, *d.published) : up.bindNull(3);
    up.bind(4, d.publishedBy).bind(5, d.publishedAt);
    d.draft ? up.bind(6, *d.draft) : up.bindNull(6);
    up.bind(7, d.draftBy).bind(8, d.draftAt).bind(9, d.head);
    up.run();
}

std::string slugParam(const std::string& kind, const json& v)
{
    // There is a single chronology, so a slug sent with it is ignored.
    if (kind == kChrono)
        return kChronoSlug;
    if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > 64)
        bad("bad_request", "a theme needs its slug");
    return v.get<std::string>();
}

std::string isoOrEmpty(int64_t micros)
{
    // 0 marks a time that was never set and becomes an empty text instead of a date in 1970.
    return micros ? formatIsoTime(micros) : std::string();
}

// Counts periods for a chronology but items for a theme. For both, errors is the number of
// references stored with "ok" false, and one without the flag counts as good.
int countRefs(const std::string& kind, const json& doc, int& errors)
{
    int count = 0;
    errors = 0;
    if (kind == kChrono) {
        for (const auto& p : doc.value("periods", json::array())) {
            ++count;
            for (const auto& r : p.value("refs", json::array()))
                errors += r.value("ok", true) ? 0 : 1;
        }
        return count;
    }
    for (const auto& sec : doc.value("sections", json::array()))
        for (const auto& it : sec.value("items", json::array())) {
            ++count;
            errors += it.value("ok", true) ? 0 : 1;
        }
    return count;
}

json list(Service& s)
{
    auto& c = s.db.conn();
    json docs = json::array();
    bool chronoSeen = false;
    // The comparison yields 0 for the chronology and 1 for themes, so the chronology sorts first.
    // Themes follow by the title of their draft, or of the published text when there is no draft.
    Stmt q(c, "SELECT kind, slug FROM know_docs ORDER BY kind = 'theme', "
              "json_extract(coalesce(draft, published), '$.title') COLLATE NOCASE, slug");
    // The keys are collected first, so this query has run to its end before readDoc opens its own
    // on the same connection.
    std::vector<std::pair<std::string, std::string>> rows;
    while (q.step())
        rows.emplace_back(q.text(0), q.text(1));
    for (const auto& [kind, slug] : rows) {
        const auto d = readDoc(c, kind, slug);
        // The draft takes precedence, so title, count and errors describe what an editor would
        // open, not necessarily what the search uses.
        const json doc = json::parse(d.draft ? *d.draft : *d.published);
        int errors = 0;
        const int count = countRefs(kind, doc, errors);
        chronoSeen |= kind == kChrono;
        json e{{"kind", kind}, {"slug", slug},
               {"title", kind == kChrono ? "Cronologie" : doc.value("title", "")},
               {"published", d.published.has_value()}, {"draft", d.draft.has_value()},
               {"count", count}, {"errors", errors}};
        if (d.draft) {
            e["draft_by"] = d.draftBy;
            e["draft_at"] = isoOrEmpty(d.draftAt);
        }
        if (d.published) {
            e["published_by"] = d.publishedBy;
            e["published_at"] = isoOrEmpty(d.publishedAt);
        }
        docs.push_back(std::move(e));
    }
    // The chronology is listed even before its first save, matching get, which answers with an
    // empty document for it.
    if (!chronoSeen)
        docs.insert(docs.begin(), json{{"kind", kChrono}, {"slug", kChronoSlug},
                                       {"title", "Cronologie"}, {"published", false},
                                       {"draft", false}, {"count", 0}, {"errors", 0}});
    return okJson({{"docs", std::move(docs)}});
}

json get(Service& s, const Call& c)
{
    const std::string kind = checkKind(json(c.required("kind")));
    // The parameter is wrapped as JSON so that the checks written for body fields serve here too.
    const std::string slug = slugParam(kind, json(c.param("slug").value_or("")));
    const auto d = readDoc(s.db.conn(), kind, slug);
    if (!d.found) {
        // A missing theme is an error, but a missing chronology is an empty one not yet saved. Its
        // null base passes the conflict check in save as long as nobody has saved one in between.
        if (kind == kTheme)
            throw ApiError(404, "not_found", "no such theme");
        return okJson({{"doc", {{"periods", json::array()}}}, {"base", nullptr},
                       {"is_draft", false}, {"published", false}});
    }
    // The base is the id of the newest version, sent as text; the client returns it to save to
    // show which state it edited.
    return okJson({{"doc", json::parse(d.draft ? *d.draft : *d.published)},
                   {"base", std::to_string(d.head)}, {"is_draft", d.draft.has_value()},
                   {"published", d.published.has_value()}});
}

// Stores the document as a draft and leaves the published text alone. The answer holds the
// normalized document and the new base, which the client needs for its next save.
json save(Service& s, const AuthedUser& u, const json& body)
{
    const std::string kind = checkKind(body.value("kind", json()));
    if (!body.contains("doc"))
        bad("bad_doc", "doc is missing");
    // Done before the write begins, so a refused document changes nothing.
    const json doc = normalize(s, kind, body["doc"]);
    // Just the JSON value true forces; "true" or 1 does not.
    const bool force = body.value("force", json(false)) == json(true);
    // Text and whole numbers are both accepted and compared as text, so "42" and 42 mean the same
    // version.
    std::optional<std::string> base;
    if (auto b = body.find("base"); b != body.end() && !b->is_null()) {
        if (b->is_string())
            base = b->get<std::string>();
        else if (b->is_number_integer())
            base = std::to_string(b->get<int64_t>());
        else
            bad("bad_request", "base is a version id");
    }
    // A theme sent without a slug, or with null, is a new one; its slug is chosen inside the
    // write, next to the insert that takes it.
    const bool newTheme = kind == kTheme && (!body.contains("slug") || body["slug"].is_null());
    std::string slug = newTheme ? std::string() : slugParam(kind, body.value("slug", json()));
    json answer;
    s.db.write([&](Connection& w) {
        if (newTheme) {
            // A fresh slug from the title; one taken (also by a deleted theme) gets a number.
            const std::string stem = slugOf(doc["title"].get<std::string>());
            Stmt taken(w, "SELECT 1 FROM know_versions WHERE kind = 'theme' AND slug = ? "
                          "UNION SELECT 1 FROM know_docs WHERE kind = 'theme' AND slug = ?");
            slug = stem;
            // With the stem "faith" taken, "faith-2" is tried, then "faith-3". Since know_versions
            // is searched as well, a new theme doesn't inherit the history of a deleted one.
            for (int n = 2;; ++n) {
                taken.bind(1, slug).bind(2, slug);
                const bool used = taken.step();
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                taken.reset();
                if (!used)
                    break;
                slug = stem + "-" + std::to_string(n);
            }
        }
        DocRow d = readDoc(w, kind, slug);
        // With force, saving recreates a deleted theme under its old slug.
        if (kind == kTheme && !newTheme && !d.found && !force)
            throw ApiError(404, "not_found", "the theme was deleted");
        // With base "41" and head 42 somebody else has written in between, and the save is
        // refused. A missing base differs from any version too, so an existing document can't be
        // overwritten by leaving it out, except with force.
        if (d.found && !force && base != std::to_string(d.head))
            throw ApiError(409, "conflict", "the document changed since it was read");
        const std::string text = doc.dump();
        d.head = addVersion(w, kind, slug, "save", text, u.email);
        d.draft = text;
        d.draftBy = u.email;
        d.draftAt = nowMicros();
        writeDoc(w, kind, slug, d);
        answer = okJson({{"doc", doc}, {"base", std::to_string(d.head)}});
        if (kind == kTheme)
            answer["slug"] = slug;
    });
    return answer;
}

// Publish, discard and delete share one path: each alters the two texts and sets kept, then the
// common tail records kept as a version and writes the row. No base is compared here, so the
// action applies to whatever is stored at that moment.
json change(Service& s, const AuthedUser& u, const std::string& action, const json& body)
{
    // For a delete the kind may be left out, but one that is sent must be "theme"; the chronology
    // can't be deleted.
    const std::string kind = action == "delete" ? std::string(kTheme)
                                                : checkKind(body.value("kind", json()));
    if (action == "delete" && body.contains("kind") && body["kind"] != kTheme)
        bad("bad_kind", "only themes are deleted");
    const std::string slug = slugParam(kind, body.value("slug", json()));
    json answer = okJson();
    s.db.write([&](Connection& w) {
        DocRow d = readDoc(w, kind, slug);
        if (!d.found)
            throw ApiError(404, "not_found", "no such document");
        std::string kept;
        if (action == "publish") {
            if (!d.draft)
                throw ApiError(409, "no_draft", "there is no draft to publish");
            // A draft is checked when saved; a stored one that no longer reads is refused.
            normalize(s, kind, json::parse(*d.draft));
            // The stored draft is published as it stands; the normalize call above serves as a
            // check and its result is not used.
            d.published = d.draft;
            d.publishedBy = u.email;
            d.publishedAt = nowMicros();
            d.draft.reset();
            kept = *d.published;
        } else if (action == "discard") {
            if (!d.draft)
                throw ApiError(409, "no_draft", "there is no draft to discard");
            // If nothing was ever published, dropping the draft leaves neither text and writeDoc
            // removes the row.
            kept = *d.draft;
            d.draft.reset();
        } else {  // delete
            // When both texts exist the published one goes into the version. The draft's text is
            // still in history from the save or restore that made it.
            kept = d.published ? *d.published : *d.draft;
            d.published.reset();
            d.draft.reset();
        }
        // Recorded even when the row is about to vanish, so the last text can be restored from
        // history.
        d.head = addVersion(w, kind, slug, action, kept, u.email);
        writeDoc(w, kind, slug, d);
        answer["base"] = std::to_string(d.head);
    });
    return answer;
}

json history(Service& s, const Call& c)
{
    const std::string kind = checkKind(json(c.required("kind")));
    const std::string slug = slugParam(kind, json(c.param("slug").value_or("")));
    // Newest first, at most 200. A slug that was never used gives an empty list, not an error.
    Stmt q(s.db.conn(), "SELECT id, action, created, user FROM know_versions "
                        "WHERE kind = ? AND slug = ? ORDER BY id DESC LIMIT 200");
    q.bind(1, kind).bind(2, slug);
    json versions = json::array();
    while (q.step()) {
        json v{{"id", q.i64(0)}, {"action", q.text(1)}, {"created_at", formatIsoTime(q.i64(2))}};
        // Versions without a recorded user leave the field out.
        if (!q.isNull(3) && !q.text(3).empty())
            v["user"] = q.text(3);
        versions.push_back(std::move(v));
    }
    return okJson({{"versions", std::move(versions)}});
}

// Makes an old version the current draft. The published text stays until the draft is published,
// and a deleted document comes back as a draft. There is no base check: an existing draft is
// replaced, though its text stays in history.
json restore(Service& s, const AuthedUser& u, const json& body)
{
    auto id = body.find("id");
    if (id == body.end() || !id->is_number_integer())
        bad("bad_request", "id is a version number");
    json answer = okJson();
    s.db.write([&](Connection& w) {
        Stmt q(w, "SELECT kind, slug, doc FROM know_versions WHERE id = ?");
        q.bind(1, id->get<int64_t>());
        if (!q.step())
            throw ApiError(404, "not_found", "no such version");
        // Version ids are unique across documents, so kind and slug come from the version itself
        // and not from the request.
        const std::string kind = q.text(0), slug = q.text(1);
        // Normalized again because the text may predate the present limits or catalog; one that no
        // longer passes is refused.
        const json doc = normalize(s, kind, json::parse(q.text(2)));
        DocRow d = readDoc(w, kind, slug);
        const std::string text = doc.dump();
        d.head = addVersion(w, kind, slug, "restore", text, u.email);
        d.draft = text;
        d.draftBy = u.email;
        d.draftAt = nowMicros();
        writeDoc(w, kind, slug, d);
        answer["kind"] = kind;
        answer["slug"] = slug;
        answer["base"] = std::to_string(d.head);
    });
    return answer;
}

// ---- recognition ----

// Words too common in every theme to say which one a question is about.
bool tooCommon(std::string_view w)
{
    // The comparison is exact, so the word must already be in lower case without diacritics, as
    // these are.
    static const std::unordered_set<std::string_view> common{
        "dumnezeu", "dumnezeul", "domnul", "domn", "isus", "iisus", "hristos", "god", "lord",
        "jesus", "christ", "biblia", "bible", "en"};
    return common.count(w) > 0;
}

}  // namespace

// A word with its Romanian and English stems.
struct Stemmed {
    // The order of these members matters: word is declared first because ro and en are computed
    // from it during initialization.
    std::string word, ro, en;
    explicit Stemmed(std::string w) : word(std::move(w)), ro(romanianStem(word)), en(englishStem(word)) {}
};

// The words of a knowledge text with their stems, made once per text.
struct Vocabulary {
    std::vector<Stemmed> words;
    bool knows(const Stemmed& q) const
    {
        // Very short and very common words are never known, whatever the vocabulary holds, since
        // they would match nearly every theme.
        if (q.word.size() < 3 || tooCommon(q.word))
            return false;
        // Tries the word itself, then stemMatches, then equal stems in either language. Stems
        // under 4 bytes don't count, because unrelated words often share them.
        for (const auto& w : words)
            if (w.word == q.word || stemMatches(q.word, w.word) || (q.ro.size() >= 4 && w.ro == q.ro) ||
                (q.en.size() >= 4 && w.en == q.en))
                return true;
        return false;
    }
};

// A period of the chronology as the search reads it.
struct PreparedPeriod {
    std::string title;
    // One entry of the editor's word list. An entry of several words is a phrase and leaves stem
    // empty.
    struct Word {
        std::string text;                // as the editor wrote it
        std::vector<std::string> words;  // folded
        std::string stem;                // Romanian, of a one-word entry
    };
    std::vector<Word> words;
    // A plain sum over the references, so verses covered by two of them count twice.
    int verses = 0;  // that its references cover
};

// A published document as the search reads it: parsed, its vocabularies and references
// resolved. Made once per published text, since every search reads every theme.
struct PreparedTheme {
    json doc;
    // all holds the words of the title and the description, sections those of the section titles;
    // together they decide the score.
    Vocabulary all, sections;
    struct Item {
        int64_t first = 0, last = 0;
        std::string label;
    };
    struct Section {
        // The section's title and the notes of its items, including items whose reference doesn't
        // resolve. Used to choose the section, not for the score.
        Vocabulary notes;
        std::vector<Item> items;  // those whose reference resolves
        bool empty = true;        // no items at all
    };
    // Same order and length as the "sections" list in doc, so one index serves both.
    std::vector<Section> secs;
    std::vector<PreparedPeriod> periods;  // of a chronology
};

namespace {

// Stop words, common words and those under 3 bytes are left out here. Repeated words stay in,
// which costs a little time but can't change an answer.
Vocabulary vocabularyOf(std::initializer_list<std::string_view> texts)
{
    Vocabulary v;
    for (auto t : texts)
        for (auto& w : words(t))
            if (w.size() >= 3 && !isStopWord(w) && !tooCommon(w))
                v.words.emplace_back(std::move(w));
    return v;
}

// A question word and its English equivalents, stemmed once per question.
using Asked = std::vector<Stemmed>;

std::vector<Asked> askedOf(const std::vector<std::string>& qwords)
{
    std::vector<Asked> out;
    for (const auto& q : qwords) {
        // The equivalents join the same entry, so the result has one entry per question word. The
        // score divides by that number, and a word with five translations must not weigh five
        // times.
        Asked a{Stemmed(q)};
        if (const auto* en = Lexicon::instance().lookup(q))
            for (const auto& e : *en)
                a.emplace_back(e);
        out.push_back(std::move(a));
    }
    return out;
}

// A question word is known when it, or one of its English equivalents, is a vocabulary word.
bool recognises(const Vocabulary& v, const Asked& q)
{
    return std::any_of(q.begin(), q.end(), [&](const Stemmed& x) { return v.knows(x); });
}

std::vector<PreparedPeriod> preparePeriods(const Service& s, const json& chrono)
{
    std::vector<PreparedPeriod> out;
    for (const auto& p : chrono.value("periods", json::array())) {
        PreparedPeriod pp{p.value("title", ""), {}, 0};
        for (const auto& w : p.value("words", json::array())) {
            PreparedPeriod::Word pw{w.get<std::string>(), words(w.get<std::string>()), {}};
            // An entry that folds to no words at all is skipped; as a phrase it would be a bare
            // space and match any question.
            if (pw.words.empty())
                continue;
            if (pw.words.size() == 1)
                pw.stem = romanianStem(pw.words[0]);
            pp.words.push_back(std::move(pw));
        }
        for (const auto& r : p.value("refs", json::array()))
            if (auto ref = parseRef(s, r.value("ref", ""))) {
                const auto [a, b] = span(s, *ref);
                // Both ends are included: ordinals 100 to 104 add 5.
                pp.verses += static_cast<int>(b - a + 1);
            }
        out.push_back(std::move(pp));
    }
    return out;
}

std::shared_ptr<const PreparedTheme> prepareTheme(const Service& s, json doc, bool theme)
{
    auto p = std::make_shared<PreparedTheme>();
    if (theme) {
        // The views refer to temporary strings that live until this call ends, which is enough
        // because the vocabulary holds its own copies.
        p->all = vocabularyOf({doc.value("title", ""), doc.value("about", "")});
        // The trailing space keeps the last word of one title from merging with the first of the
        // next.
        std::string sectionText;
        for (const auto& sec : doc.value("sections", json::array()))
            sectionText += sec.value("title", "") + " ";
        p->sections = vocabularyOf({sectionText});
        for (const auto& sec : doc.value("sections", json::array())) {
            PreparedTheme::Section ps;
            std::string notes = sec.value("title", "");
            for (const auto& it : sec.value("items", json::array())) {
                // Cleared before the reference is resolved, so a section with nothing but broken
                // references isn't empty and can still be chosen.
                ps.empty = false;
                notes += " " + it.value("note", "");
                if (auto ref = parseRef(s, it.value("ref", ""))) {
                    const auto [a, b] = span(s, *ref);
                    ps.items.push_back({a, b, s.catalog.label(*ref)});
                }
            }
            ps.notes = vocabularyOf({notes});
            p->secs.push_back(std::move(ps));
        }
    } else {
        p->periods = preparePeriods(s, doc);
    }
    // Moved last, since everything above reads from it.
    p->doc = std::move(doc);
    return p;
}

struct ThemeMatch {
    double score = 0;
    int bestSection = -1;
    std::vector<std::string> hits;  // labels of the theme's references among the hits
    bool recognized = false;
};

ThemeMatch matchTheme(const PreparedTheme& theme, const std::vector<Asked>& qwords,
                      const std::vector<int64_t>& shown)
{
    ThemeMatch m;
    // A question of nothing but stop words and common names has no words left; returning here also
    // avoids dividing by zero.
    if (qwords.empty())
        return m;
    // A question word counts once, even when both vocabularies know it. With 2 of 4 words known
    // the score is 0.5 and the theme is recognised alone; with 1 of 4 it is 0.25 and needs a
    // reference among the hits.
    int known = 0;
    for (const auto& q : qwords)
        known += recognises(theme.all, q) || recognises(theme.sections, q) ? 1 : 0;
    m.score = static_cast<double>(known) / static_cast<double>(qwords.size());

    // Starts below zero so that a section with weight 0 can still be chosen. On a tie the earlier
    // section stays.
    int bestWords = -1;
    int i = 0;
    std::set<std::string> hitLabels;
    for (const auto& sec : theme.secs) {
        int inHits = 0;
        for (const auto& it : sec.items)
            for (auto o : shown)
                if (o >= it.first && o <= it.last) {
                    ++inHits;
                    hitLabels.insert(it.label);
                    // An item counts once, however many of the shown verses fall within it.
                    break;
                }
        int w = 0;
        for (const auto& q : qwords)
            w += recognises(sec.notes, q) ? 1 : 0;
        // Words outweigh hits: two words and no hits give 200, one word and five hits 105. This
        // ordering holds while fewer than 100 items are hit.
        const int weight = w * 100 + inHits;
        if (weight > bestWords && !sec.empty) {
            bestWords = weight;
            m.bestSection = i;
        }
        // Counts empty sections too, or the index would no longer point into the document.
        ++i;
    }
    // The set removes repeated labels, so a reference listed in two sections counts once in the
    // ranking.
    m.hits.assign(hitLabels.begin(), hitLabels.end());
    m.recognized = m.score >= kThresholdAlone || (m.score >= kThresholdHit && !m.hits.empty());
    return m;
}

json panelOf(Service& s, const std::string& slug, const json& theme, int section,
             const std::vector<int64_t>& shown)
{
    // The index must come from matchTheme on this same document; -1 has to be ruled out by the
    // caller.
    const auto& sec = theme["sections"][static_cast<size_t>(section)];
    json items = json::array();
    Stmt text(s.db.conn(), "SELECT text FROM verses WHERE id = ?");
    for (const auto& it : sec.value("items", json::array())) {
        auto ref = parseRef(s, it.value("ref", ""));
        if (!ref)
            continue;
        const auto [a, b] = span(s, *ref);
        bool in = false;
        for (auto o : shown)
            in |= o >= a && o <= b;
        // Just the first verse of a longer reference is quoted. If it isn't in the table the text
        // stays empty and the item is still shown.
        text.bind(1, a);
        std::string verse = text.step() ? removeTags(text.text(0)) : "";
        text.reset();
        // For a reference to whole chapters, verse_start and verse_end are null. Otherwise
        // verse_end is at least verse_start, so a single verse gives the same number twice.
        json j{{"label", s.catalog.label(*ref)}, {"note", it.value("note", "")},
               {"star", it.value("star", false)}, {"text", verse}, {"in_results", in},
               {"book", s.catalog.book(ref->book).code}, {"chapter", ref->chapter},
               {"verse_start", ref->vs ? json(ref->vs) : json(nullptr)},
               {"verse_end", ref->vs ? json(std::max(ref->vs, ref->ve)) : json(nullptr)}};
        items.push_back(std::move(j));
        if (items.size() >= kMaxPanelItems)
            break;
    }
    return {{"id", slug}, {"title", theme.value("title", "")}, {"section", sec.value("title", "")},
            {"items", std::move(items)}};
}

// word is the editor's entry that matched, in its original spelling. used tells whether the period
// is narrow enough to steer the search.
struct PeriodMatch {
    std::string title, word;
    int verses = 0;
    bool used = false;
};

std::vector<PeriodMatch> matchPeriods(const std::vector<PreparedPeriod>& periods,
                                     std::string_view question)
{
    std::vector<PeriodMatch> out;
    const auto qw = words(question);
    std::vector<std::string> qstems;
    for (const auto& q : qw)
        qstems.push_back(romanianStem(q));
    // The question's folded words with a space around each, so that a phrase matches whole words:
    // " the desert " is found in " in the desert of sin ", but " desert of " is not found in "
    // desert offering ".
    const std::string folded = " " + [&] {
        std::string j;
        for (const auto& w : qw)
            j += w + " ";
        return j;
    }();
    for (const auto& p : periods) {
        const PreparedPeriod::Word* found = nullptr;
        for (const auto& w : p.words) {
            bool hit = false;
            if (w.words.size() == 1) {
                const std::string& one = w.words[0];
                // A one-word entry matches on equality, by stemMatches from 5 bytes up, or on an
                // equal Romanian stem of at least 4 bytes. The lengths keep short words from
                // matching by accident.
                for (size_t i = 0; i < qw.size() && !hit; ++i)
                    hit = qw[i] == one || (one.size() >= 5 && stemMatches(one, qw[i])) ||
                          (w.stem.size() >= 4 && qstems[i] == w.stem);
            } else {
                std::string phrase = " ";
                for (const auto& x : w.words)
                    phrase += x + " ";
                // A phrase needs the same words next to each other and in the same order; stems
                // play no part.
                hit = folded.find(phrase) != std::string::npos;
            }
            if (hit) {
                // The first matching entry in the editor's order is reported, so a period appears
                // at most once.
                found = &w;
                break;
            }
        }
        if (!found)
            continue;
        PeriodMatch m{p.title, found->text, p.verses, false};
        // A period without resolved verses has nothing to steer by. The width limit is inclusive:
        // 4000 is used, 4001 is not, and both are returned so that test can show them.
        m.used = m.verses > 0 && m.verses <= kMaxPeriodVerses;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::string> questionWords(std::string_view q)
{
    auto w = contentWords(q);
    w.erase(std::remove_if(w.begin(), w.end(), [](const std::string& x) { return tooCommon(x); }),
            w.end());
    return w;
}

// Tries a question against the document in the request, which need not be saved; nothing is
// written.
json test(Service& s, const json& body)
{
    const std::string kind = checkKind(body.value("kind", json()));
    if (!body.contains("question") || !body["question"].is_string())
        bad("bad_request", "a question is needed");
    const std::string q = trimmed(body["question"].get<std::string>());
    if (q.empty() || q.size() > 500)
        bad("bad_request", "a question is needed");
    // Without a doc an empty object is checked: it passes as a chronology without periods but is
    // refused as a theme for want of a title.
    const json doc = normalize(s, kind, body.value("doc", json::object()));
    if (kind == kChrono) {
        json periods = json::array();
        for (const auto& m : matchPeriods(preparePeriods(s, doc), q))
            periods.push_back({{"title", m.title}, {"used", m.used}, {"word", m.word},
                               {"verses", m.verses}});
        return okJson({{"kind", kind}, {"periods", std::move(periods)}});
    }
    const auto shown = searchHits(s, q, 20);
    const auto m = matchTheme(*prepareTheme(s, doc, true), askedOf(questionWords(q)), shown);
    json panel = json::array();
    std::string best;
    // The best section is shown even when the theme isn't recognised, so the editor can see how
    // near it came. publishedKnowledge leaves such themes out.
    if (m.bestSection >= 0) {
        const json p = panelOf(s, "test", doc, m.bestSection, shown);
        best = p["section"];
        for (const auto& it : p["items"])
            panel.push_back({{"label", it["label"]}, {"note", it["note"]}, {"star", it["star"]}});
    }
    return okJson({{"kind", kind}, {"recognized", m.recognized}, {"score", m.score},
                   {"threshold_alone", kThresholdAlone}, {"threshold_hit", kThresholdHit},
                   {"best_section", best}, {"hits", m.hits}, {"panel", std::move(panel)}});
}

json post(Service& s, Call& c)
{
    // Comes before the action and body are read, so someone who isn't an editor learns nothing
    // about either.
    const auto user = requireEditor(s, c);
    // The action is a request parameter; the fields it works on come from the JSON body.
    const std::string action = c.required("action");
    const json& body = c.body();
    if (action == "save")
        return save(s, user, body);
    if (action == "publish" || action == "discard" || action == "delete")
        return change(s, user, action, body);
    if (action == "restore")
        return restore(s, user, body);
    if (action == "test")
        return test(s, body);
    throw ApiError(400, "unknown_action", "unknown action");
}

json getAction(Service& s, Call& c)
{
    requireEditor(s, c);
    const std::string action = c.required("action");
    if (action == "list")
        return list(s);
    if (action == "get")
        return get(s, c);
    if (action == "history")
        return history(s, c);
    throw ApiError(400, "unknown_action", "unknown action");
}

}  // namespace

KnowledgeAnswer publishedKnowledge(Service& s, std::string_view question,
                                   const std::vector<int64_t>& shown)
{
    KnowledgeAnswer out;
    // Shared ownership keeps these documents alive even if another request empties the cache while
    // this one is still matching.
    std::vector<std::pair<std::string, std::shared_ptr<const PreparedTheme>>> themes;
    std::shared_ptr<const PreparedTheme> chrono;
    {
        Stmt q(s.db.conn(), "SELECT kind, slug, published FROM know_docs "
                            "WHERE published IS NOT NULL ORDER BY kind, slug");
        while (q.step()) {
            const std::string kind = q.text(0), text = q.text(2);
            std::shared_ptr<const PreparedTheme> p;
            {
                // The lock covers the lookup and, further down, the insert, but not the parsing
                // between them. Two requests may prepare the same text at once; emplace keeps the
                // first, and the second goes on with its own equal copy.
                std::lock_guard lock(s.preparedKnowledgeLock);
                if (auto it = s.preparedKnowledge.find(text); it != s.preparedKnowledge.end())
                    p = it->second;
            }
            if (!p) {
                // The published text itself is the cache key, so publishing a new text needs no
                // invalidation: it simply isn't found and gets prepared.
                p = prepareTheme(s, json::parse(text), kind != kChrono);
                std::lock_guard lock(s.preparedKnowledgeLock);
                // Published texts that were replaced are never asked for again.
                if (s.preparedKnowledge.size() > 512)
                    s.preparedKnowledge.clear();
                s.preparedKnowledge.emplace(text, p);
            }
            if (kind == kChrono)
                chrono = std::move(p);
            else
                themes.emplace_back(q.text(1), std::move(p));
        }
    }
    const auto qwords = askedOf(questionWords(question));
    struct Panel {
        // rank decides the order, while score is what the caller is told.
        double rank, score;
        json panel;
    };
    std::vector<Panel> panels;
    for (const auto& [slug, theme] : themes) {
        const auto m = matchTheme(*theme, qwords, shown);
        if (m.recognized && m.bestSection >= 0) {
            json p = panelOf(s, slug, theme->doc, m.bestSection, shown);
            // None of the section's references resolved, so there is nothing to show and the theme
            // gives up its place.
            if (!p["items"].empty())
                panels.push_back({m.score + 0.01 * static_cast<double>(m.hits.size()), m.score, std::move(p)});
        }
    }
    // A hundredth per hit reference settles close scores: 0.50 with three hits ranks 0.53, ahead
    // of 0.52 with none. Equal ranks stay in slug order, because the query sorted by slug and the
    // sort is stable.
    std::stable_sort(panels.begin(), panels.end(),
                     [](const Panel& a, const Panel& b) { return a.rank > b.rank; });
    for (size_t i = 0; i < panels.size() && i < 2; ++i) {
        // The id is read before the panel is moved away below. Scores are rounded to three places,
        // so two of three words gives 0.667.
        out.recognised.push_back({{"id", panels[i].panel["id"]},
                                  {"score", std::round(panels[i].score * 1000) / 1000}});
        out.themes.push_back(std::move(panels[i].panel));
    }
    if (chrono)
        for (const auto& m : matchPeriods(chrono->periods, question))
            if (m.used)
                out.periods.push_back({{"title", m.title}});
    return out;
}

// Publishes a whole file of knowledge directly, without a draft stage. Every document is
// normalized before the write begins, so one bad entry stops the import with nothing changed.
ImportCount importKnowledge(Service& s, const json& file, const std::string& user)
{
    if (!file.is_object())
        throw std::runtime_error("a knowledge file is an object with chrono and themes");
    ImportCount n;
    std::optional<json> chrono;
    if (file.contains("chrono")) {
        chrono = normalize(s, kChrono, file["chrono"]);
        n.periods = static_cast<int>((*chrono)["periods"].size());
    }
    std::vector<std::pair<std::string, json>> themes;
    for (const auto& t : file.value("themes", json::array())) {
        json doc = normalize(s, kTheme, t);
        std::string slug = t.value("slug", "");
        // A slug given in the file is used as it is, and no number is added to a taken one:
        // importing the same theme again replaces it. Two entries with one slug both count in the
        // result, but the later one stays published.
        if (slug.empty())
            slug = slugOf(doc["title"].get<std::string>());
        themes.emplace_back(slug, std::move(doc));
    }
    n.themes = static_cast<int>(themes.size());
    s.db.write([&](Connection& w) {
        auto put = [&](const std::string& kind, const std::string& slug, const json& doc) {
            DocRow d = readDoc(w, kind, slug);
            d.published = doc.dump();
            d.publishedBy = user;
            d.publishedAt = nowMicros();
            // A pending draft is dropped so that editors open the imported text. What the draft
            // said remains in know_versions.
            d.draft.reset();
            d.head = addVersion(w, kind, slug, "import", *d.published, user);
            writeDoc(w, kind, slug, d);
        };
        if (chrono)
            put(kChrono, kChronoSlug, *chrono);
        for (const auto& [slug, doc] : themes)
            put(kTheme, slug, doc);
    });
    return n;
}

void seedKnowledge(Service& s)
{
    {
        // Looks at the history, not at the documents, so the seed doesn't return after an editor
        // has deleted everything.
        Stmt q(s.db.conn(), "SELECT 1 FROM know_versions LIMIT 1");
        if (q.step())
            return;
    }
    importKnowledge(s, json::parse(kSeedKnowledge), "lumora");
}

void mountKnowledge(Router& r, Service& s)
{
    // Both lambdas hold the Service by reference, so it must outlive the server the routes are
    // mounted on.
    r.getPost(
        std::string(Router::kApiBase) + "know.php", [&s](Call& c) { return getAction(s, c); },
        [&s](Call& c) { return post(s, c); });
}

}  // namespace lumora::server
