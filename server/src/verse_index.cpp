#include "verse_index.h"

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
        for (const auto& t : e.tokens)
            words_.insert(t.folded);
    }
}

const VerseIndex::Entry* VerseIndex::at(int64_t ordinal) const
{
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= entries_.size())
        return nullptr;
    const auto& e = entries_[static_cast<size_t>(ordinal)];
    return e.book < 0 ? nullptr : &e;
}

}  // namespace lumora::server
