#pragma once
// The single client-transaction slot of the server: one client transaction
// at a time, for all clients together, on the connection kept for it
// (ServerDb::client_tx). Every operation takes `client_tx_mutex` for its
// whole run, the engine's work included, and no other lock, so operations
// on the client transaction are strictly serialised and never meet the
// writer's or the readers' locks.
//
// A transaction is the pair (id, owner device): run, commit and rollback act
// only when both match the open one. It counts as idle once more than the
// gap limit passed since its begin or the end of its last statement with
// none of its statements on the way (on ServerDb::monotonic): a client that
// sends several reads at once is busy while the later ones wait their turn.
// Its whole life is limited too, whatever it sends.
//
// While it holds the engine's write lock, whoever waits for that lock goes
// first under one rule: a begin waiting for the slot, the server's writer
// with a counter's plain write, and the server device's own screens. Once
// one of them has waited kHolderYieldsAfter (counted from the holder's begin
// at the earliest), the holder is rolled back. So a lone client pacing its
// statements keeps its transaction, and one whose statements trickle costs
// the others half a second. An idle, too old or outwaited holder is rolled
// back at its next statement, by a begin that waits for the slot or by the
// reaper (every 100 ms). Waiting begins get the slot in the order they came.
//
// The commit captures the writes the server ran in the transaction (those
// that succeeded, in order), not a list the client sends, and a commit whose
// capture fails is rolled back: the writes never land without their event.
#include "server/db.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::server {

// The longest pause between a transaction's statements: a client that says
// nothing for longer is gone. Nobody waits on it meanwhile: a waiter has it
// rolled back after kHolderYieldsAfter.
inline constexpr std::chrono::milliseconds kClientTxIdleLimit{3000};
// How long anyone waits for the write lock behind a client transaction at
// most (plus one turn of the reaper) before it is rolled back.
inline constexpr std::chrono::milliseconds kHolderYieldsAfter{500};
inline constexpr std::chrono::milliseconds kReaperInterval{100};
// How long a begin leaves the lock to the device's own screens waiting for
// it at most: above their busy handler's longest sleep, and a commit.
inline constexpr std::chrono::milliseconds kOwnScreensTurn{250};
// A 20-line counter sale takes well under a second on a shop's network;
// a hundred lines over a slow one a few. Far past that the client is
// stuck or holding on, and others are waiting.
inline constexpr std::chrono::seconds kClientTxLifeLimit{10};
inline constexpr std::chrono::seconds kClientTxBeginWait{3};
inline constexpr std::chrono::milliseconds kClientTxPoll{250};
// Every other connection to the database (the server's own front end, the
// server's writer) waits for the engine's write lock through SQLite's busy
// handler, which polls, at most 100 ms apart. Client transactions handed on
// from one to the next keep that lock with gaps far shorter than a poll, so
// such a connection could wait out its whole busy time-out ("database is
// locked"). After this long of back-to-back client transactions, a begin
// first leaves the lock free for a poll's length, or until another
// connection has committed.
inline constexpr std::chrono::milliseconds kClientTxHoldBudget{500};
inline constexpr std::chrono::milliseconds kOutsideWriterPoll{110};
// A statement of the server's own writer already waiting for the lock goes
// before the next client transaction, for at most this long.
inline constexpr std::chrono::milliseconds kOutsideWriterWait{250};

// The new transaction's id (from 1 at each server start), or none: the slot
// stayed busy for 3 s, client transactions are disabled, or BEGIN failed
// ("[server tx] begin failed: {}" on standard error).
std::optional<std::uint64_t> begin_client_tx(ServerDb& db, const std::string& device);

// Runs one statement in the open transaction `id` of `device`: with
// `is_run` once, answering [[last inserted row id]] (a statement that yields
// rows is refused before it runs); otherwise every row. Failed with
// "transaction {id} is not open" when it is not this device's open one, or
// with the engine's text; a failing statement leaves the transaction open.
RunResult run_in_client_tx(ServerDb& db, std::uint64_t id, const std::string& device, std::string_view sql,
                           const Json& params, bool is_run);

struct CommitOutcome {
    std::optional<std::string> error;
    std::vector<std::string> tables;  // of each write it ran, in order, each once at its first appearance
};
// Captures the transaction's writes and commits. "transaction {id} is not
// open" as above; a failed capture or COMMIT rolls the transaction back and
// answers the engine's text. The slot is free afterwards in every case but
// the first.
CommitOutcome commit_client_tx(ServerDb& db, std::uint64_t id, const std::string& device);

// Rolls back this device's open transaction `id`; anything else is left
// alone, and nothing is reported either way.
void rollback_client_tx(ServerDb& db, std::uint64_t id, const std::string& device);

// Rolls back a transaction idle past the gap limit, open longer than its
// life limit, or holding the lock another has waited for past
// kHolderYieldsAfter; the reaper calls it every kReaperInterval.
void reap_idle_client_tx(ServerDb& db);

std::string not_open_text(std::uint64_t id);

// Calls reap_idle_client_tx every kReaperInterval on a thread of its own, the
// first time at once, until destroyed; it holds the database only while it
// reaps, and ends once the database is gone.
class TxReaper {
public:
    explicit TxReaper(std::weak_ptr<ServerDb> db);
    ~TxReaper();
    TxReaper(const TxReaper&) = delete;
    TxReaper& operator=(const TxReaper&) = delete;

private:
    void loop(const std::weak_ptr<ServerDb>& weak);
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest exists
};

}  // namespace qm::server
