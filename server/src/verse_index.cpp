#include "verse_index.h"

#include <algorithm>
#include <unordered_map>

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
        std::vector<std::string_view> ws;
        ws.reserve(e.tokens.size());
        for (const auto& t : e.tokens) {
            words_.insert(t.folded);
            ws.push_back(t.folded);
        }
        bm25_.add(static_cast<uint32_t>(id), ws);
    }
    bm25_.finish();
    std::unordered_map<std::string_view, uint32_t> number;
    const auto& vocab = bm25_.vocabulary();
    for (size_t i = 0; i < vocab.size(); ++i)
        number.emplace(vocab[i], static_cast<uint32_t>(i));
    for (auto& e : entries_) {
        e.words.reserve(e.tokens.size());
        for (const auto& t : e.tokens)
            e.words.push_back(number.at(t.folded));
    }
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
    std::vector<std::vector<std::string>> texts;
    Stmt q(c, "SELECT id, book, chapter, vs, idx, body, ve FROM comm_chunks ORDER BY id");
    while (q.step()) {
        auto id = static_cast<size_t>(q.i64(0));
        if (id >= chunks_.size()) {
            chunks_.resize(id + 1);
            texts.resize(id + 1);
        }
        auto& ch = chunks_[id];
        ch.book = q.integer(1);
        ch.chapter = q.integer(2);
        ch.vs = q.integer(3);
        ch.ve = std::max(ch.vs, q.integer(6));
        ch.idx = q.integer(4);
        auto ws = words(q.text(5));
        bm25_.add(static_cast<uint32_t>(id), std::vector<std::string_view>(ws.begin(), ws.end()));
        std::sort(ws.begin(), ws.end());
        ws.erase(std::unique(ws.begin(), ws.end()), ws.end());
        texts[id] = std::move(ws);
    }
    bm25_.finish();
    for (const auto& ws : texts)
        vocab_.insert(vocab_.end(), ws.begin(), ws.end());
    std::sort(vocab_.begin(), vocab_.end());
    vocab_.erase(std::unique(vocab_.begin(), vocab_.end()), vocab_.end());
    for (size_t id = 0; id < chunks_.size(); ++id)
        for (const auto& w : texts[id])
            chunks_[id].words.push_back(static_cast<uint32_t>(
                std::lower_bound(vocab_.begin(), vocab_.end(), w) - vocab_.begin()));
}

const CommentaryIndex::Chunk* CommentaryIndex::at(int64_t id) const
{
    if (id < 0 || static_cast<size_t>(id) >= chunks_.size())
        return nullptr;
    const auto& ch = chunks_[static_cast<size_t>(id)];
    return ch.book < 0 ? nullptr : &ch;
}

}  // namespace lumora::server
