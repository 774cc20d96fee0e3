#include "throttle.h"

#include <algorithm>

namespace lumora::server {

namespace {
constexpr int64_t kSecond = 1000000;
// Beyond this many keys, the ones whose window has passed are dropped, so a flood of invented
// accounts or addresses cannot grow the table without bound.
constexpr size_t kPruneAbove = 10000;
// Enough history for any sensible limit; older stamps only lengthen a wait already at its cap.
constexpr size_t kMaxStamps = 64;
}  // namespace

Throttle::Throttle(Clock clock) : clock_(std::move(clock)) {}

std::optional<int64_t> Throttle::admit(
    const std::vector<std::pair<std::string, AttemptLimit>>& keys)
{
    const int64_t now = clock_();
    std::lock_guard guard(lock_);
    int64_t wait = 0;
    for (const auto& [key, limit] : keys) {
        if (limit.attempts <= 0)
            continue;
        auto it = entries_.find(key);
        if (it == entries_.end())
            continue;
        auto& stamps = it->second.stamps;
        const int64_t window = limit.windowSeconds * kSecond;
        stamps.erase(stamps.begin(), std::lower_bound(stamps.begin(), stamps.end(), now - window));
        const auto over = static_cast<int64_t>(stamps.size()) - limit.attempts;
        if (over < 0)
            continue;
        const int64_t delay =
            std::min(limit.firstDelaySeconds * kSecond << std::min<int64_t>(over, 30), window);
        wait = std::max(wait, stamps.back() + delay - now);
    }
    if (wait > 0)
        return (wait + kSecond - 1) / kSecond;

    if (entries_.size() > kPruneAbove)
        prune(now);
    for (const auto& [key, limit] : keys) {
        if (limit.attempts <= 0)
            continue;
        auto& e = entries_[key];
        e.windowMicros = limit.windowSeconds * kSecond;
        if (e.stamps.size() >= kMaxStamps)
            e.stamps.erase(e.stamps.begin());
        e.stamps.push_back(now);
    }
    return std::nullopt;
}

void Throttle::forgetLast(const std::string& key)
{
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it != entries_.end() && !it->second.stamps.empty())
        it->second.stamps.pop_back();
}

void Throttle::clear(const std::string& key)
{
    std::lock_guard guard(lock_);
    entries_.erase(key);
}

void Throttle::prune(int64_t now)
{
    std::erase_if(entries_, [now](const auto& kv) {
        const Entry& e = kv.second;
        return e.stamps.empty() || e.stamps.back() < now - e.windowMicros;
    });
}

}  // namespace lumora::server
