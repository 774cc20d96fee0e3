#pragma once

namespace lumora::server {

class Connection;

// Bible, commentary and search tables, filled once by the importer.
void createBibleSchema(Connection& c);
// Accounts, tokens, personal records, logs: created by the service when missing.
void createServiceSchema(Connection& c);

}  // namespace lumora::server
