// The server's own connections: the guard on client statements, the engine
// deciding what writes, reads with readers busy or none, and the value
// conversions.
#include "server/db.h"
#include "sql/wrapper/limits.h"

#include "../db_crypto/custody_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qm::server::Json;
using qm::server::RunStatus;
namespace server = qm::server;
using qm::testing::TempDir;

const std::string kKey(64, 'a');

std::shared_ptr<server::ServerDb> open_db(const TempDir& dir) {
    auto r = server::open_server_db(dir / "quillmer.db", kKey);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return *r;
}

void exec(server::ServerDb& db, const std::string& sql) {
    std::lock_guard lock(db.writer.mutex);
    db.writer.guard.trusted = true;
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db.writer.db.get(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    db.writer.guard.trusted = false;
}

struct Schema : ::testing::Test {
    TempDir dir;
    std::shared_ptr<server::ServerDb> db = open_db(dir);
    void SetUp() override {
        exec(*db, "CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT, qty INTEGER);"
                  "CREATE TABLE event_log (id TEXT PRIMARY KEY, payload TEXT);"
                  "INSERT INTO products VALUES ('p1', 'Tea', 3);");
    }
};

TEST_F(Schema, OpensOneWriterFourQueryOnlyReadersAndATransactionConnection) {
    EXPECT_EQ(db->readers.size(), 4u);
    EXPECT_TRUE(db->client_tx);
    auto& reader = *db->readers[0];
    std::lock_guard lock(reader.mutex);
    EXPECT_NE(sqlite3_exec(reader.db.get(), "DELETE FROM products", nullptr, nullptr, nullptr), SQLITE_OK);
}

// A counter's statement that would take all the memory is answered with a
// clear error, and the server keeps answering.
TEST_F(Schema, AStatementTooLargeToAnswerIsRefusedAndTheServerKeepsServing) {
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT i FROM n";
    const std::pair<std::string, std::string> refused[] = {
        {rows, qm::sql::kResultTooLarge},
        {"SELECT length(zeroblob(400000000)) AS n", "string or blob too big"},
    };
    for (const auto& [sql, why] : refused) {
        auto r = server::run_client_read(*db, sql, Json::array());
        EXPECT_EQ(r.status, RunStatus::Failed) << sql;
        EXPECT_NE(r.error.find(why), std::string::npos) << r.error;
        EXPECT_EQ(r.rows, Json::array()) << sql;
    }
    EXPECT_EQ(server::run_client_read(*db, "SELECT qty FROM products", Json::array()).rows, Json::parse("[[3]]"));
}

// Nothing of a refused statement runs: the file, its key and the folder
// stay as they were.
TEST_F(Schema, RefusedStatementsChangeNothing) {
    const auto files_before = qm::testing::names_in(dir.path);
    const std::vector<std::string> refused = {
        "ATTACH DATABASE '" + (dir / "other.db").string() + "' AS other KEY ''",
        "DETACH DATABASE main",
        "VACUUM",
        "  /* tidy */ vacuum INTO '" + (dir / "copy.db").string() + "'",
        "PRAGMA key = 'x'",
        "PRAGMA rekey = ''",
        "PRAGMA journal_mode = DELETE",
        "BEGIN",
        "COMMIT",
        "SAVEPOINT s",
        "CREATE TABLE t2 (a)",
        "CREATE TEMP TABLE t3 (a)",
        "DROP TABLE products",
        "ALTER TABLE products ADD COLUMN x",
        "SELECT load_extension('/tmp/x.so')",
        "INSERT INTO event_log (id, payload) VALUES ('e', '{}')",
        "DELETE FROM event_log",
        "UPDATE sqlite_master SET sql = ''",
        "DELETE FROM products; DROP TABLE products",  // only the first runs, and it is allowed
    };
    for (std::size_t i = 0; i + 1 < refused.size(); ++i) {
        for (const bool as_write : {false, true}) {
            auto r = as_write ? server::run_client_write(*db, refused[i], Json::array())
                              : server::run_client_read(*db, refused[i], Json::array());
            EXPECT_NE(r.status, RunStatus::Ok) << refused[i];
            // The engine refuses a write to its schema table itself, before the guard is asked.
            if (refused[i].find("sqlite_master") != std::string::npos) continue;
            EXPECT_EQ(r.status, RunStatus::Refused) << refused[i] << ": " << r.error;
            EXPECT_EQ(r.error.rfind("Statement refused: ", 0), 0u) << r.error;
        }
    }
    auto r = server::run_client_write(*db, refused.back(), Json::array());
    EXPECT_EQ(r.status, RunStatus::Ok) << r.error;
    EXPECT_EQ(qm::testing::names_in(dir.path), files_before);
    auto tables = server::run_client_read(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", Json::array());
    EXPECT_EQ(tables.rows.dump(), R"([["event_log"],["products"]])");
    // The key still opens the file, and only the key.
    EXPECT_TRUE(qm::db_crypto::open_app_database(dir / "quillmer.db", kKey));
    EXPECT_FALSE(qm::db_crypto::open_app_database(dir / "quillmer.db", std::string(64, 'b')));
}

// A counter reads the users for its sign-in, but the PIN, the role and the
// device's own record are the server device's to write.
TEST_F(Schema, ACounterNeverWritesMetaNorAUsersPinOrRole) {
    exec(*db, "CREATE TABLE meta (device_id TEXT PRIMARY KEY, business_id TEXT, pin_lockouts TEXT);"
              "CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT, pin_hash TEXT, role TEXT, permissions TEXT, active INTEGER);"
              "INSERT INTO meta VALUES ('dev-1', 'b1', NULL);"
              "INSERT INTO users VALUES ('u1', 'Ali', 'h1', 'cashier', NULL, 1);");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"UPDATE meta SET pin_lockouts = '{}'", "a write to meta"},
        {"INSERT INTO meta (device_id, business_id) VALUES ('dev-2', 'b1')", "a write to meta"},
        {"DELETE FROM meta", "a write to meta"},
        {"UPDATE users SET pin_hash = 'h2' WHERE id = 'u1'", "a write to users.pin_hash"},
        {"UPDATE users SET name = 'Ali', role = 'admin' WHERE id = 'u1'", "a write to users.role"},
        {"UPDATE users SET permissions = '[\"*\"]' WHERE id = 'u1'", "a write to users.permissions"},
        {"INSERT INTO users (id, name, pin_hash, role) VALUES ('u2', 'Eve', 'h', 'admin')", "a new user"},
    };
    for (const auto& [sql, what] : refused) {
        for (const bool as_write : {false, true}) {
            auto r = as_write ? server::run_client_write(*db, sql, Json::array()) : server::run_client_read(*db, sql, Json::array());
            EXPECT_EQ(r.status, RunStatus::Refused) << sql;
            EXPECT_NE(r.error.find(what), std::string::npos) << sql << ": " << r.error;
        }
    }
    EXPECT_EQ(server::run_client_read(*db, "SELECT pin_hash, role, permissions FROM users", Json::array()).rows.dump(),
              R"([["h1","cashier",null]])");
    EXPECT_EQ(server::run_client_read(*db, "SELECT device_id, pin_lockouts FROM meta", Json::array()).rows.dump(),
              R"([["dev-1",null]])");
    // Its other columns a counter may still write, and every read passes.
    auto w = server::run_client_write(*db, "UPDATE users SET name = 'Ali Khan', active = 0 WHERE id = 'u1'", Json::array());
    EXPECT_EQ(w.status, RunStatus::Ok) << w.error;
    EXPECT_EQ(server::run_client_read(*db, "SELECT name, active FROM users", Json::array()).rows.dump(), R"([["Ali Khan",0]])");
}

