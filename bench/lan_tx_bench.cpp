// Client transactions and batched reads of the local-network server.
//
// Sales: 4 client devices, each on a loopback address of its own, run
// 10-statement sales (begin, 10 runs, commit, captured into event_log) for
// QUILLMER_LAN_BENCH_SECONDS (10 by default) while the server device's own
// front end writes through a connection of its own every 20 ms, as the SQL
// bridge does. Printed: sales per second, p99 of the begin's wait, "database
// is locked" errors (the aim is none), beside the same statements in one
// direct transaction on one SQLCipher connection in the same run.
//
// Reads: 64 key lookups in one "/api/query-batch" against 64 single
// "/api/query" requests (the aim is at least 10x).
#include "db_crypto/database.h"
#include "lan_client.h"
#include "lib/states.h"
#include "server/auth.h"
#include "server/db.h"
#include "server/routes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qm::server::Json;
using qm::bench::Client;

constexpr int kClients = 4;
constexpr int kStocks = 1000;
const std::string kKey(64, 'e');

constexpr const char* kSchema =
    "CREATE TABLE _migrations (version INTEGER PRIMARY KEY); INSERT INTO _migrations VALUES (30);"
    "CREATE TABLE businesses (id TEXT PRIMARY KEY, name TEXT, deleted_at TEXT);"
    "INSERT INTO businesses VALUES ('b1', 'Bench', NULL);"
    "CREATE TABLE stocks (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, qty INTEGER NOT NULL);"
    "CREATE TABLE orders (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, total_cents INTEGER);"
    "CREATE TABLE order_items (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, order_id TEXT, stock_id TEXT,"
    " qty INTEGER);"
    "CREATE TABLE audit_logs (id INTEGER PRIMARY KEY, note TEXT);"
    "CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL, parent_event_id TEXT, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,"
    " op TEXT NOT NULL, payload TEXT NOT NULL, applied_at TEXT NOT NULL, server_at TEXT, pushed_at TEXT,"
    " pulled_from TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER,"
    " schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER);"
    "CREATE INDEX idx_evlog_device_seq ON event_log (device_id, seq);"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
    "INSERT INTO stocks SELECT 'stock-' || i, 'b1', 1000000 FROM n;";

// The ten statements of one sale: the order, four lines with their stock,
// and the order's total.
std::vector<std::pair<std::string, Json>> sale(const std::string& order, unsigned seed) {
    std::vector<std::pair<std::string, Json>> out;
    out.emplace_back("INSERT INTO orders (id, business_id, total_cents) VALUES (?, ?, ?)", Json::array({order, "b1", 0}));
    for (int line = 0; line < 4; ++line) {
        const std::string stock = "stock-" + std::to_string((seed * 7 + static_cast<unsigned>(line) * 13) % kStocks);
        out.emplace_back("INSERT INTO order_items (id, business_id, order_id, stock_id, qty) VALUES (?, ?, ?, ?, ?)",
                         Json::array({order + "-" + std::to_string(line), "b1", order, stock, 1}));
        out.emplace_back("UPDATE stocks SET qty = qty - ? WHERE id = ?", Json::array({1, stock}));
    }
    out.emplace_back("UPDATE orders SET total_cents = ? WHERE id = ?", Json::array({400, order}));
    return out;
}

std::string pair_from(Client& client) {
    std::string reply;
    if (client.post("/api/auth", R"({"server_pin":"24680","device_id":"bench"})", "", reply) != 200) return "";
    return Json::parse(reply)["token"];
}

bool locked(const std::string& text) { return text.find("database is locked") != std::string::npos; }

}  // namespace

