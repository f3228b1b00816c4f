/*
 * Shares a bounded number of connections between threads: acquire hands one out in a lease, and
 * the lease's end brings it back through give_back. size_ counts places, whether their connection
 * is idle, leased or still being opened, and mutex_ guards it together with both queues. What
 * comes free goes straight to the oldest waiter, so a newcomer cannot overtake the queue.
 * Connections are opened and closed with mutex_ released, and close ends only when size_ has
 * reached zero.
 */
#include "sql/wrapper/pool.h"

#include "sql/lib/errors.h"

#include <algorithm>

namespace qm::sql {

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The connection held so far goes back to its own pool before both pointers are
        // overwritten.
        release();
        pool_ = std::move(other.pool_);
        conn_ = std::move(other.conn_);
        discard_ = other.discard_;
        other.discard_ = false;
    }
    return *this;
}

void Lease::release() {
    if (conn_ && pool_) pool_->give_back(std::move(conn_), discard_);
    conn_.reset();
    // Let go only after the return: this may be the last reference, and give_back needs the pool
    // alive.
    pool_.reset();
    discard_ = false;
}

ConnectionPool::ConnectionPool(ConnectSettings settings, PoolOptions options)
    : settings_(std::move(settings)), options_(options) {}

std::shared_ptr<ConnectionPool> ConnectionPool::create(ConnectSettings settings, PoolOptions options) {
    // The constructor is private, so make_shared cannot reach it; acquire needs the shared owner
    // in place for shared_from_this.
    std::shared_ptr<ConnectionPool> pool(new ConnectionPool(std::move(settings), options));
    // Opening one connection now keys the file and proves the settings; it
    // then waits in the pool as idle.
    { Lease first = pool->acquire(); }
    // The thread gets a plain pointer, since a shared one would keep the pool alive for good; the
    // destructor joins the thread through close.
    pool->maintenance_ = std::thread([p = pool.get()] { p->maintain(); });
    return pool;
}

ConnectionPool::~ConnectionPool() { close(); }

bool ConnectionPool::expired(const Connection& conn, Clock::time_point idle_since, Clock::time_point now) const {
    return now - conn.created_at() >= options_.max_lifetime || now - idle_since >= options_.idle_timeout;
}

bool ConnectionPool::usable(Connection& conn) const {
    try {
        return conn.call([](Db& db) {
            if (db.handle == nullptr) return false;
            // A transaction left open must never reach the next user.
            if (db.in_transaction()) return sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
            return true;
        });
    } catch (...) {
        return false;
    }
}

std::deque<ConnectionPool::Idle>::iterator ConnectionPool::pick_idle_locked(Use use) {
    // The most recently returned first, as before, but the last writer's
    // connection kept for writes.
    auto newest = std::prev(idle_.end());
    // Walks from newest to oldest. With A, B and C idle and C the last writer, a write gets C and
    // a read gets B; if only C is idle, a read gets C too.
    for (auto it = idle_.end(); it != idle_.begin();) {
        --it;
        const bool writer = it->conn.get() == last_writer_;
        if (use == Use::Write ? writer : !writer) return it;
    }
    return newest;
}

Lease ConnectionPool::acquire(Use use) {
    const auto deadline = Clock::now() + options_.acquire_timeout;
    std::unique_ptr<Connection> conn;
    Clock::time_point idle_since = Clock::now();
    bool slot = false;
    {
        std::unique_lock lk(mutex_);
        if (closed_) throw SqlPluginError::sql(kPoolClosed);
        if (waiters_.empty() && !idle_.empty()) {
            auto picked = pick_idle_locked(use);
            conn = std::move(picked->conn);
            idle_since = picked->since;
            idle_.erase(picked);
        } else if (waiters_.empty() && size_ < options_.max_connections) {
            // The place is taken under the lock, before the connection is opened, so that callers
            // opening at once cannot exceed the maximum.
            ++size_;
            slot = true;
        } else {
            // The waiter lives on this stack. Whoever grants it also removes it from the queue, so
            // only an ungranted one has to erase itself before leaving.
            Waiter w;
            waiters_.push_back(&w);
            w.cv.wait_until(lk, deadline, [&] { return w.granted || closed_; });
            if (!w.granted) {
                waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
                throw SqlPluginError::sql(closed_ ? kPoolClosed : kPoolTimedOut);
            }
            conn = std::move(w.conn);
            slot = w.slot;
            // A connection handed over directly was never idle, so only its age can expire it
            // here.
            idle_since = Clock::now();
        }
    }
    if (conn) {
        const bool fresh = !expired(*conn, idle_since, Clock::now());
        if (!fresh || (options_.test_before_acquire && !usable(*conn))) {
            conn.reset();  // closed here; its place is used for a new one
            // size_ stays as it is: the closed connection's place passes to its replacement.
            slot = true;
        }
    }
    Lease lease = slot ? open_in_slot() : Lease(shared_from_this(), std::move(conn));
    if (use == Use::Write) {
        std::lock_guard lk(mutex_);
        last_writer_ = &*lease;
    }
    return lease;
}

