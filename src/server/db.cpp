/*
 * Runs SQL for clients and for the server itself on several SQLite connections: a writer, a few
 * query-only readers and one for client transactions. A client's text is compiled under the
 * authorizer in `prepare`, cached, bound and stepped under a time bound. Reads try a reader first
 * and go to the writer when the statement turns out to write. The server's own statements take the
 * same path with the guard's trust set, which skips the checks, the cache and the bound. Guard,
 * cache and bound belong to one connection, so its lock must be held for the whole run.
 */
#include "server/db.h"

#include "lib/text.h"
#include "server/client_access.h"
#include "server/write_rules.h"
#include "sql/wrapper/connect.h"
#include "sql/wrapper/limits.h"
#include "sql/wrapper/statement.h"
#include "sql/wrapper/values.h"

#include <poll.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace qm::server {

namespace {

const std::string kWriterPragmas = std::string("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA synchronous=") +
                                   sql::kShopSynchronous + "; PRAGMA cache_size=-32000; PRAGMA temp_store=MEMORY;";
// Readers never write, whatever they are given.
const std::string kReaderPragmas = std::string("PRAGMA busy_timeout=5000; PRAGMA synchronous=") + sql::kShopSynchronous +
                                   "; PRAGMA cache_size=-8000; PRAGMA temp_store=MEMORY; PRAGMA query_only=1;";
// An upper limit: `open_server_db` stops at the first reader that fails, and with none at all the
// reads go to the writer.
constexpr int kReaderCount = 4;
// As long as the busy time-out above.
constexpr std::chrono::milliseconds kWriteLockWait{5000};
// A holder that rings no bell (the server's own front end) is looked for this often.
constexpr std::chrono::milliseconds kWriteLockLook{2};

// The busy handler of the writer and the transaction connection (see
// ServerDb::write_lock_released).
int wait_for_write_lock(void* context, int count) {
    using std::chrono::steady_clock;
    auto& db = *static_cast<ServerDb*>(context);
    // SQLite calls the handler with count 0 at the start of each wait, which restarts the clock.
    // It is kept per thread because the writer and the transaction connection can wait on
    // different threads at once.
    thread_local steady_clock::time_point since;
    const auto now = steady_clock::now();
    if (count == 0) since = now;
    if (now - since >= kWriteLockWait || db.limits->stopping.load()) return 0;
    std::unique_lock lock(db.write_lock_mutex);
    // Whether the bell rang or the 2 ms passed makes no difference: returning 1 has the engine try
    // the lock again, so a missed ring costs one look at most.
    db.write_lock_released.wait_for(lock, kWriteLockLook);
    return 1;
}

// The writer's: its wait is marked, for a client transaction holding the
// lock to yield to (it is unmarked when the writer's turn ends).
int wait_for_write_lock_as_writer(void* context, int count) {
    auto& db = *static_cast<ServerDb*>(context);
    // Zero means that nobody waits. A mark already set stays, so several waits within one turn
    // count from the first of them.
    if (count == 0 && db.writer_waiting_since.load() == 0)
        db.writer_waiting_since.store(db.monotonic().time_since_epoch().count());
    return wait_for_write_lock(context, count);
}

// Gives only the wording. An action without a case here, such as ANALYZE or REINDEX, is still
// refused by the default branch of `authorize` and is called "this statement".
const char* refused_action(int action) {
    switch (action) {
        case SQLITE_ATTACH: return "ATTACH";
        case SQLITE_DETACH: return "DETACH";
        case SQLITE_PRAGMA: return "PRAGMA";
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT: return "transaction control";
        case SQLITE_ALTER_TABLE: return "ALTER";
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE: return "DROP";
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE: return "CREATE";
        default: return "this statement";
    }
}

// The guard: what a client may do (server/client_access.h). Writes made
// by the schema's own triggers are the application's, and pass.
int authorize(void* context, int action, const char* a, const char* b, const char* database, const char* inner) {
    // The engine asks this while it compiles a statement, so a refused one never starts. What `a`
    // and `b` hold depends on the action: table and column for a read or an update, the function's
    // name in `b` for a function.
    auto& guard = *static_cast<StatementGuard*>(context);
    if (guard.trusted) return SQLITE_OK;
    auto refuse = [&guard](std::string what) {
        // The first reason is kept for the message. A filled `refused` is also how `prepare` tells
        // a refusal from an ordinary error such as bad syntax.
        if (guard.refused.empty()) guard.refused = std::move(what);
        return SQLITE_DENY;
    };
    switch (action) {
        // A secret column reads as NULL wherever the statement names it,
        // including inside views and triggers.
        case SQLITE_READ: return is_secret_column(a, b) ? SQLITE_IGNORE : SQLITE_OK;
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (same_name(b, "load_extension")) return refuse("load_extension");
            return SQLITE_OK;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE: {
            if (inner != nullptr) return SQLITE_OK;
            // This comes before the rules by table, which are given only table and column and
            // could not tell a temporary table from one of the same name in main.
            if (!same_name(database, "main")) return refuse("a write outside the main database");
            if (auto refused = refused_counter_write(action, a, b)) return refuse(std::move(*refused));
            return SQLITE_OK;
        }
        default: return refuse(refused_action(action));
    }
}

// VACUUM has no action of its own for the guard: it is told by its keyword,
// after comments and blanks.
bool begins_with_vacuum(std::string_view sql) {
    std::size_t i = 0;
    for (;;) {
        while (i < sql.size() && (sql[i] == ' ' || (sql[i] >= '\t' && sql[i] <= '\r'))) ++i;
        if (sql.substr(i, 2) == "--") {
            const std::size_t end = sql.find('\n', i);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            const std::size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else {
            break;
        }
    }
    if (sql.size() < i + 6) return false;
    if (!same_name(std::string(sql.substr(i, 6)).c_str(), "vacuum")) return false;
    // The keyword must end here: "vacuum;" matches, "vacuum_log" and "vacuum2" do not. The end of
    // the text counts as a blank.
    const char next = sql.size() > i + 6 ? sql[i + 6] : ' ';
    return !((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') ||
             next == '_');
}

std::string engine_error(sqlite3* db) { return sqlite3_errmsg(db); }

// A failure the engine reports for a rule of ours (a trigger's RAISE) is a refusal.
RunStatus failure_status(const std::string& text) {
    // The texts made in this file for a refusal begin with the same words, the one for a statement
    // that ran too long included. Changing the prefix in one place would turn such refusals into
    // failures, which the routes answer with 500 instead of 400.
    return text.rfind("Statement refused: ", 0) == 0 ? RunStatus::Refused : RunStatus::Failed;
}

// The socket of the client this thread is working for, or -1 for none. Another thread working for
// the same client must set its own.
thread_local int watched_socket = -1;

// True once the counter's connection has closed (or failed): its request
// can no longer be answered.
bool client_gone(int socket) {
    // The zero time-out makes this a look and not a wait, so it can be asked while a statement
    // runs.
    pollfd p{socket, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A counter's statement runs within the server's bound, and no longer than
// its counter waits for it.
struct ClientBound {
    DbConn& conn;
    explicit ClientBound(DbConn& c) : conn(c) {
        // Without a watched socket `gone` stays empty, and the statement is not tied to any
        // client's connection.
        const int socket = WatchedClient::current();
        std::function<bool()> gone;
        if (socket >= 0) gone = [socket] { return client_gone(socket); };
        conn.bound.arm(std::chrono::milliseconds(conn.limits ? conn.limits->bound_ms.load() : 0), std::move(gone));
    }
    // Runs on every way out, so the bound of one statement does not reach into the next on the
    // same connection.
    ~ClientBound() { conn.bound.disarm(); }
};

// The failure of a step: why the bound stopped it, else the engine's text.
void step_failed(DbConn& conn, RunResult& out) {
    // The bound is asked first, so the counter reads why its statement was stopped; the engine's
    // text serves only when the bound had no part in it.
    switch (conn.bound.stop_reason()) {
        case sql::StatementBound::Reason::TimeUp:
            out.error = counter_statement_time_up_text(std::chrono::milliseconds(conn.limits->bound_ms.load()));
            break;
        case sql::StatementBound::Reason::Gone:
        case sql::StatementBound::Reason::Closing: out.error = kStatementStoppedServerStopping; break;
        case sql::StatementBound::Reason::None: out.error = engine_error(conn.db.get()); break;
    }
    out.status = failure_status(out.error);
}

// Sets the guard's trust for one step and puts it back whatever happens.
struct Trust {
    StatementGuard& guard;
    explicit Trust(StatementGuard& g) : guard(g) { guard.trusted = true; }
    // Sets false and not the earlier value, so a `Trust` made inside another on the same
    // connection would end the outer one too early.
    ~Trust() { guard.trusted = false; }
};

// Answers -1 when the statement does not compile or yields no row. The callers that count columns
// test for more than 0, so a missing table reads as "no such column". An empty `bound` means that
// there is no parameter to fill.
std::int64_t first_integer(sqlite3* db, const char* sql, const std::string& bound = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return -1;
    if (!bound.empty()) sqlite3_bind_text(stmt, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
    const std::int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
}

// Makes the check of a new row's business (client_access.h) again when the
// schema changed since it was made: a table made, rebuilt or dropped, or the
// check itself undone by a rolled-back transaction.
void keep_business_check(DbConn& conn) {
    // Only the writer and the transaction connection ask for the check; the readers cannot write.
    if (!conn.checks_business) return;
    Trust trust(conn.guard);
    sqlite3* db = conn.db.get();
    // Two numbers are needed: main's moves when a table is made or dropped, temp's when the
    // check's own triggers come or go.
    const std::pair at{first_integer(db, "PRAGMA main.schema_version"), first_integer(db, "PRAGMA temp.schema_version")};
    if (at == conn.business_check_at) return;
    std::vector<std::string> statements;
    sqlite3_stmt* old = nullptr;
    // The underscore is a wildcard in LIKE, so it is escaped to match only the literal prefix. The
    // drops are gathered here and run after the query is finalized, ahead of the statements that
    // make the new triggers.
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_temp_master WHERE type = 'trigger' AND name LIKE 'qm\\_own\\_business\\_%' ESCAPE '\\'",
                           -1, &old, nullptr) == SQLITE_OK) {
        while (sqlite3_step(old) == SQLITE_ROW)
            statements.push_back(std::string("DROP TRIGGER IF EXISTS temp.\"") +
                                 reinterpret_cast<const char*>(sqlite3_column_text(old, 0)) + "\"");
        sqlite3_finalize(old);
    }
    std::vector<std::string> tables;
    // Without a `deleted_at` column in `businesses` the list stays empty, and a counter table
    // without `business_id` is left out of it.
    if (first_integer(db, "SELECT count(*) FROM main.pragma_table_info('businesses') WHERE name = 'deleted_at'") > 0)
        for (const auto& table : counter_tables())
            if (first_integer(db, "SELECT count(*) FROM main.pragma_table_info(?1) WHERE name = 'business_id'", table) > 0)
                tables.push_back(table);
    for (auto& statement : business_check_statements(tables)) statements.push_back(std::move(statement));
    for (const auto& statement : statements) {
        char* err = nullptr;
        if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            std::cerr << "[server db] the business check could not be made: " << (err ? err : "") << "\n";
        sqlite3_free(err);
    }
    // Temp's number is read again because the statements above have moved it. If it was 3 on entry
    // and is 7 now, keeping 3 would make the next call build everything again; with 7 it returns
    // at once.
    conn.business_check_at = {at.first, first_integer(db, "PRAGMA temp.schema_version")};
}


// True when the text goes on past its first statement (sql::rest_of_text).
bool holds_another_statement(DbConn& conn, std::string_view sql, const char* tail) {
    const sql::TextRest rest = sql::rest_of_text(conn.db.get(), tail, sql.data() + sql.size());
    // Whatever the guard noted while the rest was looked at says nothing about the first
    // statement, so it must not stay behind.
    conn.guard.refused.clear();
    return rest != sql::TextRest::Nothing;
}

// Resets a cached statement after use; finalizes one that is not cached.
struct Reset {
    // A cached statement lives on, so it is reset to end its hold on the database and its
    // parameters are cleared, or the next run could see values of this one. The server's own are
    // not in the cache, and nobody else would finalize them.
    sqlite3_stmt* stmt;
    bool owned = false;
    ~Reset() {
        if (!stmt) return;
        if (owned) {
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// The first statement of the text, from the connection's cache or newly
// prepared under its guard. Null with `out` filled when refused or failed;
// null with `out` untouched when the text holds no statement. The server's
// own statements are never cached, so a client's text can never find one
// that its guard did not check.
sqlite3_stmt* prepare(DbConn& conn, std::string_view sql, RunResult& out) {
    if (!conn.guard.trusted) {
        // Done before the cache is asked, so that a cached insert too meets the check as the
        // schema now needs it.
        keep_business_check(conn);
        // A text found here has passed every check below when it was first compiled.
        if (sqlite3_stmt* cached = conn.cache.find(sql)) return cached;
    }
    // A note left from an earlier statement would turn a plain syntax error here into a refusal.
    conn.guard.refused.clear();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed along because a view need not end in a null. Only the first statement
    // is compiled, and `tail` points behind it.
    const int rc = sqlite3_prepare_v3(conn.db.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) {
        if (!conn.guard.refused.empty()) {
            out.status = RunStatus::Refused;
            out.error = "Statement refused: " + conn.guard.refused + " is not allowed";
        } else {
            out.status = RunStatus::Failed;
            out.error = engine_error(conn.db.get());
        }
        return nullptr;
    }
    if (stmt == nullptr) return nullptr;
    // With "DELETE FROM a; DELETE FROM b" only the first would run and the second would be dropped
    // without a word, so the whole text is refused while nothing has run yet.
    if (!conn.guard.trusted && holds_another_statement(conn, sql, tail)) {
        sqlite3_finalize(stmt);
        out.status = RunStatus::Refused;
        out.error = kMoreThanOneStatement;
        return nullptr;
    }
    if (!conn.guard.trusted && begins_with_vacuum(sqlite3_sql(stmt))) {
        sqlite3_finalize(stmt);
        out.status = RunStatus::Refused;
        out.error = "Statement refused: VACUUM is not allowed";
        return nullptr;
    }
    // From here on the statement is the cache's, filed under the whole text as the client sent it,
    // so `Reset` must not finalize it.
    if (!conn.guard.trusted) conn.cache.put(std::string(sql), stmt);
    return stmt;
}

bool bind(sqlite3_stmt* stmt, const Json& params, RunResult& out) {
    try {
        // `bind_server_value` throws the engine's text. The exception ends here as a failed
        // result, before the statement has taken a step.
        sql::bind_json_args(stmt, params, bind_server_value);
        return true;
    } catch (const std::exception& e) {
        out.status = RunStatus::Failed;
        out.error = e.what();
        return false;
    }
}

void step_rows(DbConn& conn, sqlite3_stmt* stmt, RunResult& out) {
    const int columns = sqlite3_column_count(stmt);
    // A counter's statement is bounded as the page's are: the rows held for
    // the answer stay within what one result set may take.
    std::size_t held = 0;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            // The sum runs over all rows, and each adds 64 besides its values, so rows with almost
            // nothing in them count too: 1000 rows of two values costing 10 each come to 84,000.
            // It is tested before the row is copied into the answer.
            held += 64;
            for (int c = 0; c < columns; ++c) held += sql::answer_cost(stmt, c);
            if (held > sql::kMaxResultBytes) {
                out.status = RunStatus::Failed;
                out.error = sql::kResultTooLarge;
                // The rows gathered so far are dropped, so a failure never carries part of a
                // result.
                out.rows = Json::array();
                return;
            }
            Json row = Json::array();
            for (int c = 0; c < columns; ++c) row.push_back(column_to_json(stmt, c));
            out.rows.push_back(std::move(row));
        } else if (rc == SQLITE_DONE) {
            return;
        } else {
            step_failed(conn, out);
            out.rows = Json::array();
            return;
        }
    }
}

// Runs the statement on a connection whose lock the caller holds.
// `reader`: a statement that writes is handed back unrun (wrote set).
RunResult run_rows(DbConn& conn, std::string_view sql, const Json& params, bool reader) {
    RunResult out;
    sqlite3_stmt* stmt = prepare(conn, sql, out);
    // Either `out` holds the refusal or failure, or the text had no statement and the result stays
    // as it began, without rows.
    if (stmt == nullptr) return out;
    Reset reset{stmt, conn.guard.trusted};
    out.wrote = sqlite3_stmt_readonly(stmt) == 0;
    // Status Ok with `wrote` set is the sign on which `run_client_read` and `run_client_reads`
    // pass the statement to the writer.
    if (reader && out.wrote) return out;
    if (!bind(stmt, params, out)) return out;
    // Declared after `reset`, so it is destroyed first: the bound is off before the statement is
    // reset. It stays empty for the server's own statements.
    std::optional<ClientBound> bounded;
    if (!conn.guard.trusted) bounded.emplace(conn);
    step_rows(conn, stmt, out);
    out.last_insert_id = sqlite3_last_insert_rowid(conn.db.get());
    return out;
}

RunResult on_writer(ServerDb& db, std::string_view sql, const Json& params) {
    WriterTurn writer(db);
    return run_rows(writer.conn(), sql, params, false);
}

}  // namespace

// Keeps the earlier socket, so these can be nested. The object must end on the thread that made
// it, since the value belongs to that thread.
WatchedClient::WatchedClient(int socket) : before_(watched_socket) { watched_socket = socket; }
WatchedClient::~WatchedClient() { watched_socket = before_; }
int WatchedClient::current() { return watched_socket; }

std::string counter_statement_time_up_text(std::chrono::milliseconds bound) {
    return "Statement refused: it ran longer than " + sql::spoken_duration(bound) +
           ", the longest a counter's statement may run on the server, and was stopped. Ask for a shorter period "
           "or fewer rows at a time";
}

// Each connection's statements end with the server's bound and stop.
void bound_statements(ServerDb& db, DbConn& conn) {
    conn.limits = db.limits;
    // This pointer refers to the flag but shares ownership of the whole limits object, so the flag
    // lives as long as the bound may read it.
    conn.bound.stop_with(std::shared_ptr<const std::atomic<bool>>(db.limits, &db.limits->stopping));
    conn.bound.install(conn.db.get());
}

void bind_server_value(sqlite3_stmt* stmt, int index, const Json& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
        case Json::value_t::boolean: rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0); break;
        case Json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>()); break;
        // SQLite's integers are signed. Up to 9223372036854775807 the value is bound exactly;
        // anything larger, such as 18446744073709551615, becomes a floating-point number and loses
        // its last digits.
        case Json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            rc = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u))
                     : sqlite3_bind_double(stmt, index, static_cast<double>(u));
            break;
        }
        case Json::value_t::number_float: rc = sqlite3_bind_double(stmt, index, v.get<double>()); break;
        case Json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            // The engine copies the text, because a cached statement outlives the request that
            // brought it. The explicit length keeps text with a null character whole.
            rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: rc = sqlite3_bind_null(stmt, index); break;  // null, lists and objects
    }
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt)));
}

