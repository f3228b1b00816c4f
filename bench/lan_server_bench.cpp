// The local-network server under the load of a shop: 20 client devices,
// each on a loopback address of its own, each sending 50 requests a second
// for 60 s (QUILLMER_LAN_BENCH_SECONDS shortens it): key lookups, and of
// every ten one plain write captured for sync (as a counter's "Add
// customer" sends it) and one client transaction (begin, two writes,
// commit), so that plain writes meet other counters' transactions. Printed:
// p50, p99 and errors of each kind, beside the same reads and writes run
// directly on one SQLCipher connection in the same run, and their ratio.
// The aim is no errors of any kind and a p99 under 20 ms.
//
// Then 1,500 connections from one address that never finish their
// request's head, held open while another address pings and a paired
// counter sells: the pings' p50 and longest time (aim: under 100 ms) and
// the sales' failures (aim: none).
#include "db_crypto/database.h"
#include "lib/states.h"
#include "server/db.h"
#include "server/routes.h"
#include "sql/wrapper/connect.h"
#include "lan_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qm::server::Json;
using qm::bench::Client;
using qm::bench::percentile;

constexpr int kClients = 20;
constexpr int kRate = 50;
constexpr int kRows = 10'000;
const std::string kKey(64, 'c');
const char* kRead = "SELECT id, name, qty FROM items WHERE id = ?";
// A write a counter may make (the server refuses a counter's writes to tables its screens never write),
// one the server captures for sync.
const char* kWrite = "INSERT INTO customers (id, business_id, name) VALUES (?, 'b1', 'Walk-in')";
const char* kTxWrite = "UPDATE stocks SET qty = qty - 1 WHERE id = ?";
constexpr int kFlood = 1500;

constexpr const char* kSchema =
    "CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT NOT NULL, qty INTEGER NOT NULL);"
    "CREATE TABLE _migrations (version INTEGER PRIMARY KEY); INSERT INTO _migrations VALUES (30);"
    "CREATE TABLE businesses (id TEXT PRIMARY KEY, name TEXT, deleted_at TEXT);"
    "INSERT INTO businesses VALUES ('b1', 'Bench', NULL);"
    "CREATE TABLE customers (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT);"
    "CREATE TABLE stocks (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, qty INTEGER NOT NULL);"
    "CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL, parent_event_id TEXT, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,"
    " op TEXT NOT NULL, payload TEXT NOT NULL, applied_at TEXT NOT NULL, server_at TEXT, pushed_at TEXT,"
    " pulled_from TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER,"
    " schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER);"
    "CREATE INDEX idx_evlog_device_seq ON event_log (device_id, seq);"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
    "INSERT INTO items SELECT 'item-' || i, 'Item ' || i, 100 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
    "INSERT INTO stocks SELECT 'stock-' || i, 'b1', 1000000 FROM n;";

std::string item_id(int i) { return "item-" + std::to_string(i); }

// A 200 whose body carries an error is a refusal, not an answer.
bool refused(const std::string& reply) { return reply.find("\"error\"") != std::string::npos; }

// One client transaction: begin, two writes, commit; false on any failure
// (a begin without a slot included).
bool transaction(Client& client, const std::string& token, unsigned seed) {
    std::string reply;
    if (client.post("/api/tx/begin", "{}", token, reply) != 200) return false;
    const Json id = Json::parse(reply)["tx_id"];
    if (id.is_null()) return false;
    for (int i = 0; i < 2; ++i) {
        const Json body = {{"tx_id", id}, {"sql", kTxWrite},
                           {"params", Json::array({"stock-" + std::to_string((seed * 2 + static_cast<unsigned>(i)) % 1000)})},
                           {"method", "run"}};
        if (client.post("/api/tx/run", body.dump(), token, reply) != 200) {
            client.post("/api/tx/rollback", Json{{"tx_id", id}}.dump(), token, reply);
            return false;
        }
    }
    return client.post("/api/tx/commit", Json{{"tx_id", id}}.dump(), token, reply) == 200 && !refused(reply);
}

std::string pair_as(Client& client, const std::string& device) {
    std::string reply;
    const Json pairing = {{"server_pin", "24680"}, {"device_id", device}};
    if (client.post("/api/auth", pairing.dump(), "", reply) != 200) return "";
    return Json::parse(reply)["token"];
}

// A connection from `from` whose request's head never ends; -1 when it could not connect.
int unfinished_request(const std::string& from, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return -1;
    }
    const std::string head = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
    return s;
}

}  // namespace

