#pragma once
// The SQL bridge's core: its states and the bodies of its ten commands, free
// of any transport. The plugin (plugin.h) reads a call's arguments and runs
// these on its own threads.
#include "sql/lib/errors.h"
#include "sql/lib/states.h"
#include "sql/wrapper/connect.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::sql {

using Json = nlohmann::ordered_json;

struct PluginConfig {
    std::vector<std::string> preload;  // connection strings opened at setup
};

// Null gives the defaults; otherwise an object whose "preload" (optional) is a
// list of strings. Throws std::invalid_argument for anything else.
PluginConfig read_plugin_config(const Json& value);

// The shipped environment: the application data folder and the shipped limits.
ConnectEnvironment default_environment();

class SqlBridge {
public:
    // Setup: reads the configuration, opens what it preloads (throwing the
    // first failure) and creates the states.
    explicit SqlBridge(ConnectEnvironment env, const Json& config = nullptr);
    ~SqlBridge();
    SqlBridge(const SqlBridge&) = delete;
    SqlBridge& operator=(const SqlBridge&) = delete;

    // Each answers the command's JSON value or throws SqlPluginError.
    Json load(const std::string& db, const std::optional<std::string>& key);
    Json close(const std::optional<std::string>& db);
    Json execute(const std::string& db, const std::string& query, const Json& values);
    // `read_only`: exactly one statement the engine calls read-only, else refused.
    Json select(const std::string& db, const std::string& query, const Json& values, bool read_only = false);
    // Rolls back the open transactions that the same window began, then
    // begins a new one.
    Json tx_begin(const std::string& db, const std::string& window);
    // Begins and runs a first read in the transaction: {"txId", "rows"}. When
    // the read fails the transaction is rolled back and the failure answered.
    Json tx_begin_select(const std::string& db, const std::string& window, const std::string& query,
                         const Json& values);
    Json tx_select(std::uint64_t tx, const std::string& query, const Json& values);
    Json tx_execute(std::uint64_t tx, const std::string& query, const Json& values);
    Json tx_commit(std::uint64_t tx);
    Json tx_rollback(std::uint64_t tx);
    // Rolls back the open transactions of this window; answers how many.
    Json tx_reap_all(const std::string& window);

    // Rolls back every open transaction (of every window); answers the count.
    std::uint64_t reap_all_transactions();
    // Rolls back every open transaction, then closes every pool.
    void close_all_databases();

    const std::shared_ptr<DbInstances>& db_instances() const { return dbs_; }
    const std::shared_ptr<Transactions>& transactions() const { return txs_; }
    const std::shared_ptr<PendingMigrations>& pending_migrations() const { return migrations_; }
    const ConnectEnvironment& environment() const { return env_; }

private:
    ConnectEnvironment env_;
    std::shared_ptr<DbInstances> dbs_;
    std::shared_ptr<Transactions> txs_;
    std::shared_ptr<PendingMigrations> migrations_;
    // Given to every pool's connections: ends idle transactions that a wait is behind.
    std::shared_ptr<const std::function<void()>> relieve_;
    // One opening at a time per connection string: concurrent first opens of
    // a new file would race each other on creating and keying it.
    std::mutex opening_lock_;
    std::map<std::string, std::shared_ptr<std::mutex>> opening_;
};

// Shared steps, also for native callers that hold only the states.
// window == nullptr: every window.
std::uint64_t reap_transactions(Transactions& txs, const std::string* window);
// Rolls back the transactions that have run no statement for `limit`, when
// the table is free at once (a statement running in a transaction holds it,
// and then nothing is idle); answers how many.
std::uint64_t end_idle_transactions(Transactions& txs, std::chrono::milliseconds limit);
void close_all_databases(DbInstances& dbs, Transactions& txs);

}  // namespace qm::sql
