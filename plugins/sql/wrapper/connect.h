#pragma once
// Turning a connection string and an optional key into an open pool.
#include "sql/wrapper/pool.h"

#include <functional>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::sql {

// How every connection to a shop's database commits (the bridge's, the
// local-network server's, and those applying synced changes): a commit the
// screens reported survives a power cut, so the write-ahead log is synced at
// each commit, not only when it is copied into the file.
inline constexpr const char* kShopSynchronous = "FULL";

// Where databases live, and how every pool is opened. The defaults are the
// shipped settings; tests shorten the waits.
struct ConnectEnvironment {
    // The application data folder; empty when the system cannot give one.
    std::function<std::optional<std::filesystem::path>()> app_folder;
    PoolOptions pool;
    std::chrono::milliseconds busy_timeout{10'000};
    // How long one call's statement text may run; tests shorten it.
    std::chrono::milliseconds statement_bound = kPageStatementBound;
    // How long a numbered transaction may sit without a statement while
    // another of the bridge's connections waits for its write lock; then it
    // is rolled back and the waiting statement goes on.
    std::chrono::milliseconds idle_transaction_limit{1'000};
    std::size_t statement_cache = 100;
};

// "sqlite:" + the folder joined with everything after the first ":".
std::string resolve_db_path(const std::filesystem::path& folder, std::string_view connection_string);
bool is_hex_key(std::string_view key);
// "x'<key>'" between double quotes: SQLCipher's raw-key form.
std::string format_raw_key_pragma(std::string_view key);

// The settings a pool of this connection string would get (no file is
// touched). Throws SqlPluginError: InvalidDbUrl, OutsideAppFolder, InvalidKey
// or Sql.
ConnectSettings connect_settings(std::string_view connection_string, const ConnectEnvironment& env,
                                 const std::optional<std::string>& key);

// Opens the pool and its first connection (which keys the file).
// `stop_waiting`, when given, ends its connections' waits for the engine's
// lock once it turns true.
std::shared_ptr<ConnectionPool> connect_db_pool(std::string_view connection_string, const ConnectEnvironment& env,
                                                const std::optional<std::string>& key,
                                                std::shared_ptr<const std::atomic<bool>> stop_waiting = nullptr,
                                                std::shared_ptr<const std::function<void()>> relieve = nullptr);

}  // namespace qm::sql
