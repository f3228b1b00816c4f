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
//
// A client holding on: one client keeps beginning transactions and sends a
// statement every 600 ms in each, as one stuck on slow statements does,
// while the server device's own till sells every 200 ms through a
// connection with the bridge's busy handler, another counter writes
// directly (plain captured writes) and a third rings 20-line sales. Printed:
// how long the holder kept each transaction (the aim: rolled back within
// 1 s, far before the 10 s cap), the own till's longest wait and the
// 20-line sales' longest time (aim: each under 1 s), and every failure.
// Then the same trickling client alone keeps its transaction to its commit.
//
// Each client pairs as a device of its own (the server keeps one session a
// device), and every refusal counts as an error.
#include "db_crypto/database.h"
#include "lan_client.h"
#include "lib/states.h"
#include "server/auth.h"
#include "server/db.h"
#include "server/routes.h"
#include "sql/wrapper/connect.h"
#include "sql/wrapper/connection.h"

#include <algorithm>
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

// Besides setting the thread count, this is the stride of the sale seeds: client c's n-th sale
// takes seed n * 4 + c, so no two of the clients' sales share a seed.
constexpr int kClients = 4;
// Must equal the number of rows the recursive insert at the end of kSchema makes (0 to 999). Stock
// ids are built as "stock-" plus a number modulo this, and a larger value here would name rows
// that do not exist, so their updates would change nothing.
constexpr int kStocks = 1000;
// One key for the whole run: the server, the bridge-like connections and the direct baseline open
// the same file, and SQLCipher cannot read it under a different key.
const std::string kKey(64, 'e');

// The rows that the statements below rely on: business 'b1', which the inserted orders and lines
// name, and stocks 'stock-0' to 'stock-999', each starting at 1,000,000 pieces, since the sales
// keep taking one at a time from the same rows.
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
    // The order is inserted with a total of 0 and gets its real total from the last statement, so
    // the same row is written twice in one transaction.
    out.emplace_back("INSERT INTO orders (id, business_id, total_cents) VALUES (?, ?, ?)", Json::array({order, "b1", 0}));
    for (int line = 0; line < 4; ++line) {
        // The seed picks where a sale starts and each line moves on by 13, which keeps its four
        // stocks distinct. For client 1's sale n = 2 the seed is 2 * 4 + 1 = 9, giving 9 * 7 = 63
        // and so stock-63, stock-76, stock-89 and stock-102.
        const std::string stock = "stock-" + std::to_string((seed * 7 + static_cast<unsigned>(line) * 13) % kStocks);
        out.emplace_back("INSERT INTO order_items (id, business_id, order_id, stock_id, qty) VALUES (?, ?, ?, ?, ?)",
                         Json::array({order + "-" + std::to_string(line), "b1", order, stock, 1}));
        out.emplace_back("UPDATE stocks SET qty = qty - ? WHERE id = ?", Json::array({1, stock}));
    }
    out.emplace_back("UPDATE orders SET total_cents = ? WHERE id = ?", Json::array({400, order}));
    return out;
}

