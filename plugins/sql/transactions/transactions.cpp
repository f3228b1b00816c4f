// Numbered transactions: one connection taken out of its pool from BEGIN
// IMMEDIATE to COMMIT or ROLLBACK, named by its number alone.
#include "sql/lib/bridge.h"
#include "sql/wrapper/statement.h"

#include <chrono>
#include <exception>
#include <type_traits>
#include <mutex>
#include <shared_mutex>

namespace qm::sql {

namespace {

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends the transaction on its connection with COMMIT or ROLLBACK. When that
// fails and the transaction is still open there, it is rolled back; when even
// that fails, the connection is closed rather than reused (closing rolls back).
void finish(OpenTransaction& tx, const char* statement) {
    std::exception_ptr failure;
    bool still_open = false;
    try {
        tx.connection->call([&](Db& db) {
            try {
                run_plain(db, statement);
            } catch (...) {
                failure = std::current_exception();
                if (db.in_transaction()) sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
                still_open = db.in_transaction();
            }
        });
    } catch (...) {
        failure = std::current_exception();
        still_open = true;
    }
    if (still_open) tx.connection.discard();
    tx.connection.release();
    if (failure) std::rethrow_exception(failure);
}

// Runs one statement text in an open transaction, with the table locked.
// Answers what `run` answers on the connection's worker.
template <typename Run>
auto in_transaction(Transactions& txs, std::uint64_t number, Run run) {
    using R = std::invoke_result_t<Run, Db&>;
    std::lock_guard tl(txs.lock);
    auto it = txs.open.find(number);
    if (it == txs.open.end()) throw SqlPluginError::tx_not_found(number);
    std::exception_ptr failure;
    bool still_open = true;
    R answer = it->second->connection->call([&](Db& db) {
        R out{};
        // What the text may not do in it: end it, or begin another.
        db.guard.in_bridge_transaction = true;
        try {
            out = run(db);
        } catch (...) {
            failure = std::current_exception();
        }
        db.guard.in_bridge_transaction = false;
        still_open = db.in_transaction();
        return out;
    });
    it->second->idle_since = steady_now_ns();
    if (!still_open) {
        // The engine ended the transaction itself (a failure that rolls back,
        // such as INSERT OR ROLLBACK, or a COMMIT in the text). Later
        // statements must not run outside it as if they were inside, so the
        // number is gone.
        txs.open.erase(it);
    }
    if (failure) std::rethrow_exception(failure);
    return answer;
}

// Takes the open transactions `picked` chooses out of the table and rolls
// each back; the caller holds txs.lock. Their owners' next statements are
// told "transaction N is not open".
template <class Picked>
std::uint64_t roll_back_picked(Transactions& txs, Picked picked) {
    std::vector<std::unique_ptr<OpenTransaction>> taken;
    for (auto it = txs.open.begin(); it != txs.open.end();) {
        if (picked(*it->second)) {
            taken.push_back(std::move(it->second));
            it = txs.open.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& tx : taken) {
        try {
            finish(*tx, "ROLLBACK");
        } catch (...) {
            // A failed rollback is dropped; finish() has closed the
            // connection if the transaction could still be open on it.
        }
    }
    return taken.size();
}

}  // namespace

std::uint64_t reap_transactions(Transactions& txs, const std::string* window) {
    std::lock_guard tl(txs.lock);
    return roll_back_picked(txs, [window](const OpenTransaction& tx) { return window == nullptr || tx.window == *window; });
}

std::uint64_t end_idle_transactions(Transactions& txs, std::chrono::milliseconds limit) {
    if (!txs.lock.try_lock()) return 0;
    std::lock_guard tl(txs.lock, std::adopt_lock);
    const std::int64_t now = steady_now_ns();
    const std::int64_t after = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    return roll_back_picked(txs, [now, after](const OpenTransaction& tx) { return now - tx.idle_since >= after; });
}

Json SqlBridge::tx_begin(const std::string& db, const std::string& window) {
    reap_transactions(*txs_, &window);
    std::shared_lock rl(dbs_->lock);
    auto it = dbs_->pools.find(db);
    if (it == dbs_->pools.end()) throw SqlPluginError::not_loaded(db);
    auto tx = std::make_unique<OpenTransaction>();
    tx->window = window;
    tx->connection = it->second->acquire(Use::Write);
    tx->connection->call([](Db& conn) { run_plain(conn, "BEGIN IMMEDIATE"); });
    tx->idle_since = steady_now_ns();
    const std::uint64_t number = txs_->counter.fetch_add(1, std::memory_order_relaxed) + 1;
    {
        std::lock_guard tl(txs_->lock);
        txs_->open.emplace(number, std::move(tx));
    }
    return Json(number);
}

Json SqlBridge::tx_begin_select(const std::string& db, const std::string& window, const std::string& query,
                                const Json& values) {
    const std::uint64_t number = tx_begin(db, window).get<std::uint64_t>();
    Json rows;
    try {
        rows = tx_select(number, query, values);
    } catch (...) {
        // Nothing else has run in it, and the caller never learns its number.
        try {
            tx_rollback(number);
        } catch (...) {
            // finish() has closed the connection if it could still be open.
        }
        throw;
    }
    return Json{{"txId", number}, {"rows", std::move(rows)}};
}

Json SqlBridge::tx_select(std::uint64_t tx, const std::string& query, const Json& values) {
    return in_transaction(*txs_, tx, [&](Db& db) { return run_select(db, query, values); });
}

Json SqlBridge::tx_execute(std::uint64_t tx, const std::string& query, const Json& values) {
    // The answer is made here, not on the worker: less crosses between threads.
    return exec_answer(in_transaction(*txs_, tx, [&](Db& db) { return run_execute(db, query, values); }));
}

Json SqlBridge::tx_commit(std::uint64_t tx) {
    std::unique_ptr<OpenTransaction> open;
    {
        std::lock_guard tl(txs_->lock);
        auto it = txs_->open.find(tx);
        if (it == txs_->open.end()) throw SqlPluginError::tx_not_found(tx);
        open = std::move(it->second);
        txs_->open.erase(it);
    }
    finish(*open, "COMMIT");
    return Json(nullptr);
}

Json SqlBridge::tx_rollback(std::uint64_t tx) {
    std::unique_ptr<OpenTransaction> open;
    {
        std::lock_guard tl(txs_->lock);
        auto it = txs_->open.find(tx);
        if (it == txs_->open.end()) return Json(nullptr);  // already over, reaped or never begun
        open = std::move(it->second);
        txs_->open.erase(it);
    }
    finish(*open, "ROLLBACK");
    return Json(nullptr);
}

Json SqlBridge::tx_reap_all(const std::string& window) { return Json(reap_transactions(*txs_, &window)); }

}  // namespace qm::sql
