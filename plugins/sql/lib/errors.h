#pragma once
// The bridge's error kinds. What reaches the front end is only the text; the
// kind is for native callers and for the debug form.
#include <stdexcept>
#include <string>

namespace qm::sql {

enum class ErrorKind {
    Sql,                      // the engine's or the pool's own text, unchanged
    Migration,                // never raised: the bridge runs no migrations
    InvalidDbUrl,             // "invalid connection url: <db>"
    DatabaseNotLoaded,        // "database <db> not loaded"
    UnsupportedDatatype,      // never raised: every storage class converts
    InvalidKey,               // "invalid encryption key: expected 64 hex chars"
    TransactionNotFound,      // "transaction <n> is not open"
    TransactionsUnsupported,  // never raised: there is only the SQLite driver
    OutsideAppFolder,         // a connection string naming a file elsewhere
    Arguments,                // a missing or ill-typed command argument
    ShuttingDown,             // a call that arrives while the bridge exits
};

const char* kind_name(ErrorKind kind);

class SqlPluginError : public std::runtime_error {
public:
    SqlPluginError(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    ErrorKind kind() const { return kind_; }
    // "InvalidKey(invalid encryption key: expected 64 hex chars)".
    std::string debug() const;

    static SqlPluginError sql(const std::string& text) { return {ErrorKind::Sql, text}; }
    static SqlPluginError invalid_db_url(const std::string& db) {
        return {ErrorKind::InvalidDbUrl, "invalid connection url: " + db};
    }
    static SqlPluginError not_loaded(const std::string& db) {
        return {ErrorKind::DatabaseNotLoaded, "database " + db + " not loaded"};
    }
    static SqlPluginError invalid_key() {
        return {ErrorKind::InvalidKey, "invalid encryption key: expected 64 hex chars"};
    }
    static SqlPluginError tx_not_found(unsigned long long tx) {
        return {ErrorKind::TransactionNotFound, "transaction " + std::to_string(tx) + " is not open"};
    }

private:
    ErrorKind kind_;
};

// Texts of the pool layer that callers match on.
inline constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";

// "error returned from database: (code: <n>) <message>".
std::string database_error_text(int extended_code, const std::string& message);

}  // namespace qm::sql
