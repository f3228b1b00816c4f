/*
 * Turns client writes into rows of event_log, either in the transaction that holds the writes or
 * in one opened for the row alone. The statements are narrowed to those on captured tables, a
 * business is looked up, and one row is built whose table, op and row id come from the first
 * captured statement while its payload holds them all. execute_with_capture runs a write and its
 * capture under one write lock, whereas capture_statements leaves the transaction to its caller.
 * The look-ups run after the write, so they see the tables as it left them.
 */
#include "server/capture.h"

#include "lib/services/digest.h"
#include "server/write_rules.h"

#include <ctime>
#include <iostream>

namespace qm::server {

namespace {

// The placeholders ?1 to ?11 are bound by position from the array in insert_event, so the order
// here and the order there must change together.
constexpr const char* kEventInsert =
    "INSERT INTO event_log (id, business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, "
    "applied_at, compacted, schema_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11)";

// To its callers a failed query, an empty result, a NULL and a value that is not text are all the
// same: nothing found.
std::optional<std::string> first_text(const RunResult& r) {
    if (r.status != RunStatus::Ok || r.rows.empty() || r.rows[0].empty() || !r.rows[0][0].is_string())
        return std::nullopt;
    return r.rows[0][0].get<std::string>();
}

std::int64_t first_integer_or(const RunResult& r, std::int64_t fallback) {
    if (r.status != RunStatus::Ok || r.rows.empty() || r.rows[0].empty() || !r.rows[0][0].is_number_integer())
        return fallback;
    return r.rows[0][0].get<std::int64_t>();
}

std::string utc_now_text() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The text has 19 characters, such as "1970-01-01 00:00:00" for time 0, so it fits with its
    // terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Points at a statement it does not own, so that statement must stay alive and in place for as
// long as this is used.
struct Captured {
    const Statement* statement;
    WriteTarget target;
};

// The business of the captured writes: an INSERT's own column first, then
// the stored row a WHERE names, then the first live business.
std::optional<std::string> business_of(DbConn& conn, const std::vector<Captured>& captured) {
    // The parameters of every statement are tried before the first query is made, so the business
    // of a later INSERT wins over the stored row of an earlier UPDATE. An empty id counts as
    // missing and the search goes on.
    for (const auto& c : captured)
        if (auto id = insert_business_id(c.statement->sql, c.statement->params); non_empty(id)) return id;
    for (const auto& c : captured)
        if (auto id = business_id_of_target_row(conn, c.target.table, c.statement->sql, c.statement->params);
            non_empty(id))
            return id;
    if (auto id = first_live_business_id(conn); non_empty(id)) return id;
    return std::nullopt;
}

// Writes the row; the engine's text when it cannot.
std::optional<std::string> insert_event(DbConn& conn, const std::vector<Captured>& captured,
                                        const std::string& business_id, const std::string& device_id) {
    const Captured& first = captured.front();
    // COALESCE turns the NULL of a device without rows into 0, so its first event gets 1, and a
    // device whose highest seq is 4 gets 5. Reading the maximum and inserting are two steps: the
    // write lock must already be held, or two connections could take the same number.
    const std::int64_t seq = first_integer_or(
        run_trusted(conn, "SELECT COALESCE(MAX(seq), 0) + 1 FROM event_log WHERE device_id = ?1", Json::array({device_id})),
        1);
    // The CAST brings the maximum back as an integer whatever type was stored, since
    // first_integer_or accepts nothing else.
    const std::int64_t capture_seq = first_integer_or(
        run_trusted(conn, "SELECT CAST(COALESCE(MAX(capture_seq), 0) AS INTEGER) + 1 FROM event_log", Json::array()), 1);
    Json statements = Json::array();
    for (const auto& c : captured) {
        Json one = Json::object();
        one["sql"] = c.statement->sql;
        one["params"] = c.statement->params;
        statements.push_back(std::move(one));
    }
    Json payload = Json::object();
    payload["statements"] = std::move(statements);
    const Json row = Json::array({
        random_uuid_v4(),
        business_id,
        device_id,
        seq,
        capture_seq,
        first.target.table,
        entity_id_of_statement(first.statement->sql, first.statement->params, first.target.op),
        first.target.op,
        payload.dump(-1, ' ', false, Json::error_handler_t::replace),
        utc_now_text(),
        server_schema_version(conn),
    });
    RunResult r = run_trusted(conn, kEventInsert, row);
    if (r.status != RunStatus::Ok) return r.error;
    return std::nullopt;
}

// Keeps the order of the statements, as insert_event names the event after the front one. The
// results point into `statements`, which must not change meanwhile.
std::vector<Captured> captured_of(const std::vector<Statement>& statements) {
    std::vector<Captured> out;
    for (const auto& s : statements) {
        auto target = parse_write_target(s.sql);
        if (target && is_captured_table(target->table)) out.push_back(Captured{&s, std::move(*target)});
    }
    return out;
}

// Rolls back whatever the connection still holds open; its own failure is
// of no use to anyone.
void roll_back(DbConn& conn) {
    // The engine may have ended the transaction itself along with a failed statement, and a
    // ROLLBACK with none open is an error.
    if (in_transaction(conn)) exec_trusted(conn, "ROLLBACK");
}

// A write transaction that takes the engine's write lock at once, waiting
// for it through the writer's busy handler: a deferred BEGIN would read
// first and then fail at once ("database is locked") where another
// connection holds the lock, as a read cannot wait to become a write.
std::optional<std::string> begin_write(DbConn& conn) { return exec_trusted(conn, "BEGIN IMMEDIATE"); }

// A COMMIT can fail and leave the transaction open; without the rollback the connection would keep
// its lock and its next BEGIN would fail.
std::optional<std::string> commit(DbConn& conn) {
    auto err = exec_trusted(conn, "COMMIT");
    if (err) roll_back(conn);
    return err;
}

}  // namespace

bool is_captured_table(std::string_view table) {
    for (auto t : kServerCapturedTables)
        if (t == table) return true;
    return false;
}

bool is_captured_statement(std::string_view sql) {
    auto target = parse_write_target(sql);
    return target && is_captured_table(target->table);
}

std::optional<std::string> business_id_of_target_row(DbConn& conn, std::string_view table, std::string_view sql,
                                                     const Json& params) {
    const auto i = where_id_param_index(sql);
    // The index counts from 0 into params. An id that is absent, out of range or not text gives no
    // business, so the caller goes on to its next source.
    if (!i || *i >= params.size() || !params[*i].is_string()) return std::nullopt;
    if (table.empty()) return std::nullopt;
    // A table name cannot be bound as a parameter and goes into the query text itself, so only
    // ASCII letters, digits and underscores pass.
    for (char c : table)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return std::nullopt;
    // A row of businesses is its own business. For orders the query reads SELECT business_id FROM
    // "orders" WHERE id = ?1 LIMIT 1.
    const std::string column = table == "businesses" ? "id" : "business_id";
    const std::string query = "SELECT " + column + " FROM \"" + std::string(table) + "\" WHERE id = ?1 LIMIT 1";
    return first_text(run_trusted(conn, query, Json::array({params[*i]})));
}

std::optional<std::string> first_live_business_id(DbConn& conn) {
    return first_text(run_trusted(conn, "SELECT id FROM businesses WHERE deleted_at IS NULL LIMIT 1", Json::array()));
}

std::int64_t server_schema_version(DbConn& conn) {
    return first_integer_or(run_trusted(conn, "SELECT COALESCE(MAX(version), 0) FROM _migrations", Json::array()), 0);
}

std::optional<std::string> capture_statements(DbConn& conn, const std::vector<Statement>& statements,
                                              const std::string& device_id) {
    const std::vector<Captured> captured = captured_of(statements);
    if (captured.empty()) return std::nullopt;
    auto business = business_of(conn, captured);
    // An empty result means no failure, not that a row was written, so the caller goes on to
    // commit its statements.
    if (!business) {
        std::cerr << "[server capture] event-batch: no business_id available, skipping (" << captured.size()
                  << " stmts)\n";
        return std::nullopt;
    }
    return insert_event(conn, captured, *business, device_id);
}

RunResult execute_with_capture(ServerDb& db, std::string_view sql, const Json& params, const std::string& device_id,
                               StatementForm form) {
    WriterTurn writer(db);
    DbConn& conn = writer.conn();
    auto target = parse_write_target(sql);
    if (!target || !is_captured_table(target->table)) return run_on(conn, sql, params, form);
    // A statement refused is answered so at once, not after waiting for the lock.
    if (auto refused = refusal_of(conn, sql)) return *refused;

    if (auto err = begin_write(conn)) return RunResult::failure(*err);
    RunResult out = run_on(conn, sql, params, form);
    // Checked before any capture, so a failed statement gets no event, and the rollback lets go of
    // the write lock taken above.
    if (out.status != RunStatus::Ok) {
        roll_back(conn);
        return out;
    }
    // Needs a name of its own, as Captured keeps only a pointer to it and is read until
    // insert_event returns.
    const Statement statement{std::string(sql), params};
    const std::vector<Captured> captured{Captured{&statement, *target}};
    auto business = business_of(conn, captured);
    if (!business) {
        std::cerr << "[server capture] no business_id available for write to '" << target->table
                  << "', skipping event capture\n";
    } else if (auto err = insert_event(conn, captured, *business, device_id)) {
        // The write goes back with its row: running it again uncaptured
        // would leave cloud sync without it for good.
        std::cerr << "[server capture] event_log insert failed: " << *err << "\n";
        roll_back(conn);
        return RunResult::failure(*err);
    }
    // Reached with a row written or with no business found; the statement's result is handed back
    // only once its commit has gone through.
    if (auto err = commit(conn)) return RunResult::failure(*err);
    return out;
}

std::optional<std::string> capture_event_batch(ServerDb& db, const std::vector<Statement>& statements,
                                               const std::string& device_id) {
    // Tested before the writer is taken, so an empty batch neither waits nor opens a transaction.
    if (statements.empty()) return std::nullopt;
    WriterTurn writer(db);
    DbConn& conn = writer.conn();
    if (auto err = begin_write(conn)) return err;
    if (auto err = capture_statements(conn, statements, device_id)) {
        roll_back(conn);
        return err;
    }
    // Also reached when there was nothing to capture; the commit then just ends the empty
    // transaction and frees the lock.
    return commit(conn);
}

}  // namespace qm::server
