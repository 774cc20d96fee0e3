#pragma once

#include "catalog.h"
#include "db.h"
#include "http.h"
#include "throttle.h"
#include "language.h"
#include "semantic.h"
#include "verse_index.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumora::server {

// How fast sign-ins may fail and accounts be made before answers are delayed (429).
struct AuthLimits {
    AttemptLimit loginPerAccount{5, 900, 5};
    // Generous: a whole class may sit behind one address.
    AttemptLimit loginPerAddress{20, 900, 5};
    AttemptLimit registerPerAddress{10, 3600, 60};
};

struct ServiceOptions {
    std::string dbPath;
    std::string updatesDir;  // release manifest and installers; empty: no updates offered
    std::string docsDir;     // uploaded documents; empty: a folder beside the database
    // Both given: https only. Neither: plain http, which binds only to loopback unless
    // insecureBind says something in front of the service encrypts the traffic.
    std::string tlsCert;
    std::string tlsKey;
    bool insecureBind = false;
    AuthLimits authLimits;
    std::function<int64_t()> clock;  // microseconds for the limits; empty: the system clock
};

struct PreparedTheme;

// What every endpoint module shares: the database, the Bible's shape and the options.
struct Service {
    explicit Service(ServiceOptions o);
    ServiceOptions options;
    Database db;
    Catalog catalog;
    VerseIndex verses;
    CommentaryIndex commentary;
    SemanticIndex semantic;
    // Published knowledge documents as search reads them, by their published text.
    std::mutex preparedKnowledgeLock;
    std::unordered_map<std::string, std::shared_ptr<const PreparedTheme>> preparedKnowledge;
};

// A question as search and the study aids read it: Romanian words mapped to English through
// the lexicon, words the corpus knows kept as they are.
Question understand(const Service& s, std::string_view q);

// Books a search may look in (the "scope" or "books" parameter); empty means all.
std::vector<int> scopeBooks(const Service& s, const Call& c);

// Endpoint modules; each mounts its files on the router.
void mountBible(Router& r, Service& s);     // books, verse, commentary, xrefs
void mountStudyAids(Router& r, Service& s); // explain, relevance, related
void mountSearch(Router& r, Service& s);    // search, words
void mountAuth(Router& r, Service& s);      // auth
void mountRecords(Router& r, Service& s);   // threads, drafts, studies
void mountFeedback(Router& r, Service& s);  // feedback, searchlog
void mountUpdates(Router& r, Service& s);   // check-update and installer downloads
void mountKnowledge(Router& r, Service& s); // know
void mountAdmin(Router& r, Service& s);     // admin

// The verse ordinals of the first `limit` hits of a meaning search, as search.php ranks them.
std::vector<int64_t> searchHits(Service& s, const std::string& question, int limit);
void mountDocs(Router& r, Service& s);      // docs

}  // namespace lumora::server
