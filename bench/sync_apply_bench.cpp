// Replaying 10,000 captured sale events (order, two items, stock, movement,
// payment, ledger row) in batches of 50 through the native replay, beside the
// same statements run directly as prepared statements, one transaction per
// 50 events, on the same kind of SQLCipher file in the same run. The target
// is against the direct statements with each event's own log row, which a
// replay must store as well; the figure against the statements alone, and
// what the log rows cost by themselves, are shown beside it.
#include "db_crypto/database.h"
#include "sql/wrapper/connect.h"
#include "sync_apply/apply.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace dc = qm::db_crypto;
namespace sa = qm::sync_apply;
using Json = sa::Json;

// 64 letters c, which are also valid hexadecimal digits; the parentheses matter, as braces would
// give two characters.
const std::string kKey(64, 'c');
constexpr int kEvents = 10000;
// 10,000 events make 200 batches. kEvents has to stay a multiple of this, because direct_prepared
// commits only on the last event of a full batch.
constexpr int kBatch = 50;

// Some values here are repeated further down and have to change together: version 20 is the
// schema_version of the events, and 'me' is the device id passed to the replay, while the events
// themselves come from "dev".
constexpr const char* kSchema = R"SQL(
CREATE TABLE _migrations (version INTEGER PRIMARY KEY); INSERT INTO _migrations VALUES (20);
CREATE TABLE meta (device_id TEXT PRIMARY KEY, cloud_pull_cursor INTEGER NOT NULL DEFAULT 0);
INSERT INTO meta VALUES ('me', 0);
CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, seq INTEGER NOT NULL,
  entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, op TEXT NOT NULL, payload TEXT NOT NULL, applied_at TEXT NOT NULL,
  pushed_at TEXT, pulled_from TEXT, parent_event_id TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER,
  server_at TEXT, schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER);
CREATE INDEX idx_evlog_server_seq ON event_log(business_id, server_seq);
CREATE TABLE pull_apply_attempts (event_id TEXT PRIMARY KEY, attempts INTEGER NOT NULL DEFAULT 0, last_attempt_at TEXT, last_error TEXT);
CREATE TABLE orders (id TEXT PRIMARY KEY, business_id TEXT, device_id TEXT, order_no TEXT, total_cents INTEGER, created_at TEXT);
CREATE TABLE order_items (id TEXT PRIMARY KEY, business_id TEXT, order_id TEXT, variant_id TEXT, qty INTEGER, price_cents INTEGER);
CREATE TABLE stocks (id TEXT PRIMARY KEY, business_id TEXT, variant_id TEXT, qty INTEGER NOT NULL DEFAULT 0);
CREATE TABLE stock_movements (id TEXT PRIMARY KEY, business_id TEXT, variant_id TEXT, qty INTEGER, type TEXT, ref_id TEXT, ref_type TEXT);
CREATE TABLE payments (id TEXT PRIMARY KEY, business_id TEXT, order_id TEXT, amount_cents INTEGER, method TEXT);
CREATE TABLE customer_transactions (id TEXT PRIMARY KEY, business_id TEXT, customer_id TEXT, amount_cents INTEGER, ref_id TEXT);
)SQL";

// SQL text and parameters, in the order they run. The order and the texts have to be the same in
// every sale, because direct_prepared prepares the statements of sale 0 and reuses them by
// position.
struct Sale {
    std::vector<std::pair<std::string, Json>> statements;
};

