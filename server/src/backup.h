#pragma once

#include <string>

namespace lumora::server {

// Copies the database at `source` to `target` with SQLite's online backup while the service
// keeps running: one read snapshot, so the copy holds every transaction committed before it
// began and none half. The copy is checked and then renamed into place, so `target` never
// holds a partial file. Throws DbError or std::runtime_error with the reason.
void backupDatabase(const std::string& source, const std::string& target);

}  // namespace lumora::server
