#pragma once
// The sync event as it travels to the replay, its payload, the two replies,
// and the few database helpers every replay step shares. Lists and payloads
// are read by the strict record decoder that the local-network server uses
// too: a missing key, a key given twice or a value of the wrong type refuses
// the whole text with the decoder's message, which names the key.
#include "db_crypto/result.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sync_apply {

using Json = nlohmann::ordered_json;
template <typename T>
using Result = db_crypto::Result<T>;

struct SyncEvent {
    std::string id, business_id, device_id;
    std::int64_t seq = 0;
    std::optional<std::int64_t> server_seq;
    std::int64_t schema_version = 0;
    std::optional<std::string> parent_event_id;
    std::string entity_type, entity_id, op, payload, applied_at;
    std::optional<std::string> server_at;
    bool quarantine = false;
};

struct Statement {
    std::string sql;
    Json params;  // an array; empty when the statement carried none
};

// `arguments` is the JSON text of an object holding "events" (other keys
// skipped).
Result<std::vector<SyncEvent>> read_sync_events(std::string_view arguments);
// Fails with the decoder's message alone; the replay adds its own words.
Result<std::vector<Statement>> read_payload(std::string_view payload);

struct ApplyReport {
    std::uint32_t applied = 0, skipped = 0, quarantined = 0, failed = 0, held_back = 0;
    bool update_required = false;
    std::optional<std::string> failed_event_id, first_error;
    std::uint32_t failed_attempts = 0;
    bool failed_transient = false;
    std::optional<std::int64_t> last_server_seq;
    std::set<std::string> affected_tables;
};
Json to_json(const ApplyReport& r);

struct RetryReport {
    std::uint32_t retried = 0, healed = 0;
    std::set<std::string> affected_tables;
    std::vector<std::string> healed_ids;
};
Json to_json(const RetryReport& r);

// Where the replay's log lines go (standard error unless a test says
// otherwise); each line is given without its line break.
void set_log_sink(std::function<void(const std::string&)> sink);
void log_line(const std::string& line);
// Keeps the calling thread's log lines from its making on, for work that may
// be undone and done again: release() passes them on in order, and those
// still held when it dies are dropped.
class HeldLog {
public:
    HeldLog();
    ~HeldLog();
    HeldLog(const HeldLog&) = delete;
    HeldLog& operator=(const HeldLog&) = delete;
    void release();

private:
    friend void log_line(const std::string& line);
    std::vector<std::string> lines_;
    HeldLog* outer_;
    bool holding_ = true;
};

// Binds one JSON value as the sync event format says: arrays and objects,
// which have no SQL value, bind NULL; an integer beyond the signed range binds
// as the nearest REAL.
void bind_json_value(sqlite3_stmt* stmt, int index, const Json& value);

// A prepared statement, finalized when it goes.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    Stmt& bind(int i, const std::string& text);
    Stmt& bind(int i, std::optional<std::int64_t> value);
    Stmt& bind(int i, const std::optional<std::string>& text);
    Stmt& bind_json(int i, const Json& value);
    // Steps to the end; SQLITE_DONE on success, SQLITE_ROW when a row is
    // waiting (with `first_row`), else the error code. Resets afterwards
    // unless a row is waiting.
    int run(bool first_row = false);
    void reset();

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The database's text for its last failure, and its primary code.
std::string db_error(sqlite3* db);
db_crypto::Status exec(sqlite3* db, const std::string& sql);
// Highest _migrations version; 0 when it cannot be read.
std::int64_t local_schema_version(sqlite3* db);

}  // namespace qm::sync_apply
