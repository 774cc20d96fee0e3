#pragma once

#include "db.h"
#include "text.h"
#include "word_index.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::server {

// The plain verse texts with their words, held in memory so that counting a common word over
// the whole Bible does not re-read and re-tokenize thousands of rows per request.
class VerseIndex {
public:
    struct Entry {
        int book = -1;  // -1: no verse stored at this ordinal
        int chapter = 0;
        int verse = 0;
        bool hasCommentary = false;
        std::string plain;
        std::vector<Token> tokens;
        std::vector<uint32_t> words;  // the distinct words' numbers in wordIndex().vocabulary()
    };

    explicit VerseIndex(Connection& c);
    const Entry* at(int64_t ordinal) const;
    // The book of the verse at an ordinal, -1 when none; read for every verse of a ranking,
    // so kept apart from the entries.
    int bookOf(int64_t ordinal) const
    {
        return ordinal >= 0 && static_cast<size_t>(ordinal) < books_.size()
                   ? books_[static_cast<size_t>(ordinal)]
                   : -1;
    }
    const std::vector<Entry>& entries() const { return entries_; }
    bool hasWord(std::string_view folded) const { return bm25_.contains(folded); }
    // The verses' words for BM25, by ordinal.
    const WordIndex& wordIndex() const { return bm25_; }

private:
    std::vector<Entry> entries_;  // by ordinal
    std::vector<int16_t> books_;  // by ordinal
    WordIndex bm25_;
};

// The commentary chunks' places and distinct words, so that a search can weigh a hundred
// chunks against a question without reading and tokenizing their texts. The words are
// numbers into one sorted vocabulary.
class CommentaryIndex {
public:
    struct Chunk {
        int book = -1;  // -1: no chunk with this id
        int chapter = 0;
        int vs = 0;
        int ve = 0;  // the verses the chunk speaks of
        int idx = 0;
        std::vector<uint32_t> words;
    };

    explicit CommentaryIndex(Connection& c);
    const Chunk* at(int64_t id) const;
    const std::vector<std::string>& vocabulary() const { return bm25_.vocabulary(); }
    // The chunks' words for BM25, by chunk id.
    const WordIndex& wordIndex() const { return bm25_; }

private:
    WordIndex bm25_;
    std::vector<Chunk> chunks_;  // by id
};

}  // namespace lumora::server