int main() {
    const char* env = std::getenv("QUILLMER_LAN_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 10;
    const auto dir = std::filesystem::temp_directory_path() / ("qm-lan-tx-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "quillmer.db";

    auto served = qm::bench::start_bench_server(path, kKey, kSchema);
    if (!served) return 1;
    auto db = served->db;
    auto ctx = served->ctx;
    auto& http = *served->http;
    const int port = served->port;

    // Sales through the server, with the bridge writing beside them.
    std::atomic<bool> done{false};
    std::atomic<long> sales{0}, locked_errors{0}, other_errors{0}, no_slot{0}, bridge_writes{0};
    std::mutex m;
    std::vector<double> begin_ms;
    std::thread bridge([&] {
        auto conn = qm::db_crypto::open_app_database(path, kKey);
        if (!conn) return;
        qm::db_crypto::exec_batch(conn->get(), "PRAGMA busy_timeout=5000; PRAGMA synchronous=NORMAL;");
        for (int k = 0; !done; ++k) {
            const std::string sql = "INSERT INTO audit_logs (note) VALUES ('bridge " + std::to_string(k) + "')";
            if (auto r = qm::db_crypto::exec_batch(conn->get(), sql.c_str()); !r)
                (locked(r.error()) ? locked_errors : other_errors)++;
            else
                ++bridge_writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const auto started = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            Client client("127.0.0." + std::to_string(2 + c), port);
            const std::string token = pair_from(client);
            if (token.empty()) {
                ++other_errors;
                return;
            }
            std::vector<double> mine;
            std::string reply;
            for (unsigned n = 0; Clock::now() < deadline; ++n) {
                const auto t0 = Clock::now();
                if (client.post("/api/tx/begin", "{}", token, reply) != 200) {
                    ++other_errors;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                const Json id = Json::parse(reply)["tx_id"];
                if (id.is_null()) {
                    ++no_slot;
                    continue;
                }
                bool ok = true;
                const std::string order = "order-" + std::to_string(c) + "-" + std::to_string(n);
                for (const auto& [sql, params] : sale(order, n * kClients + static_cast<unsigned>(c))) {
                    const Json body = {{"tx_id", id}, {"sql", sql}, {"params", params}, {"method", "run"}};
                    if (client.post("/api/tx/run", body.dump(), token, reply) != 200) {
                        (locked(reply) ? locked_errors : other_errors)++;
                        ok = false;
                        break;
                    }
                }
                const std::string path_end = ok ? "/api/tx/commit" : "/api/tx/rollback";
                const int status = client.post(path_end, Json{{"tx_id", id}}.dump(), token, reply);
                if (ok && status == 200)
                    ++sales;
                else if (ok)
                    (locked(reply) ? locked_errors : other_errors)++;
            }
            std::lock_guard lock(m);
            begin_ms.insert(begin_ms.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : clients) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    done = true;
    bridge.join();

    // 64 reads: one batch against 64 single requests, on one connection.
    double batch_ms = 0, single_ms = 0;
    long read_errors = 0;
    {
        Client client("127.0.0.9", port);
        const std::string token = pair_from(client);
        std::string reply;
        Json queries = Json::array();
        for (int i = 0; i < 64; ++i)
            queries.push_back({{"sql", "SELECT id, qty FROM stocks WHERE id = ?"},
                               {"params", Json::array({"stock-" + std::to_string(i * 11 % kStocks)})}});
        const std::string batch = Json{{"queries", queries}}.dump();
        constexpr int kRounds = 50;
        for (int round = 0; round < kRounds; ++round) {
            auto t0 = Clock::now();
            if (client.post("/api/query-batch", batch, token, reply) != 200) ++read_errors;
            batch_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            t0 = Clock::now();
            for (const auto& q : queries) {
                const Json one = {{"sql", q["sql"]}, {"params", q["params"]}, {"method", "all"}};
                if (client.post("/api/query", one.dump(), token, reply) != 200) ++read_errors;
            }
            single_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        batch_ms /= kRounds;
        single_ms /= kRounds;
    }
    http.stop();

    // The same sales, each one direct transaction on one connection.
    double direct_per_second = 0;
    {
        auto conn = qm::db_crypto::open_app_database(path, kKey);
        if (!conn) {
            std::cerr << conn.error() << "\n";
            return 1;
        }
        sqlite3* h = conn->get();
        qm::db_crypto::exec_batch(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;");
        const long count = std::max<long>(sales.load(), 200);
        const auto t0 = Clock::now();
        for (long n = 0; n < count; ++n) {
            qm::db_crypto::exec_batch(h, "BEGIN IMMEDIATE");
            for (const auto& [sql, params] : sale("direct-" + std::to_string(n), static_cast<unsigned>(n))) {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr);
                for (std::size_t i = 0; i < params.size(); ++i) qm::server::bind_server_value(s, static_cast<int>(i + 1), params[i]);
                while (sqlite3_step(s) == SQLITE_ROW) {
                }
                sqlite3_finalize(s);
            }
            qm::db_crypto::exec_batch(h, "COMMIT");
        }
        direct_per_second = static_cast<double>(count) / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const auto events = qm::server::run_server_read(*db, "SELECT count(*) FROM event_log", Json::array()).rows;
    db.reset();
    ctx.reset();
    served.reset();
    std::filesystem::remove_all(dir);

    const double per_second = static_cast<double>(sales.load()) / elapsed;
    std::printf("client transactions, %d clients for %d s beside the bridge's writes (%ld of them)\n", kClients, seconds,
                bridge_writes.load());
    std::printf("  sales through the server   %8.1f /s   (%ld sales, %s event rows)\n", per_second, sales.load(),
                events.empty() ? "?" : events[0][0].dump().c_str());
    std::printf("  sales, direct transaction  %8.1f /s\n", direct_per_second);
    std::printf("  ratio                      %8.1fx slower\n", per_second > 0 ? direct_per_second / per_second : 0.0);
    std::printf("  begin wait                 p50 %7.3f ms   p99 %7.3f ms\n", qm::bench::percentile(begin_ms, 0.5),
                qm::bench::percentile(begin_ms, 0.99));
    std::printf("  \"database is locked\"       %ld   other errors %ld   begins without a slot %ld\n",
                locked_errors.load(), other_errors.load(), no_slot.load());
    std::printf("64 reads: one batch %8.3f ms, 64 single requests %8.3f ms, ratio %6.1fx (aim at least 10x: %s)\n",
                batch_ms, single_ms, batch_ms > 0 ? single_ms / batch_ms : 0.0,
                batch_ms > 0 && single_ms / batch_ms >= 10 && read_errors == 0 ? "met" : "MISSED");
    std::printf("  aim (no locked errors): %s\n", locked_errors.load() == 0 ? "met" : "MISSED");
    return 0;
}