TEST_F(Schema, ReadsAndWritesOfApplicationTablesPass) {
    auto w = server::run_client_write(*db, "INSERT INTO products (id, name, qty) VALUES (?, ?, ?)",
                                      Json::array({"p2", "Milk", 5}));
    ASSERT_EQ(w.status, RunStatus::Ok) << w.error;
    EXPECT_TRUE(w.wrote);
    EXPECT_EQ(w.rows.dump(), "[[2]]");
    auto r = server::run_client_read(*db, "\n\t  SELECT id, qty FROM products ORDER BY id", Json::array());
    EXPECT_EQ(r.rows.dump(), R"([["p1",3],["p2",5]])");
    EXPECT_FALSE(r.wrote);
    auto cte = server::run_client_read(*db, "WITH x AS (SELECT 1 AS a) SELECT a FROM x", Json::array());
    EXPECT_EQ(cte.rows.dump(), "[[1]]");
    EXPECT_FALSE(cte.wrote);
}

// The engine, not the caller's method, decides: a write sent as a read runs
// on the writer, counts as a write and answers the rows it returns.
TEST_F(Schema, WriteSentAsReadTakesTheWritePath) {
    auto r = server::run_client_read(*db, "SELECT 1; DELETE FROM products", Json::array());
    EXPECT_FALSE(r.wrote);
    auto ret = server::run_client_read(*db, "INSERT INTO products (id, name) VALUES (?, ?) RETURNING id, name",
                                       Json::array({"p9", "Salt"}));
    ASSERT_EQ(ret.status, RunStatus::Ok) << ret.error;
    EXPECT_TRUE(ret.wrote);
    EXPECT_EQ(ret.rows.dump(), R"([["p9","Salt"]])");
    auto upd = server::run_client_read(*db, "UPDATE products SET qty = 0", Json::array());
    EXPECT_TRUE(upd.wrote);
    EXPECT_EQ(upd.rows.dump(), "[]");
    auto count = server::run_client_read(*db, "SELECT count(*) FROM products WHERE qty = 0", Json::array());
    EXPECT_EQ(count.rows.dump(), "[[2]]");
}

