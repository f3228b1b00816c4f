#include "server/client_tx.h"

#include "server/capture.h"
#include "server/write_rules.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace qm::server {

namespace {

constexpr const char* kIdleReason = "idle too long \xE2\x80\x94 client gone";
constexpr const char* kOldReason = "open too long";
constexpr const char* kOwnScreensReason = "the server's own till is waiting";
constexpr const char* kOtherTillReason = "another till is waiting";

using TimePoint = std::chrono::steady_clock::time_point;

bool idle_too_long(const ServerDb& db, const OpenClientTx& tx) {
    if (db.client_tx_in_flight.load() > 0) return false;
    const auto now = db.monotonic();
    return now > tx.last_activity && now - tx.last_activity > kClientTxIdleLimit;
}

bool too_old(const ServerDb& db, const OpenClientTx& tx) { return db.monotonic() - tx.begun > kClientTxLifeLimit; }

// The open transaction holds the write lock (it began IMMEDIATE), so a wait
// of the device's own screens is a wait behind it.
bool own_screens_outwaited(const ServerDb& db) {
    return db.own_lock_waited && db.own_lock_waited() > kHolderYieldsAfter;
}

// Another counter waiting for the lock: the first begin in line, or the
// writer with a plain write. Its wait counts from the holder's begin at the
// earliest, so each holder has its own half second (the slot's lock is held).
bool other_tills_outwaited(const ServerDb& db, const OpenClientTx& tx) {
    std::optional<TimePoint> since;
    if (!db.client_tx_waiting.empty()) since = db.client_tx_waiting.front().since;
    if (const auto writer = db.writer_waiting_since.load(); writer != 0) {
        const TimePoint at{TimePoint::duration(writer)};
        since = since ? std::min(*since, at) : at;
    }
    if (!since) return false;
    const TimePoint from = std::max(*since, tx.begun);
    const auto now = db.monotonic();
    return now > from && now - from > kHolderYieldsAfter;
}

// Why the holder must go now, or none. A statement that `arrived` after too
// long a gap finds its transaction over, whether or not the reaper has been
// round yet; its own arrival does not count as activity.
const char* eviction_reason(const ServerDb& db, const OpenClientTx& tx, std::optional<TimePoint> arrived = {}) {
    if (too_old(db, tx)) return kOldReason;
    if (arrived ? *arrived > tx.last_activity && *arrived - tx.last_activity > kClientTxIdleLimit
                : idle_too_long(db, tx))
        return kIdleReason;
    if (own_screens_outwaited(db)) return kOwnScreensReason;
    if (other_tills_outwaited(db, tx)) return kOtherTillReason;
    return nullptr;
}

// Counts a statement of the client transaction from its arrival to its answer.
struct InFlight {
    ServerDb& db;
    explicit InFlight(ServerDb& d) : db(d) { db.client_tx_in_flight.fetch_add(1); }
    ~InFlight() { db.client_tx_in_flight.fetch_sub(1); }
};

// The server's own write on its way to the engine's write lock goes first.
// Its writer takes one statement at a time, so only the one running can be
// waiting for the lock: the others queue for the writer, and each later
// begin lets the next of them through.
void let_waiting_writers_through(ServerDb& db) {
    using std::chrono::steady_clock;
    const std::uint64_t ended = db.outside_writes_ended.load();
    if (db.outside_writes_begun.load() <= ended) return;
    const auto until = steady_clock::now() + kOutsideWriterWait;
    while (db.outside_writes_ended.load() == ended && steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool matches(const ServerDb& db, std::uint64_t id, const std::string& device) {
    return db.client_tx_current && db.client_tx_current->tx_id == id && db.client_tx_current->owner == device;
}

// Changes whenever another connection commits.
Json data_version(DbConn& conn) {
    RunResult r = run_trusted(conn, "PRAGMA data_version", Json::array());
    return r.rows.empty() ? Json(nullptr) : r.rows[0];
}

// The slot's transaction has ended (or ends right after); the slot's lock is held.
void release(ServerDb& db) {
    db.client_tx_current.reset();
    db.client_tx_released = std::chrono::steady_clock::now();
    // No other connection can commit while the slot still holds the write lock,
    // so this is the version an outside writer's commit will move.
    db.client_tx_released_version = db.client_tx ? data_version(*db.client_tx) : Json(nullptr);
    db.write_lock_released.notify_all();
}

// Empties the slot and rolls its transaction back; the slot's lock is held.
void rollback_current(ServerDb& db, const char* reason) {
    if (!db.client_tx_current) return;
    const OpenClientTx tx = std::move(*db.client_tx_current);
    release(db);
    if (db.client_tx) exec_trusted(*db.client_tx, "ROLLBACK");  // a failure leaves nothing to do
    db.write_lock_released.notify_all();
    std::cerr << "[server tx] rolled back transaction " << tx.tx_id << " from " << tx.owner << " (" << reason
              << ")\n";
}


// Before a begin on the empty slot (its lock held): after a long run of
// client transactions handed on one to the next, leaves the engine's write
// lock free for an outside connection's next poll (see kClientTxHoldBudget).
void yield_to_outside_writers(ServerDb& db) {
    using std::chrono::steady_clock;
    const auto now = steady_clock::now();
    // The device's own screens waiting for the lock take it first, not at
    // their next poll after this transaction (which a loaded machine may
    // send past a poll's length): the begin waits for their commit.
    const bool own_waiting = db.own_lock_waited && db.own_lock_waited().count() > 0;
    const bool lock_was_free = !db.client_tx_released || now - *db.client_tx_released >= kOutsideWriterPoll;
    if (lock_was_free && !own_waiting) {
        db.client_tx_run_since = now;  // the lock was free long enough: a new run
        return;
    }
    if (!own_waiting && now - db.client_tx_run_since < kClientTxHoldBudget) return;
    // Counted from the release: a writer that has committed since then had its turn.
    const Json before = lock_was_free || db.client_tx_released_version.is_null() ? data_version(*db.client_tx)
                                                                                 : db.client_tx_released_version;
    const auto until = own_waiting ? now + kOwnScreensTurn : *db.client_tx_released + kOutsideWriterPoll;
    while (steady_clock::now() < until && data_version(*db.client_tx) == before &&
           (!own_waiting || db.own_lock_waited().count() > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    db.client_tx_run_since = steady_clock::now();
}

}  // namespace

std::string not_open_text(std::uint64_t id) { return "transaction " + std::to_string(id) + " is not open"; }

std::optional<std::uint64_t> begin_client_tx(ServerDb& db, const std::string& device) {
    std::unique_lock lock(db.client_tx_mutex);
    if (!db.client_tx) return std::nullopt;
    const auto deadline = db.monotonic() + kClientTxBeginWait;
    const std::uint64_t ticket = ++db.client_tx_next_ticket;
    db.client_tx_waiting.push_back(ServerDb::SlotWaiter{ticket, db.monotonic()});
    for (;;) {
        if (db.client_tx_current)
            if (const char* reason = eviction_reason(db, *db.client_tx_current))
                rollback_current(db, reason);  // nobody else is told
        if (!db.client_tx_current && db.client_tx_waiting.front().ticket == ticket) break;
        if (db.monotonic() >= deadline) {
            db.client_tx_waiting.erase(std::find_if(db.client_tx_waiting.begin(), db.client_tx_waiting.end(),
                                                    [ticket](const auto& w) { return w.ticket == ticket; }));
            // The next in line may be the one to take a free slot now.
            db.client_tx_freed.notify_all();
            return std::nullopt;
        }
        // Wakes on a release or after a poll's time, whichever comes first,
        // so a lost signal costs at most one poll.
        db.client_tx_freed.wait_for(lock, kClientTxPoll);
    }
    db.client_tx_waiting.pop_front();
    let_waiting_writers_through(db);
    yield_to_outside_writers(db);
    const auto failed = exec_trusted(*db.client_tx, "BEGIN IMMEDIATE");
    // Whatever happened, the next in line may try.
    db.client_tx_freed.notify_all();
    if (failed) {
        std::cerr << "[server tx] begin failed: " << *failed << "\n";
        return std::nullopt;
    }
    const std::uint64_t id = db.tx_counter.fetch_add(1) + 1;
    const auto now = db.monotonic();
    db.client_tx_current = OpenClientTx{id, device, now, {}, now};
    return id;
}

RunResult run_in_client_tx(ServerDb& db, std::uint64_t id, const std::string& device, std::string_view sql,
                           const Json& params, bool is_run) {
    InFlight counted(db);
    // The gap is counted to the statement's arrival: time spent waiting for
    // the slot's lock behind another of its statements is not idle.
    const auto arrived = db.monotonic();
    std::lock_guard lock(db.client_tx_mutex);
    if (!matches(db, id, device)) return RunResult::failure(not_open_text(id));
    OpenClientTx& tx = *db.client_tx_current;
    if (const char* reason = eviction_reason(db, tx, arrived)) {
        rollback_current(db, reason);
        db.client_tx_freed.notify_all();
        return RunResult::failure(not_open_text(id));
    }
    RunResult out = run_on(*db.client_tx, sql, params, is_run ? StatementForm::Execute : StatementForm::Rows);
    // Idle time counts from the end of the last statement.
    tx.last_activity = db.monotonic();
    if (out.status == RunStatus::Ok && out.wrote) tx.writes.push_back(Statement{std::string(sql), params});
    // A conflict clause of ROLLBACK ends the whole transaction with the
    // statement; later statements must not run outside it unnoticed.
    if (out.status != RunStatus::Ok && !in_transaction(*db.client_tx)) {
        rollback_current(db, "the failed statement ended it");
        db.client_tx_freed.notify_all();
    }
    return out;
}

CommitOutcome commit_client_tx(ServerDb& db, std::uint64_t id, const std::string& device) {
    CommitOutcome out;
    {
        std::lock_guard lock(db.client_tx_mutex);
        if (!matches(db, id, device)) {
            out.error = not_open_text(id);
            return out;
        }
        const std::vector<Statement>& writes = db.client_tx_current->writes;
        for (const auto& w : writes)
            if (auto table = tables_in_statement(w.sql))
                if (std::find(out.tables.begin(), out.tables.end(), *table) == out.tables.end())
                    out.tables.push_back(*table);
        if (auto err = capture_statements(*db.client_tx, writes, device)) {
            std::cerr << "[server tx] event capture failed: " << *err << "\n";
            rollback_current(db, "event capture failed");
            out.error = *err;
        } else if (auto failed_commit = exec_trusted(*db.client_tx, "COMMIT")) {
            out.error = *failed_commit;
            rollback_current(db, "commit failed");
        } else {
            release(db);
        }
    }
    db.client_tx_freed.notify_all();
    return out;
}

void rollback_client_tx(ServerDb& db, std::uint64_t id, const std::string& device) {
    {
        std::lock_guard lock(db.client_tx_mutex);
        if (!matches(db, id, device)) return;
        rollback_current(db, "client asked to roll back");
    }
    db.client_tx_freed.notify_all();
}

void reap_idle_client_tx(ServerDb& db) {
    {
        std::lock_guard lock(db.client_tx_mutex);
        if (!db.client_tx_current) return;
        const char* reason = eviction_reason(db, *db.client_tx_current);
        if (!reason) return;
        rollback_current(db, reason);
    }
    db.client_tx_freed.notify_all();
}

TxReaper::TxReaper(std::weak_ptr<ServerDb> db) : thread_([this, db = std::move(db)] { loop(db); }) {}

TxReaper::~TxReaper() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void TxReaper::loop(const std::weak_ptr<ServerDb>& weak) {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        lock.unlock();
        if (auto db = weak.lock())
            reap_idle_client_tx(*db);
        else
            return;
        lock.lock();
        cv_.wait_for(lock, kReaperInterval, [this] { return stop_; });
    }
}

}  // namespace qm::server