int main() {
    const char* env = std::getenv("QUILLMER_LAN_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    const auto dir = std::filesystem::temp_directory_path() / ("qm-lan-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "quillmer.db";

    auto served = qm::bench::start_bench_server(path, kKey, kSchema);
    if (!served) return 1;
    auto db = served->db;
    auto ctx = served->ctx;
    auto& http = *served->http;
    const int port = served->port;

    std::mutex m;
    std::vector<double> lan_ms, tx_ms;
    std::atomic<long> errors{0}, sent{0}, write_errors{0}, writes{0}, tx_errors{0}, txs{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            Client client("127.0.0." + std::to_string(2 + c), port);
            std::string reply;
            // Each client is a device of its own: the server keeps one session a device.
            const std::string token = pair_as(client, "bench-" + std::to_string(c));
            if (token.empty()) {
                errors += seconds * kRate;
                return;
            }
            std::mt19937 rng(static_cast<unsigned>(c));
            std::vector<double> mine, mine_tx;
            const int total = seconds * kRate;
            for (int k = 0; k < total; ++k) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1'000'000 / kRate));
                const auto t0 = Clock::now();
                if (k % 10 == 4) {
                    ++txs;
                    if (!transaction(client, token, static_cast<unsigned>(c * total + k))) ++tx_errors;
                    mine_tx.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    continue;
                }
                const bool write = k % 10 == 9;
                const std::string id = write ? "cust-" + std::to_string(c) + "-" + std::to_string(k)
                                             : item_id(static_cast<int>(rng() % kRows));
                const Json body = {{"sql", write ? kWrite : kRead},
                                   {"params", Json::array({id})},
                                   {"method", write ? "run" : "get"},
                                   {"defer_capture", false}};
                const int status = client.post("/api/query", body.dump(), token, reply);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                ++sent;
                if (write) ++writes;
                // A refusal (a lost session, a guard's "no") is an error like any other.
                if (status != 200 || refused(reply)) {
                    ++errors;
                    if (write && write_errors++ == 0) std::fprintf(stderr, "a plain write failed: %d %s\n", status, reply.c_str());
                }
            }
            std::lock_guard lock(m);
            lan_ms.insert(lan_ms.end(), mine.begin(), mine.end());
            tx_ms.insert(tx_ms.end(), mine_tx.begin(), mine_tx.end());
        });
    }
    for (auto& t : threads) t.join();

    // Unfinished requests from one address, held while another pings and a counter sells.
    std::vector<double> ping_ms;
    long flood_held = 0, flood_sale_errors = 0, flood_sales = 0;
    {
        std::vector<int> flood;
        for (int i = 0; i < kFlood; ++i)
            if (const int s = unfinished_request("127.0.1.1", port); s >= 0) flood.push_back(s);
        flood_held = static_cast<long>(flood.size());
        Client pinger("127.0.0.1", port);
        Client till("127.0.0.60", port);
        const std::string token = pair_as(till, "flood-till");
        std::string reply;
        for (int k = 0; k < 50; ++k) {
            auto t0 = Clock::now();
            if (pinger.get("/api/ping", reply) != 200) ping_ms.push_back(10'000);
            else ping_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            ++flood_sales;
            if (token.empty() || !transaction(till, token, static_cast<unsigned>(k))) ++flood_sale_errors;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int s : flood) ::close(s);
    }
    http.stop();

    // The same statements, one after another, on one SQLCipher connection.
    std::vector<double> direct_ms;
    {
        auto conn = qm::db_crypto::open_app_database(path, kKey);
        if (!conn) {
            std::cerr << conn.error() << "\n";
            return 1;
        }
        sqlite3* h = conn->get();
        qm::db_crypto::exec_batch(h, std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") + qm::sql::kShopSynchronous + "; PRAGMA busy_timeout=5000;");
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(h, kRead, -1, &read, nullptr);
        sqlite3_prepare_v2(h, kWrite, -1, &write, nullptr);
        std::mt19937 rng(7);
        const long total = sent.load();
        for (long k = 0; k < total; ++k) {
            sqlite3_stmt* s = k % 10 == 9 ? write : read;
            const std::string id = k % 10 == 9 ? "direct-" + std::to_string(k) : item_id(static_cast<int>(rng() % kRows));
            const auto t0 = Clock::now();
            sqlite3_bind_text(s, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(s) == SQLITE_ROW) {
            }
            sqlite3_reset(s);
            direct_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
    }
    db.reset();
    ctx.reset();
    served.reset();
    std::filesystem::remove_all(dir);

    const double p50 = percentile(lan_ms, 0.50), p99 = percentile(lan_ms, 0.99);
    const double d50 = percentile(direct_ms, 0.50), d99 = percentile(direct_ms, 0.99);
    std::printf("lan server, %d clients x %d/s for %d s: %ld requests, %ld errors\n", kClients, kRate, seconds,
                sent.load(), errors.load());
    std::printf("  over the network  p50 %8.3f ms   p99 %8.3f ms\n", p50, p99);
    std::printf("  direct SQLCipher  p50 %8.3f ms   p99 %8.3f ms\n", d50, d99);
    std::printf("  ratio             p50 %8.1fx     p99 %8.1fx\n", d50 > 0 ? p50 / d50 : 0.0, d99 > 0 ? p99 / d99 : 0.0);
    std::printf("  plain writes      %ld, failed %ld\n", writes.load(), write_errors.load());
    std::printf("  transactions      %ld, failed %ld, p50 %8.3f ms   p99 %8.3f ms\n", txs.load(), tx_errors.load(),
                percentile(tx_ms, 0.50), percentile(tx_ms, 0.99));
    std::printf("  aim (no errors of any kind, p99 under 20 ms): %s\n",
                errors.load() + tx_errors.load() == 0 && p99 < 20.0 ? "met" : "MISSED");
    const double ping_max = ping_ms.empty() ? 0 : *std::max_element(ping_ms.begin(), ping_ms.end());
    std::printf("%ld unfinished requests held from one address\n", flood_held);
    std::printf("  pings from another %zu, p50 %8.3f ms, longest %8.3f ms; sales %ld, failed %ld\n", ping_ms.size(),
                percentile(ping_ms, 0.5), ping_max, flood_sales, flood_sale_errors);
    std::printf("  aim (every ping under 100 ms, no sale failed): %s\n",
                !ping_ms.empty() && ping_max < 100 && flood_sale_errors == 0 ? "met" : "MISSED");
    return 0;
}
