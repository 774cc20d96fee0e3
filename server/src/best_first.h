#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace lumora::server {

// Keeps the n (id, score) pairs of highest score, best first; equal scores by lower id, so a
// ranking is the same from run to run.
template <typename Id, typename Score>
void keepBest(std::vector<std::pair<Id, Score>>& v, size_t n)
{
    auto better = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    if (v.size() > n) {
        std::partial_sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end(), better);
        v.resize(n);
    } else {
        std::sort(v.begin(), v.end(), better);
    }
}

}  // namespace lumora::server