Json column_to_json(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, column);
            // JSON has no infinity, so such a number goes out as null.
            return std::isfinite(d) ? Json(d) : Json(nullptr);
        }
        case SQLITE_TEXT: {
            // The text is fetched before its length: the fetch may convert the value to UTF-8, and
            // the length must be that of the converted text.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
            // Stored text need not be valid UTF-8, and the JSON library by default throws when it
            // writes out text that is not.
            return Json(utf8_lossy(text));
        }
        default: return Json(nullptr);  // NULL and BLOB
    }
}

db_crypto::Result<std::shared_ptr<ServerDb>> open_server_db(const std::filesystem::path& path, const std::string& key) {
    sql::apply_engine_heap_limits();
    // Made before any connection opens, because the busy handlers receive its bare address. It
    // must stay in one place while they are installed.
    auto db = std::make_shared<ServerDb>();
    db->own_lock_waited = sql::own_lock_waited;
    {
        auto writer = db_crypto::open_app_database(path, key);
        // Without the writer there is no server database, so the open fails. Readers and the
        // transaction connection are extras: their failure is logged and the open goes on.
        if (!writer) return writer.failure();
        db->writer.db = std::move(*writer);
        if (auto r = db_crypto::exec_batch(db->writer.db.get(), kWriterPragmas); !r) return r.failure();
        sqlite3_set_authorizer(db->writer.db.get(), authorize, &db->writer.guard);
        sqlite3_limit(db->writer.db.get(), SQLITE_LIMIT_LENGTH, sql::kMaxValueBytes);
        db->writer.checks_business = true;
        sqlite3_busy_handler(db->writer.db.get(), wait_for_write_lock_as_writer, db.get());
        bound_statements(*db, db->writer);
    }
    for (int i = 0; i < kReaderCount; ++i) {
        auto opened = db_crypto::open_app_database(path, key);
        if (!opened) {
            std::cerr << "[server db] could not open reader connection: " << opened.error() << "\n";
            break;
        }
        // Held by pointer, so the guard whose address the authorizer keeps does not move when the
        // list of readers grows.
        auto conn = std::make_unique<DbConn>();
        conn->db = std::move(*opened);
        if (auto r = db_crypto::exec_batch(conn->db.get(), kReaderPragmas); !r) {
            std::cerr << "[server db] reader pragma failed, skipping reader: " << r.error() << "\n";
            break;
        }
        sqlite3_set_authorizer(conn->db.get(), authorize, &conn->guard);
        sqlite3_limit(conn->db.get(), SQLITE_LIMIT_LENGTH, sql::kMaxValueBytes);
        bound_statements(*db, *conn);
        db->readers.push_back(std::move(conn));
    }
    if (auto opened = db_crypto::open_app_database(path, key); !opened) {
        std::cerr << "[server tx] could not open transaction connection: " << opened.error() << "\n";
    } else if (auto r = db_crypto::exec_batch(opened->get(), kWriterPragmas); !r) {
        std::cerr << "[server tx] pragma failed, client transactions disabled: " << r.error() << "\n";
    } else {
        db->client_tx = std::make_unique<DbConn>();
        db->client_tx->db = std::move(*opened);
        sqlite3_set_authorizer(db->client_tx->db.get(), authorize, &db->client_tx->guard);
        sqlite3_limit(db->client_tx->db.get(), SQLITE_LIMIT_LENGTH, sql::kMaxValueBytes);
        db->client_tx->checks_business = true;
        // The handler without the mark: a client transaction's own wait for the lock must not look
        // like the writer waiting.
        sqlite3_busy_handler(db->client_tx->db.get(), wait_for_write_lock, db.get());
        bound_statements(*db, *db->client_tx);
    }
    return db;
}

