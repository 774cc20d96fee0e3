/*
 * Wraps the SQLite C API so that failures in opening, preparing, stepping and exec surface as
 * DbError, and destructors release statements and handles. Database gives each thread its own
 * Connection, opened on first use and kept in a thread-local map under the database's id. A Stmt
 * is prepared on one Connection and keeps a reference to it, so the Connection must outlive it.
 * Reads go straight through conn(), while changes go through write(), which wraps a callback in
 * one transaction under one lock.
 */
#include "db.h"

#include <atomic>
#include <unordered_map>

namespace lumora::server {

Stmt::Stmt(Connection& conn, std::string_view sql) : conn_(conn)
{
    if (sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &st_,
                           nullptr) != SQLITE_OK)
        conn.fail("prepare");
}

Stmt::~Stmt()
{
    sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, int64_t v)
{
    sqlite3_bind_int64(st_, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, double v)
{
    sqlite3_bind_double(st_, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, std::string_view v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be gone before
    // step().
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bindBlob(int i, const void* data, size_t bytes)
{
    sqlite3_bind_blob(st_, i, data, static_cast<int>(bytes), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bindNull(int i)
{
    sqlite3_bind_null(st_, i);
    return *this;
}

bool Stmt::step()
{
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    conn_.fail("step");
}

void Stmt::run()
{
    while (step()) {
    }
}

void Stmt::reset()
{
    // sqlite3_reset alone keeps the old bindings; clearing them turns each parameter to NULL, so
    // the next round must bind them all again.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int64_t Stmt::i64(int col) const
{
    return sqlite3_column_int64(st_, col);
}

double Stmt::real(int col) const
{
    return sqlite3_column_double(st_, col);
}

std::string Stmt::text(int col) const
{
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    if (!p)
        return {};
    // The byte count is asked for after the text, so it fits the UTF-8 form and keeps embedded
    // zero bytes. NULL and an empty string both come back empty; isNull tells them apart.
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

bool Stmt::isNull(int col) const
{
    return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

Connection::Connection(const std::string& path, bool readOnly)
{
    int flags = readOnly ? SQLITE_OPEN_READONLY
                         : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite then does no locking on the handle, so two threads must not use one Connection at the
    // same time.
    flags |= SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, and its message has to be read before the
        // close.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "open";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database: " + msg);
    }
    sqlite3_busy_timeout(db_, 10000);
    // SQLite keeps this setting per connection, so each one turns it on.
    exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection()
{
    sqlite3_close_v2(db_);
}

void Connection::exec(std::string_view sql)
{
    std::string s(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "exec";
        sqlite3_free(err);
        throw DbError(msg);
    }
}

int64_t Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const
{
    return sqlite3_changes(db_);
}

void Connection::fail(std::string_view what) const
{
    // sqlite3_errmsg describes the latest call on the handle, so call this straight after the
    // failure.
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

namespace {
// Ids are not reused, so a connection left in another thread's map cannot be taken for that of a
// later Database.
std::atomic<uint64_t> nextDatabaseId{1};
thread_local std::unordered_map<uint64_t, std::unique_ptr<Connection>> threadConnections;
}  // namespace

Database::Database(std::string path) : path_(std::move(path)), id_(nextDatabaseId++)
{
    auto& c = conn();
    c.exec("PRAGMA journal_mode=WAL");
    c.exec("PRAGMA synchronous=NORMAL");
}

Database::~Database()
{
    // Connections of other threads close when those threads end; this thread's now.
    threadConnections.erase(id_);
}

Connection& Database::conn()
{
    // If opening throws, the slot stays empty and the next call tries again.
    auto& slot = threadConnections[id_];
    if (!slot) {
        slot = std::make_unique<Connection>(path_);
        // Every request thread has its own connection; mapped pages are shared by them all
        // and read without a copy, where each connection's own page cache would be cold.
        slot->exec("PRAGMA mmap_size=1073741824");
    }
    return *slot;
}

void Database::write(const std::function<void(Connection&)>& body)
{
    // The mutex is not recursive, so body must not call write() again. BEGIN IMMEDIATE takes
    // SQLite's write lock at once, so what body reads cannot be changed by another writer before
    // COMMIT.
    std::lock_guard lock(writeLock_);
    auto& c = conn();
    c.exec("BEGIN IMMEDIATE");
    try {
        body(c);
        c.exec("COMMIT");
    } catch (...) {
        c.exec("ROLLBACK");
        throw;
    }
}

}  // namespace lumora::server
