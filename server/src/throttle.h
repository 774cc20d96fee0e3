#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora::server {

// How many attempts a key gets within a sliding window before each further one has to wait;
// the wait starts at firstDelaySeconds and doubles with every attempt, at most the window.
// attempts == 0 switches the limit off.
struct AttemptLimit {
    int attempts = 5;
    int64_t windowSeconds = 900;
    int64_t firstDelaySeconds = 5;
};

// Counts attempts per key (an account, an address) against an injectable clock, so guessing
// passwords or making accounts in bulk slows down without anyone being locked out for good.
class Throttle {
public:
    using Clock = std::function<int64_t()>;  // microseconds

    explicit Throttle(Clock clock);

    // Counts one attempt on every key, or none when any of them must wait; then the answer is
    // the whole seconds to wait (at least 1).
    std::optional<int64_t> admit(const std::vector<std::pair<std::string, AttemptLimit>>& keys);
    // The key's newest attempt did not count after all (a sign-in that succeeded).
    void forgetLast(const std::string& key);
    // The key starts afresh.
    void clear(const std::string& key);

private:
    struct Entry {
        std::vector<int64_t> stamps;  // oldest first, only those inside the window
        int64_t windowMicros = 0;
    };
    void prune(int64_t now);

    Clock clock_;
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace lumora::server
