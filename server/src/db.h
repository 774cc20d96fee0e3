#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora::server {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Connection;

// A prepared statement; parameters are bound by position from 1.
class Stmt {
public:
    Stmt(Connection& conn, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    Stmt& bind(int i, double v);
    Stmt& bind(int i, std::string_view v);
    Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
    Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
    Stmt& bindBlob(int i, const void* data, size_t bytes);
    Stmt& bindNull(int i);
    Stmt& bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bindNull(i); }

    bool step();  // true while a row is available
    void run();   // step to completion
    void reset();

    int64_t i64(int col) const;
    int integer(int col) const { return static_cast<int>(i64(col)); }
    double real(int col) const;
    std::string text(int col) const;
    bool isNull(int col) const;

private:
    Connection& conn_;
    sqlite3_stmt* st_ = nullptr;
};

class Connection {
public:
    explicit Connection(const std::string& path, bool readOnly = false);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(std::string_view sql);
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(std::string_view what) const;

private:
    sqlite3* db_ = nullptr;
};

// The service database: one connection per thread (WAL lets readers run beside the writer),
// writes serialised through one lock and one immediate transaction each.
class Database {
public:
    explicit Database(std::string path);
    ~Database();

    Connection& conn();
    void write(const std::function<void(Connection&)>& body);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    uint64_t id_;
    std::mutex writeLock_;
};

}  // namespace lumora::server
