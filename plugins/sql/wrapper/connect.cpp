#include "sql/wrapper/connect.h"

#include "sql/lib/errors.h"

#include <algorithm>
#include <system_error>

namespace qm::sql {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScheme = "sqlite";

// Refuses a file outside the application data folder: any ".." step, and an
// absolute path that does not lie inside the folder. Answers the file path.
fs::path contained_path(const fs::path& folder, std::string_view connection_string, std::string_view file) {
    const fs::path relative(file);
    for (const auto& part : relative)
        if (part == "..")
            throw SqlPluginError(ErrorKind::OutsideAppFolder,
                                 "database path must stay inside the application data folder: " +
                                     std::string(connection_string));
    if (!relative.is_absolute()) return folder / relative;
    const fs::path base = fs::absolute(folder).lexically_normal();
    const fs::path target = relative.lexically_normal();
    const fs::path rel = target.lexically_relative(base);
    if (rel.empty() || *rel.begin() == ".." || rel == ".")
        throw SqlPluginError(ErrorKind::OutsideAppFolder,
                             "database path must stay inside the application data folder: " +
                                 std::string(connection_string));
    return target;
}

[[noreturn]] void unknown_option(std::string_view name) {
    throw SqlPluginError::sql("error with configuration: unknown query parameter `" + std::string(name) +
                              "` while parsing connection URL");
}

// The one pool option: "max_connections=N" (1 to 10). A caller that needs
// every statement on one connection (per-connection pragmas around a table
// rebuild) asks for a pool of one.
std::optional<std::size_t> parse_pool_options(std::string_view options) {
    std::optional<std::size_t> max;
    while (!options.empty()) {
        const auto amp = options.find('&');
        const std::string_view item = options.substr(0, amp);
        options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        const std::string_view name = item.substr(0, eq);
        if (name != "max_connections" || eq == std::string_view::npos) unknown_option(name);
        const std::string_view value = item.substr(eq + 1);
        std::size_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9' || n > 10) {
                n = 0;
                break;
            }
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (value.empty() || n < 1 || n > 10)
            throw SqlPluginError::sql("error with configuration: max_connections must be a whole number from 1 to 10");
        max = n;
    }
    return max;
}

}  // namespace

std::string resolve_db_path(const fs::path& folder, std::string_view connection_string) {
    const auto colon = connection_string.find(':');
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : connection_string.substr(colon + 1);
    return "sqlite:" + (folder / fs::path(rest)).string();
}

bool is_hex_key(std::string_view key) {
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string format_raw_key_pragma(std::string_view key) { return "\"x'" + std::string(key) + "'\""; }

ConnectSettings connect_settings(std::string_view connection_string, const ConnectEnvironment& env,
                                 const std::optional<std::string>& key) {
    // 1. The scheme, exactly "sqlite".
    const auto colon = connection_string.find(':');
    if (colon == std::string_view::npos || connection_string.substr(0, colon) != kScheme)
        throw SqlPluginError::invalid_db_url(std::string(connection_string));

    // 2. The folder, created with its parents when missing.
    std::optional<fs::path> folder = env.app_folder ? env.app_folder() : std::nullopt;
    if (!folder) throw SqlPluginError::sql("No App config path was found!");
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec || !fs::is_directory(*folder, ec)) throw SqlPluginError::sql("Couldn't create app config dir");

    // 3-4. The file, and the connection text's pool options.
    std::optional<std::size_t> max_connections;
    std::string_view file = connection_string.substr(colon + 1);
    if (file.find('\0') != std::string_view::npos)
        throw SqlPluginError::sql("Problem creating fully qualified path to Database file!");
    if (const auto q = file.find('?'); q != std::string_view::npos) {
        const std::string_view options = file.substr(q + 1);
        file = file.substr(0, q);
        max_connections = parse_pool_options(options);
    }
    ConnectSettings settings;
    settings.max_connections = max_connections;
    settings.path = contained_path(*folder, connection_string, file).string();

    // 5. The key: checked before any connection is made.
    if (key) {
        if (key->size() != 64 || !is_hex_key(*key)) throw SqlPluginError::invalid_key();
        settings.key_pragma = std::make_shared<const Secret>(format_raw_key_pragma(*key));
    }

    // 6. What every connection gets.
    settings.create_if_missing = true;
    // The log is copied into the file once it holds 10,000 pages (about 40 MB) rather than the engine's 1,000:
    // each copy waits for the disk twice, and a run of many small transactions (an import's chunks) paid for
    // one every few commits. The file's moves and backups already carry the log with it.
    settings.pragmas = {{"foreign_keys", "ON"}, {"synchronous", kShopSynchronous}, {"cache_size", "-64000"}, {"temp_store", "MEMORY"},
                        {"wal_autocheckpoint", "10000"}};
    settings.busy_timeout = env.busy_timeout;
    settings.statement_bound = env.statement_bound;
    settings.statement_cache = env.statement_cache;
    return settings;
}

std::shared_ptr<ConnectionPool> connect_db_pool(std::string_view connection_string, const ConnectEnvironment& env,
                                                const std::optional<std::string>& key,
                                                std::shared_ptr<const std::atomic<bool>> stop_waiting,
                                                std::shared_ptr<const std::function<void()>> relieve) {
    ConnectSettings settings = connect_settings(connection_string, env, key);
    settings.stop_waiting = std::move(stop_waiting);
    settings.relieve = std::move(relieve);
    PoolOptions options = env.pool;
    if (settings.max_connections) options.max_connections = *settings.max_connections;
    options.min_connections = std::min(options.min_connections, options.max_connections);
    // 7. The pool and its first connection; a failure discards the pool.
    return ConnectionPool::create(std::move(settings), options);
}

}  // namespace qm::sql
