#include "sql/wrapper/connection.h"

#include "sql/lib/errors.h"
#include "sql/wrapper/limits.h"

#include <algorithm>
#include <cctype>

namespace qm::sql {

namespace {

// A job usually takes a few microseconds, and the next one follows almost at
// once; spinning this long before sleeping spares both sides a wake-up.
constexpr auto kSpinBudget = std::chrono::microseconds(50);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

template <typename Pred>
bool spin_until(Pred done) {
    const auto until = Clock::now() + kSpinBudget;
    for (unsigned i = 0;; ++i) {
        if (done()) return true;
        cpu_relax();
        if ((i & 63) == 63 && Clock::now() >= until) return done();
    }
}

// Removes every occurrence of the key's hexadecimal digits from an engine
// message, in any letter case, so that no error text can carry it.
std::string redact(std::string message, const Secret* key_pragma) {
    if (key_pragma == nullptr) return message;
    const std::string& p = key_pragma->reveal();
    const auto open = p.find("x'");
    const auto close = p.rfind('\'');
    if (open == std::string::npos || close == std::string::npos || close <= open + 2) return message;
    const std::string_view hex(p.data() + open + 2, close - open - 2);
    if (hex.empty() || message.size() < hex.size()) return message;
    for (std::size_t i = 0; i + hex.size() <= message.size();) {
        bool same = true;
        for (std::size_t j = 0; j < hex.size() && same; ++j)
            same = std::tolower(static_cast<unsigned char>(message[i + j])) ==
                   std::tolower(static_cast<unsigned char>(hex[j]));
        if (same) {
            message.replace(i, hex.size(), "<redacted>");
            i += 10;
        } else {
            ++i;
        }
    }
    return message;
}

// Each connection's current or last wait: when it began (its first refusal)
// and its handler's last call, in steady-clock nanoseconds, by the wait's
// own BusyWait. A record not called for kWaitOverNs is over and is dropped.
struct WaitRecord {
    std::int64_t begun = 0;
    std::int64_t seen = 0;
};
std::mutex waits_mutex;
std::unordered_map<const BusyWait*, WaitRecord> waits;
// Above the handler's longest sleep (100 ms): a wait whose handler was not
// called for this long has ended.
constexpr std::int64_t kWaitOverNs = 150'000'000;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A first refusal begins a new wait of this connection: its earlier one
// ended when its statement got the lock.
void note_wait(const BusyWait* wait, int count) {
    const std::int64_t now = steady_ns();
    std::lock_guard lock(waits_mutex);
    auto& r = waits[wait];
    if (count == 0 || r.begun == 0) r.begun = now;
    r.seen = now;
}

}  // namespace

std::chrono::milliseconds own_lock_waited() {
    const std::int64_t now = steady_ns();
    std::int64_t longest = 0;
    std::lock_guard lock(waits_mutex);
    for (auto it = waits.begin(); it != waits.end();) {
        if (now - it->second.seen > kWaitOverNs) {
            it = waits.erase(it);
            continue;
        }
        longest = std::max(longest, now - it->second.begun);
        ++it;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(longest));
}

int busy_handler(void* arg, int count) {
    const auto* wait = static_cast<const BusyWait*>(arg);
    if (wait->stop_waiting && wait->stop_waiting->load(std::memory_order_relaxed)) return 0;
    note_wait(wait, count);
    if (wait->relieve) (*wait->relieve)();
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int kTotals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int kSteps = static_cast<int>(sizeof kDelays / sizeof kDelays[0]);
    const long long timeout = wait->timeout.count();
    long long delay, prior;
    if (count < kSteps) {
        delay = kDelays[count];
        prior = kTotals[count];
    } else {
        delay = kDelays[kSteps - 1];
        prior = kTotals[kSteps - 1] + delay * (count - (kSteps - 1));
    }
    if (prior + delay > timeout) {
        delay = timeout - prior;
        if (delay <= 0) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

Secret pragma_batch(const ConnectSettings& settings) {
    std::string batch;
    batch.reserve(256);
    if (settings.key_pragma) batch += "PRAGMA key = " + settings.key_pragma->reveal() + "; ";
    for (const auto& [name, value] : settings.pragmas) batch += "PRAGMA " + name + " = " + value + "; ";
    Secret out(std::move(batch));
    return out;
}

// ---- statement cache

sqlite3_stmt* StatementCache::find(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->stmt;
}

void StatementCache::put(std::string sql, sqlite3_stmt* stmt) {
    if (capacity_ == 0) {
        sqlite3_finalize(stmt);
        return;
    }
    if (auto it = index_.find(sql); it != index_.end()) {
        // The newer statement replaces the one cached under the same text.
        auto entry = it->second;
        index_.erase(it);
        sqlite3_finalize(entry->stmt);
        entries_.erase(entry);
    }
    while (entries_.size() >= capacity_) {
        auto& last = entries_.back();
        index_.erase(last.sql);
        sqlite3_finalize(last.stmt);
        entries_.pop_back();
    }
    entries_.push_front(Entry{std::move(sql), stmt});
    index_.emplace(entries_.front().sql, entries_.begin());
}

void StatementCache::clear() {
    for (auto& e : entries_) sqlite3_finalize(e.stmt);
    entries_.clear();
    index_.clear();
}

// ---- connection

Connection::Connection(std::size_t cache_size) : db_(cache_size) {
    worker_ = std::thread([this] { worker_loop(); });
}

std::unique_ptr<Connection> Connection::open(const ConnectSettings& settings) {
    std::unique_ptr<Connection> conn(new Connection(settings.statement_cache));
    apply_engine_heap_limits();
    conn->call([&settings](Db& db) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
        if (settings.create_if_missing) flags |= SQLITE_OPEN_CREATE;
        sqlite3* h = nullptr;
        int rc = sqlite3_open_v2(settings.path.c_str(), &h, flags, nullptr);
        if (rc != SQLITE_OK) {
            const int code = h ? sqlite3_extended_errcode(h) : rc;
            std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
            sqlite3_close_v2(h);
            throw SqlPluginError::sql(database_error_text(code, msg));
        }
        sqlite3_extended_result_codes(h, 1);
        db.busy = BusyWait{settings.busy_timeout, settings.stop_waiting, settings.relieve};
        sqlite3_busy_handler(h, busy_handler, &db.busy);
        const Secret batch = pragma_batch(settings);
        char* err = nullptr;
        rc = sqlite3_exec(h, batch.reveal().c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(h);
            std::string msg = err ? err : sqlite3_errmsg(h);
            sqlite3_free(err);
            sqlite3_close_v2(h);
            throw SqlPluginError::sql(database_error_text(code, redact(std::move(msg), settings.key_pragma.get())));
        }
        // After the key: from here on the connection takes only what the
        // front end sends.
        sqlite3_set_authorizer(h, guard_statement, &db.guard);
        db.statement_bound = settings.statement_bound;
        db.bound.stop_with(settings.stop_waiting);
        db.bound.install(h);
        sqlite3_limit(h, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
        db.handle = h;
    });
    return conn;
}

Connection::~Connection() {
    {
        std::lock_guard lk(mutex_);
        stopping_.store(true);
    }
    work_cv_.notify_one();  // always: the worker may be about to sleep
    if (worker_.joinable()) worker_.join();
}

void Connection::submit_and_wait(Job& job) {
    // One caller at a time is the usual case (a connection belongs to one
    // lease): the job goes into the mailbox without a lock. Callers that find
    // it taken queue up instead; jobs sent at the same time have no order
    // among themselves, and each caller waits for its own.
    Job* empty = nullptr;
    if (!mailbox_.compare_exchange_strong(empty, &job, std::memory_order_seq_cst)) {
        std::lock_guard lk(mutex_);
        jobs_.push_back(&job);
        queued_.fetch_add(1, std::memory_order_seq_cst);
    }
    if (worker_sleeping_.load(std::memory_order_seq_cst)) {
        { std::lock_guard lk(mutex_); }
        work_cv_.notify_one();
    }
    if (!spin_until([&] { return job.done.load(std::memory_order_acquire) != 0; })) {
        std::unique_lock lk(done_mutex_);
        callers_sleeping_.fetch_add(1, std::memory_order_seq_cst);
        done_cv_.wait(lk, [&] { return job.done.load(std::memory_order_seq_cst) != 0; });
        callers_sleeping_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (job.error) std::rethrow_exception(job.error);
}

Connection::Job* Connection::take_job() {
    if (Job* job = mailbox_.exchange(nullptr, std::memory_order_seq_cst)) return job;
    if (queued_.load(std::memory_order_seq_cst) == 0) return nullptr;
    std::lock_guard lk(mutex_);
    if (jobs_.empty()) return nullptr;
    Job* job = jobs_.front();
    jobs_.pop_front();
    queued_.fetch_sub(1, std::memory_order_relaxed);
    return job;
}

bool Connection::has_work() const {
    return mailbox_.load(std::memory_order_seq_cst) != nullptr || queued_.load(std::memory_order_seq_cst) != 0;
}

void Connection::worker_loop() {
    for (;;) {
        Job* job = take_job();
        if (job == nullptr) {
            if (!spin_until([&] { return has_work() || stopping_.load(std::memory_order_relaxed); })) {
                // Going to sleep: announce it first, then look once more
                // under the lock, so a job sent meanwhile is never missed.
                std::unique_lock lk(mutex_);
                worker_sleeping_.store(true, std::memory_order_seq_cst);
                work_cv_.wait(lk, [&] { return has_work() || stopping_.load(); });
                worker_sleeping_.store(false, std::memory_order_relaxed);
            }
            if (!has_work() && stopping_.load()) break;  // nothing left to run
            continue;
        }
        try {
            job->run(db_);
        } catch (...) {
            job->error = std::current_exception();
        }
        // The caller may return (and free the job) as soon as it sees the
        // flag, so nothing of the job is touched after this store. A caller
        // that went to sleep counted itself first; either it sees the flag or
        // it is counted here (both sides use sequentially consistent order).
        job->done.store(1, std::memory_order_seq_cst);
        if (callers_sleeping_.load(std::memory_order_seq_cst) != 0) {
            { std::lock_guard lk(done_mutex_); }
            done_cv_.notify_all();
        }
    }
    db_.cache.clear();
    if (db_.handle != nullptr) {
        // Closing rolls back whatever transaction was still open on it.
        sqlite3_close_v2(db_.handle);
        db_.handle = nullptr;
    }
}

}  // namespace qm::sql
