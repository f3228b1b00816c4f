#pragma once
// One SQLCipher connection and the worker thread that owns it. Every use of
// the handle happens on that thread, in the order the jobs were sent, so a
// connection needs no lock of its own.
#include "sql/wrapper/bound.h"
#include "sql/wrapper/guard.h"
#include "sql/wrapper/secret.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::sql {

using Clock = std::chrono::steady_clock;

// What every connection of a pool is opened with.
struct ConnectSettings {
    std::string path;                        // the database file
    std::shared_ptr<const Secret> key_pragma;  // the "key" pragma's value, when keyed
    // Run in this order after the key, each as "PRAGMA <name> = <value>; ".
    std::vector<std::pair<std::string, std::string>> pragmas;
    std::chrono::milliseconds busy_timeout{10'000};
    // How long one call's statement text may run (sql/wrapper/bound.h).
    std::chrono::milliseconds statement_bound = kPageStatementBound;
    // When set and true, a wait for the engine's lock gives up at once, and
    // a statement running is stopped (the bridge is closing everything and
    // nothing it waits for will come).
    std::shared_ptr<const std::atomic<bool>> stop_waiting;
    // When set, called while a wait for the engine's lock goes on: it may end
    // what holds the lock (the bridge's own transactions left idle).
    std::shared_ptr<const std::function<void()>> relieve;
    std::size_t statement_cache = 100;
    bool create_if_missing = true;
    // From the connection text's "max_connections" option, when given.
    std::optional<std::size_t> max_connections;
};

// How long a connection waits for a lock another connection holds.
struct BusyWait {
    std::chrono::milliseconds timeout{0};
    std::shared_ptr<const std::atomic<bool>> stop_waiting;
    std::shared_ptr<const std::function<void()>> relieve;
};

// The busy handler of every bridge connection (its argument a BusyWait):
// SQLite's own growing sleeps up to the time-out, ending at once when
// `stop_waiting` turns true, and noting the wait process-wide (below).
int busy_handler(void* arg, int count);

// How long this device's own screens have been waiting for the engine's
// lock by now: the longest of the bridge connections' waits going on, zero
// when none waits. A connection's wait counts from its statement's first
// refusal (each statement's wait is its own) until its handler has not been
// called for longer than its longest sleep, so it reads as over within
// 150 ms of the lock being taken. The local-network server reads it to let the device's
// own till go before a client that holds the lock.
std::chrono::milliseconds own_lock_waited();

// The pragma batch run on each new connection, key first.
Secret pragma_batch(const ConnectSettings& settings);

// The prepared statements of one connection, most recently used first.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    sqlite3_stmt* find(std::string_view sql);
    // Takes ownership; may finalize the least recently used statement.
    void put(std::string sql, sqlite3_stmt* stmt);
    void clear();
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt;
    };
    std::size_t capacity_;
    std::list<Entry> entries_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

// The handle as the worker sees it.
struct Db {
    sqlite3* handle = nullptr;
    StatementCache cache;
    BusyWait busy;  // the busy handler's argument, alive as long as the handle
    StatementGuard guard;  // the authorizer's argument, likewise
    StatementBound bound;  // the progress handler's argument, likewise
    std::chrono::milliseconds statement_bound{0};
    explicit Db(std::size_t cache_size) : cache(cache_size) {}
    bool in_transaction() const { return handle != nullptr && sqlite3_get_autocommit(handle) == 0; }
};

class Connection {
public:
    // Opens and keys the file and runs the pragma batch on a new worker;
    // throws SqlPluginError (Sql) with the engine's text.
    static std::unique_ptr<Connection> open(const ConnectSettings& settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs fn(Db&) on the worker and waits for it; its exception is rethrown
    // here.
    template <typename F>
    auto call(F&& fn) -> std::invoke_result_t<F, Db&> {
        using R = std::invoke_result_t<F, Db&>;
        if constexpr (std::is_void_v<R>) {
            auto body = [&](Db& db) { fn(db); };
            Job job(body);
            submit_and_wait(job);
        } else {
            std::optional<R> result;
            auto body = [&](Db& db) { result.emplace(fn(db)); };
            Job job(body);
            submit_and_wait(job);
            return std::move(*result);
        }
    }

    Clock::time_point created_at() const { return created_at_; }

private:
    // The caller waits until its job is done, so the job and what it refers
    // to live on the caller's stack: nothing is allocated per call.
    struct Job {
        template <typename Body>
        explicit Job(Body& body)
            : target(&body), invoke([](void* t, Db& db) { (*static_cast<Body*>(t))(db); }) {}
        void run(Db& db) { invoke(target, db); }
        void* target;
        void (*invoke)(void*, Db&);
        std::exception_ptr error;
        std::atomic<int> done{0};
    };

    explicit Connection(std::size_t cache_size);
    void submit_and_wait(Job& job);
    Job* take_job();
    bool has_work() const;
    void worker_loop();

    // The worker's own data and the fields both threads write sit on
    // separate cache lines, so handing over a job moves no more than it must.
    Db db_;
    Clock::time_point created_at_ = Clock::now();
    alignas(64) std::atomic<Job*> mailbox_{nullptr};
    std::mutex mutex_;  // guards jobs_ and the worker's sleep
    std::condition_variable work_cv_;
    std::deque<Job*> jobs_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> worker_sleeping_{false};
    std::atomic<std::size_t> queued_{0};  // jobs_.size(), readable without the mutex
    alignas(64) std::mutex done_mutex_;
    std::condition_variable done_cv_;
    std::atomic<int> callers_sleeping_{0};
    alignas(64) std::thread worker_;
};

}  // namespace qm::sql
