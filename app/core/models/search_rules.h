#pragma once

#include "word_result.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumora {

// The small decisions of the search screen, kept apart from the widgets so that they can be
// checked on their own.
namespace SearchRules {

// After how many hits the theme panels stand: where the scores drop most among the first hits.
int themeSlot(const QList<double> &scores);

// The text reads as a word or a short phrase (no "?", at most three pieces).
bool looksLikeWords(const QString &text);

// How many more hits "more results" offers, and the limit it asks for; none when a larger
// request cannot bring more.
struct MoreResults
{
    int offered = 0;
    int limit = 0;
};
std::optional<MoreResults> moreResults(int shown, int total);

// The stored search mode: "sense", or "words:" and the word mode's name.
QString modeToStorage(bool wordsMode, WordMode mode);
struct StoredMode
{
    bool wordsMode = false;
    WordMode mode = WordMode::exact;
};
StoredMode modeFromStorage(const std::optional<QString> &text);

} // namespace SearchRules

} // namespace lumora