// Looks at the first six letters only. A read that begins with WITH or a comment answers false and
// goes to the writer. True is no proof of a read either, so the reader still checks the compiled
// statement.
bool is_select_statement(std::string_view sql) {
    const std::string_view s = trim_leading_white_space(sql);
    return s.size() >= 6 && same_name(std::string(s.substr(0, 6)).c_str(), "select");
}

RunResult run_client_read(ServerDb& db, std::string_view sql, const Json& params) {
    return run_client_read(db, sql, params, [&] { return on_writer(db, sql, params); });
}

RunResult run_client_read(ServerDb& db, std::string_view sql, const Json& params,
                          const std::function<RunResult()>& writer_step) {
    if (is_select_statement(sql) && !db.readers.empty()) {
        const std::size_t n = db.readers.size();
        // The start moves on with each call to spread the load: with four readers and the counter
        // at 6 the order is 2, 3, 0, 1, and the first free one is taken.
        const std::size_t start = db.next_reader.fetch_add(1) % n;
        RunResult out;
        bool ran = false;
        for (std::size_t i = 0; i < n && !ran; ++i) {
            DbConn& reader = *db.readers[(start + i) % n];
            std::unique_lock lock(reader.mutex, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            out = run_rows(reader, sql, params, true);
            ran = true;
        }
        if (!ran) {
            // All were busy, so this waits for the one it started with; as the start differs from
            // call to call, waiting calls do not all queue at the same reader.
            DbConn& reader = *db.readers[start];
            std::lock_guard lock(reader.mutex);
            out = run_rows(reader, sql, params, true);
        }
        // A statement that writes leaves the reader unrun and goes on as a write.
        if (!(out.status == RunStatus::Ok && out.wrote)) return out;
    }
    return writer_step();
}

std::vector<RunResult> run_client_reads(ServerDb& db, const std::vector<ClientRead>& reads,
                                        std::chrono::microseconds spread_after) {
    std::vector<RunResult> out(reads.size());
    // One char for each read and not `vector<bool>`, whose packed bits would have several workers
    // writing to the same byte. `next` gives each index to one worker, so neither list needs a
    // lock.
    std::vector<char> to_writer(reads.size(), 0);
    std::atomic<std::size_t> next{0};
    // One worker: a reader held, and the reads it takes until none is left.
    auto work = [&](const std::function<void()>& between) {
        if (db.readers.empty()) {
            for (std::size_t i = next.fetch_add(1); i < reads.size(); i = next.fetch_add(1)) to_writer[i] = 1;
            return;
        }
        const std::size_t n = db.readers.size();
        const std::size_t start = db.next_reader.fetch_add(1) % n;
        std::unique_lock<std::mutex> lock;
        DbConn* reader = nullptr;
        for (std::size_t k = 0; k < n && reader == nullptr; ++k) {
            DbConn& r = *db.readers[(start + k) % n];
            lock = std::unique_lock(r.mutex, std::try_to_lock);
            if (lock.owns_lock()) reader = &r;
        }
        if (reader == nullptr) {
            reader = db.readers[start].get();
            lock = std::unique_lock(reader->mutex);
        }
        bool tried = false, begun = false;
        for (std::size_t i = next.fetch_add(1); i < reads.size(); i = next.fetch_add(1)) {
            if (!is_select_statement(reads[i].sql)) {
                to_writer[i] = 1;
                continue;
            }
            // Opened at the first read; without it (it failed) each read is a transaction of its own.
            if (!tried) {
                tried = true;
                // `exec_trusted` answers nothing on success, hence the negation. Within the
                // transaction this worker's reads all see the same state of the database; each
                // helper has a transaction of its own and may see a later one.
                begun = !exec_trusted(*reader, "BEGIN");
            }
            out[i] = run_rows(*reader, reads[i].sql, *reads[i].params, true);
            if (out[i].status == RunStatus::Ok && out[i].wrote) to_writer[i] = 1;
            if (between) between();
        }
        // A failure may have ended the transaction already.
        if (begun && in_transaction(*reader)) exec_trusted(*reader, "COMMIT");
    };
    const auto started = std::chrono::steady_clock::now();
    const int client = WatchedClient::current();
    std::vector<std::thread> helpers;
    // Counts the calling thread as well: three reads and four readers give 3, so two helpers are
    // started.
    const std::size_t spread = std::min(reads.size(), db.readers.size());
    work([&] {
        // Asked after each read the calling thread finishes. Helpers are started once at most, and
        // not when there is nothing left for them to take.
        if (!helpers.empty() || spread < 2 || next.load() >= reads.size() ||
            std::chrono::steady_clock::now() - started < spread_after)
            return;
        for (std::size_t k = 1; k < spread; ++k)
            helpers.emplace_back([&work, client] {
                // The watched socket belongs to a thread, so each helper sets it again; otherwise
                // its reads would run on after the client has left.
                WatchedClient watched(client);
                // No callback here: `helpers` is touched by the calling thread alone.
                work(std::function<void()>());
            });
    });
    // The helpers use this function's locals and write into `out`, so they must be done before
    // either is read.
    for (auto& t : helpers) t.join();
    // These run one after another in the order of the list, once the reads are over, so they may
    // see a later state than those did.
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (to_writer[i]) out[i] = on_writer(db, reads[i].sql, *reads[i].params);
    return out;
}

// Captures nothing itself; `handle_query` uses it for a write whose client has deferred the
// capture.
RunResult run_client_write(ServerDb& db, std::string_view sql, const Json& params) {
    WriterTurn writer(db);
    return run_on(writer.conn(), sql, params, StatementForm::Execute);
}

// Compiling is enough to learn of a refusal by the guard, so nothing is run. Errors of the engine
// at this stage, such as an unknown table, are returned as well.
std::optional<RunResult> refusal_of(DbConn& conn, std::string_view sql) {
    RunResult out;
    sqlite3_stmt* stmt = prepare(conn, sql, out);
    if (out.status != RunStatus::Ok) return out;
    // Kept in the connection's cache for the run; the server's own are not cached.
    if (stmt != nullptr && conn.guard.trusted) sqlite3_finalize(stmt);
    return std::nullopt;
}

RunResult run_on(DbConn& conn, std::string_view sql, const Json& params, StatementForm form) {
    if (form == StatementForm::Rows) return run_rows(conn, sql, params, false);
    RunResult out;
    sqlite3_stmt* stmt = prepare(conn, sql, out);
    if (out.status != RunStatus::Ok) return out;
    if (stmt != nullptr) {
        Reset reset{stmt, conn.guard.trusted};
        // Refused before it runs: a write that returns rows would otherwise
        // be made and then reported as a failure.
        if (sqlite3_column_count(stmt) > 0) {
            out.status = RunStatus::Failed;
            out.error = kExecuteReturnedRows;
            return out;
        }
        out.wrote = sqlite3_stmt_readonly(stmt) == 0;
        if (!bind(stmt, params, out)) return out;
        std::optional<ClientBound> bounded;
        if (!conn.guard.trusted) bounded.emplace(conn);
        // One step is enough: a statement without result columns runs to its end in it.
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) {
            step_failed(conn, out);
            return out;
        }
    }
    // This is the connection's last inserted row, not necessarily this statement's: after an
    // UPDATE it still names an earlier insert. Row 42 is answered as [[42]]. A text without a
    // statement gets here too.
    out.last_insert_id = sqlite3_last_insert_rowid(conn.db.get());
    out.rows = Json::array({Json::array({out.last_insert_id})});
    return out;
}

RunResult run_trusted(DbConn& conn, std::string_view sql, const Json& params) {
    // Stays in force until `run_rows` has returned, so the statement is compiled, stepped and
    // finalized as the server's own.
    Trust trust(conn.guard);
    return run_rows(conn, sql, params, false);
}

std::optional<std::string> exec_trusted(DbConn& conn, const char* sql) {
    Trust trust(conn.guard);
    char* err = nullptr;
    if (sqlite3_exec(conn.db.get(), sql, nullptr, nullptr, &err) == SQLITE_OK) return std::nullopt;
    // Copied before the engine's buffer is freed on the next line.
    std::string text = err ? err : engine_error(conn.db.get());
    sqlite3_free(err);
    return text;
}

// Asks the engine and keeps no flag, because some errors make SQLite roll the transaction back by
// itself.
bool in_transaction(DbConn& conn) { return sqlite3_get_autocommit(conn.db.get()) == 0; }

RunResult run_server_read(ServerDb& db, std::string_view sql, const Json& params) {
    // A thread that already holds this mutex must not call here, since it cannot be locked twice
    // by the same thread.
    std::lock_guard lock(db.writer.mutex);
    return run_trusted(db.writer, sql, params);
}

}  // namespace qm::server
