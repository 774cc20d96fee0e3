/*
 * Pure computations on plain values, with no state between calls; modeToStorage and
 * modeFromStorage must agree on the stored text.
 */
#include "search_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace lumora::SearchRules {

int themeSlot(const QList<double> &scores)
{
    if (scores.size() < 2)
        return int(scores.size());
    int slot = 1;
    double largest = -1;
    const int last = std::min<int>(4, int(scores.size()) - 1);
    for (int i = 1; i <= last; ++i) {
        const double gap = scores.at(i - 1) - scores.at(i);
        if (gap > largest) {
            largest = gap;
            slot = i;
        }
    }
    return slot;
}

bool looksLikeWords(const QString &text)
{
    if (text.contains(QLatin1Char('?')))
        return false;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.trimmed().split(space, Qt::SkipEmptyParts).size() <= 3;
}

std::optional<MoreResults> moreResults(int shown, int total)
{
    if (total <= shown)
        return std::nullopt;
    constexpr int kMaxHits = 30;
    if (shown >= kMaxHits)
        return std::nullopt; // no larger request can bring more
    // With 9 shown of 50, 21 more are offered and the limit is 30; with 9 of 12 it is 3 and 12.
    const int offered = std::clamp(total - shown, 1, kMaxHits - shown);
    const int limit = std::clamp(total, 9, kMaxHits);
    return MoreResults{offered, limit};
}

QString modeToStorage(bool wordsMode, WordMode mode)
{
    return wordsMode ? QStringLiteral("words:") + wordModeName(mode) : QStringLiteral("sense");
}

StoredMode modeFromStorage(const std::optional<QString> &text)
{
    const QString stored = text.value_or(QStringLiteral("sense"));
    StoredMode out;
    // Unknown text after "words" still selects the words mode, with the default `exact`.
    out.wordsMode = stored.startsWith(QLatin1String("words"));
    for (WordMode mode : {WordMode::exact, WordMode::extended, WordMode::context})
        if (stored == QStringLiteral("words:") + wordModeName(mode))
            out.mode = mode;
    return out;
}

} // namespace lumora::SearchRules
