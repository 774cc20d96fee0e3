// docs.php: each user's own PDF and DOCX documents, their pages, contents and search.
#include "docs.h"

#include "auth.h"
#include "text.h"

#include <httplib.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <pugixml.hpp>
#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <mutex>

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxPagesPerRequest = 50;
constexpr size_t kMaxHits = 100;
constexpr size_t kMaxReportName = 300;
// A long section without headings is cut at a paragraph once it passes this many bytes.
constexpr size_t kSectionBytes = 12000;

// The error function is global to the process, so it is set once, however many threads extract
// PDFs.
void quietPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Damaged files make poppler talk; its messages would only fill the service log.
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    });
}

// Returns 16 random bytes as 32 hex digits; the buffer has one more place for the closing zero.
// The result is both the public id and the stored file's name, so it must stay free of path
// characters.
std::string docUid()
{
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// Covers the C0 and C1 controls, DEL and the Unicode line and paragraph separators. Tab and
// newline count too, which keeps a title on one line.
bool isControl(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp == 0x2028 || cp == 0x2029;
}

// Decodes UTF-8; false when the bytes are not valid UTF-8.
bool codePoints(std::string_view s, std::vector<uint32_t>& out)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A
        // stray continuation byte such as 0x82 fits no case, gets 0 and is refused, as is a
        // sequence that runs past the end.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<size_t>(len) > s.size())
            return false;
        // The mask drops the length bits, then each following byte adds six more. For E2 82 AC:
        // 0xE2 & 0x0F is 2, then 0x82, then 0x20AC, the euro sign.
        uint32_t cp = len == 1 ? c : c & (0x7f >> len);
        for (int k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((b >> 6) != 2)
                return false;
            cp = (cp << 6) | (b & 0x3f);
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return true;
}

std::string stripExtension(const std::string& name)
{
    // Both kinds of slash count, since a client may send a whole path from its own system.
    // "C:\docs\a.b.pdf" becomes "a.b", while ".pdf" stays as it is because its only dot is at
    // position 0.
    const auto slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base;
}

// Reads by position, so the indexes must change together with kDocColumns.
json docJson(Stmt& q)  // columns: uid, title, kind, bytes, pages, status, created
{
    return {{"uid", q.text(0)},   {"title", q.text(1)},  {"kind", q.text(2)},
            {"bytes", q.i64(3)},  {"pages", q.i64(4)},   {"status", q.text(5)},
            {"created", formatIsoTime(q.i64(6))}};
}

// docJson reads these columns from 0; owned puts id in front and reads the same ones from 1. A
// column added or moved here must be followed in both.
constexpr const char* kDocColumns = "uid, title, kind, bytes, pages, status, created";

// The row id serves further queries inside the service; the JSON sent to the client carries only
// the uid.
struct Owned {
    int64_t id;
    json doc;
};

// The caller's document; someone else's answers exactly as a missing one does.
Owned owned(Service& s, const AuthedUser& u, const std::string& uid)
{
    // Asking for uid and user in one query leaves no way to tell a foreign document from a missing
    // one. The other handlers rely on this check and then use the returned id alone to read pages.
    Stmt q(s.db.conn(), std::string("SELECT id, ") + kDocColumns +
                            " FROM docs WHERE uid = ? AND user_id = ?");
    q.bind(1, uid).bind(2, u.id);
    if (!q.step())
        throw ApiError(404, "not_found", "no such document");
    Owned o{q.i64(0), {}};
    o.doc = {{"uid", q.text(1)},  {"title", q.text(2)},  {"kind", q.text(3)},
             {"bytes", q.i64(4)}, {"pages", q.i64(5)},   {"status", q.text(6)},
             {"created", formatIsoTime(q.i64(7))}};
    return o;
}

int64_t usedBytes(Connection& c, int64_t user)
{
    // sum() over no rows is NULL, which coalesce turns into 0. An aggregate without GROUP BY
    // yields exactly one row, so the result of step() need not be looked at.
    Stmt q(c, "SELECT coalesce(sum(bytes), 0) FROM docs WHERE user_id = ?");
    q.bind(1, user);
    q.step();
    return q.i64(0);
}

json list(Service& s, const AuthedUser& u)
{
    // The id settles the order of documents created at the same moment, newest first.
    Stmt q(s.db.conn(), std::string("SELECT ") + kDocColumns +
                            " FROM docs WHERE user_id = ? ORDER BY created DESC, id DESC");
    q.bind(1, u.id);
    json docs = json::array();
    while (q.step())
        docs.push_back(docJson(q));
    return okJson({{"docs", std::move(docs)},
                   {"used", usedBytes(s.db.conn(), u.id)},
                   {"quota", kDocQuotaBytes}});
}

json toc(Service& s, const AuthedUser& u, const std::string& uid)
{
    auto o = owned(s, u, uid);
    // One entry per stored page. PDF pages are stored without a heading and show up with a JSON
    // null; a long DOCX section cut in parts repeats its heading in each.
    Stmt q(s.db.conn(), "SELECT page, heading FROM doc_pages WHERE doc_id = ? ORDER BY page");
    q.bind(1, o.id);
    json entries = json::array();
    while (q.step())
        entries.push_back({{"page", q.i64(0)}, {"heading", q.isNull(1) ? json() : json(q.text(1))}});
    return okJson({{"doc", std::move(o.doc)}, {"toc", std::move(entries)}});
}

json pages(Service& s, const AuthedUser& u, const std::string& uid, const Call& c)
{
    auto o = owned(s, u, uid);
    const int from = c.integer("from", 1, 1, 1 << 20);
    // BETWEEN takes in both ends, hence the minus one: 50 pages starting at page 11 end at page
    // 60.
    const int to = c.integer("to", from, from, from + kMaxPagesPerRequest - 1);
    Stmt q(s.db.conn(), "SELECT page, heading, text FROM doc_pages "
                        "WHERE doc_id = ? AND page BETWEEN ? AND ? ORDER BY page");
    q.bind(1, o.id).bind(2, from).bind(3, to);
    json out = json::array();
    while (q.step())
        out.push_back({{"page", q.i64(0)},
                       {"heading", q.isNull(1) ? json() : json(q.text(1))},
                       {"text", q.text(2)}});
    return okJson({{"pages", std::move(out)}});
}

// Every word of the query must be on the page; the words are quoted, so no FTS5 syntax
// reaches the match.
std::string matchExpression(const std::string& query)
{
    std::string expr;
    // FTS5 reads quoted strings separated by spaces as an implicit AND. A query without any words
    // gives an empty string, which search() tests for.
    for (const auto& w : words(query)) {
        if (!expr.empty())
            expr += ' ';
        expr += ftsQuote(w);
    }
    return expr;
}

json search(Service& s, const AuthedUser& u, const std::optional<std::string>& uid,
            const std::string& query)
{
    const std::string expr = matchExpression(query);
    json hits = json::array();
    // FTS5 rejects an empty MATCH expression as a syntax error, so such a query is answered with
    // no hits. This comes before the ownership check, so even an unknown uid gets an empty list
    // here and not a 404.
    if (expr.empty())
        return okJson({{"hits", std::move(hits)}});
    // The index's rowid is the id of the doc_pages row, as insertPages stores it, and that joins a
    // hit to its page and document. The user condition belongs to the common part, so it holds for
    // one document and for all. The snippet is at most 24 tokens long, with no marks around the
    // matched words.
    std::string sql =
        "SELECT p.page, p.heading, snippet(doc_fts, 0, '', '', '…', 24), d.uid, d.title "
        "FROM doc_fts JOIN doc_pages p ON p.id = doc_fts.rowid JOIN docs d ON d.id = p.doc_id "
        "WHERE doc_fts MATCH ? AND d.user_id = ?";
    std::optional<Owned> one;
    // Hits within one document follow page order; across documents the best match comes first. The
    // extra condition moves LIMIT from parameter 3 to 4, so the binding below branches the same
    // way.
    if (uid) {
        one = owned(s, u, *uid);
        sql += " AND d.id = ? ORDER BY p.page LIMIT ?";
    } else {
        sql += " ORDER BY rank LIMIT ?";
    }
    Stmt q(s.db.conn(), sql);
    q.bind(1, expr).bind(2, u.id);
    if (one)
        q.bind(3, one->id).bind(4, static_cast<int64_t>(kMaxHits));
    else
        q.bind(3, static_cast<int64_t>(kMaxHits));
    while (q.step()) {
        json h{{"page", q.i64(0)},
               {"heading", q.isNull(1) ? json() : json(q.text(1))},
               {"snippet", q.text(2)}};
        // With a single document the caller already knows which one it is, so uid and title are
        // added only to hits from all documents.
        if (!one) {
            h["uid"] = q.text(3);
            h["title"] = q.text(4);
        }
        hits.push_back(std::move(h));
    }
    return okJson({{"hits", std::move(hits)}});
}

// ---- extraction -------------------------------------------------------------------------

std::string pdfPageText(const poppler::page& p)
{
    const auto bytes = p.text(p.page_rect(), poppler::page::physical_layout).to_utf8();
    std::string t(bytes.begin(), bytes.end());
    // Form feeds and carriage returns from the layout are not part of the text.
    std::string out;
    out.reserve(t.size());
    for (char ch : t) {
        if (ch == '\f')
            continue;
        if (ch == '\r')
            ch = '\n';
        out += ch;
    }
    return trimmed(out);
}

bool endsLikePdf(const std::string& data)
{
    // A complete PDF ends with its %%EOF marker (a little trailing white space is allowed);
    // a cut-off transfer or a truncated file does not.
    const size_t tail = std::min<size_t>(data.size(), 1024);
    // Only the last 1024 bytes are searched: in a file of 5000 bytes from offset 3976, in one
    // shorter than 1024 from the start. The marker may thus be followed by other bytes, as long as
    // it lies within that tail.
    return data.find("%%EOF", data.size() - tail) != std::string::npos;
}

Extracted extractPdf(const std::string& data)
{
    quietPoppler();
    if (!endsLikePdf(data))
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    // Poppler takes the length as an int, so this has to come before the cast below.
    if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw ApiError(413, "too_big", "the file is too big");
    // Poppler reads the caller's buffer in place without copying it, so data must stay alive and
    // unchanged as long as doc exists.
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!doc)
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    // A locked document needs a password to open. One that opens without a password but is
    // encrypted to restrict its use is refused as well.
    if (doc->is_locked() || doc->is_encrypted())
        throw ApiError(422, "encrypted", "the document is protected by a password");
    Extracted e;
    e.kind = "pdf";
    const int n = doc->pages();
    bool anyText = false;
    for (int i = 0; i < n; ++i) {
        // Poppler counts pages from 0, the stored numbers start at 1. A page that cannot be
        // created is kept with empty text, so the numbers after it still match the PDF.
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        ExtractedPage page;
        page.page = i + 1;
        if (p)
            page.text = pdfPageText(*p);
        anyText = anyText || !page.text.empty();
        e.pages.push_back(std::move(page));
    }
    // A PDF without any text, such as a plain scan, is accepted and stored; the status tells the
    // client that there is nothing to read or search.
    e.status = anyText ? "ok" : "no_text";
    return e;
}

