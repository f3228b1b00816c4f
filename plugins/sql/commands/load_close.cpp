// "load" and "close": databases entering and leaving the bridge.
#include "sql/lib/bridge.h"

#include <mutex>
#include <shared_mutex>

namespace qm::sql {

Json SqlBridge::load(const std::string& db, const std::optional<std::string>& key) {
    const auto is_open = [&] {
        // An open database answers at once; the key given now is not looked at.
        std::shared_lock rl(dbs_->lock);
        return dbs_->pools.count(db) != 0;
    };
    if (is_open()) return Json(db);
    std::shared_ptr<std::mutex> gate;
    {
        std::lock_guard g(opening_lock_);
        auto& slot = opening_[db];
        if (!slot) slot = std::make_shared<std::mutex>();
        gate = slot;
    }
    std::lock_guard opening(*gate);
    // A load of the same string that waited here finds the pool the first one made.
    if (is_open()) return Json(db);
    auto pool = connect_db_pool(db, env_, key, dbs_->closing_all, relieve_);
    {
        // Nothing is ever listed here in this program, so opening never
        // changes the schema.
        std::lock_guard ml(migrations_->lock);
        migrations_->lists.erase(db);
    }
    std::shared_ptr<ConnectionPool> replaced;
    {
        std::unique_lock wl(dbs_->lock);
        auto& slot = dbs_->pools[db];
        replaced = std::move(slot);  // normally empty: loads of one string wait for each other above
        slot = std::move(pool);
    }
    // Its connections close once nothing uses them (an open transaction keeps
    // its own until it ends).
    replaced.reset();
    return Json(db);
}

Json SqlBridge::close(const std::optional<std::string>& db) {
    // A begin that holds the read side may put its transaction in the table
    // after the first reaping (it waits no longer than the engine's busy
    // time-out, or a transaction left idle's bound): the second, under the
    // write side, rolls it back. Left open, it would keep its pool from ever
    // closing, and every call behind the close would wait with it.
    reap_transactions(*txs_, nullptr);
    std::unique_lock wl(dbs_->lock);
    reap_transactions(*txs_, nullptr);
    std::vector<std::string> names;
    if (db) {
        names.push_back(*db);
    } else {
        for (const auto& [name, pool] : dbs_->pools) names.push_back(name);
    }
    for (const auto& name : names) {
        auto it = dbs_->pools.find(name);
        if (it == dbs_->pools.end()) throw SqlPluginError::not_loaded(name);
        auto pool = std::move(it->second);
        dbs_->pools.erase(it);
        pool->close();
    }
    return Json(true);
}

}  // namespace qm::sql
