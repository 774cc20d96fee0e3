/*
 * Loads verses and commentary chunks from the database in the constructors, into vectors addressed
 * by row id, so that later lookups need no SQL. Each row's folded words go into a WordIndex, and
 * once finish() has numbered the vocabulary, documentWords() supplies the numbers stored with each
 * entry. Ids missing from the table leave default entries with book -1, which at() answers with
 * null, as it does ids out of range.
 */
#include "verse_index.h"

#include <algorithm>

namespace lumora::server {

VerseIndex::VerseIndex(Connection& c)
{
    Stmt q(c, "SELECT id, book, chapter, verse, plain, has_commentary FROM verses ORDER BY id");
    while (q.step()) {
        auto id = static_cast<size_t>(q.i64(0));
        if (id >= entries_.size())
            entries_.resize(id + 1);
        auto& e = entries_[id];
        e.book = q.integer(1);
        e.chapter = q.integer(2);
        e.verse = q.integer(3);
        e.plain = q.text(4);
        e.hasCommentary = q.integer(5) != 0;
        e.tokens = tokenize(e.plain);
        // These views point into e.tokens, which must stay unchanged until add() has copied the
        // words.
        std::vector<std::string_view> ws;
        ws.reserve(e.tokens.size());
        for (const auto& t : e.tokens)
            ws.push_back(t.folded);
        bm25_.add(static_cast<uint32_t>(id), ws);
    }
    bm25_.finish();
    auto numbers = bm25_.documentWords();
    // Word numbers exist only after finish(), hence this second pass over the entries.
    for (size_t id = 0; id < entries_.size() && id < numbers.size(); ++id)
        entries_[id].words = std::move(numbers[id]);
    books_.reserve(entries_.size());
    for (const auto& e : entries_)
        books_.push_back(static_cast<int16_t>(e.book));
}

const VerseIndex::Entry* VerseIndex::at(int64_t ordinal) const
{
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= entries_.size())
        return nullptr;
    const auto& e = entries_[static_cast<size_t>(ordinal)];
    return e.book < 0 ? nullptr : &e;
}

CommentaryIndex::CommentaryIndex(Connection& c)
{
    Stmt q(c, "SELECT id, book, chapter, vs, idx, body, ve FROM comm_chunks ORDER BY id");
    while (q.step()) {
        auto id = static_cast<size_t>(q.i64(0));
        if (id >= chunks_.size())
            chunks_.resize(id + 1);
        auto& ch = chunks_[id];
        ch.book = q.integer(1);
        ch.chapter = q.integer(2);
        ch.vs = q.integer(3);
        // A ve below vs, such as 0, becomes vs, so the range is not reversed.
        ch.ve = std::max(ch.vs, q.integer(6));
        ch.idx = q.integer(4);
        const auto ws = words(q.text(5));
        bm25_.add(static_cast<uint32_t>(id), std::vector<std::string_view>(ws.begin(), ws.end()));
    }
    bm25_.finish();
    auto numbers = bm25_.documentWords();
    for (size_t id = 0; id < chunks_.size() && id < numbers.size(); ++id)
        chunks_[id].words = std::move(numbers[id]);
}

const CommentaryIndex::Chunk* CommentaryIndex::at(int64_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= chunks_.size())
        return nullptr;
    const auto& ch = chunks_[static_cast<size_t>(id)];
    return ch.book < 0 ? nullptr : &ch;
}

}  // namespace lumora::server