// One member of the archive, read with a cap whatever its header claims.
std::optional<std::string> zipMember(zip_t* za, const char* name)
{
    // A missing member gives nullopt, which callers may treat as normal; a member that is there
    // but cannot be opened or read throws. An empty member gives an empty string.
    const zip_int64_t idx = zip_name_locate(za, name, 0);
    if (idx < 0)
        return std::nullopt;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0);
    if (!f)
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            // The file handle is a plain pointer, so each way out of the loop has to close it
            // itself.
            zip_fclose(f);
            throw ApiError(422, "damaged", "the file is damaged or incomplete");
        }
        if (got == 0)
            break;
        out.append(buf, static_cast<size_t>(got));
        // Tested after each chunk, so memory use stops at the 32 MiB limit plus at most one 64 KiB
        // buffer, however far the data would unpack.
        if (out.size() > kDocxPartLimit) {
            zip_fclose(f);
            throw ApiError(422, "unpacked_too_big", "the document unpacks to too much data");
        }
    }
    zip_fclose(f);
    return out;
}

pugi::xml_document parseXml(const std::string& text)
{
    // A document type declaration has no business in a Word part; it is how external and
    // expanding entities get in, so such a file is refused rather than parsed.
    if (text.find("<!DOCTYPE") != std::string::npos || text.find("<!ENTITY") != std::string::npos)
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    pugi::xml_document xml;
    // Without parse_doctype pugixml never reads a DTD, so no entity is ever resolved.
    const auto r = xml.load_buffer(text.data(), text.size(),
                                   pugi::parse_default & ~pugi::parse_doctype);
    if (!r)
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    return xml;
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F;
    // hence the step through unsigned char.
    for (auto& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Style ids whose paragraphs are headings: named "heading…" or "title" (also in other
// languages' files, where the id is translated but the name is not), or with an outline level.
std::vector<std::string> headingStyles(const std::optional<std::string>& stylesXml)
{
    std::vector<std::string> ids;
    // Without a styles part the list is empty, and isHeading falls back on the paragraph's own
    // outline level and style id.
    if (!stylesXml)
        return ids;
    const auto xml = parseXml(*stylesXml);
    for (auto st : xml.child("w:styles").children("w:style")) {
        const std::string name = lower(st.child("w:name").attribute("w:val").as_string());
        const bool outline = st.child("w:pPr").child("w:outlineLvl");
        // rfind with position 0 is a prefix test, so "heading 1" and "heading 2" both match,
        // whereas "title" must match in full and leaves "subtitle" out.
        if (name.rfind("heading", 0) == 0 || name == "title" || outline)
            ids.emplace_back(st.attribute("w:styleId").as_string());
    }
    return ids;
}

// Collects text in document order and descends into elements it does not know, so text inside
// runs, links and insertions is found. Skipped are mc:Fallback, which repeats content given in
// another form beside it, field instructions, and text deleted under change tracking.
void paragraphText(const pugi::xml_node& n, std::string& out)
{
    for (auto c : n.children()) {
        const std::string_view name = c.name();
        if (name == "w:t")
            out += c.text().get();
        else if (name == "w:tab")
            out += '\t';
        else if (name == "w:br" || name == "w:cr")
            out += '\n';
        else if (name == "mc:Fallback" || name == "w:instrText" || name == "w:delText")
            continue;
        else
            paragraphText(c, out);
    }
}

// Turns the body into sections, which are stored as the document's pages. paragraph() gathers text
// under the current heading and flush() appends the result to e. The heading outlives a flush, so
// each part of a long section carries it until the next heading replaces it. Both references must
// outlive the walk.
struct DocxWalk {
    const std::vector<std::string>& headingIds;
    Extracted& e;
    std::optional<std::string> heading;
    std::string text;
    bool open = false;

    void flush()
    {
        // A heading with nothing below it still becomes a page with empty text, so it appears in
        // the table of contents. Without a heading, blank text adds nothing. The page number
        // follows from the count so far, so the numbers run from 1 without gaps.
        if (open && (heading || !trimmed(text).empty())) {
            ExtractedPage p;
            p.page = static_cast<int>(e.pages.size()) + 1;
            p.heading = heading;
            p.text = trimmed(text);
            e.pages.push_back(std::move(p));
        }
        text.clear();
        open = false;
    }

    bool isHeading(const pugi::xml_node& p) const
    {
        // In pugixml a missing child is a null node whose own children and attributes are empty
        // too, so a paragraph without properties simply ends up with an empty style.
        const auto ppr = p.child("w:pPr");
        if (ppr.child("w:outlineLvl"))
            return true;
        const std::string style = ppr.child("w:pStyle").attribute("w:val").as_string();
        if (style.empty())
            return false;
        const std::string l = lower(style);
        if (l.rfind("heading", 0) == 0 || l == "title")
            return true;
        return std::find(headingIds.begin(), headingIds.end(), style) != headingIds.end();
    }

    void paragraph(const pugi::xml_node& p)
    {
        std::string t;
        paragraphText(p, t);
        // The flush must come before the new heading is set, or the text gathered so far would be
        // filed under the wrong one. A blank paragraph in a heading style opens no section and is
        // dropped by the next test.
        if (isHeading(p) && !trimmed(t).empty()) {
            flush();
            heading = trimmed(t);
            open = true;
            return;
        }
        if (trimmed(t).empty())
            return;
        // The size is tested before the paragraph is added, so paragraphs are never split and a
        // part may pass the limit by its last one. With 11990 bytes gathered, a paragraph of 500
        // still joins and makes 12492 with the blank line; the one after it starts a new part.
        if (open && text.size() > kSectionBytes)
            flush(), open = true;  // keeps the heading for the section's next part
        open = true;
        if (!text.empty())
            text += "\n\n";
        text += t;
    }

    // Goes down through tables and other containers until it meets a paragraph, and no further:
    // what is nested inside a paragraph, such as a text box, becomes part of that paragraph's
    // text.
    void walk(const pugi::xml_node& n)
    {
        for (auto c : n.children()) {
            const std::string_view name = c.name();
            if (name == "w:p")
                paragraph(c);
            else if (name != "mc:Fallback")
                walk(c);
        }
    }
};

Extracted extractDocx(const std::string& data)
{
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer. It reads data in place, so data must outlive the
    // archive.
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    }
    // On success the archive takes over src; on failure src still belongs to this function and has
    // to be freed. ZIP_CHECKCONS makes the open fail when the archive's own records disagree.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    zip_error_fini(&err);
    if (!za) {
        zip_source_free(src);
        throw ApiError(422, "damaged", "the file is damaged or incomplete");
    }
    // Discarding closes the archive without writing anything, and the deleter also runs when one
    // of the calls below throws.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(za, [](zip_t* z) { zip_discard(z); });
    // Other kinds of file are zip archives too. Without this member the file is not a Word
    // document, so the answer is the wrong type and not damage.
    const auto body = zipMember(za, "word/document.xml");
    if (!body)
        throw ApiError(415, "type", "only PDF and DOCX files are accepted");
    const auto ids = headingStyles(zipMember(za, "word/styles.xml"));
    const auto xml = parseXml(*body);
    Extracted e;
    e.kind = "docx";
    DocxWalk w{ids, e, std::nullopt, {}, false};
    w.walk(xml.child("w:document").child("w:body"));
    w.open = true;
    // The last section has no heading after it to close it, so it is written out here. An empty
    // body still adds no page.
    w.flush();
    e.status = e.pages.empty() ? "no_text" : "ok";
    for (auto& p : e.pages)
        if (!p.text.empty())
            return e;
    // Reached when no section has body text. A document made of headings alone keeps its pages but
    // is marked as having no text.
    e.status = "no_text";
    return e;
}

// ---- writes -----------------------------------------------------------------------------

std::string checkedTitle(const std::string& raw)
{
    // The checks run on the raw title before trimming, so a line break at either end is refused
    // and not quietly removed. The length limit applies to the trimmed title and counts code
    // points, not bytes: 200 accented letters fit.
    std::vector<uint32_t> cps;
    if (!codePoints(raw, cps))
        throw ApiError(400, "bad_title", "the title is not valid");
    for (uint32_t cp : cps)
        if (isControl(cp))
            throw ApiError(400, "bad_title", "the title is not valid");
    std::string t = trimmed(raw);
    if (t.empty() || codePointLength(t) > kMaxTitle)
        throw ApiError(400, "bad_title", "the title is not valid");
    return t;
}

// Must run inside a write transaction, so that the pages and their index entries appear together.
void insertPages(Connection& w, int64_t docId, const std::vector<ExtractedPage>& pages)
{
    Stmt ins(w, "INSERT INTO doc_pages(doc_id, page, heading, text) VALUES(?,?,?,?)");
    Stmt fts(w, "INSERT INTO doc_fts(rowid, text) VALUES(?, ?)");
    for (const auto& p : pages) {
        ins.bind(1, docId).bind(2, p.page).bind(4, p.text);
        if (p.heading)
            ins.bind(3, *p.heading);
        else
            ins.bindNull(3);
        ins.run();
        ins.reset();
        // The index row takes the id of the page row just inserted, which search() joins on. The
        // id must be read before fts.run(), since that is an insert of its own on the same
        // connection.
        fts.bind(1, w.lastInsertId()).bind(2, p.text);
        fts.run();
        fts.reset();
    }
}

void removePages(Connection& w, int64_t docId)
{
    // FTS5's 'delete' command needs the same text that was indexed. It is read from doc_pages, so
    // the index has to be cleared before the rows are deleted.
    Stmt del(w, "INSERT INTO doc_fts(doc_fts, rowid, text) "
                "SELECT 'delete', id, text FROM doc_pages WHERE doc_id = ?");
    del.bind(1, docId).run();
    Stmt rows(w, "DELETE FROM doc_pages WHERE doc_id = ?");
    rows.bind(1, docId).run();
}

// The title and the content are checked before anything touches the disk. The file is written
// before the database row, so a committed row has its file, and a failed transaction takes the
// file away again.
json upload(Service& s, const AuthedUser& u, const httplib::Request& req)
{
    if (!req.has_file("file"))
        throw ApiError(400, "bad_request", "missing field file");
    const auto file = req.get_file_value("file");
    std::string title = stripExtension(file.filename);
    title = checkedTitle(title.empty() ? std::string("document") : title);
    auto doc = importDocument(file.content);

    const int64_t bytes = static_cast<int64_t>(file.content.size());
    const fs::path dir = docsFolder(s);
    fs::create_directories(dir);
    const std::string uid = docUid();
    const fs::path stored = dir / uid;  // never the uploaded name
    {
        std::ofstream out(stored, std::ios::binary | std::ios::trunc);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        // A stream keeps its failed state, so this one test also catches a file that could not be
        // opened or a write that fell short.
        if (!out.flush())
            throw std::runtime_error("cannot store an uploaded document");
    }
    const int64_t created = nowMicros();
    int64_t used = 0;
    try {
        s.db.write([&](Connection& w) {
            // The sum is taken inside the write transaction, so two uploads at once cannot both
            // pass on the same old total. With 45 MiB used, the first of two 4 MiB files brings it
            // to 49 and the second, at 53, is refused.
            used = usedBytes(w, u.id);
            if (used + bytes > kDocQuotaBytes)
                throw ApiError(413, "quota", "the documents would exceed the storage quota");
            Stmt ins(w, "INSERT INTO docs(uid, user_id, title, kind, bytes, pages, status, created) "
                        "VALUES(?,?,?,?,?,?,?,?)");
            ins.bind(1, uid).bind(2, u.id).bind(3, title).bind(4, doc.kind).bind(5, bytes)
                .bind(6, static_cast<int64_t>(doc.pages.size())).bind(7, doc.status).bind(8, created);
            ins.run();
            // The document's id is read as the argument, before insertPages adds rows that would
            // change the last insert id.
            insertPages(w, w.lastInsertId(), doc.pages);
            used += bytes;
        });
    } catch (...) {
        // The error_code form does not throw on a failed removal, so the exception that led here
        // is the one passed on.
        std::error_code ec;
        fs::remove(stored, ec);
        throw;
    }
    json d{{"uid", uid},
           {"title", title},
           {"kind", doc.kind},
           {"bytes", bytes},
           {"pages", doc.pages.size()},
           {"status", doc.status},
           {"created", formatIsoTime(created)}};
    return okJson({{"doc", std::move(d)}, {"used", used}});
}

// A missing key and a value that is not a string get the same 400 answer; an empty string passes
// and is left to the caller.
std::string bodyText(const json& b, const char* key)
{
    auto it = b.find(key);
    if (it == b.end() || !it->is_string())
        throw ApiError(400, "bad_request", std::string("missing field ") + key);
    return it->get<std::string>();
}

json action(Service& s, const AuthedUser& u, const Call& c)
{
    const json& b = c.body();
    const std::string act = b.value("action", std::string());
    if (act == "delete") {
        const auto o = owned(s, u, bodyText(b, "uid"));
        // The rows go first and the file only after the commit, so a failed transaction leaves the
        // document whole. A file that cannot be removed does not turn the answer into an error.
        s.db.write([&](Connection& w) {
            removePages(w, o.id);
            Stmt del(w, "DELETE FROM docs WHERE id = ? AND user_id = ?");
            del.bind(1, o.id).bind(2, u.id).run();
        });
        std::error_code ec;
        fs::remove(docsFolder(s) / o.doc["uid"].get<std::string>(), ec);
        return okJson({{"used", usedBytes(s.db.conn(), u.id)}});
    }
    if (act == "rename") {
        const auto o = owned(s, u, bodyText(b, "uid"));
        const std::string title = checkedTitle(bodyText(b, "title"));
        s.db.write([&](Connection& w) {
            Stmt up(w, "UPDATE docs SET title = ? WHERE id = ? AND user_id = ?");
            up.bind(1, title).bind(2, o.id).bind(3, u.id).run();
        });
        // Read again after the commit, so the answer shows the title as stored, trimmed by
        // checkedTitle.
        return okJson({{"doc", owned(s, u, o.doc["uid"].get<std::string>()).doc}});
    }
    if (act == "report") {
        // What the client refused before sending: kept for the administrators, cut to size.
        auto cut = [](std::string v, size_t max) {
            if (v.size() > max)
                v.resize(max);
            return v;
        };
        const std::string name = cut(b.value("filename", std::string()), kMaxReportName);
        const std::string reason = cut(b.value("reason", std::string()), 40);
        // The size is only a claim by the client; a missing or non-numeric value is recorded as 0
        // and the report is still kept.
        const int64_t size = b.contains("bytes") && b["bytes"].is_number()
                                 ? b["bytes"].get<int64_t>()
                                 : 0;
        s.db.write([&](Connection& w) {
            Stmt ins(w, "INSERT INTO doc_reports(user_id, at, filename, bytes, reason) "
                        "VALUES(?,?,?,?,?)");
            ins.bind(1, u.id).bind(2, nowMicros()).bind(3, name).bind(4, size).bind(5, reason).run();
        });
        return okJson();
    }
    throw ApiError(400, "unknown_action", "unknown action");
}

}  // namespace

fs::path docsFolder(const Service& s)
{
    if (!s.options.docsDir.empty())
        return s.options.docsDir;
    // By default the folder sits beside the database and carries its name: "/srv/app.db" gives
    // "/srv/app.db.docs". Two databases in one directory therefore keep their files apart.
    fs::path db(s.options.dbPath);
    return db.parent_path() / (db.filename().string() + ".docs");
}

Extracted importDocument(const std::string& data)
{
    if (data.empty())
        throw ApiError(415, "type", "only PDF and DOCX files are accepted");
    // Refused before any parser sees the data.
    if (data.size() > kDocMaxBytes)
        throw ApiError(413, "too_big", "the file is too big");
    // The content decides, never the name.
    if (data.rfind("%PDF-", 0) == 0)
        return extractPdf(data);
    // These four bytes open any ordinary zip archive, so extractDocx still has to find the Word
    // part inside.
    if (data.rfind("PK\x03\x04", 0) == 0)
        return extractDocx(data);
    throw ApiError(415, "type", "only PDF and DOCX files are accepted");
}

// Both handlers hold s by reference, so the Service must outlive the router.
void mountDocs(Router& r, Service& s)
{
    const std::string path = std::string(Router::kApiBase) + "docs.php";
    r.get(path, [&s](Call& c) {
        const auto u = requireUser(s, c);
        // The order of the tests decides between the views: q wins over the rest, then a missing
        // uid gives the list, then from or to gives pages, and a uid alone gives the table of
        // contents. An empty uid counts as missing, but an empty q still means a search, which
        // finds nothing.
        const auto uid = c.param("uid");
        if (auto q = c.param("q"))
            return search(s, u, (uid && !uid->empty()) ? uid : std::optional<std::string>(), *q);
        if (!uid || uid->empty())
            return list(s, u);
        if (c.param("from") || c.param("to"))
            return pages(s, u, *uid, c);
        return toc(s, u, *uid);
    });
    r.upload(path, [&s](Call& c, const httplib::Request& req) {
        const auto u = requireUser(s, c);
        // One address serves both kinds of POST: a multipart form carries a new file, and other
        // bodies are read as JSON with an action.
        if (req.is_multipart_form_data())
            return upload(s, u, req);
        return action(s, u, c);
    });
}

}  // namespace lumora::server
