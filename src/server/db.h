#pragma once
// The local-network server's own connections to the own shop's database:
// one writer, up to four readers (opened query-only) and one connection kept
// for client transactions, each behind its own lock; no two of these locks
// are ever held together.
//
// Every statement a client sends runs under a guard installed on each
// connection: reads (secret columns read as NULL), and the writes a
// counter's screens make (server/client_access.h), are allowed; every other
// write, ATTACH, DETACH, VACUUM, PRAGMA, transaction control, CREATE, DROP,
// ALTER and load_extension are refused while the statement is prepared, so
// nothing of it runs. A text of more than one statement is refused whole.
//
// Whether a statement writes is the engine's judgement, not the caller's: a
// statement the engine does not call read-only always runs on the writer.
#include "db_crypto/database.h"
#include "db_crypto/result.h"
#include "sql/wrapper/bound.h"
#include "sql/wrapper/connection.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::server {

using Json = nlohmann::ordered_json;

// What the guard of one connection knows while a statement is prepared.
struct StatementGuard {
    bool trusted = false;         // the server's own statement: nothing refused
    std::string refused;          // what was refused, when something was
};

// How long a counter's statement may run on the server before it is
// stopped and refused: far longer than any screen's read of a busy shop
// takes, and short enough that a statement that never ends gives its
// connection back.
inline constexpr std::chrono::milliseconds kCounterStatementBound{30'000};

// What ends the statements of every connection of one server: the bound
// (tests shorten it) and the stop.
struct StatementLimits {
    std::atomic<std::chrono::milliseconds::rep> bound_ms{kCounterStatementBound.count()};
    // Set when the server stops: every statement running is stopped at once.
    std::atomic<bool> stopping{false};
};

// The socket of the counter whose request this thread serves, while it
// does: a counter's statement is stopped once that connection has closed
// (nobody is left to read its answer). -1 when none is watched.
class WatchedClient {
public:
    explicit WatchedClient(int socket);
    ~WatchedClient();
    WatchedClient(const WatchedClient&) = delete;
    WatchedClient& operator=(const WatchedClient&) = delete;
    static int current();

private:
    int before_;
};

struct DbConn {
    std::mutex mutex;  // one job at a time on this connection
    db_crypto::DbHandle db;
    sql::StatementCache cache{64};
    StatementGuard guard;
    sql::StatementBound bound;  // the progress handler's argument
    std::shared_ptr<const StatementLimits> limits;
    // A connection that runs clients' writes keeps the check that a new row
    // belongs to the shop's own business (client_access.h), made again
    // whenever the schema it was made for changed: the main and temp
    // schema versions it was made at.
    bool checks_business = false;
    std::pair<std::int64_t, std::int64_t> business_check_at{-1, -1};
};

// One statement with its positional parameters, as a client sent it.
struct Statement {
    std::string sql;
    Json params = Json::array();
};

// The client transaction in the slot (server/client_tx.h).
struct OpenClientTx {
    std::uint64_t tx_id = 0;
    std::string owner;  // the device id of the session that began it
    std::chrono::steady_clock::time_point last_activity;
    std::vector<Statement> writes;  // the writes it ran that succeeded, in order
    std::chrono::steady_clock::time_point begun{};
};

struct ServerDb {
    std::shared_ptr<StatementLimits> limits = std::make_shared<StatementLimits>();
    DbConn writer;
    std::vector<std::unique_ptr<DbConn>> readers;
    std::atomic<unsigned> next_reader{0};
    // The connection kept for client transactions; null disables them.
    std::unique_ptr<DbConn> client_tx;
    // Guards the slot: `client_tx_current` and every use of `client_tx`.
    std::mutex client_tx_mutex;
    std::optional<OpenClientTx> client_tx_current;
    std::condition_variable client_tx_freed;
    // The begins waiting for the slot, by ticket, in arrival order, with
    // when each came (on `monotonic`): the slot goes to the first of them.
    struct SlotWaiter {
        std::uint64_t ticket;
        std::chrono::steady_clock::time_point since;
    };
    std::deque<SlotWaiter> client_tx_waiting;
    std::uint64_t client_tx_next_ticket = 0;
    // Statements of the client transaction sent and not yet answered, those
    // still waiting for the slot's lock included: while any is, the
    // transaction is busy, not idle.
    std::atomic<int> client_tx_in_flight{0};
    // Statements that came for the server's writer, and those done with
    // it: a begin first lets the one running finish.
    std::atomic<std::uint64_t> outside_writes_begun{0};
    std::atomic<std::uint64_t> outside_writes_ended{0};
    // When the last client transaction ended, and since when client
    // transactions have followed one another without leaving the engine's
    // write lock free for long (real time, under the slot's lock).
    std::optional<std::chrono::steady_clock::time_point> client_tx_released;
    // The transaction connection's data_version as the last one ended: an
    // outside commit since then moves it.
    Json client_tx_released_version;
    std::chrono::steady_clock::time_point client_tx_run_since{};
    std::atomic<std::uint64_t> tx_counter{0};
    // Rung whenever one of the server's own connections lets go of the
    // engine's write lock (an outside write done, a client transaction
    // ended): the writer and the transaction connection, waiting for that
    // lock, try again at once rather than after SQLite's own sleeps of up
    // to 100 ms, which a busy shop's next holder would fill.
    std::mutex write_lock_mutex;
    std::condition_variable write_lock_released;
    // Since when (on `monotonic`, its ticks since the epoch) the writer has
    // waited for the engine's write lock with a counter's statement; 0 while
    // it does not. A client transaction holding the lock yields to it as to
    // a waiting begin (server/client_tx.h).
    std::atomic<std::chrono::steady_clock::rep> writer_waiting_since{0};
    // How long the server device's own screens have waited for the engine's
    // lock by now (sql::own_lock_waited); tests give a fake, null reads none.
    std::function<std::chrono::milliseconds()> own_lock_waited;
    // The clock of the slot's idle times; tests give a fake.
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
};

// Counts one use of the writer for the length of a scope (ServerDb::outside_writes_begun).
class OutsideWrite {
public:
    explicit OutsideWrite(ServerDb& db) : db_(db) { db_.outside_writes_begun.fetch_add(1); }
    ~OutsideWrite() {
        db_.outside_writes_ended.fetch_add(1);
        db_.write_lock_released.notify_all();
    }
    OutsideWrite(const OutsideWrite&) = delete;
    OutsideWrite& operator=(const OutsideWrite&) = delete;

private:
    ServerDb& db_;
};

// The writer taken for one statement of a counter (or its capture): counted
// as an outside write and held under the writer's lock for the scope. Its
// wait for the engine's write lock, which the writer's busy handler marks in
// `writer_waiting_since`, is over when the scope ends.
class WriterTurn {
public:
    explicit WriterTurn(ServerDb& db) : db_(db), counted_(db), lock_(db.writer.mutex) {}
    ~WriterTurn() { db_.writer_waiting_since.store(0); }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;
    DbConn& conn() { return db_.writer; }

private:
    ServerDb& db_;
    OutsideWrite counted_;
    std::lock_guard<std::mutex> lock_;
};

// Opens the writer (a failure is the answer), then up to four readers and the
// transaction connection (a failure writes one line to standard error and
// leaves fewer connections).
db_crypto::Result<std::shared_ptr<ServerDb>> open_server_db(const std::filesystem::path& path, const std::string& key);

// True when the text, after leading white space, begins with "select" in any
// ASCII letter case.
bool is_select_statement(std::string_view sql);

enum class RunStatus { Ok, Refused, Failed };

struct RunResult {
    RunStatus status = RunStatus::Ok;
    std::string error;             // Refused: what the guard refused; Failed: the engine's text
    Json rows = Json::array();     // each row a list of values in column order
    bool wrote = false;            // the statement is one the engine does not call read-only
    std::int64_t last_insert_id = 0;  // the writer's, after the statement

    // A statement the engine failed, with its text.
    static RunResult failure(std::string text) {
        RunResult r;
        r.status = RunStatus::Failed;
        r.error = std::move(text);
        return r;
    }
};

// A client statement sent as a read: a SELECT on a reader (the first free one
// from the rotating cursor, else waiting for the cursor's one), anything else
// on the writer; a statement that writes moves to the writer and answers
// the rows it returns.
RunResult run_client_read(ServerDb& db, std::string_view sql, const Json& params);

// The reads of one batch, each answered as run_client_read answers it. They
// are taken in order on one reader, under one hold of its lock and in one
// read transaction, so a batch of small lookups costs one hand-over rather
// than one a statement; once the batch has run for `spread_after`, the rest
// is shared with the other readers, one worker each, so that long reads
// still run side by side. A statement that writes goes on to the writer
// after its reader is let go.
struct ClientRead {
    std::string_view sql;
    const Json* params;
};
std::vector<RunResult> run_client_reads(ServerDb& db, const std::vector<ClientRead>& reads,
                                        std::chrono::microseconds spread_after);

// A client statement sent as a write, on the writer: executed once; a
// statement that yields rows is refused before it runs with
// kExecuteReturnedRows. `rows` is [[last inserted row id]].
RunResult run_client_write(ServerDb& db, std::string_view sql, const Json& params);
// A client's text that holds more than one statement: none of it runs.
inline constexpr const char* kMoreThanOneStatement =
    "Statement refused: a text of more than one statement is not allowed; send each statement on its own";
inline constexpr const char* kExecuteReturnedRows = "Execute returned results - did you mean to call query?";
// A counter's statement stopped past its bound, and one stopped because
// the server is stopping or its counter went away (nobody reads that one).
std::string counter_statement_time_up_text(std::chrono::milliseconds bound);
inline constexpr const char* kStatementStoppedServerStopping =
    "Statement stopped: the server is stopping; try again once it serves again";

// The same read, with the step that runs a statement on the writer given
// by the caller (capture uses it); the step takes the writer's lock itself.
RunResult run_client_read(ServerDb& db, std::string_view sql, const Json& params,
                          const std::function<RunResult()>& on_writer);

// The server's own read (nothing refused), on the writer.
RunResult run_server_read(ServerDb& db, std::string_view sql, const Json& params);

// Steps on one connection, for the server's own modules; the caller holds
// the lock that guards it.
enum class StatementForm {
    Rows,     // every row the statement yields
    Execute,  // run once; a statement that yields rows is refused before it runs; rows [[last inserted row id]]
};
// A client's statement, under the connection's guard.
RunResult run_on(DbConn& conn, std::string_view sql, const Json& params, StatementForm form);
// The answer a client's statement gets without running when the guard
// refuses it or the engine cannot prepare it; none when it would run. It is
// prepared (and kept) only, so no lock is taken for a statement refused.
std::optional<RunResult> refusal_of(DbConn& conn, std::string_view sql);
// The server's own statement: nothing refused, never cached.
RunResult run_trusted(DbConn& conn, std::string_view sql, const Json& params);
// The server's own transaction control ("BEGIN IMMEDIATE", "COMMIT", ...);
// the engine's text on failure.
std::optional<std::string> exec_trusted(DbConn& conn, const char* sql);
// True while the connection holds an open transaction.
bool in_transaction(DbConn& conn);

// Part of the conversions, for tests: the value bound for a JSON parameter
// and the JSON of a column value follow the server's own table, not the
// bridge's.
void bind_server_value(sqlite3_stmt* stmt, int index, const Json& value);
Json column_to_json(sqlite3_stmt* stmt, int column);

}  // namespace qm::server