Lease ConnectionPool::open_in_slot() {
    try {
        auto conn = Connection::open(settings_);
        return Lease(shared_from_this(), std::move(conn));
    } catch (...) {
        // A failed opening must return its place, or the pool would shrink by one for good.
        std::lock_guard lk(mutex_);
        free_slot_locked();
        throw;
    }
}

void ConnectionPool::free_slot_locked() {
    if (!closed_ && !waiters_.empty()) {
        Waiter* w = waiters_.front();
        waiters_.pop_front();
        w->slot = true;
        // size_ is unchanged, because the place moves to the waiter. Notifying under the mutex
        // keeps the waiter's condition variable alive until the call is over.
        w->granted = true;
        w->cv.notify_one();
        return;
    }
    --size_;
    if (size_ == 0) drained_.notify_all();
}

void ConnectionPool::give_back(std::unique_ptr<Connection> conn, bool discard) {
    std::unique_lock lk(mutex_);
    const bool old = Clock::now() - conn->created_at() >= options_.max_lifetime;
    if (closed_ || discard || old) {
        lk.unlock();
        conn.reset();  // fully closed before its place is freed
        lk.lock();
        free_slot_locked();
        return;
    }
    if (!waiters_.empty()) {
        Waiter* w = waiters_.front();
        waiters_.pop_front();
        w->conn = std::move(conn);
        w->granted = true;
        w->cv.notify_one();
        return;
    }
    idle_.push_back(Idle{std::move(conn), Clock::now()});
}

void ConnectionPool::close() {
    std::lock_guard closing(close_mutex_);
    std::deque<Idle> idle;
    {
        std::lock_guard lk(mutex_);
        closed_ = true;
        idle.swap(idle_);
        // Waiters are only woken here; each removes itself from the queue and throws.
        for (Waiter* w : waiters_) w->cv.notify_one();
    }
    wake_maintenance_.notify_all();
    const std::size_t closed_now = idle.size();
    idle.clear();  // each connection's worker closes its handle and ends
    {
        std::unique_lock lk(mutex_);
        size_ -= closed_now;
        // Leased connections are closed by give_back, which sees closed_. A caller still holding a
        // lease of this pool would wait here forever.
        drained_.wait(lk, [&] { return size_ == 0; });
    }
    if (maintenance_.joinable() && maintenance_.get_id() != std::this_thread::get_id()) maintenance_.join();
}

bool ConnectionPool::is_closed() const {
    std::lock_guard lk(mutex_);
    return closed_;
}

std::size_t ConnectionPool::size() const {
    std::lock_guard lk(mutex_);
    return size_;
}

std::size_t ConnectionPool::idle_count() const {
    std::lock_guard lk(mutex_);
    return idle_.size();
}

std::size_t ConnectionPool::waiting() const {
    std::lock_guard lk(mutex_);
    return waiters_.size();
}

void ConnectionPool::maintain() {
    std::unique_lock lk(mutex_);
    while (!closed_) {
        wake_maintenance_.wait_for(lk, options_.maintenance_interval, [&] { return closed_; });
        if (closed_) break;
        const auto now = Clock::now();
        std::vector<std::unique_ptr<Connection>> old;
        // size_ drops only after the closing below, so those already picked are subtracted: with 5
        // open and a minimum of 2, at most 3 are closed.
        for (auto it = idle_.begin(); it != idle_.end() && size_ - old.size() > options_.min_connections;) {
            if (expired(*it->conn, it->since, now)) {
                old.push_back(std::move(it->conn));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
        if (old.empty()) continue;
        const std::size_t count = old.size();
        lk.unlock();
        old.clear();
        lk.lock();
        // Places are freed only once the old connections are closed, so replacements never push
        // the number open past the maximum.
        for (std::size_t i = 0; i < count; ++i) free_slot_locked();
    }
}

}  // namespace qm::sql
