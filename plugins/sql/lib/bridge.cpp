#include "sql/lib/bridge.h"

#include "platform/paths.h"

#include <stdexcept>

namespace qm::sql {

PluginConfig read_plugin_config(const Json& value) {
    PluginConfig config;
    if (value.is_null()) return config;
    if (!value.is_object()) throw std::invalid_argument("the sql plugin's configuration must be an object");
    if (auto it = value.find("preload"); it != value.end()) {
        if (!it->is_array()) throw std::invalid_argument("\"preload\" must be a list of connection strings");
        for (const auto& s : *it) {
            if (!s.is_string()) throw std::invalid_argument("\"preload\" must be a list of connection strings");
            config.preload.push_back(s.get<std::string>());
        }
    }
    return config;
}

ConnectEnvironment default_environment() {
    ConnectEnvironment env;
    env.app_folder = [] { return platform::app_data_dir(); };
    return env;
}

SqlBridge::SqlBridge(ConnectEnvironment env, const Json& config) : env_(std::move(env)) {
    const PluginConfig cfg = read_plugin_config(config);
    txs_ = std::make_shared<Transactions>();
    relieve_ = std::make_shared<const std::function<void()>>(
        [weak = std::weak_ptr<Transactions>(txs_), limit = env_.idle_transaction_limit] {
            if (auto txs = weak.lock()) end_idle_transactions(*txs, limit);
        });
    auto dbs = std::make_shared<DbInstances>();
    {
        std::unique_lock wl(dbs->lock);
        for (const auto& db : cfg.preload)
            dbs->pools[db] = connect_db_pool(db, env_, std::nullopt, dbs->closing_all, relieve_);
    }
    dbs_ = std::move(dbs);
    migrations_ = std::make_shared<PendingMigrations>();
}

SqlBridge::~SqlBridge() { close_all_databases(); }

std::uint64_t SqlBridge::reap_all_transactions() { return reap_transactions(*txs_, nullptr); }

void SqlBridge::close_all_databases() { sql::close_all_databases(*dbs_, *txs_); }

void close_all_databases(DbInstances& dbs, Transactions& txs) {
    // A begin waiting for the engine's lock holds the read side, and the
    // transaction it waits for may start after the reaping below: without
    // this, the write side would wait for the whole busy time-out.
    dbs.closing_all->store(true);
    struct Reset {
        std::atomic<bool>& flag;
        ~Reset() { flag.store(false); }
    } reset{*dbs.closing_all};
    reap_transactions(txs, nullptr);
    std::vector<std::shared_ptr<ConnectionPool>> pools;
    {
        std::unique_lock wl(dbs.lock);
        for (auto& [name, pool] : dbs.pools) pools.push_back(std::move(pool));
        dbs.pools.clear();
    }
    // A transaction begun between the first reaping and the emptying of the
    // map is in the table by now (its begin held the read side until it was);
    // left open, it would keep its pool from ever closing.
    reap_transactions(txs, nullptr);
    for (auto& pool : pools) pool->close();
}

}  // namespace qm::sql
