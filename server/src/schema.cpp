/*
 * Lays out the SQLite database in two independent halves: the texts that are searched, and what
 * the service gathers about its users and their questions. Each function hands one script to the
 * connection, and each statement in it is skipped when its object already exists, so both can run
 * again on a filled database. That also means an edited column or constraint reaches new databases
 * only; a table that already exists keeps its old shape. The scripts create tables and indexes but
 * no triggers, so keeping the full-text indexes in step is left to whoever writes the rows.
 */
#include "schema.h"

#include "db.h"

namespace lumora::server {

// The id of a verse ties this schema to the search. It serves as the row number of verses_fts, so
// a full-text match gives a verse's canonical position directly, and the search uses that number
// to find the verse in memory and to read its marked-up text. Renumbering verses without
// rebuilding the full-text index would make matches point at the wrong verses.
void createBibleSchema(Connection& c)
{
    // Both fts5 tables name an outside content table, so they hold only the index and read column
    // values back from verses or comm_chunks by id. Inserting a row there does not index it: the
    // same id and text must be inserted into the fts5 table, or the index rebuilt. With
    // remove_diacritics 2 accented letters match their plain forms. The index comm_chunks_place
    // fits the lookup of the commentary over a verse, which fixes book and chapter and then bounds
    // entry_vs.
    c.exec(R"SQL(
CREATE TABLE IF NOT EXISTS books(
    id INTEGER PRIMARY KEY,          -- canonical order from 0
    code TEXT NOT NULL UNIQUE,
    osis TEXT NOT NULL,
    name TEXT NOT NULL,
    testament TEXT NOT NULL,
    verses TEXT NOT NULL             -- JSON list of verse counts per chapter
);
CREATE TABLE IF NOT EXISTS verses(
    id INTEGER PRIMARY KEY,          -- position in canonical order
    book INTEGER NOT NULL,
    chapter INTEGER NOT NULL,
    verse INTEGER NOT NULL,
    text TEXT NOT NULL,              -- with <span class="Isus"> around the words of Jesus
    plain TEXT NOT NULL,
    has_commentary INTEGER NOT NULL DEFAULT 0,
    cited_by INTEGER NOT NULL DEFAULT 0,
    UNIQUE(book, chapter, verse)
);
CREATE VIRTUAL TABLE IF NOT EXISTS verses_fts USING fts5(
    plain, content='verses', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS comm_chunks(
    id INTEGER PRIMARY KEY,
    book INTEGER NOT NULL,
    chapter INTEGER NOT NULL,
    entry_vs INTEGER NOT NULL,       -- the verses whose commentary this chunk belongs to
    entry_ve INTEGER NOT NULL,
    vs INTEGER NOT NULL,             -- the verses the chunk itself speaks of
    ve INTEGER NOT NULL,
    idx INTEGER NOT NULL,
    heading TEXT,
    body TEXT NOT NULL,              -- the segment texts joined
    segments TEXT NOT NULL           -- JSON list of {t, refs}
);
CREATE INDEX IF NOT EXISTS comm_chunks_place ON comm_chunks(book, chapter, entry_vs);
CREATE VIRTUAL TABLE IF NOT EXISTS comm_fts USING fts5(
    body, content='comm_chunks', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS xrefs(
    chunk INTEGER NOT NULL,
    src_book INTEGER NOT NULL, src_chapter INTEGER NOT NULL, src_vs INTEGER NOT NULL,
    src_ve INTEGER NOT NULL,
    dst_book INTEGER NOT NULL, dst_chapter INTEGER NOT NULL, dst_vs INTEGER NOT NULL,
    dst_ve INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS xrefs_dst ON xrefs(dst_book, dst_chapter, dst_vs);
CREATE INDEX IF NOT EXISTS xrefs_src ON xrefs(src_book, src_chapter, src_vs);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL");
}

// Several keys carry rules that other code leans on. The primary key of records is the conflict
// target of the upsert that stores personal records, and SQLite refuses that statement if no
// matching unique key exists. The key of marks allows one row per query, verse and device, so
// counting the rows for a query and verse counts devices. The id of search_log is the rowid, which
// is why the last insert id can serve as log_id in the tables that follow up a search.
void createServiceSchema(Connection& c)
{
    // NOCASE makes e-mail addresses that differ only in the case of ASCII letters the same key, in
    // users and in velmar_accounts alike. The REFERENCES clauses bind only on connections where
    // SQLite's foreign_keys setting is on, and this script does not set it. The log_id columns
    // declare no reference at all, so deleting a search_log row leaves its events and answers
    // behind. As with the Bible text, doc_fts must be filled alongside doc_pages under the same
    // id.
    c.exec(R"SQL(
CREATE TABLE IF NOT EXISTS users(
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    pw_hash TEXT,                    -- null for accounts that only sign in through velmar
    display_name TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL DEFAULT 'user',
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS velmar_accounts(
    email TEXT PRIMARY KEY COLLATE NOCASE,
    pw_hash TEXT NOT NULL,
    display_name TEXT NOT NULL DEFAULT '',
    user_id INTEGER REFERENCES users(id)
);
CREATE TABLE IF NOT EXISTS tokens(
    hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    kind TEXT NOT NULL,              -- access | refresh
    family TEXT NOT NULL,            -- one sign-in: every rotation keeps it
    expires INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS tokens_family ON tokens(family);
CREATE TABLE IF NOT EXISTS records(
    user_id INTEGER NOT NULL REFERENCES users(id),
    kind TEXT NOT NULL,
    uid TEXT NOT NULL,
    updated INTEGER NOT NULL,        -- microseconds; for a tombstone the deletion time
    deleted INTEGER,
    data TEXT,
    PRIMARY KEY(user_id, kind, uid)
);
CREATE TABLE IF NOT EXISTS search_log(
    id INTEGER PRIMARY KEY,
    at INTEGER NOT NULL,
    query TEXT NOT NULL,
    device TEXT NOT NULL,
    scope TEXT NOT NULL,
    version TEXT NOT NULL,
    platform TEXT NOT NULL,
    results INTEGER NOT NULL,
    ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS search_events(
    id INTEGER PRIMARY KEY,
    log_id INTEGER NOT NULL,
    at INTEGER NOT NULL,
    device TEXT NOT NULL,
    event TEXT NOT NULL,
    ref TEXT,
    detail TEXT
);
CREATE TABLE IF NOT EXISTS feedback(
    id INTEGER PRIMARY KEY,
    at INTEGER NOT NULL,
    query TEXT NOT NULL,             -- trimmed, lower case
    ref TEXT NOT NULL,
    signal TEXT NOT NULL,
    device TEXT NOT NULL,
    from_ref TEXT
);
CREATE INDEX IF NOT EXISTS search_events_log ON search_events(log_id, event);
CREATE INDEX IF NOT EXISTS feedback_device ON feedback(device, query, at);
-- What a logged search answered, for the administrators' question log.
CREATE TABLE IF NOT EXISTS search_answers(
    log_id INTEGER PRIMARY KEY,
    qkey TEXT NOT NULL,              -- trimmed, lower case, as feedback keys questions
    top_score REAL,                  -- null when nothing was found
    shown INTEGER NOT NULL,
    themes TEXT NOT NULL DEFAULT '[]',
    periods TEXT NOT NULL DEFAULT '[]',
    results TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS search_answers_qkey ON search_answers(qkey);
-- Questions sorted into groups of similar wording, filled a batch at a time.
CREATE TABLE IF NOT EXISTS question_groups(
    log_id INTEGER PRIMARY KEY,
    gkey TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS question_groups_key ON question_groups(gkey);
-- Questions with the verse an administrator marked as their expected answer.
CREATE TABLE IF NOT EXISTS search_tests(
    id INTEGER PRIMARY KEY,
    qkey TEXT NOT NULL UNIQUE,
    query TEXT NOT NULL,
    ref TEXT NOT NULL,
    log_id INTEGER,
    added_by INTEGER,
    at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sign_ins(
    user_id INTEGER PRIMARY KEY,
    at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS docs(
    id INTEGER PRIMARY KEY,
    uid TEXT NOT NULL UNIQUE,        -- also the stored file's name
    user_id INTEGER NOT NULL REFERENCES users(id),
    title TEXT NOT NULL,
    kind TEXT NOT NULL,              -- pdf | docx
    bytes INTEGER NOT NULL,
    pages INTEGER NOT NULL,
    status TEXT NOT NULL,            -- ok | no_text
    created INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS docs_user ON docs(user_id, created);
CREATE TABLE IF NOT EXISTS doc_pages(
    id INTEGER PRIMARY KEY,
    doc_id INTEGER NOT NULL REFERENCES docs(id),
    page INTEGER NOT NULL,
    heading TEXT,
    text TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS doc_pages_place ON doc_pages(doc_id, page);
CREATE VIRTUAL TABLE IF NOT EXISTS doc_fts USING fts5(
    text, content='doc_pages', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS doc_reports(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL,
    at INTEGER NOT NULL,
    filename TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    reason TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS marks(
    query TEXT NOT NULL,
    ref TEXT NOT NULL,
    device TEXT NOT NULL,
    at INTEGER NOT NULL,
    PRIMARY KEY(query, ref, device)
);
CREATE TABLE IF NOT EXISTS know_docs(
    kind TEXT NOT NULL,              -- chrono | theme
    slug TEXT NOT NULL,
    published TEXT,                  -- JSON of the published version
    published_by TEXT,
    published_at INTEGER,
    draft TEXT,                      -- JSON of the draft
    draft_by TEXT,
    draft_at INTEGER,
    head INTEGER NOT NULL,           -- the version a save must name as its base
    PRIMARY KEY(kind, slug)
);
CREATE TABLE IF NOT EXISTS know_versions(
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    slug TEXT NOT NULL,
    action TEXT NOT NULL,            -- save | publish | discard | delete | restore | import
    doc TEXT NOT NULL,
    user TEXT,
    created INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS know_versions_doc ON know_versions(kind, slug, id);
)SQL");
}

}  // namespace lumora::server
