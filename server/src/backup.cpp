/*
 * Builds the copy under a side name next to the target, checks it there and only then renames it.
 * Both connections and the check statement sit in an inner block, so they go out of scope before
 * the rename.
 */
#include "backup.h"

#include "db.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace lumora::server {

void backupDatabase(const std::string& source, const std::string& target)
{
    namespace fs = std::filesystem;
    if (!fs::is_regular_file(source))
        throw std::runtime_error("no database at " + source);
    const std::string partial = target + ".partial";
    std::error_code ec;
    fs::remove(partial, ec);
    {
        Connection from(source, /*readOnly=*/true);
        Connection to(partial);
        sqlite3_backup* b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
        if (!b)
            to.fail("backup");
        // All pages in one step: a step by step copy starts over whenever the service writes.
        // WAL keeps the service's writers going meanwhile.
        int rc = SQLITE_OK;
        // Busy or locked is worth another try, up to 100 tries with 100 ms pauses, so about ten
        // seconds of waiting. Other results end the loop at once, SQLITE_DONE being the one that
        // means success.
        for (int tries = 0; tries < 100; ++tries) {
            rc = sqlite3_backup_step(b, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Ends the backup before the check reads the copy; rc still holds the result of the last
        // step.
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            fs::remove(partial, ec);
            throw DbError(std::string("backup failed: ") + sqlite3_errstr(rc));
        }
        Stmt check(to, "PRAGMA quick_check");
        if (!check.step() || check.text(0) != "ok") {
            fs::remove(partial, ec);
            throw DbError("the copy does not pass SQLite's check");
        }
    }
    fs::rename(partial, target);
}

}  // namespace lumora::server
