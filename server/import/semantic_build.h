#pragma once

#include <cstdint>

namespace lumora::server {
class Connection;
}

namespace lumora::import {

struct SemanticOptions {
    int dims = 400;            // dimensions kept from the decomposition
    int oversample = 24;       // extra random directions for the randomized SVD
    int powerIterations = 2;   // sharpen the leading directions of a flat spectrum
    uint64_t seed = 20261215;  // the same corpus and seed give the same index
    float contextWeight = 0.0f;  // the verses before and after in the chapter
    float commentaryWeight = 1.0f;  // the verse and its commentary weigh alike (measured best)
    int minDocs = 2;           // a term in fewer verses carries no shared meaning
    // WordNet's data files; synonyms are kept only when the corpus uses them. Empty: none.
    const char* wordnetDir = "/usr/share/wordnet";
};

struct SemanticStats {
    int docs = 0;
    int terms = 0;
    int dims = 0;
    int synonyms = 0;
    double seconds = 0;
};

// Trains the latent semantic space from the verses and commentary chunks already in the
// database and stores it (tables semantic_terms, semantic_docs, semantic_synonyms;
// settings semantic_*).
SemanticStats buildSemanticIndex(server::Connection& db, const SemanticOptions& o = {});

}  // namespace lumora::import
