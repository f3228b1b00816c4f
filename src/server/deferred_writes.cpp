/*
 * Keeps, for each session token, a bounded queue of statements, and lets a later batch claim them.
 * record appends, take matches a batch against that queue and removes the matches once the capture
 * succeeds, and pending reports how many are left; the one mutex covers all three.
 */
#include "server/deferred_writes.h"

namespace qm::server {

void DeferredWrites::record(const std::string& token, Statement write,
                            const std::function<bool(const std::string&)>& live) {
    std::lock_guard lock(mutex_);
    // Only a token without a queue triggers the sweep, so most writes don't pay for the liveness
    // calls.
    if (!by_token_.count(token))
        for (auto it = by_token_.begin(); it != by_token_.end();)
            it = live(it->first) ? std::next(it) : by_token_.erase(it);
    auto& list = by_token_[token];
    list.push_back(std::move(write));
    if (list.size() > kMaxDeferredWrites) list.pop_front();
}

DeferredWrites::Outcome DeferredWrites::take(const std::string& token, const std::vector<Statement>& batch,
                                             const std::function<std::optional<std::string>()>& capture) {
    std::lock_guard lock(mutex_);
    auto found = by_token_.find(token);
    std::vector<std::size_t> matched;
    std::size_t next = 0;
    // The search only moves forward: with A, B, C queued, the batch A, C matches 0 and 2, while C,
    // A is refused.
    for (const auto& s : batch) {
        if (found == by_token_.end()) return {Take::NotDeferred, {}};
        const auto& list = found->second;
        while (next < list.size() && !(list[next].sql == s.sql && list[next].params == s.params)) ++next;
        if (next == list.size()) return {Take::NotDeferred, {}};
        matched.push_back(next++);
    }
    if (auto err = capture()) return {Take::Failed, *err};
    // An empty batch can get here without a queue. Erasing from the highest index down keeps the
    // lower ones valid.
    if (found != by_token_.end())
        for (auto it = matched.rbegin(); it != matched.rend(); ++it)
            found->second.erase(found->second.begin() + static_cast<std::ptrdiff_t>(*it));
    return {Take::Recorded, {}};
}

std::size_t DeferredWrites::pending(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto it = by_token_.find(token);
    return it == by_token_.end() ? 0 : it->second.size();
}

}  // namespace qm::server
