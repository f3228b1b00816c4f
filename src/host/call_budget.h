#pragma once
// How much of the page's calls the program holds at once. A call's body may
// be as large as the largest value the database bridge takes (320 MiB, one
// picture or video kept as text) and a little more for the rest of it; a
// larger one is refused as it arrives, before it is read. A call is held
// about three times over on its way to the disk (its text, its parsed
// arguments, the engine's record), so large calls go one after another:
// together they hold at most kMaxCallBytes, and small ones (the counter's,
// the reports') never wait for them.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace qm::host {

inline constexpr std::size_t kMaxCallBytes = std::size_t{321} * 1024 * 1024;
// Below this a call takes nothing of the budget.
inline constexpr std::size_t kLargeCallBytes = std::size_t{1} << 20;
inline constexpr const char* kCallTooLargeText =
    "the call is larger than the largest value the database takes (320 MiB); nothing was done";

class CallBudget {
public:
    // The one budget of the process, shared by every transport.
    static CallBudget& process();
    explicit CallBudget(std::size_t total) : total_(total) {}

    // Waits until `bytes` fit (a call of more than the whole budget goes once
    // nothing else is held).
    void take(std::size_t bytes);
    // Takes them only when they fit now; otherwise `wake` is called once
    // (from the thread that gives bytes back) when they may.
    bool try_take(std::size_t bytes, std::function<void()> wake);
    void give(std::size_t bytes);
    std::size_t held();

private:
    bool fits(std::size_t bytes) const { return held_ == 0 || held_ + bytes <= total_; }
    const std::size_t total_;
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t held_ = 0;
    std::vector<std::function<void()>> waiting_;
};

// Bytes of the budget, given back when it goes.
class BudgetHold {
public:
    BudgetHold() = default;
    BudgetHold(CallBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    BudgetHold(BudgetHold&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    BudgetHold& operator=(BudgetHold&& o) noexcept {
        if (this != &o) {
            release();
            budget_ = o.budget_;
            bytes_ = o.bytes_;
            o.budget_ = nullptr;
        }
        return *this;
    }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    ~BudgetHold() { release(); }
    void release() {
        if (budget_) budget_->give(bytes_);
        budget_ = nullptr;
    }

private:
    CallBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace qm::host
