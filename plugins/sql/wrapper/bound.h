#pragma once
// Every statement ends. A connection's statement is stopped, through the
// engine's progress handler, once its time is up, once whoever waits for it
// has gone, or once the connections it belongs to are being closed (the
// program stopping); the engine then answers SQLITE_INTERRUPT and rolls back
// what the statement had begun, and the caller says why from stop_reason().
//
// One StatementBound per connection, used by the thread that runs the
// connection's statements; stop() and the flags it reads may be set from
// any thread.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qm::sql {

class StatementBound {
public:
    enum class Reason { None, TimeUp, Gone, Closing };

    // Installs the progress handler on the handle, with this as its
    // argument; the bound must outlive the handle's statements.
    void install(sqlite3* handle);
    // The connections' own stop flag (the bridge's closing_all, the server's
    // stop): while it is true every statement is stopped at once.
    void stop_with(std::shared_ptr<const std::atomic<bool>> closing) { closing_ = std::move(closing); }

    // For the statement about to run: stopped once `limit` has passed
    // (zero: no time bound), or once `gone` answers true (asked at most
    // every 20 ms; may be empty).
    void arm(std::chrono::milliseconds limit, std::function<bool()> gone = {});
    // After it: the next statement starts unbounded until armed again.
    void disarm();
    // Why the engine stopped the last statement armed; None when it did not.
    Reason stop_reason() const { return reason_; }
    // Called by the engine every few thousand steps; nonzero stops the statement.
    static int on_progress(void* bound);

private:
    std::shared_ptr<const std::atomic<bool>> closing_;
    std::int64_t deadline_ns_ = 0;  // steady clock; 0: none
    std::function<bool()> gone_;
    std::int64_t gone_asked_ns_ = 0;
    Reason reason_ = Reason::None;
};

// Steps of the engine between two looks at the bound: a look costs a clock
// read, and a few thousand steps take well under a millisecond.
inline constexpr int kBoundLookEvery = 4000;

// How long a statement of the page may run through the bridge. The heaviest
// reports over five years of a busy shop (125,000 counter sales) run their
// longest statement in about 11 s on a shared desktop
// (bench/statementBound.bench.ts), and a slow two-core till takes a few
// times as long. Five minutes is far above that and still an answer the
// user gets.
inline constexpr std::chrono::milliseconds kPageStatementBound{300'000};

// "1 minute", "30 seconds", "0.3 seconds": a bound as the user reads it.
std::string spoken_duration(std::chrono::milliseconds limit);
// The texts a stopped statement is answered with.
std::string statement_time_up_text(std::chrono::milliseconds limit);
inline constexpr const char* kStatementStoppedClosing = "the statement was stopped: the database is closing";

}  // namespace qm::sql