// A counter's 20-line sale in one client transaction; its time from the
// begin to the commit's answer, or a negative time when it failed.
double twenty_line_sale(Client& client, const std::string& token, const std::string& order) {
    std::string reply;
    // The clock starts before the begin is sent, so time spent queueing behind another writer
    // counts as part of the sale.
    const auto t0 = Clock::now();
    if (client.post("/api/tx/begin", "{}", token, reply) != 200) return -1;
    const Json id = Json::parse(reply)["tx_id"];
    // A begin can answer 200 and still carry a null tx_id, meaning no transaction was opened. Here
    // that is a failed sale, with nothing to roll back.
    if (id.is_null()) return -1;
    std::vector<std::pair<std::string, Json>> statements;
    statements.emplace_back("INSERT INTO orders (id, business_id, total_cents) VALUES (?, ?, ?)", Json::array({order, "b1", 0}));
    for (int line = 0; line < 20; ++line) {
        // With 20 lines the numbers run from 0 to 19 * 37 = 703, so they never wrap and the stocks
        // are distinct. Each sale touches the same 20 rows, whatever its order id.
        const std::string stock = "stock-" + std::to_string(line * 37 % kStocks);
        statements.emplace_back("INSERT INTO order_items (id, business_id, order_id, stock_id, qty) VALUES (?, ?, ?, ?, ?)",
                                Json::array({order + "-" + std::to_string(line), "b1", order, stock, 1}));
        statements.emplace_back("UPDATE stocks SET qty = qty - ? WHERE id = ?", Json::array({1, stock}));
    }
    // Closes a list of 42 statements: one order, 20 lines with a stock update each, and this
    // total. Each is sent as a request of its own, so a sale makes 44 round trips with its begin
    // and commit.
    statements.emplace_back("UPDATE orders SET total_cents = ? WHERE id = ?", Json::array({2000, order}));
    for (const auto& [sql, params] : statements) {
        const Json body = {{"tx_id", id}, {"sql", sql}, {"params", params}, {"method", "run"}};
        if (client.post("/api/tx/run", body.dump(), token, reply) != 200) {
            // Printed before the rollback is posted, because that call reuses `reply` and would
            // overwrite the reason.
            std::fprintf(stderr, "a 20-line sale's statement failed: %s\n", reply.c_str());
            client.post("/api/tx/rollback", Json{{"tx_id", id}}.dump(), token, reply);
            return -1;
        }
    }
    if (client.post("/api/tx/commit", Json{{"tx_id", id}}.dump(), token, reply) != 200) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Pairs `device` with the server and returns the session token sent with the later calls. An empty
// string means the pairing was refused, so callers test for it before going on.
std::string pair_from(Client& client, const std::string& device) {
    std::string reply;
    const Json body = {{"server_pin", "24680"}, {"device_id", device}};
    if (client.post("/api/auth", body.dump(), "", reply) != 200) return "";
    return Json::parse(reply)["token"];
}

// The bridge's own kind of connection: its busy handler, which the server
// watches to let the device's own till go first.
struct BridgeConnection {
    // Stays empty when the database cannot be opened: the constructor reports nothing, so whoever
    // creates a BridgeConnection has to test `conn` before using it.
    qm::db_crypto::DbHandle conn;
    // SQLite keeps the address of this member, so the object has to stay where it was built for as
    // long as the connection is in use. Copying or moving it would leave the handler pointing at
    // the old place.
    qm::sql::BusyWait wait{std::chrono::milliseconds(10'000), nullptr};
    explicit BridgeConnection(const std::filesystem::path& path) {
        auto opened = qm::db_crypto::open_app_database(path, kKey);
        if (!opened) return;
        conn = std::move(*opened);
        // The same synchronous level is set on the direct baseline connection in main, so commits
        // on both kinds of connection pay for the same durability.
        qm::db_crypto::exec_batch(conn.get(), std::string("PRAGMA synchronous=") + qm::sql::kShopSynchronous + ";");
        sqlite3_busy_handler(conn.get(), qm::sql::busy_handler, &wait);
    }
};

// Matches SQLite's text for SQLITE_BUSY, either in a direct error or inside the body of a server
// reply. "database table is locked", the text of SQLITE_LOCKED, does not match and is counted with
// the other errors.
bool locked(const std::string& text) { return text.find("database is locked") != std::string::npos; }

}  // namespace

int main() {
    const char* env = std::getenv("QUILLMER_LAN_BENCH_SECONDS");
    // Text that is not a number reads as 0 and is raised to 1, so a bad setting gives a one-second
    // run. Unset means 10.
    const int seconds = env ? std::max(1, std::atoi(env)) : 10;
    // The process id in the name keeps two runs started at once from sharing a database.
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
    // Atomic because the client threads and the bridge thread raise them at the same time.
    // `refusals` is also raised by the later phases, so its final value covers the whole run.
    std::atomic<long> sales{0}, locked_errors{0}, other_errors{0}, refusals{0}, no_slot{0}, bridge_writes{0};
    std::mutex m;
    std::vector<double> begin_ms;
    std::thread bridge([&] {
        BridgeConnection bridge_conn(path);
        if (!bridge_conn.conn) return;
        // Runs until `done`, which is set only after all clients have been joined, so the bridge's
        // writes compete with the sales for the entire measured time.
        for (int k = 0; !done; ++k) {
            const std::string sql = "INSERT INTO audit_logs (note) VALUES ('bridge " + std::to_string(k) + "')";
            if (auto r = qm::db_crypto::exec_batch(bridge_conn.conn.get(), sql.c_str()); !r)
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
            const std::string token = pair_from(client, "till-" + std::to_string(c));
            if (token.empty()) {
                ++refusals;
                return;
            }
            std::vector<double> mine;
            std::string reply;
            for (unsigned n = 0; Clock::now() < deadline; ++n) {
                const auto t0 = Clock::now();
                if (const int status = client.post("/api/tx/begin", "{}", token, reply); status != 200) {
                    (status == 401 || status == 403 ? refusals : other_errors)++;
                    // The break still leads to the merge below, so the waits measured before the
                    // failure are kept.
                    break;  // a refused session would only be refused again
                }
                // Recorded before the id is looked at, so the percentiles include begins that were
                // answered without a slot.
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                const Json id = Json::parse(reply)["tx_id"];
                if (id.is_null()) {
                    ++no_slot;
                    // Tries again at once. `n` has moved on, so one order number is skipped, which
                    // does no harm: ids need only be unique.
                    continue;
                }
                bool ok = true;
                const std::string order = "order-" + std::to_string(c) + "-" + std::to_string(n);
                for (const auto& [sql, params] : sale(order, n * kClients + static_cast<unsigned>(c))) {
                    const Json body = {{"tx_id", id}, {"sql", sql}, {"params", params}, {"method", "run"}};
                    if (client.post("/api/tx/run", body.dump(), token, reply) != 200) {
                        // The post-increment yields the old count, so only the thread that raises
                        // other_errors from 0 prints its reply. Locked errors are counted without
                        // being printed.
                        if ((locked(reply) ? locked_errors : other_errors)++ == 0 && !locked(reply))
                            std::fprintf(stderr, "a sale's statement failed: %s\n", reply.c_str());
                        ok = false;
                        break;
                    }
                }
                // A sale counts only when its commit is answered with 200. After a failed
                // statement the answer to the rollback is ignored, as that sale's error has
                // already been counted once.
                const std::string path_end = ok ? "/api/tx/commit" : "/api/tx/rollback";
                const int status = client.post(path_end, Json{{"tx_id", id}}.dump(), token, reply);
                if (ok && status == 200)
                    ++sales;
                else if (ok)
                    (locked(reply) ? locked_errors : other_errors)++;
            }
            // Each client gathers its waits in its own vector and merges them once at the end, so
            // the lock is never taken while sales are being timed.
            std::lock_guard lock(m);
            begin_ms.insert(begin_ms.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : clients) t.join();
    // The deadline is checked only between sales, so the last ones finish after it. Dividing by
    // the time really spent, not by `seconds`, keeps those late sales from raising the rate. It is
    // taken before the bridge is joined, so the bridge's last sleep is left out.
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    done = true;
    bridge.join();

    // 64 reads: one batch against 64 single requests, on one connection.
    double batch_ms = 0, single_ms = 0;
    long read_errors = 0;
    {
        Client client("127.0.0.9", port);
        const std::string token = pair_from(client, "reader");
        if (token.empty()) ++refusals;
        std::string reply;
        Json queries = Json::array();
        // The keys run from stock-0 to stock-693 in steps of 11, so all 64 lookups hit different
        // existing rows.
        for (int i = 0; i < 64; ++i)
            queries.push_back({{"sql", "SELECT id, qty FROM stocks WHERE id = ?"},
                               {"params", Json::array({"stock-" + std::to_string(i * 11 % kStocks)})}});
        const std::string batch = Json{{"queries", queries}}.dump();
        constexpr int kRounds = 50;
        for (int round = 0; round < kRounds; ++round) {
            auto t0 = Clock::now();
            // A batch can answer 200 while one of its queries failed, so the body is searched for
            // an "error" key as well. The rows hold only ids and quantities, so they cannot match
            // it. A bad batch counts as one error however many of its queries failed.
            if (client.post("/api/query-batch", batch, token, reply) != 200 ||
                reply.find("\"error\"") != std::string::npos)
                ++read_errors;
            batch_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            t0 = Clock::now();
            for (const auto& q : queries) {
                const Json one = {{"sql", q["sql"]}, {"params", q["params"]}, {"method", "all"}};
                if (client.post("/api/query", one.dump(), token, reply) != 200) {
                    if (read_errors++ == 0) std::fprintf(stderr, "read refused: %s\n", reply.c_str());
                }
            }
            single_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        // From here on both figures are the mean time of one round, that is, of 64 lookups.
        batch_ms /= kRounds;
        single_ms /= kRounds;
    }
    // A client holding on with a statement every 600 ms, beside the own till, a direct writer and a seller.
    std::vector<double> held_ms, till_ms, direct_write_ms, sale20_ms;
    long till_errors = 0, direct_write_errors = 0, sale20_errors = 0;
    bool lone_kept = false;
    double lone_held_ms = 0;
    {
        std::atomic<bool> over{false};
        // The phase lasts 3 to 8 seconds: a one-second run gives 1 + 2 = 3, the default of 10 is
        // cut to 6 and gives 8.
        const auto trickle_until = Clock::now() + std::chrono::seconds(std::min(seconds, 6) + 2);
        std::thread holder([&] {
            Client client("127.0.0.20", port);
            const std::string token = pair_from(client, "holder");
            if (token.empty()) {
                ++refusals;
                return;
            }
            std::string reply;
            for (unsigned n = 0; Clock::now() < trickle_until; ++n) {
                if (client.post("/api/tx/begin", "{}", token, reply) != 200) break;
                const Json id = Json::parse(reply)["tx_id"];
                if (id.is_null()) continue;
                // Starts after the begin's answer, so the figure is how long the transaction was
                // held, without the wait to get it.
                const auto begun = Clock::now();
                // One slow statement every 600 ms, until the server calls it over or 12 s pass.
                for (int k = 0; Clock::now() - begun < std::chrono::seconds(12); ++k) {
                    // Setting qty to itself changes no value but is still a write, so the
                    // transaction holds the write lock that the till, the writer and the seller
                    // need.
                    const Json body = {{"tx_id", id},
                                       {"sql", "UPDATE stocks SET qty = qty WHERE id = ?"},
                                       {"params", Json::array({"stock-" + std::to_string(k % kStocks)})},
                                       {"method", "run"}};
                    // The holder learns that its transaction is over only from its next statement.
                    // When statements are answered quickly, the end is seen at about 0, 600 or
                    // 1200 ms, so a holding time under 1000 ms means that the second statement at
                    // the latest was refused.
                    if (client.post("/api/tx/run", body.dump(), token, reply) != 200) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(600));
                }
                held_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                // Needed when the 12 seconds ran out with the transaction still open. If the
                // server has already ended it, the answer does not matter and is not checked.
                client.post("/api/tx/rollback", Json{{"tx_id", id}}.dump(), token, reply);
            }
        });
        std::thread writer([&] {
            Client client("127.0.0.21", port);
            const std::string token = pair_from(client, "writer");
            if (token.empty()) {
                ++refusals;
                return;
            }
            std::string reply;
            for (int k = 0; !over; ++k) {
                const Json body = {{"sql", "UPDATE stocks SET qty = qty - 1 WHERE id = ?"},
                                   {"params", Json::array({"stock-" + std::to_string(k % kStocks)})},
                                   {"method", "run"},
                                   {"defer_capture", false}};
                const auto t0 = Clock::now();
                if (client.post("/api/query", body.dump(), token, reply) != 200) {
                    if (direct_write_errors++ == 0) std::fprintf(stderr, "a plain write failed: %s\n", reply.c_str());
                }
                // Failed writes are timed too, so a write that waited long and then failed still
                // shows in the longest time. The seller's list, in contrast, holds only completed
                // sales.
                direct_write_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::thread seller([&] {
            Client client("127.0.0.22", port);
            const std::string token = pair_from(client, "seller");
            if (token.empty()) {
                ++refusals;
                return;
            }
            // This delay and the till's 150 ms below give the holder time to pair and begin first,
            // so the others meet a transaction that is already open.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int k = 0; !over; ++k) {
                const double ms = twenty_line_sale(client, token, "sale20-" + std::to_string(k));
                if (ms < 0)
                    ++sale20_errors;
                else
                    sale20_ms.push_back(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        // The own till runs on the main thread. Its connection lives to the end of this block,
        // past the joins.
        BridgeConnection till(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (int k = 0; Clock::now() < trickle_until && till.conn; ++k) {
            // A plain BEGIN takes no lock in SQLite. The write lock is asked for at the INSERT,
            // and that is where the busy handler does the waiting.
            const std::string sale_sql = "BEGIN; INSERT INTO audit_logs (note) VALUES ('own till " + std::to_string(k) +
                                         "'); UPDATE stocks SET qty = qty - 1 WHERE id = 'stock-1'; COMMIT;";
            const auto t0 = Clock::now();
            if (!qm::db_crypto::exec_batch(till.conn.get(), sale_sql.c_str())) {
                ++till_errors;
                // A batch that fails after its BEGIN leaves the transaction open, and the next
                // round's BEGIN would then fail as well. The rollback's time is part of this
                // sale's figure.
                qm::db_crypto::exec_batch(till.conn.get(), "ROLLBACK");
            }
            till_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // The holder is joined before `over` is set, so the writer and the seller keep competing
        // until its last transaction has ended.
        holder.join();
        over = true;
        writer.join();
        seller.join();
    }
    // The same trickling client alone: it keeps its transaction to its commit.
    {
        Client client("127.0.0.23", port);
        const std::string token = pair_from(client, "lone");
        std::string reply;
        if (!token.empty() && client.post("/api/tx/begin", "{}", token, reply) == 200) {
            const Json id = Json::parse(reply)["tx_id"];
            const auto begun = Clock::now();
            bool ok = !id.is_null();
            // Eight statements, each after a 600 ms pause, hold the transaction for at least 4.8
            // s. That is far beyond the 1 s aimed at above, but here nobody else is waiting to
            // write.
            for (int k = 0; ok && k < 8; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                const Json body = {{"tx_id", id},
                                   {"sql", "UPDATE stocks SET qty = qty WHERE id = ?"},
                                   {"params", Json::array({"stock-" + std::to_string(k)})},
                                   {"method", "run"}};
                ok = client.post("/api/tx/run", body.dump(), token, reply) == 200;
            }
            // `ok` is checked first, so the commit is sent only if every statement succeeded. A
            // refused pairing or begin leaves lone_kept false and is reported as missed.
            lone_kept = ok && client.post("/api/tx/commit", Json{{"tx_id", id}}.dump(), token, reply) == 200;
            lone_held_ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        }
    }
    // Stopped before the baseline, so that no client request runs beside it.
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
        qm::db_crypto::exec_batch(h, std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") + qm::sql::kShopSynchronous + "; PRAGMA busy_timeout=5000;");
        // At least 200 sales, so the baseline has something to measure even when few or none got
        // through the server. With 5000 served sales it also runs 5000.
        const long count = std::max<long>(sales.load(), 200);
        const auto t0 = Clock::now();
        for (long n = 0; n < count; ++n) {
            // IMMEDIATE takes the write lock up front, so any waiting happens here and not in the
            // middle of the sale. The "direct-" order ids cannot clash with the "order-" and
            // "sale20-" ones already in the table.
            qm::db_crypto::exec_batch(h, "BEGIN IMMEDIATE");
            for (const auto& [sql, params] : sale("direct-" + std::to_string(n), static_cast<unsigned>(n))) {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr);
                // SQLite numbers its parameters from 1, the JSON array from 0.
                for (std::size_t i = 0; i < params.size(); ++i) qm::server::bind_server_value(s, static_cast<int>(i + 1), params[i]);
                while (sqlite3_step(s) == SQLITE_ROW) {
                }
                sqlite3_finalize(s);
            }
            qm::db_crypto::exec_batch(h, "COMMIT");
        }
        direct_per_second = static_cast<double>(count) / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // Counts the whole table after every phase, so the figure printed beside the sales also
    // includes events from the other writes. It has to come before the resets, as it reads through
    // `db`.
    const auto events = qm::server::run_server_read(*db, "SELECT count(*) FROM event_log", Json::array()).rows;
    // The local handles to the database and the context are let go together with `served`, before
    // the directory holding the database file is removed.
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
    std::printf("  \"database is locked\"       %ld   refusals %ld   other errors %ld   begins without a slot %ld\n",
                locked_errors.load(), refusals.load(), other_errors.load(), no_slot.load());
    std::printf("64 reads: one batch %8.3f ms, 64 single requests %8.3f ms, ratio %6.1fx, %ld errors (aim at least 10x: %s)\n",
                batch_ms, single_ms, batch_ms > 0 ? single_ms / batch_ms : 0.0, read_errors,
                batch_ms > 0 && single_ms / batch_ms >= 10 && read_errors == 0 ? "met" : "MISSED");
    // Above 1 means the server is slower: 2000 direct sales a second against 800 served gives 2.5,
    // within the limit of 4. With no served sales the ratio is 0, and the test for ratio > 0 below
    // turns that into a miss.
    const double ratio = per_second > 0 ? direct_per_second / per_second : 0.0;
    // Begins without a slot are printed above but do not count against this aim.
    std::printf("  aim (no errors of any kind, within 4x of direct): %s\n",
                locked_errors.load() + refusals.load() + other_errors.load() == 0 && ratio > 0 && ratio <= 4.0
                    ? "met"
                    : "MISSED");
    // max_element of an empty vector returns its end, which must not be read, so an empty list
    // gives 0.
    const double held_max = held_ms.empty() ? 0 : *std::max_element(held_ms.begin(), held_ms.end());
    const double till_max = till_ms.empty() ? 0 : *std::max_element(till_ms.begin(), till_ms.end());
    std::printf("a client sending a statement every 600 ms, beside the own till, a direct writer and a seller\n");
    std::printf("  holder's transactions      %zu, each kept at most %8.1f ms (aim: under 1000 ms)\n", held_ms.size(),
                held_max);
    const double sale20_max = sale20_ms.empty() ? 0 : *std::max_element(sale20_ms.begin(), sale20_ms.end());
    std::printf("  20-line sales              %zu, p50 %7.1f ms, longest %7.1f ms, failed %ld (aim: under 1000 ms)\n",
                sale20_ms.size(), qm::bench::percentile(sale20_ms, 0.5), sale20_max, sale20_errors);
    std::printf("  own till's sales           %zu, p50 %7.1f ms, longest %7.1f ms, failed %ld (aim: under 1000 ms)\n",
                till_ms.size(), qm::bench::percentile(till_ms, 0.5), till_max, till_errors);
    std::printf("  direct writes              %zu, p50 %7.1f ms, longest %7.1f ms, failed %ld\n", direct_write_ms.size(),
                qm::bench::percentile(direct_write_ms, 0.5),
                direct_write_ms.empty() ? 0 : *std::max_element(direct_write_ms.begin(), direct_write_ms.end()),
                direct_write_errors);
    // Without measurements the longest times are 0 and would pass, so the holder's and the
    // seller's lists must also be non-empty.
    std::printf("  aim (holder rolled back within 1 s, own till and 20-line sales under 1 s, nothing failed): %s\n",
                !held_ms.empty() && held_max < 1000 && till_max < 1000 && till_errors == 0 && direct_write_errors == 0 &&
                        !sale20_ms.empty() && sale20_max < 1000 && sale20_errors == 0
                    ? "met"
                    : "MISSED");
    std::printf("the same client alone: kept its transaction %7.1f ms to its commit: %s\n", lone_held_ms,
                lone_kept ? "met" : "MISSED");
    // A missed aim shows only in the printed text. The exit code is 1 only when the server or the
    // baseline connection could not be opened.
    return 0;
}
