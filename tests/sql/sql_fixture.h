#pragma once
// Shared pieces of the SQL bridge's tests: a fresh data folder per test, a
// bridge over it with short waits, and a way to call the plugin as a page
// would and read its answer.
#include "sql/lib/bridge.h"
#include "sql/lib/plugin.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace qm::sql::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string kKey = "2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99";
inline const std::string kOtherKey = "0000000000000000000000000000000000000000000000000000000000000001";

inline fs::path fresh_folder(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto dir = fs::temp_directory_path() /
               ("qm-sql-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(rd()));
    fs::remove_all(dir);
    return dir;  // not created: the bridge creates it when it opens a database
}

// The shipped limits, with waits short enough for tests.
inline ConnectEnvironment test_environment(const fs::path& folder) {
    ConnectEnvironment env;
    env.app_folder = [folder] { return std::optional<fs::path>(folder); };
    env.pool.acquire_timeout = 2s;
    env.busy_timeout = 200ms;
    return env;
}

// The text of the SqlPluginError the body throws; "" when it succeeds.
template <typename F>
std::string error_of(F&& body) {
    try {
        body();
    } catch (const SqlPluginError& e) {
        return e.what();
    }
    return "";
}

class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fresh_folder("t");
        bridge = std::make_unique<SqlBridge>(environment());
    }
    void TearDown() override {
        bridge.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    virtual ConnectEnvironment environment() { return test_environment(folder); }

    // Loads "sqlite:<name>" with the test key and answers the connection string.
    std::string open(const std::string& name = "t.db", const std::optional<std::string>& key = kKey) {
        const std::string db = "sqlite:" + name;
        bridge->load(db, key);
        return db;
    }
    Json exec(const std::string& db, const std::string& sql, Json values = Json::array()) {
        return bridge->execute(db, sql, values);
    }
    Json rows(const std::string& db, const std::string& sql, Json values = Json::array()) {
        return bridge->select(db, sql, values);
    }

    fs::path folder;
    std::unique_ptr<SqlBridge> bridge;
};

// One answer of a call made through the plugin.
struct Answer {
    bool ok = false;
    Json value;
};

// Calls "plugin:sql|<command>" as the host would and waits for the answer.
inline Answer call_plugin(SqlPlugin& plugin, const std::string& command, host::Payload payload,
                          const std::string& window = "main") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    host::Call call;
    call.name = "plugin:sql|" + command;
    call.payload = std::move(payload);
    call.window = window;
    call.responder = std::make_shared<host::Responder>(
        [promise](bool ok, Json value) { promise->set_value(Answer{ok, std::move(value)}); });
    plugin.handle(command, std::move(call));
    if (future.wait_for(60s) != std::future_status::ready) return Answer{false, "no answer within 60 s"};
    return future.get();
}

inline Answer call_plugin(SqlPlugin& plugin, const std::string& command, Json args, const std::string& window = "main") {
    return call_plugin(plugin, command, host::Payload::from_json(std::move(args)), window);
}

inline std::string read_prefix(const fs::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string out(n, '\0');
    in.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

// A one-shot latch for ordering steps between threads.
class Gate {
public:
    void open() {
        {
            std::lock_guard lk(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, limit, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace qm::sql::testing
