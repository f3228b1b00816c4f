#pragma once
// A pool of connections to one database file: at most a fixed number open,
// handed out first come first served, checked before reuse, closed when idle
// or old.
#include "sql/wrapper/connection.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace qm::sql {

struct PoolOptions {
    std::size_t max_connections = 10;
    std::size_t min_connections = 0;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    bool test_before_acquire = true;
    // How often idle and over-age connections are looked for.
    std::chrono::milliseconds maintenance_interval{30'000};
};

class ConnectionPool;
// What a connection is taken for. A connection's page cache is dropped
// whenever it reads after another connection wrote, so writes go to the
// connection that wrote last while it is idle, and reads to the others
// first: one write after another (an import's thousands of transactions)
// then finds the pages it touched still in memory, decrypted.
enum class Use { Read, Write };

// A connection taken out of its pool; going out of scope gives it back.
class Lease {
public:
    Lease() = default;
    Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn)
        : pool_(std::move(pool)), conn_(std::move(conn)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { release(); }

    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    explicit operator bool() const { return conn_ != nullptr; }
    // The connection is closed on return instead of going back as idle.
    void discard() { discard_ = true; }
    void release();

private:
    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<Connection> conn_;
    bool discard_ = false;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    // Opens the first connection within the acquire time-out and keeps it as
    // idle; throws SqlPluginError (Sql) when that fails.
    static std::shared_ptr<ConnectionPool> create(ConnectSettings settings, PoolOptions options);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Waits at most the acquire time-out; throws SqlPluginError (Sql) with
    // "pool timed out while waiting for an open connection", "attempted to
    // acquire a connection on a closed pool" or the engine's text.
    Lease acquire(Use use = Use::Read);

    // Hands out no connection from now on and waits until every connection
    // has come back and been closed.
    void close();
    bool is_closed() const;

    std::size_t size() const;  // connections open or being opened
    std::size_t idle_count() const;
    std::size_t waiting() const;  // callers queued for a connection
    const PoolOptions& options() const { return options_; }

private:
    friend class Lease;
    struct Idle {
        std::unique_ptr<Connection> conn;
        Clock::time_point since;
    };
    struct Waiter {
        std::condition_variable cv;
        std::unique_ptr<Connection> conn;  // a connection handed over
        bool slot = false;                 // or the right to open one
        bool granted = false;
    };

    ConnectionPool(ConnectSettings settings, PoolOptions options);
    void give_back(std::unique_ptr<Connection> conn, bool discard);
    // With the mutex held: one connection fewer; its place goes to the first
    // waiter, if any.
    void free_slot_locked();
    bool expired(const Connection& conn, Clock::time_point idle_since, Clock::time_point now) const;
    bool usable(Connection& conn) const;
    Lease open_in_slot();
    void maintain();

    const ConnectSettings settings_;
    const PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable drained_;  // size_ reached 0 after close
    std::condition_variable wake_maintenance_;
    // Picks the idle connection for `use`; the mutex is held and idle_ is not empty.
    std::deque<Idle>::iterator pick_idle_locked(Use use);
    std::deque<Idle> idle_;
    // The connection handed out for writing last; only compared, never used.
    const Connection* last_writer_ = nullptr;
    std::deque<Waiter*> waiters_;
    std::size_t size_ = 0;
    bool closed_ = false;
    std::mutex close_mutex_;  // one closer at a time joins the maintenance thread
    std::thread maintenance_;
};

}  // namespace qm::sql