std::vector<Sale> make_sales() {
    std::vector<Sale> out;
    for (int i = 0; i < kEvents; ++i) {
        // The 200 variants take turns, so each is sold 50 times: sale 205 is order-205 of
        // variant-5. The modulus has to match the number of stock rows made in fresh_file.
        const std::string o = "order-" + std::to_string(i), v = "variant-" + std::to_string(i % 200);
        Sale s;
        // The figures agree with each other: items of 1000 and 500 give the total and the payment
        // of 1500, and two quantities of 10000 give the stock change of -20000. The suffixes -1
        // and -2 keep the two item rows of an order apart under their primary key.
        s.statements = {
            {R"(insert into "orders" ("id", "business_id", "device_id", "order_no", "total_cents", "created_at") values (?, ?, ?, ?, ?, ?))",
             Json::array({o, "biz", "dev", "REC-" + std::to_string(i), 1500, "2026-12-01 10:00:00"})},
            {R"(insert into "order_items" ("id", "business_id", "order_id", "variant_id", "qty", "price_cents") values (?, ?, ?, ?, ?, ?))",
             Json::array({o + "-1", "biz", o, v, 10000, 1000})},
            {R"(insert into "order_items" ("id", "business_id", "order_id", "variant_id", "qty", "price_cents") values (?, ?, ?, ?, ?, ?))",
             Json::array({o + "-2", "biz", o, v, 10000, 500})},
            {R"(update "stocks" set "qty" = MAX(0, "qty" + ?) where "stocks"."id" = ?)", Json::array({-20000, "stock-" + v})},
            {R"(insert into "stock_movements" ("id", "business_id", "variant_id", "qty", "type", "ref_id", "ref_type") values (?, ?, ?, ?, ?, ?, ?))",
             Json::array({o + "-m", "biz", v, -20000, "sale", o, "order"})},
            {R"(insert into "payments" ("id", "business_id", "order_id", "amount_cents", "method") values (?, ?, ?, ?, ?))",
             Json::array({o + "-p", "biz", o, 1500, "cash"})},
            {R"(insert into "customer_transactions" ("id", "business_id", "customer_id", "amount_cents", "ref_id") values (?, ?, ?, ?, ?))",
             Json::array({o + "-c", "biz", "cust-1", 1500, o})},
        };
        out.push_back(std::move(s));
    }
    return out;
}

// Made once and then shared, so the event payloads and the direct statements come from the same
// data.
const std::vector<Sale>& sales() {
    static const std::vector<Sale> s = make_sales();
    return s;
}

// Ends the whole process with code 1, so that no ratio is printed from a run in which a step
// failed.
void must(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "bench failed: %s\n", what.c_str());
        std::exit(1);
    }
}

