/*
 * Turns the JSON of pulled events and their payloads into structs, and reports back into JSON, and
 * holds the small SQLite and logging helpers that the replay code shares. Decoding is driven by
 * record specs, so the readers copy fields out of input that has already been checked. Log lines
 * go to one sink for the process, guarded by a mutex, unless the current thread has a HeldLog
 * open; then they wait in it until it is released or dropped. Stmt owns one prepared statement,
 * which can be bound and run again and again.
 */
#include "sync_apply/event.h"

#include "server/request_json.h"

#include <iostream>
#include <mutex>

namespace qm::sync_apply {

namespace {

using server::FieldKind;
using server::RecordSpec;

// A function-local static is built once, on first use. The specs below keep its address, so it has
// to live as long as they do.
const RecordSpec& sync_event_record() {
    static const RecordSpec r{"SyncEvent",
                              {{"id", FieldKind::Text, true, false},
                               {"business_id", FieldKind::Text, true, false},
                               {"device_id", FieldKind::Text, true, false},
                               {"seq", FieldKind::Int, true, false},
                               {"server_seq", FieldKind::OptInt, false, true},
                               {"schema_version", FieldKind::Int, false, true},
                               {"parent_event_id", FieldKind::OptText, false, true},
                               {"entity_type", FieldKind::Text, true, false},
                               {"entity_id", FieldKind::Text, true, false},
                               {"op", FieldKind::Text, true, false},
                               {"payload", FieldKind::Text, true, false},
                               {"applied_at", FieldKind::Text, true, false},
                               {"server_at", FieldKind::OptText, false, true},
                               {"quarantine", FieldKind::Flag, false, true}}};
    return r;
}
const RecordSpec& apply_arguments() {
    static const RecordSpec r{"ApplyArguments",
                              {{"events", FieldKind::RecordList, true, false, &sync_event_record()}}};
    return r;
}
const RecordSpec& statement_shape() {
    static const RecordSpec r{"StatementShape",
                              {{"sql", FieldKind::Text, true, false}, {"params", FieldKind::JsonList, false, true}}};
    return r;
}
const RecordSpec& payload_shape() {
    static const RecordSpec r{"PayloadShape",
                              {{"statements", FieldKind::RecordList, true, false, &statement_shape()}}};
    return r;
}

// A missing key, a null and a value of another type all come out as none.
std::optional<std::string> opt_text(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
std::optional<std::int64_t> opt_int(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

Json table_list(const std::set<std::string>& tables) {
    Json out = Json::array();
    for (const auto& t : tables) out.push_back(t);  // std::set of std::string is byte order
    return out;
}
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Guards the sink, both when it is replaced and while it is being called.
std::mutex sink_lock;
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

}  // namespace

Result<std::vector<SyncEvent>> read_sync_events(std::string_view arguments) {
    auto decoded = server::decode_record(arguments, apply_arguments());
    // One fault refuses the whole list; no event of it is handed on.
    if (decoded.fault) return Result<std::vector<SyncEvent>>::fail(decoded.fault->detail);
    std::vector<SyncEvent> out;
    for (const auto& e : decoded.value["events"]) {
        SyncEvent ev;
        ev.id = e["id"].get<std::string>();
        ev.business_id = e["business_id"].get<std::string>();
        ev.device_id = e["device_id"].get<std::string>();
        ev.seq = e["seq"].get<std::int64_t>();
        ev.server_seq = opt_int(e, "server_seq");
        // A missing or null version becomes 0, which apply_on_connection does not hold back as
        // newer than a local version of 0 or more.
        ev.schema_version = opt_int(e, "schema_version").value_or(0);
        ev.parent_event_id = opt_text(e, "parent_event_id");
        ev.entity_type = e["entity_type"].get<std::string>();
        ev.entity_id = e["entity_id"].get<std::string>();
        ev.op = e["op"].get<std::string>();
        ev.payload = e["payload"].get<std::string>();
        ev.applied_at = e["applied_at"].get<std::string>();
        ev.server_at = opt_text(e, "server_at");
        ev.quarantine = e.contains("quarantine") && e["quarantine"].get<bool>();
        out.push_back(std::move(ev));
    }
    return out;
}

Result<std::vector<Statement>> read_payload(std::string_view payload) {
    auto decoded = server::decode_record(payload, payload_shape());
    if (decoded.fault) return Result<std::vector<Statement>>::fail(decoded.fault->detail);
    std::vector<Statement> out;
    // The reference is not const because the texts and params are moved out of the decoded tree,
    // which is discarded afterwards. A statement without params gets an empty array.
    for (auto& s : decoded.value["statements"]) {
        Statement st;
        st.sql = std::move(s["sql"].get_ref<std::string&>());
        st.params = s.contains("params") ? std::move(s["params"]) : Json::array();
        out.push_back(std::move(st));
    }
    return out;
}

// Each key is written in every report, with null for an absent value, so a reader need not test
// for missing keys.
Json to_json(const ApplyReport& r) {
    Json j = Json::object();
    j["applied"] = r.applied;
    j["skipped"] = r.skipped;
    j["quarantined"] = r.quarantined;
    j["failed"] = r.failed;
    j["held_back"] = r.held_back;
    j["update_required"] = r.update_required;
    j["failed_event_id"] = opt(r.failed_event_id);
    j["first_error"] = opt(r.first_error);
    j["failed_attempts"] = r.failed_attempts;
    j["failed_transient"] = r.failed_transient;
    j["last_server_seq"] = r.last_server_seq ? Json(*r.last_server_seq) : Json(nullptr);
    j["affected_tables"] = table_list(r.affected_tables);
    return j;
}

Json to_json(const RetryReport& r) {
    Json j = Json::object();
    j["retried"] = r.retried;
    j["healed"] = r.healed;
    j["affected_tables"] = table_list(r.affected_tables);
    j["healed_ids"] = r.healed_ids;
    return j;
}

void set_log_sink(std::function<void(const std::string&)> s) {
    std::lock_guard<std::mutex> g(sink_lock);
    sink() = std::move(s);
}

namespace {
// One pointer per thread: holding the lines of one replay does not delay those logged by other
// threads.
thread_local HeldLog* held_log = nullptr;
}

// Remembers the holder that was active before, so holders can be nested and must end in the
// reverse order of their creation.
HeldLog::HeldLog() : outer_(held_log) { held_log = this; }
HeldLog::~HeldLog() {
    // Without a release() the collected lines are dropped with the object. After one, the outer
    // holder is already back in place.
    if (holding_) held_log = outer_;
}
void HeldLog::release() {
    if (!holding_) return;
    holding_ = false;
    // Must come before the loop: otherwise log_line would append to lines_ while it is being
    // walked. With an outer holder the lines move into that one. A second call does nothing.
    held_log = outer_;
    for (const auto& line : lines_) log_line(line);
    lines_.clear();
}

// The sink runs with the lock held, so it must not call log_line or set_log_sink itself: the mutex
// is not recursive.
void log_line(const std::string& line) {
    if (held_log != nullptr) {
        held_log->lines_.push_back(line);
        return;
    }
    std::lock_guard<std::mutex> g(sink_lock);
    if (sink())
        sink()(line);
    else
        std::cerr << line << "\n";
}

Stmt::Stmt(sqlite3* db, const std::string& sql) {
    // On failure stmt_ ends up null, so callers ask ok() before they bind or run. The destructor
    // can finalize a null statement without effect.
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}
Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the text may go away before the statement
    // runs. The explicit length keeps zero bytes inside it.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Stmt& Stmt::bind(int i, std::optional<std::int64_t> value) {
    if (value)
        sqlite3_bind_int64(stmt_, i, *value);
    else
        sqlite3_bind_null(stmt_, i);
    return *this;
}
Stmt& Stmt::bind(int i, const std::optional<std::string>& text) {
    if (text) return bind(i, *text);
    sqlite3_bind_null(stmt_, i);
    return *this;
}
// The order of the tests matters: the library also calls an unsigned number an integer, so
// unsigned comes first. 9223372036854775807 still fits and is bound as an integer;
// 9223372036854775808 is bound as a double.
void bind_json_value(sqlite3_stmt* stmt_, int i, const Json& v) {
    if (v.is_boolean()) {
        sqlite3_bind_int64(stmt_, i, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            sqlite3_bind_int64(stmt_, i, static_cast<std::int64_t>(u));
        else
            sqlite3_bind_double(stmt_, i, static_cast<double>(u));
    } else if (v.is_number_integer()) {
        sqlite3_bind_int64(stmt_, i, v.get<std::int64_t>());
    } else if (v.is_number_float()) {
        sqlite3_bind_double(stmt_, i, v.get<double>());
    } else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
        // null, and arrays and objects, which have no SQL value.
        sqlite3_bind_null(stmt_, i);
    }
}

Stmt& Stmt::bind_json(int i, const Json& v) {
    bind_json_value(stmt_, i, v);
    return *this;
}

// With first_row the statement is left standing on its row for the column reads, and the caller
// resets it. Otherwise rows are stepped over to the end and the statement is reset with its
// bindings kept, so that savepoint and release can run once per event. The answer is the code of
// the last step, not of the reset.
int Stmt::run(bool first_row) {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW)
        if (first_row) return rc;
    sqlite3_reset(stmt_);
    return rc;
}
// Clears the bindings as well, so no value of one event can carry over into the next.
void Stmt::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string db_error(sqlite3* db) { return sqlite3_errmsg(db); }

db_crypto::Status exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return db_crypto::done();
    // The message is copied before it is freed; when SQLite gave none, the connection's own text
    // is used.
    std::string text = msg != nullptr ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return db_crypto::Status::fail(text, rc & 0xFF);
}

// An empty _migrations table gives 0 through COALESCE, and a missing one gives 0 because the
// statement does not compile.
std::int64_t local_schema_version(sqlite3* db) {
    Stmt s(db, "SELECT COALESCE(MAX(version), 0) FROM _migrations");
    if (!s.ok() || s.run(true) != SQLITE_ROW) return 0;
    const std::int64_t v = sqlite3_column_int64(s.get(), 0);
    s.reset();
    return v;
}

}  // namespace qm::sync_apply
