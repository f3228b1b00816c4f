/*
 * Counts the bytes held by calls in progress, letting a caller either block in take or leave a
 * callback with try_take; give serves both kinds of waiter.
 */
#include "host/call_budget.h"

namespace qm::host {

CallBudget& CallBudget::process() {
    static CallBudget budget(kMaxCallBytes);
    return budget;
}

void CallBudget::take(std::size_t bytes) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return fits(bytes); });
    held_ += bytes;
}

bool CallBudget::try_take(std::size_t bytes, std::function<void()> wake) {
    std::lock_guard lk(m_);
    if (fits(bytes)) {
        held_ += bytes;
        return true;
    }
    // Queued under the lock that fits was checked under, so no give can slip in between and leave
    // this waiter unwoken.
    waiting_.push_back(std::move(wake));
    return false;
}

void CallBudget::give(std::size_t bytes) {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lk(m_);
        held_ -= bytes;
        // Emptied under the lock but called after it, since a callback that tries again needs the
        // same mutex.
        wake.swap(waiting_);
    }
    cv_.notify_all();
    // Each tries again; those that still do not fit wait once more.
    for (auto& w : wake) w();
}

std::size_t CallBudget::held() {
    std::lock_guard lk(m_);
    return held_;
}

}  // namespace qm::host
