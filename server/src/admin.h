#pragma once

#include "service.h"

namespace lumora::server {

// Keeps what a logged search answered (its results beyond those shown included), so the
// administrators can see the question's full record. Called inside the log's transaction.
void recordAnswer(Connection& w, int64_t logId, const std::string& query, int shown,
                  const json& answer, const json& results);

// The questions with an expected answer, as {"ok", "tests": [{id, query, ref, label, added_at}]}.
json searchTests(Service& s);

}  // namespace lumora::server