// Gives each iteration the same starting point: an empty schema plus the stock rows. Without it a
// second pass would insert the same primary keys again and fail.
fs::path fresh_file(const char* name) {
    const fs::path dir = fs::temp_directory_path() / ("qm-sync-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove(path);
    // A log left from the previous database must not lie beside the new file of the same name.
    // Removing a file that does not exist is not an error.
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    auto db = dc::open_db_with_key(path, kKey);
    must(bool(db), "open");
    must(bool(dc::exec_batch(db->get(), "PRAGMA journal_mode=WAL;")), "wal");
    must(bool(dc::exec_batch(db->get(), kSchema)), "schema");
    // One transaction for all 200 rows, so the setup does not commit row by row. The ids have the
    // form stock-variant-5, which is what the update in make_sales looks for; with another form it
    // would change no row and still succeed. Each variant loses 50 times 20,000, or 1,000,000, of
    // its 100,000,000, so the MAX(0, ...) in the update does not cut in.
    std::string stocks = "BEGIN;";
    for (int v = 0; v < 200; ++v)
        stocks += "INSERT INTO stocks VALUES ('stock-variant-" + std::to_string(v) + "', 'biz', 'variant-" +
                  std::to_string(v) + "', 100000000);";
    must(bool(dc::exec_batch(db->get(), stocks + "COMMIT;")), "stocks");
    return path;
}

// Event i ends up at [i / 50][i % 50], which is how direct_prepared finds it again: event 205 is
// number 5 of batch 4.
std::vector<std::vector<sa::SyncEvent>> batches() {
    std::vector<std::vector<sa::SyncEvent>> out;
    for (int i = 0; i < kEvents; ++i) {
        if (i % kBatch == 0) out.emplace_back();
        Json list = Json::array();
        for (const auto& [sql, params] : sales()[static_cast<std::size_t>(i)].statements)
            list.push_back(Json{{"sql", sql}, {"params", params}});
        sa::SyncEvent e;
        e.id = "ev-" + std::to_string(i);
        e.business_id = "biz";
        e.device_id = "dev";
        // Both sequences start at 1 and rise by one across the batches, so the events are already
        // in order.
        e.seq = i + 1;
        e.server_seq = i + 1;
        e.schema_version = 20;
        e.entity_type = "orders";
        e.entity_id = "order-" + std::to_string(i);
        e.op = "INSERT";
        // The payload is JSON text, as a captured event carries it, so the native side has to
        // parse it within the timed part, while the direct side binds values that are already
        // parsed.
        e.payload = Json{{"statements", list}}.dump();
        e.applied_at = "2026-12-01 10:00:00";
        out.back().push_back(std::move(e));
    }
    return out;
}

// Each call on a connection of its own, as the program applies; with `kept`,
// every call on one connection kept open across the calls instead, which
// shows how much of the time is opening a connection and warming its page
// cache again.
void native_replay(benchmark::State& state, bool kept) {
    // Discards log messages, so that writing them out does not count in the figures.
    sa::set_log_sink([](const std::string&) {});
    // Built before the loop, so that making the events is not timed.
    const auto list = batches();
    for (auto _ : state) {
        // Rebuilding the database takes place off the clock.
        state.PauseTiming();
        const fs::path path = fresh_file("replay.db");
        // The program keeps its own connection open while a worker applies, so closing the
        // worker's does not checkpoint the log each call.
        auto app = dc::open_db_with_key(path, kKey);
        must(bool(app), "open the program's connection");
        state.ResumeTiming();
        // Stays empty unless `kept` is set, and the choice of call further down tests exactly
        // that. The kept connection is opened with the clock running, so its one opening is part
        // of the figure.
        dc::DbHandle held;
        if (kept) {
            auto db = dc::open_app_database(path, kKey);
            must(bool(db), "open the kept connection");
            held = std::move(*db);
        }
        for (const auto& b : list) {
            // Both calls take the same batch and device id. The second gets the path and key in
            // place of a connection, which makes 200 such calls in an iteration.
            auto r = held ? sa::apply_on_connection(held.get(), b, "me") : sa::apply_pulled_events(path, kKey, b, "me");
            // A call that succeeds but applies fewer events than the batch holds also stops the
            // run. The message is the first event's error if there is one, or the error of the
            // call itself.
            must(r && r->applied == b.size(), r ? r->first_error.value_or("not applied") : r.error());
        }
    }
}

void BM_NativeReplay(benchmark::State& state) { native_replay(state, false); }
void BM_NativeReplayKeptConnection(benchmark::State& state) { native_replay(state, true); }

// The same statements prepared once and bound per event, one transaction per 50;
// with `log`, each event's row is also written to the event log, as a replay must.
void direct_prepared(benchmark::State& state, bool log) {
    // Needed for the log rows only, but built in both variants, outside the timed loop.
    const auto list = batches();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path path = fresh_file("direct.db");
        auto db = dc::open_db_with_key(path, kKey);
        must(bool(db), "open");
        // Uses the same synchronous setting as the shop's connections, because how commits wait
        // for the disk weighs heavily on a write benchmark. The cache is 32,000 KiB.
        must(bool(dc::exec_batch(db->get(), std::string("PRAGMA synchronous=") + qm::sql::kShopSynchronous + "; PRAGMA cache_size=-32000;")), "pragmas");
        std::vector<sqlite3_stmt*> prepared;
        // The statements of sale 0 serve all sales, since only the parameters differ. Preparing
        // them is off the clock, which makes this the fastest plain way to run them.
        for (const auto& [sql, params] : sales()[0].statements) {
            sqlite3_stmt* s = nullptr;
            must(sqlite3_prepare_v2(db->get(), sql.c_str(), -1, &s, nullptr) == SQLITE_OK, "prepare");
            prepared.push_back(s);
        }
        // Prepared in both variants and stepped only with `log`.
        sqlite3_stmt* log_row = nullptr;
        must(sqlite3_prepare_v2(db->get(),
                                "INSERT INTO event_log (id, business_id, device_id, seq, server_seq, schema_version, "
                                "entity_type, entity_id, op, payload, applied_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                -1, &log_row, nullptr) == SQLITE_OK,
             "prepare the log row");
        state.ResumeTiming();
        for (int i = 0; i < kEvents; ++i) {
            // Event 0 opens a transaction, event 49 commits it and event 50 opens the next, the
            // same grouping the replay gets. IMMEDIATE takes the write lock at the start rather
            // than at the first insert.
            if (i % kBatch == 0) must(bool(dc::exec_batch(db->get(), "BEGIN IMMEDIATE")), "begin");
            const auto& sale = sales()[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < prepared.size(); ++k) {
                const Json& params = sale.statements[k].second;
                // SQLite counts parameters from 1, the JSON array from 0.
                for (std::size_t p = 0; p < params.size(); ++p) sa::bind_json_value(prepared[k], static_cast<int>(p) + 1, params[p]);
                // None of these statements returns rows, so DONE is the one good answer.
                must(sqlite3_step(prepared[k]) == SQLITE_DONE, "step");
                // Needed before the next event can bind new values to the same statement.
                sqlite3_reset(prepared[k]);
            }
            if (log) {
                const sa::SyncEvent& e = list[static_cast<std::size_t>(i / kBatch)][static_cast<std::size_t>(i % kBatch)];
                // The numbers follow the column list of the prepared insert, not the order in the
                // table: server_seq and schema_version come fifth and sixth, ahead of entity_type.
                sqlite3_bind_text(log_row, 1, e.id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(log_row, 2, e.business_id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(log_row, 3, e.device_id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(log_row, 4, e.seq);
                // The optional may be read without a test because batches() sets it on all events.
                sqlite3_bind_int64(log_row, 5, *e.server_seq);
                sqlite3_bind_int64(log_row, 6, e.schema_version);
                sqlite3_bind_text(log_row, 7, e.entity_type.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(log_row, 8, e.entity_id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(log_row, 9, e.op.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(log_row, 10, e.payload.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(log_row, 11, e.applied_at.c_str(), -1, SQLITE_TRANSIENT);
                must(sqlite3_step(log_row) == SQLITE_DONE, "log row");
                sqlite3_reset(log_row);
            }
            if (i % kBatch == kBatch - 1) must(bool(dc::exec_batch(db->get(), "COMMIT")), "commit");
        }
        // Finalizing is clean-up and stays off the clock, but it has to happen before db goes out
        // of scope at the end of the pass.
        state.PauseTiming();
        for (auto* s : prepared) sqlite3_finalize(s);
        sqlite3_finalize(log_row);
        // The clock has to be running again here, because the next pass starts by pausing it.
        state.ResumeTiming();
    }
}

void BM_DirectPrepared(benchmark::State& state) { direct_prepared(state, false); }
void BM_DirectPreparedWithLog(benchmark::State& state) { direct_prepared(state, true); }

}  // namespace

// Three fixed iterations measured in wall-clock time, so that waiting for the disk counts. Both
// settings become part of the name, as "/iterations:3/real_time"; a change here has to be repeated
// in the names in main.
BENCHMARK(BM_DirectPrepared)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DirectPreparedWithLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NativeReplay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_NativeReplayKeptConnection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Each row gives a label, the benchmark measured, the one it is divided by, and a number. Only
    // the first row, the comparison with log rows on both sides, carries the target of 3.0; the
    // others have 0 and are there for comparison.
    qm::bench::RatioReporter reporter({
        {"native replay against direct prepared statements with their log rows", "BM_NativeReplay/iterations:3/real_time",
         "BM_DirectPreparedWithLog/iterations:3/real_time", 3.0},
        {"native replay against direct prepared statements without log rows", "BM_NativeReplay/iterations:3/real_time",
         "BM_DirectPrepared/iterations:3/real_time", 0},
        {"native replay on one connection kept across calls, against direct prepared statements",
         "BM_NativeReplayKeptConnection/iterations:3/real_time", "BM_DirectPrepared/iterations:3/real_time", 0},
        {"the same statements with each event's log row, against without", "BM_DirectPreparedWithLog/iterations:3/real_time",
         "BM_DirectPrepared/iterations:3/real_time", 0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
