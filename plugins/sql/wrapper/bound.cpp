/*
 * Stops a long-running SQLite statement from within the engine's progress callback. Arming sets a
 * deadline and a question to ask, and the callback checks both while the engine works. A non-zero
 * return interrupts the statement, and the cause stays in reason_.
 */
#include "sql/wrapper/bound.h"

namespace qm::sql {

namespace {

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t kGoneAskEveryNs = 20'000'000;

}  // namespace

std::string spoken_duration(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 60'000 == 0) {
        const auto m = ms / 60'000;
        return std::to_string(m) + (m == 1 ? " minute" : " minutes");
    }
    if (ms % 1000 == 0) {
        const auto s = ms / 1000;
        return std::to_string(s) + (s == 1 ? " second" : " seconds");
    }
    // Tenths are cut, not rounded: 1550 ms gives "15" and so "1.5 seconds", while 250 ms gives
    // "2", padded to "02" for "0.2 seconds".
    std::string tenths = std::to_string(ms / 100);
    if (tenths.size() < 2) tenths.insert(0, 1, '0');
    return tenths.substr(0, tenths.size() - 1) + "." + tenths.substr(tenths.size() - 1) + " seconds";
}

// The engine keeps this raw pointer, so the object must not move or die while the handler is
// installed.
void StatementBound::install(sqlite3* handle) { sqlite3_progress_handler(handle, kBoundLookEvery, on_progress, this); }

void StatementBound::arm(std::chrono::milliseconds limit, std::function<bool()> gone) {
    reason_ = Reason::None;
    const std::int64_t now = steady_ns();
    // Zero stands for no deadline, so a limit of zero or less never times out.
    deadline_ns_ = limit.count() > 0 ? now + std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count() : 0;
    gone_ = std::move(gone);
    gone_asked_ns_ = now;
}

// Leaves reason_ alone, so the cause can still be read until the next arm().
void StatementBound::disarm() {
    deadline_ns_ = 0;
    gone_ = nullptr;
}

int StatementBound::on_progress(void* arg) {
    auto& b = *static_cast<StatementBound*>(arg);
    // Tested before the early return below, so closing also interrupts statements that have no
    // limit.
    if (b.closing_ && b.closing_->load(std::memory_order_relaxed)) {
        b.reason_ = Reason::Closing;
        return 1;
    }
    if (b.deadline_ns_ == 0 && !b.gone_) return 0;
    const std::int64_t now = steady_ns();
    if (b.deadline_ns_ != 0 && now >= b.deadline_ns_) {
        b.reason_ = Reason::TimeUp;
        return 1;
    }
    // Asked at most once per 20 ms, counted from arming.
    if (b.gone_ && now - b.gone_asked_ns_ >= kGoneAskEveryNs) {
        b.gone_asked_ns_ = now;
        if (b.gone_()) {
            b.reason_ = Reason::Gone;
            return 1;
        }
    }
    return 0;
}

std::string statement_time_up_text(std::chrono::milliseconds limit) {
    return "the statement was stopped: it ran longer than " + spoken_duration(limit) +
           ", the longest one statement may run. Ask for a shorter period or fewer rows at a time";
}

}  // namespace qm::sql