TEST_F(Schema, ExecuteRefusesRowsBeforeRunning) {
    for (const char* sql : {"SELECT * FROM products", "DELETE FROM products RETURNING id"}) {
        auto r = server::run_client_write(*db, sql, Json::array());
        EXPECT_EQ(r.status, RunStatus::Failed);
        EXPECT_EQ(r.error, server::kExecuteReturnedRows);
    }
    auto count = server::run_client_read(*db, "SELECT count(*) FROM products", Json::array());
    EXPECT_EQ(count.rows.dump(), "[[1]]");
    auto bad = server::run_client_write(*db, "INSERT INTO products (id) VALUES (?)", Json::array({"p1"}));
    EXPECT_EQ(bad.status, RunStatus::Failed);
    EXPECT_NE(bad.error.find("UNIQUE"), std::string::npos) << bad.error;
}

TEST_F(Schema, ReadWaitsForItsReaderWhenAllAreBusyNotForTheWriter) {
    std::vector<std::unique_lock<std::mutex>> held;
    for (auto& r : db->readers) held.emplace_back(r->mutex);
    std::unique_lock writer(db->writer.mutex);  // the writer is busy too
    const unsigned cursor = db->next_reader.load();
    std::atomic<bool> done{false};
    std::thread t([&] {
        auto r = server::run_client_read(*db, "SELECT count(*) FROM products", Json::array());
        EXPECT_EQ(r.rows.dump(), "[[1]]");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    held[cursor % held.size()].unlock();  // only the cursor's reader comes free
    t.join();
    EXPECT_TRUE(done);
}

TEST_F(Schema, WithoutReadersEveryReadRunsOnTheWriter) {
    db->readers.clear();
    auto r = server::run_client_read(*db, "SELECT name FROM products", Json::array());
    EXPECT_EQ(r.rows.dump(), R"([["Tea"]])");
}

TEST_F(Schema, ValuesBindAndConvertByTheServersTable) {
    exec(*db, "CREATE TABLE v (a, b, c, d, e, f, g)");
    auto w = server::run_client_write(*db, "INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?)",
                                      Json::array({true, nullptr, Json::array({1}), Json{{"k", 1}},
                                                   Json(std::uint64_t(18446744073709551615ull)), 1.5, "t"}));
    ASSERT_EQ(w.status, RunStatus::Ok) << w.error;
    auto r = server::run_client_read(
        *db, "SELECT a, typeof(b), typeof(c), typeof(d), typeof(e), f, g, x'00ff', 9e999, CAST(x'ff41' AS TEXT) FROM v",
        Json::array());
    ASSERT_EQ(r.status, RunStatus::Ok) << r.error;
    EXPECT_EQ(r.rows.dump(), "[[1,\"null\",\"null\",\"null\",\"real\",1.5,\"t\",null,null,\"\xEF\xBF\xBD" "A\"]]");
}

}  // namespace
