// The SQL bridge against direct SQLCipher calls on the same kind of file,
// measured in the same run and printed as ratios:
//   (a) 10,000 single-row inserts in one numbered transaction;
//   (b) a select of 10,000 rows x 10 columns answered as JSON;
//   (c) the median round trip of a one-row select through the loopback
//       transport, beside the command that does nothing.
#include "sql/lib/bridge.h"
#include "sql/lib/plugin.h"
#include "sql/wrapper/connect.h"
#include "sql/wrapper/connection.h"
#include "sql/wrapper/statement.h"

#include "loopback.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qm::sql::Json;

constexpr int kInserts = 10'000;
constexpr int kRows = 10'000;
// 64 hexadecimal digits, that is 32 bytes: the length SQLCipher takes as a raw key.
const std::string kKey = "6b1f0d6c1e2a4f5b8c9d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d";
const std::string kInsert = "INSERT INTO items (sku, name, price) VALUES (?, ?, ?)";
const std::string kSelect = "SELECT * FROM wide";

// The folder gets its random name once per process. Both sides put their files here: open_direct
// joins the name to it, and the bridge is given it by environment(), so "wide.db" and
// "sqlite:wide.db" are one file.
fs::path bench_folder() {
    static const fs::path dir = [] {
        std::random_device rd;
        auto d = fs::temp_directory_path() / ("qm-sql-bench-" + std::to_string(rd()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

qm::sql::ConnectEnvironment environment() {
    qm::sql::ConnectEnvironment env;
    env.app_folder = [] { return std::optional<fs::path>(bench_folder()); };
    return env;
}

// Accepts ROW and DONE as well as OK, so the same check serves sqlite3_step and the calls that can
// only answer OK.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A direct connection with the bridge's own settings.
sqlite3* open_direct(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2((bench_folder() / file).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db,
          "open");
    const std::string batch = "PRAGMA key = \"x'" + kKey +
                              "'\"; PRAGMA foreign_keys = ON; PRAGMA synchronous = " + std::string(qm::sql::kShopSynchronous) + "; PRAGMA cache_size = -64000; "
                              "PRAGMA temp_store = MEMORY;";
    check(sqlite3_exec(db, batch.c_str(), nullptr, nullptr, nullptr), db, "pragmas");
    sqlite3_busy_timeout(db, 10'000);
    return db;
}

// IF NOT EXISTS matters because the library may call a benchmark function several times while it
// looks for a suitable iteration count, and the file stays between those calls.
const char* kItems = "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, sku TEXT, name TEXT, price REAL)";

// ---- (a) inserts

void BM_DirectInserts(benchmark::State& state) {
    sqlite3* db = open_direct("direct-inserts.db");
    check(sqlite3_exec(db, kItems, nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt* stmt = nullptr;
    // Prepared once outside the timed loop, so the direct side pays only for binding, stepping and
    // resetting.
    check(sqlite3_prepare_v2(db, kInsert.c_str(), -1, &stmt, nullptr), db, "prepare");
    for (auto _ : state) {
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
        for (int i = 0; i < kInserts; ++i) {
            const std::string sku = "SKU-" + std::to_string(i);
            // sku dies at the end of this pass, so SQLite is told to take its own copy; the
            // literal below lives as long as the program and needs none.
            sqlite3_bind_text(stmt, 1, sku.data(), static_cast<int>(sku.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, "bench item", -1, SQLITE_STATIC);
            sqlite3_bind_double(stmt, 3, 12.5 + i);
            check(sqlite3_step(stmt), db, "step");
            // A statement that has been stepped must be reset before it can be bound again. The
            // old bindings survive the reset, but the next pass overwrites all three.
            sqlite3_reset(stmt);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        // Emptying the table is kept off the clock; it gives the next iteration the same empty
        // table to insert into.
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM items", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_DirectInserts)->Unit(benchmark::kMillisecond);

// One insert's values, as the transport's parser hands them over.
Json insert_values(int i) {
    Json::array_t values;
    values.reserve(3);
    values.emplace_back("SKU-" + std::to_string(i));
    values.emplace_back("bench item");
    values.emplace_back(12.5 + i);
    return Json(std::move(values));
}

// Through the bridge core: each insert is one tx_execute whose values are
// made per row (as the transport's parser hands them over, and as the direct
// loop makes its text), then bound and run on the transaction's connection
// and answered as JSON.
void BM_BridgeInserts(benchmark::State& state) {
    qm::sql::SqlBridge bridge(environment());
    const std::string db = "sqlite:bridge-inserts.db";
    bridge.load(db, kKey);
    bridge.execute(db, kItems, Json::array());
    for (auto _ : state) {
        // The number answered by tx_begin ties the inserts and the commit below to one
        // transaction.
        const auto tx = bridge.tx_begin(db, "main").get<std::uint64_t>();
        for (int i = 0; i < kInserts; ++i) {
            benchmark::DoNotOptimize(bridge.tx_execute(tx, kInsert, insert_values(i)));
        }
        bridge.tx_commit(tx);
        state.PauseTiming();
        bridge.execute(db, "DELETE FROM items", Json::array());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BridgeInserts)->Unit(benchmark::kMillisecond);

// Where (a)'s time goes: the same statements run on the calling thread
// (no hand-over), and an empty job handed to a connection's worker.
void BM_InsertsWithoutHandOver(benchmark::State& state) {
    qm::sql::Db conn(100);
    conn.handle = open_direct("inline-inserts.db");
    check(sqlite3_exec(conn.handle, kItems, nullptr, nullptr, nullptr), conn.handle, "create");
    for (auto _ : state) {
        check(sqlite3_exec(conn.handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), conn.handle, "begin");
        for (int i = 0; i < kInserts; ++i) {
            const Json bound = insert_values(i);
            // exec_answer is included so that the JSON answer is still paid for; what differs from
            // the bridge run is mainly the way to the worker and the bridge's own bookkeeping.
            benchmark::DoNotOptimize(qm::sql::exec_answer(qm::sql::run_execute(conn, kInsert, bound)));
        }
        check(sqlite3_exec(conn.handle, "COMMIT", nullptr, nullptr, nullptr), conn.handle, "commit");
        state.PauseTiming();
        sqlite3_exec(conn.handle, "DELETE FROM items", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    // Emptied while the handle is still open, so that nothing cached outlives its connection.
    conn.cache.clear();
    sqlite3_close_v2(conn.handle);
}
BENCHMARK(BM_InsertsWithoutHandOver)->Unit(benchmark::kMillisecond);

// One iteration makes as many calls as an insert iteration makes inserts, so the two times compare
// directly. At 50 ms for an iteration, for example, one hand-over would cost 5 microseconds.
void BM_EmptyHandOvers(benchmark::State& state) {
    qm::sql::ConnectSettings settings;
    settings.path = (bench_folder() / "hand-over.db").string();
    auto conn = qm::sql::Connection::open(settings);
    for (auto _ : state)
        for (int i = 0; i < kInserts; ++i) conn->call([](qm::sql::Db&) {});
}
BENCHMARK(BM_EmptyHandOvers)->Unit(benchmark::kMillisecond);

// ---- (b) a wide select

void fill_wide(sqlite3* db) {
    // Dropping the table first lets the function run again on the same file. The counter's limit
    // of 10000 has to equal kRows, which both select benchmarks check. Row k = 3 gets SKU-3, qty
    // 9, price 375, a rate of 3 / 7.0, a NULL note and flag 1; dividing by 7.0 rather than 7 keeps
    // the rate from being an integer.
    check(sqlite3_exec(db,
                       "DROP TABLE IF EXISTS wide;"
                       "CREATE TABLE wide (id INTEGER PRIMARY KEY, sku TEXT, name TEXT, qty INTEGER, price_cents "
                       "INTEGER, rate REAL, unit TEXT, note TEXT, created_at TEXT, flag INTEGER);"
                       "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 10000) "
                       "INSERT INTO wide SELECT k, 'SKU-' || k, 'Product number ' || k, k * 3, k * 125, k / 7.0, 'pcs', "
                       "CASE WHEN k % 3 = 0 THEN NULL ELSE 'note ' || k END, '2026-01-01 10:00:00', k % 2 FROM c;",
                       nullptr, nullptr, nullptr),
          db, "fill");
}

void BM_DirectSelect(benchmark::State& state) {
    sqlite3* db = open_direct("wide.db");
    fill_wide(db);
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, kSelect.c_str(), -1, &stmt, nullptr), db, "prepare");
    for (auto _ : state) {
        // The sum has no meaning of its own: it makes the loop use the values it reads, so that
        // the compiler cannot drop the work.
        std::size_t sum = 0;
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            // Ten is the width of the wide table; a column added there has to be counted here too.
            for (int c = 0; c < 10; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_INTEGER: sum += static_cast<std::size_t>(sqlite3_column_int64(stmt, c)); break;
                    case SQLITE_FLOAT: sum += static_cast<std::size_t>(sqlite3_column_double(stmt, c)); break;
                    case SQLITE_TEXT:
                        // Taking the length and the first byte makes SQLite deliver the text. The
                        // index 0 is valid because the text columns in fill_wide are either NULL,
                        // which lands in default, or not empty.
                        sum += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) +
                               static_cast<std::size_t>(sqlite3_column_text(stmt, c)[0]);
                        break;
                    default: break;
                }
            }
        }
        sqlite3_reset(stmt);
        // The loop above stops at anything but a row, an error included, so the count is what
        // shows that the select ran to its end.
        if (rows != kRows) throw std::runtime_error("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
}
// Benchmarks run in the order they are registered, so this line has to stay above the bridge
// selects, which read the table filled here. A filter that leaves this one out leaves them without
// it.
BENCHMARK(BM_DirectSelect)->Unit(benchmark::kMillisecond);

void BM_BridgeSelect(benchmark::State& state) {
    qm::sql::SqlBridge bridge(environment());
    const std::string db = "sqlite:wide.db";  // filled by BM_DirectSelect
    bridge.load(db, kKey);
    for (auto _ : state) {
        // The rows arrive as one finished JSON array, so its size is the row count.
        Json rows = bridge.select(db, kSelect, Json::array());
        if (rows.size() != static_cast<std::size_t>(kRows)) throw std::runtime_error("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_BridgeSelect)->Unit(benchmark::kMillisecond);

// The same, with the answer written out as the transport sends it.
void BM_BridgeSelectAsText(benchmark::State& state) {
    qm::sql::SqlBridge bridge(environment());
    const std::string db = "sqlite:wide.db";
    bridge.load(db, kKey);
    for (auto _ : state) {
        // -1 writes compact text without line breaks, false leaves non-ASCII characters as UTF-8,
        // and replace puts U+FFFD in place of invalid bytes where the default would throw.
        const std::string text = bridge.select(db, kSelect, Json::array()).dump(-1, ' ', false, Json::error_handler_t::replace);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_BridgeSelectAsText)->Unit(benchmark::kMillisecond);

// ---- (c) round trips through the loopback transport

struct RoundTrips {
    double select_us = 0;
    double noop_us = 0;
};

RoundTrips measure_round_trips() {
    // The three grants cover the three commands posted below.
    qm::bench::Loopback loop(qm::host::Grants({qm::host::Grant{"plugin:sql|load", {"main"}},
                                                qm::host::Grant{"plugin:sql|execute", {"main"}},
                                                qm::host::Grant{"plugin:sql|select", {"main"}}}));
    loop.bridge.register_plugin(std::make_unique<qm::sql::SqlPlugin>(std::make_shared<qm::sql::SqlBridge>(environment())));
    loop.start();
    qm::bench::LoopbackClient client(loop);
    const std::string db = "sqlite:round-trip.db";
    // The command names are percent-encoded: %3A is the colon and %7C the bar, so this one is
    // plugin:sql|load. It comes first because the later commands name the database it opens.
    client.post("plugin%3Asql%7Cload", Json{{"db", db}, {"key", kKey}}.dump());
    client.post("plugin%3Asql%7Cexecute",
                Json{{"db", db}, {"query", "CREATE TABLE IF NOT EXISTS one (id INTEGER PRIMARY KEY, name TEXT)"}, {"values", Json::array()}}
                    .dump());
    // OR REPLACE keeps the table at exactly one row with id 1, which is the row the select asks
    // for.
    client.post("plugin%3Asql%7Cexecute",
                Json{{"db", db}, {"query", "INSERT OR REPLACE INTO one VALUES (1, 'first')"}, {"values", Json::array()}}.dump());
    // Built once, so that making the request body is not part of a round trip. The inner {1}
    // becomes the JSON array [1], one value for the one placeholder.
    const std::string select = Json{{"db", db}, {"query", "SELECT id, name FROM one WHERE id = ?"}, {"values", {1}}}.dump();
    // Warm up both paths, then measure each.
    client.median_round_trip("plugin%3Asql%7Cselect", select, 200);
    client.median_round_trip(qm::bench::kDoNothing, "{}", 200);
    RoundTrips out;
    out.select_us = client.median_round_trip("plugin%3Asql%7Cselect", select, 2000);
    out.noop_us = client.median_round_trip(qm::bench::kDoNothing, "{}", 2000);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names have no suffix because these benchmarks set neither Iterations nor UseRealTime;
    // they have to match the registered names.
    qm::bench::RatioReporter reporter({
        {"(a) inserts", "BM_BridgeInserts", "BM_DirectInserts", 3.0},
        {"(a) without the hand-over", "BM_InsertsWithoutHandOver", "BM_DirectInserts", 0},
        {"(a) 10,000 empty hand-overs", "BM_EmptyHandOvers", "BM_DirectInserts", 0},
        {"(b) select as JSON", "BM_BridgeSelect", "BM_DirectSelect", 3.0},
        {"(b) select as JSON text", "BM_BridgeSelectAsText", "BM_DirectSelect", 0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs before the folder is removed, since round-trip.db lies in it.
    const RoundTrips rt = measure_round_trips();
    // The comparison is strict, so exactly 250 reads as NOT met. The outcome changes only the
    // printed word, not the exit code. A select of 120 us beside a no-op of 80 us prints a ratio
    // of 1.50x.
    std::printf("(c) one-row select through the loopback transport: median %.1f us (target under 250 us: %s); "
                "a command that does nothing: median %.1f us; ratio %.2fx\n",
                rt.select_us, rt.select_us < 250 ? "met" : "NOT met", rt.noop_us, rt.select_us / rt.noop_us);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench_folder(), ec);
    return 0;
}
