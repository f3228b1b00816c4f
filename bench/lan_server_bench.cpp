// The local-network server under the load of a shop: 20 client devices,
// each on a loopback address of its own, each sending 50 requests a second
// (key lookups, one one-row write in ten) for 60 s (QUILLMER_LAN_BENCH_SECONDS
// shortens it). Printed: p50, p99 and errors, beside the same statements run
// directly on one SQLCipher connection in the same run, and their ratio.
// The aim is no errors and a p99 under 20 ms.
#include "db_crypto/database.h"
#include "lib/states.h"
#include "server/db.h"
#include "server/routes.h"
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
// one the server does not capture for sync.
const char* kWrite = "INSERT INTO audit_logs (note) VALUES (?)";

std::string item_id(int i) { return "item-" + std::to_string(i); }

// A 200 whose body carries an error is a refusal, not an answer.
bool refused(const std::string& reply) { return reply.find("\"error\"") != std::string::npos; }

}  // namespace

int main() {
    const char* env = std::getenv("QUILLMER_LAN_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    const auto dir = std::filesystem::temp_directory_path() / ("qm-lan-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "quillmer.db";

    auto served = qm::bench::start_bench_server(
        path, kKey,
        "CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT NOT NULL, qty INTEGER NOT NULL);"
        "CREATE TABLE audit_logs (id INTEGER PRIMARY KEY, note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "INSERT INTO items SELECT 'item-' || i, 'Item ' || i, 100 FROM n;");
    if (!served) return 1;
    auto db = served->db;
    auto ctx = served->ctx;
    auto& http = *served->http;
    const int port = served->port;

    std::mutex m;
    std::vector<double> lan_ms;
    std::atomic<long> errors{0}, sent{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            Client client("127.0.0." + std::to_string(2 + c), port);
            std::string reply;
            // Each client is a device of its own: the server keeps one session a device.
            const Json pairing = {{"server_pin", "24680"}, {"device_id", "bench-" + std::to_string(c)}};
            if (client.post("/api/auth", pairing.dump(), "", reply) != 200) {
                errors += seconds * kRate;
                return;
            }
            const std::string token = Json::parse(reply)["token"];
            std::mt19937 rng(static_cast<unsigned>(c));
            std::vector<double> mine;
            const int total = seconds * kRate;
            for (int k = 0; k < total; ++k) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1'000'000 / kRate));
                const bool write = k % 10 == 9;
                const Json body = {{"sql", write ? kWrite : kRead},
                                   {"params", Json::array({item_id(static_cast<int>(rng() % kRows))})},
                                   {"method", write ? "run" : "get"}};
                const auto t0 = Clock::now();
                const int status = client.post("/api/query", body.dump(), token, reply);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                ++sent;
                // A refusal (a lost session, a guard's "no") is an error like any other.
                if (status != 200 || refused(reply)) ++errors;
            }
            std::lock_guard lock(m);
            lan_ms.insert(lan_ms.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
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
        qm::db_crypto::exec_batch(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;");
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(h, kRead, -1, &read, nullptr);
        sqlite3_prepare_v2(h, kWrite, -1, &write, nullptr);
        std::mt19937 rng(7);
        const long total = sent.load();
        for (long k = 0; k < total; ++k) {
            sqlite3_stmt* s = k % 10 == 9 ? write : read;
            const std::string id = item_id(static_cast<int>(rng() % kRows));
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
    std::printf("  aim (no errors, p99 under 20 ms): %s\n", errors.load() == 0 && p99 < 20.0 ? "met" : "MISSED");
    return 0;
}
