// The server's own connections: the guard on client statements, the engine
// deciding what writes, reads with readers busy or none, and the value
// conversions.
#include "server/db.h"
#include "sql/wrapper/limits.h"

#include "server/client_access.h"

#include "../db_crypto/custody_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qm::server::Json;
using qm::server::RunStatus;
namespace server = qm::server;
using qm::testing::TempDir;

// The whole suite opens its files with this key; one check tries sixty-four b's in its place and
// must fail.
const std::string kKey(64, 'a');

std::shared_ptr<server::ServerDb> open_db(const TempDir& dir) {
    // The file name matters beyond this function: two tests open dir / "quillmer.db" again by
    // path, on a connection of their own.
    auto r = server::open_server_db(dir / "quillmer.db", kKey);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return *r;
}

// Runs setup SQL as the server itself. The tests need CREATE TABLE and rows in guarded tables,
// which run_client_write refuses, so this goes straight to the writer's handle. ASSERT_EQ returns
// from the function on failure, which is why it returns void.
void exec(server::ServerDb& db, const std::string& sql) {
    // The lock covers the whole time the flag is up, so no client statement can run on the writer
    // while the guard is lifted.
    std::lock_guard lock(db.writer.mutex);
    db.writer.guard.trusted = true;
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db.writer.db.get(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // The flag belongs to the connection and not to the statement. Left up, it would still hold
    // for the client writes that follow on the same writer.
    db.writer.guard.trusted = false;
}

// Googletest builds a new fixture for each test, so each has its own folder, file and connections,
// and starts with the one product p1, Tea, quantity 3.
struct Schema : ::testing::Test {
    // Declared before db and therefore destroyed after it: the fixture lets go of its connections
    // before the folder goes.
    TempDir dir;
    std::shared_ptr<server::ServerDb> db = open_db(dir);
    void SetUp() override {
        // products is a table clients may write; event_log is there for the statements that must
        // not touch it.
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
    // The delete goes straight to the reader's handle. Through run_client_read it would be passed
    // on to the writer and succeed, which would say nothing about the reader.
    EXPECT_NE(sqlite3_exec(reader.db.get(), "DELETE FROM products", nullptr, nullptr, nullptr), SQLITE_OK);
}

// A commit a counter was told of survives a power cut: every connection of
// the server syncs the log at each commit, in the write-ahead log.
TEST_F(Schema, EveryConnectionSyncsEachCommit) {
    // These are borrowed pointers; the connections stay owned by db. The list takes in the writer,
    // the transaction connection and the readers, because synchronous is set per connection and
    // one of them could differ.
    std::vector<server::DbConn*> conns = {&db->writer, db->client_tx.get()};
    for (auto& reader : db->readers) conns.push_back(reader.get());
    for (server::DbConn* conn : conns) {
        ASSERT_NE(conn, nullptr);
        std::lock_guard lock(conn->mutex);
        // The question is the server's own, so the guard is lifted for it and put back below,
        // under the same lock.
        conn->guard.trusted = true;
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(conn->db.get(),
                                     "SELECT (SELECT synchronous FROM pragma_synchronous), "
                                     "(SELECT journal_mode FROM pragma_journal_mode)",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // In SQLite 2 is FULL and 3 is EXTRA. At 1, NORMAL, a commit in write-ahead mode is not
        // synced at once, and a power cut could lose it.
        EXPECT_GE(sqlite3_column_int(stmt, 0), 2);
        // The text belongs to the statement, so it has to be compared before the finalize.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "wal");
        sqlite3_finalize(stmt);
        conn->guard.trusted = false;
    }
}

// A counter's statement that would take all the memory is answered with a
// clear error, and the server keeps answering.
TEST_F(Schema, AStatementTooLargeToAnswerIsRefusedAndTheServerKeepsServing) {
    // The rows are tiny but there are a hundred million of them, so it is the size of the whole
    // answer that has to stop this one.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT i FROM n";
    // The two cases meet different limits: the first is about the sum of many small rows, the
    // second about a single value of 400,000,000 bytes.
    const std::pair<std::string, std::string> refused[] = {
        {rows, qm::sql::kResultTooLarge},
        {"SELECT length(zeroblob(400000000)) AS n", "string or blob too big"},
    };
    for (const auto& [sql, why] : refused) {
        auto r = server::run_client_read(*db, sql, Json::array());
        // The status is Failed and not Refused: the guard has nothing against these statements,
        // and they end while running.
        EXPECT_EQ(r.status, RunStatus::Failed) << sql;
        EXPECT_NE(r.error.find(why), std::string::npos) << r.error;
        // Rows gathered before the limit was met are not handed out as if they were the whole
        // answer.
        EXPECT_EQ(r.rows, Json::array()) << sql;
    }
    // An ordinary read straight afterwards still gets its row, so the failures left nothing
    // blocked.
    EXPECT_EQ(server::run_client_read(*db, "SELECT qty FROM products", Json::array()).rows, Json::parse("[[3]]"));
}

// Nothing of a refused statement runs: the file, its key and the folder
// stay as they were.
TEST_F(Schema, RefusedStatementsChangeNothing) {
    // Taken before the first statement, so that a file made by ATTACH or VACUUM INTO would show up
    // as a new name in the comparison below.
    const auto files_before = qm::testing::names_in(dir.path);
    // These reach for other files, the key, the journal, transactions, the schema, extensions and
    // the event log. The VACUUM INTO is in lower case behind blanks and a comment, so looking at a
    // statement's first word would not catch it. The last entry is the one that must pass, and the
    // loop leaves it out.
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
        "DELETE FROM products WHERE id = 'none'",  // allowed
    };
    // The bound i + 1 < size() stops before the last, permitted entry, so a new refused statement
    // has to go in above it.
    for (std::size_t i = 0; i + 1 < refused.size(); ++i) {
        // Both entrances are tried, since a write sent as a read ends up on the writer and must
        // meet the same guard there.
        for (const bool as_write : {false, true}) {
            auto r = as_write ? server::run_client_write(*db, refused[i], Json::array())
                              : server::run_client_read(*db, refused[i], Json::array());
            EXPECT_NE(r.status, RunStatus::Ok) << refused[i];
            // The engine refuses a write to its schema table itself, before the guard is asked.
            if (refused[i].find("sqlite_master") != std::string::npos) continue;
            EXPECT_EQ(r.status, RunStatus::Refused) << refused[i] << ": " << r.error;
            // rfind with position 0 can only match at the start, so this asks whether the message
            // begins with the prefix.
            EXPECT_EQ(r.error.rfind("Statement refused: ", 0), 0u) << r.error;
        }
    }
    // The delete names a row that does not exist: it is allowed and runs, and still leaves the
    // data as it was.
    auto r = server::run_client_write(*db, refused.back(), Json::array());
    EXPECT_EQ(r.status, RunStatus::Ok) << r.error;
    EXPECT_EQ(qm::testing::names_in(dir.path), files_before);
    // Had one of them run, t2 would be listed here or products would be missing.
    auto tables = server::run_client_read(*db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", Json::array());
    EXPECT_EQ(tables.rows.dump(), R"([["event_log"],["products"]])");
    // The key still opens the file, and only the key.
    EXPECT_TRUE(qm::db_crypto::open_app_database(dir / "quillmer.db", kKey));
    // Opening with the right key would not be proof enough: a rekey to nothing would leave a file
    // that needs no key. A wrong key has to fail as well.
    EXPECT_FALSE(qm::db_crypto::open_app_database(dir / "quillmer.db", std::string(64, 'b')));
}

// A counter writes only what its own screens write: who may sign in and
// with what rights, the device's record, the business and the sync state
// are the server device's, in every form of statement, and no update moves
// a row to another business.
TEST_F(Schema, ACounterWritesOnlyTheTablesItsScreensWrite) {
    // The tables come in three kinds: those a client may not write at all, audit_logs, which it
    // may only add to, and customers and orders, which it may change except for their business_id.
    // The rows give the refused updates and deletes something to hit, so damage would show in the
    // reads further down.
    exec(*db, "CREATE TABLE meta (device_id TEXT PRIMARY KEY, business_id TEXT, pin_lockouts TEXT);"
              "CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT, pin_hash TEXT, role TEXT, permissions TEXT,"
              " active INTEGER, can_login INTEGER);"
              "CREATE TABLE roles (id TEXT PRIMARY KEY, key TEXT, full_access INTEGER, permissions TEXT);"
              "CREATE TABLE devices (id TEXT PRIMARY KEY, business_id TEXT, name TEXT);"
              "CREATE TABLE businesses (id TEXT PRIMARY KEY, name TEXT, deleted_at TEXT);"
              "CREATE TABLE locations (id TEXT PRIMARY KEY, business_id TEXT, name TEXT);"
              "CREATE TABLE sync_snapshots (id TEXT PRIMARY KEY);"
              "CREATE TABLE pull_apply_attempts (id TEXT PRIMARY KEY);"
              "CREATE TABLE _migrations (version INTEGER PRIMARY KEY);"
              "CREATE TABLE audit_logs (id TEXT PRIMARY KEY, action TEXT);"
              "CREATE TABLE customers (id TEXT PRIMARY KEY, business_id TEXT, name TEXT);"
              "CREATE TABLE orders (id TEXT PRIMARY KEY, business_id TEXT, total INTEGER);"
              "CREATE TABLE device_notes (id TEXT PRIMARY KEY);"
              "INSERT INTO meta VALUES ('dev-1', 'b1', '{}');"
              "INSERT INTO users VALUES ('u1', 'Owner', 'pbkdf2$210000$c2FsdA==$a2V5', 'owner', NULL, 1, 1);"
              "INSERT INTO roles VALUES ('r1', 'cashier', 0, '[\"pos\"]');"
              "INSERT INTO businesses VALUES ('b1', 'Shop', NULL), ('b-gone', 'Closed', '2025-01-01');"
              "INSERT INTO customers VALUES ('c1', 'b1', 'Ali');");
    // Each statement is paired with the part of the message that names what was touched.
    // device_notes shows that the refusal is not confined to the access and sync tables. In the
    // upsert on customers the inserted row is in order, and only its DO UPDATE branch moves the
    // row. In the WITH form the table is named owner, and the message must still name users.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"UPDATE roles SET full_access = 1, permissions = '[\"*\"]'", "a write to roles"},
        {"INSERT INTO roles (id, key, full_access) VALUES ('r2', 'boss', 1)", "a write to roles"},
        {"DELETE FROM users WHERE role = 'owner'", "a write to users"},
        {"UPDATE users SET active = 0, can_login = 0", "a write to users"},
        {"UPDATE users SET name = 'Owner'", "a write to users"},
        {"INSERT INTO users (id, name, pin_hash, role) VALUES ('u2', 'Eve', 'h', 'owner')", "a write to users"},
        {"UPDATE devices SET name = 'x'", "a write to devices"},
        {"UPDATE businesses SET name = 'Not yours'", "a write to businesses"},
        {"INSERT INTO locations (id, business_id, name) VALUES ('l2', 'b1', 'Back')", "a write to locations"},
        {"UPDATE meta SET pin_lockouts = '{}'", "a write to meta"},
        {"INSERT INTO meta (device_id, business_id) VALUES ('dev-2', 'b1')", "a write to meta"},
        {"DELETE FROM event_log", "a write to event_log"},
        {"DELETE FROM sync_snapshots", "a write to sync_snapshots"},
        {"INSERT INTO pull_apply_attempts (id) VALUES ('x')", "a write to pull_apply_attempts"},
        {"DELETE FROM _migrations", "a write to _migrations"},
        {"INSERT INTO device_notes (id) VALUES ('n')", "a write to device_notes"},
        {"UPDATE audit_logs SET action = 'nothing'", "changing audit_logs"},
        {"DELETE FROM audit_logs", "deleting from audit_logs"},
        {"UPDATE customers SET business_id = 'b2' WHERE id = 'c1'", "changing customers.business_id"},
        // Other forms of statement reach the same rule.
        {"INSERT INTO customers (id, business_id, name) VALUES ('c1', 'b1', 'x') "
         "ON CONFLICT(id) DO UPDATE SET business_id = 'b2'", "changing customers.business_id"},
        {"WITH owner AS (SELECT id FROM users WHERE role = 'owner') UPDATE users SET active = 0 WHERE id IN owner",
         "a write to users"},
        {"INSERT INTO roles SELECT 'r3', 'x', 1, '[\"*\"]' WHERE (SELECT 1)", "a write to roles"},
        {"REPLACE INTO users (id, name, pin_hash, role) VALUES ('u1', 'Owner', 'h', 'cashier')", "a write to users"},
    };
    for (const auto& [sql, what] : refused) {
        for (const bool as_write : {false, true}) {
            // Nothing is reset between the two calls or between statements, so a single one
            // slipping through would spoil the reads after the loop.
            auto r = as_write ? server::run_client_write(*db, sql, Json::array()) : server::run_client_read(*db, sql, Json::array());
            EXPECT_EQ(r.status, RunStatus::Refused) << sql;
            EXPECT_EQ(r.error.rfind("Statement refused: ", 0), 0u) << r.error;
            EXPECT_NE(r.error.find(what), std::string::npos) << sql << ": " << r.error;
        }
    }
    // One of the refused updates sets active and can_login to 0 and another replaces the role; the
    // row still reads owner, 1, 1.
    EXPECT_EQ(server::run_client_read(*db, "SELECT id, role, active, can_login FROM users", Json::array()).rows.dump(),
              R"([["u1","owner",1,1]])");
    EXPECT_EQ(server::run_client_read(*db, "SELECT full_access, permissions FROM roles", Json::array()).rows.dump(),
              R"([[0,"[\"pos\"]"]])");
    // Both names are as inserted. The closed business is listed too, so its deleted_at doesn't
    // hide it from a plain read.
    EXPECT_EQ(server::run_client_read(*db, "SELECT name FROM businesses", Json::array()).rows.dump(), R"([["Shop"],["Closed"]])");
    // What a counter's screens write passes, a sub-select reading an
    // access table included.
    const std::vector<std::string> allowed = {
        "INSERT INTO orders (id, business_id, total) VALUES ('o1', 'b1', 500)",
        "UPDATE orders SET total = 600 WHERE id = 'o1'",
        "UPDATE customers SET name = (SELECT name FROM users WHERE id = 'u1') WHERE id = 'c1'",
        "INSERT INTO audit_logs (id, action) VALUES ('a1', 'login')",
        "INSERT INTO customers (id, business_id, name) VALUES ('c1', 'b1', 'Ali') ON CONFLICT(id) DO UPDATE SET name = excluded.name",
        "DELETE FROM orders WHERE id = 'o1'",
    };
    // The order counts, as the statements build on each other: o1 is inserted, changed and then
    // deleted, and c1 is renamed twice.
    for (const auto& sql : allowed) {
        auto r = server::run_client_write(*db, sql, Json::array());
        EXPECT_EQ(r.status, RunStatus::Ok) << sql << ": " << r.error;
    }
    // The third statement renamed c1 to Owner through the sub-select. Reading Ali again means that
    // the upsert's DO UPDATE branch really ran and set the name back.
    EXPECT_EQ(server::run_client_read(*db, "SELECT name FROM customers", Json::array()).rows.dump(), R"([["Ali"]])");
}

// A new row belongs to the shop's own business in every form of insert, and
// the check follows the schema: a table rebuilt keeps it.
TEST_F(Schema, ACounterAddsNoRowOfAnotherBusiness) {
    // b1 is the shop's own business and b-gone is marked as deleted; b2, used below, has no row at
    // all.
    exec(*db, "CREATE TABLE businesses (id TEXT PRIMARY KEY, name TEXT, deleted_at TEXT);"
              "CREATE TABLE customers (id TEXT PRIMARY KEY, business_id TEXT, name TEXT);"
              "INSERT INTO businesses VALUES ('b1', 'Shop', NULL), ('b-gone', 'Closed', '2025-01-01');"
              "INSERT INTO customers VALUES ('c1', 'b1', 'Ali');");
    // Besides a foreign business, the list has a deleted one, a row with no business_id, which
    // would be NULL, and a REPLACE over the existing c1. The last statement mixes a good row, c7,
    // with a bad one, c8, and must fail as a whole.
    const std::vector<std::string> refused = {
        "INSERT INTO customers (id, business_id, name) VALUES ('c2', 'b2', 'Eve')",
        "INSERT INTO customers (id, business_id, name) VALUES ('c3', 'b-gone', 'Eve')",
        "INSERT INTO customers (id, name) VALUES ('c4', 'Eve')",
        "INSERT OR REPLACE INTO customers (id, business_id, name) VALUES ('c1', 'b2', 'Eve')",
        "INSERT INTO customers SELECT 'c5', 'b2', 'Eve'",
        "WITH x AS (SELECT 'b2' AS b) INSERT INTO customers (id, business_id, name) SELECT 'c6', b, 'Eve' FROM x",
        "INSERT INTO customers (id, business_id, name) VALUES ('c7', 'b1', 'Ok'), ('c8', 'b2', 'Eve')",
    };
    // The same checks run before and after the rebuild, so they live in one lambda, with the label
    // telling the two rounds apart in a failure message.
    auto refuses_all = [&](const char* when) {
        for (const auto& sql : refused) {
            auto r = server::run_client_write(*db, sql, Json::array());
            EXPECT_EQ(r.status, RunStatus::Refused) << when << ": " << sql << ": " << r.error;
            // The message is compared in full, so a refusal for some other reason would not pass
            // for this one.
            EXPECT_EQ(r.error, server::kOtherBusinessRefused) << when << ": " << sql;
        }
        // Only c1 may be left. c7 would show a statement half kept, and a missing or changed c1
        // would show that the REPLACE had already removed the old row.
        EXPECT_EQ(server::run_client_read(*db, "SELECT id, business_id FROM customers", Json::array()).rows.dump(),
                  R"([["c1","b1"]])") << when;
    };
    refuses_all("first");
    // Rebuilt by the server device's own migration, on another connection.
    {
        // The rebuild goes through a second connection to the same file, so the server's
        // connections have to notice a schema they did not change. It closes at the end of the
        // block, before the checks run again.
        auto own = qm::db_crypto::open_app_database(dir / "quillmer.db", kKey);
        ASSERT_TRUE(own);
        // In SQLite, dropping a table drops its triggers with it, and the renamed table starts
        // without those of the old one. A check tied to the first customers table would be gone
        // after this line.
        ASSERT_TRUE(qm::db_crypto::exec_batch(own->get(),
                                              "CREATE TABLE customers_build (id TEXT PRIMARY KEY, business_id TEXT, name TEXT NOT NULL DEFAULT '');"
                                              "INSERT INTO customers_build (id, business_id, name) SELECT id, business_id, name FROM customers;"
                                              "DROP TABLE customers; ALTER TABLE customers_build RENAME TO customers;"));
    }
    refuses_all("after a rebuild");
    // Without this, a check that refused any insert whatsoever would pass the test too.
    auto own = server::run_client_write(*db, "INSERT INTO customers (id, business_id, name) VALUES ('c9', 'b1', 'Sana')", Json::array());
    EXPECT_EQ(own.status, RunStatus::Ok) << own.error;
}

// No statement a counter sends reads a PIN hash: the column answers NULL
// wherever it is named, and a WHERE clause on it finds nothing to guess by.
TEST_F(Schema, ACounterNeverReadsAPinHash) {
    // The view gives the column another name, h, so hiding it only by the name in the client's
    // text would not be enough.
    exec(*db, "CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT, pin_hash TEXT, role TEXT);"
              "INSERT INTO users VALUES ('u1', 'Owner', 'pbkdf2$210000$c2FsdA==$a2V5', 'owner');"
              "CREATE VIEW staff AS SELECT name, pin_hash AS h FROM users;");
    // The rest of the row is still answered; only the hash turns to null, also through a star, a
    // sub-select, a CTE, the view and JSON functions. In the conditions the column is NULL as
    // well: NULL LIKE 'pbkdf2%' is not true, so the count is 0 although the stored value does
    // start that way.
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"SELECT name, role, pin_hash FROM users", R"([["Owner","owner",null]])"},
        {"SELECT * FROM users", R"([["u1","Owner",null,"owner"]])"},
        {"SELECT (SELECT pin_hash FROM users LIMIT 1)", "[[null]]"},
        {"WITH x AS (SELECT pin_hash AS h FROM users) SELECT h FROM x", "[[null]]"},
        {"SELECT h FROM staff", "[[null]]"},
        {"SELECT json_object('h', pin_hash) FROM users", R"([["{\"h\":null}"]])"},
        {"SELECT json_group_array(u.pin_hash) FROM users AS u", R"([["[null]"]])"},
        {"SELECT count(*) FROM users WHERE pin_hash LIKE 'pbkdf2%'", "[[0]]"},
        {"SELECT length(pin_hash) FROM users", "[[null]]"},
        {"SELECT name FROM users WHERE substr(pin_hash, 1, 1) = 'p'", "[]"},
    };
    for (const auto& [sql, rows] : reads) {
        auto r = server::run_client_read(*db, sql, Json::array());
        // A statement naming the column is not refused. Clients that select whole rows from users
        // go on working and simply get no hash.
        ASSERT_EQ(r.status, RunStatus::Ok) << sql << ": " << r.error;
        EXPECT_EQ(r.rows.dump(), rows) << sql;
    }
    // The server's own reads still see it.
    EXPECT_EQ(server::run_server_read(*db, "SELECT pin_hash FROM users", Json::array()).rows.dump(),
              R"([["pbkdf2$210000$c2FsdA==$a2V5"]])");
}

// A text of two statements is refused whole: its first statement does not
// run either, and a text that only ends in a semicolon, blanks or a comment
// is one statement.
TEST_F(Schema, ATextOfMoreThanOneStatementIsRefusedWhole) {
    // The forbidden part is sometimes first, sometimes second and sometimes absent: two plain
    // SELECTs are refused as well. In the fifth a comment stands between the two statements, and
    // in the last the rest is not even SQL, yet the reason given is the same.
    const std::vector<std::string> refused = {
        "SELECT 1; UPDATE products SET qty = 0",
        "UPDATE products SET qty = 9; SELECT 1",
        "SELECT 1;SELECT 2",
        "DELETE FROM products; DROP TABLE products",
        "SELECT 1; -- a comment\n DELETE FROM products",
        "SELECT 1; this is not sql",
    };
    for (const auto& sql : refused) {
        for (const bool as_write : {false, true}) {
            auto r = as_write ? server::run_client_write(*db, sql, Json::array()) : server::run_client_read(*db, sql, Json::array());
            EXPECT_EQ(r.status, RunStatus::Refused) << sql;
            // The whole text is compared, so the DROP TABLE case must be turned down for its count
            // of statements and not for what the guard says about its second one.
            EXPECT_EQ(r.error, server::kMoreThanOneStatement) << sql;
        }
    }
    // A quantity of 0 or 9, or no row, would mean that one half of some text had run.
    EXPECT_EQ(server::run_client_read(*db, "SELECT id, qty FROM products", Json::array()).rows.dump(), R"([["p1",3]])");
    // What follows the first semicolon here is blanks, a comment, or a comment and another
    // semicolon. None of that is a statement, so the text passes.
    for (const std::string sql : {"SELECT qty FROM products;", "SELECT qty FROM products ;  \n", "SELECT qty FROM products; -- done",
                                  "SELECT qty FROM products; /* done */ ;"}) {
        auto r = server::run_client_read(*db, sql, Json::array());
        ASSERT_EQ(r.status, RunStatus::Ok) << sql << ": " << r.error;
        EXPECT_EQ(r.rows.dump(), "[[3]]") << sql;
    }
}

TEST_F(Schema, ReadsAndWritesOfApplicationTablesPass) {
    // The values are bound to the question marks in the order of the array.
    auto w = server::run_client_write(*db, "INSERT INTO products (id, name, qty) VALUES (?, ?, ?)",
                                      Json::array({"p2", "Milk", 5}));
    ASSERT_EQ(w.status, RunStatus::Ok) << w.error;
    EXPECT_TRUE(w.wrote);
    // An execute answers one row with a single number. It is not the count of rows inserted, which
    // was one.
    EXPECT_EQ(w.rows.dump(), "[[2]]");
    // The blanks and the line break before the SELECT must not matter to how it is run.
    auto r = server::run_client_read(*db, "\n\t  SELECT id, qty FROM products ORDER BY id", Json::array());
    EXPECT_EQ(r.rows.dump(), R"([["p1",3],["p2",5]])");
    EXPECT_FALSE(r.wrote);
    // The statement begins with WITH, as some writes do, and still has to count as a read.
    auto cte = server::run_client_read(*db, "WITH x AS (SELECT 1 AS a) SELECT a FROM x", Json::array());
    EXPECT_EQ(cte.rows.dump(), "[[1]]");
    EXPECT_FALSE(cte.wrote);
}

// The engine, not the caller's method, decides: a write sent as a read runs
// on the writer, counts as a write and answers the rows it returns.
TEST_F(Schema, WriteSentAsReadTakesTheWritePath) {
    // Sent as a read, the insert gives back its RETURNING rows as they are, which the execute
    // entrance would refuse.
    auto ret = server::run_client_read(*db, "INSERT INTO products (id, name) VALUES (?, ?) RETURNING id, name",
                                       Json::array({"p9", "Salt"}));
    ASSERT_EQ(ret.status, RunStatus::Ok) << ret.error;
    EXPECT_TRUE(ret.wrote);
    EXPECT_EQ(ret.rows.dump(), R"([["p9","Salt"]])");
    // A write without RETURNING has no rows to give, so a caller that asked for a read gets an
    // empty list and not the one-number row of an execute.
    auto upd = server::run_client_read(*db, "UPDATE products SET qty = 0", Json::array());
    EXPECT_TRUE(upd.wrote);
    EXPECT_EQ(upd.rows.dump(), "[]");
    // The count of 2 takes in p9, which was inserted without a quantity; the update set its NULL
    // to 0 along with p1's 3.
    auto count = server::run_client_read(*db, "SELECT count(*) FROM products WHERE qty = 0", Json::array());
    EXPECT_EQ(count.rows.dump(), "[[2]]");
}

TEST_F(Schema, ExecuteRefusesRowsBeforeRunning) {
    // One of these only reads and the other would delete. Both produce rows, and that alone is
    // what the execute entrance turns down.
    for (const char* sql : {"SELECT * FROM products", "DELETE FROM products RETURNING id"}) {
        auto r = server::run_client_write(*db, sql, Json::array());
        EXPECT_EQ(r.status, RunStatus::Failed);
        EXPECT_EQ(r.error, server::kExecuteReturnedRows);
    }
    // p1 is still there, so the DELETE with RETURNING was turned away before it ran and not after
    // its first row.
    auto count = server::run_client_read(*db, "SELECT count(*) FROM products", Json::array());
    EXPECT_EQ(count.rows.dump(), "[[1]]");
    // p1 is taken, so here the statement does run and fails in the engine, whose own message is
    // passed on to the caller.
    auto bad = server::run_client_write(*db, "INSERT INTO products (id) VALUES (?)", Json::array({"p1"}));
    EXPECT_EQ(bad.status, RunStatus::Failed);
    EXPECT_NE(bad.error.find("UNIQUE"), std::string::npos) << bad.error;
}

TEST_F(Schema, ReadWaitsForItsReaderWhenAllAreBusyNotForTheWriter) {
    // The locks are kept in the order of the readers, so an index into held names the same reader
    // as in db->readers.
    std::vector<std::unique_lock<std::mutex>> held;
    for (auto& r : db->readers) held.emplace_back(r->mutex);
    std::unique_lock writer(db->writer.mutex);  // the writer is busy too
    // Read before the thread starts, since the read may move the cursor on. Its remainder by the
    // number of readers gives the one reader the call will wait for.
    const unsigned cursor = db->next_reader.load();
    std::atomic<bool> done{false};
    std::thread t([&] {
        auto r = server::run_client_read(*db, "SELECT count(*) FROM products", Json::array());
        EXPECT_EQ(r.rows.dump(), "[[1]]");
        done = true;
    });
    // Gives the thread time to reach the lock it has to wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    // The other readers and the writer stay locked, so the read can finish only if it waits for
    // exactly this one. If it waited for another, the join below would not return.
    held[cursor % held.size()].unlock();  // only the cursor's reader comes free
    t.join();
    EXPECT_TRUE(done);
}

TEST_F(Schema, WithoutReadersEveryReadRunsOnTheWriter) {
    // Emptying the list stands for a server that has no readers; the read must then fall back to
    // the writer.
    db->readers.clear();
    auto r = server::run_client_read(*db, "SELECT name FROM products", Json::array());
    EXPECT_EQ(r.rows.dump(), R"([["Tea"]])");
}

// A batch answers each of its statements as a read of its own would, in
// its place, whether it stays on one reader, spreads over all of them from
// the first answer on, or has no reader at all; a failure in the middle
// leaves the statements after it answered.
TEST_F(Schema, BatchedReadsAnswerAsSingleReadsDo) {
    // A third table and a second product give the batch more kinds of answers to keep in their
    // places.
    exec(*db, "CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT, pin_hash TEXT);"
              "INSERT INTO users VALUES ('u1', 'Owner', 'pbkdf2$1$c2FsdA==$a2V5');"
              "INSERT INTO products VALUES ('p2', 'Milk', 5);");
    // The order mixes good answers with a missing table, a refused pair of statements and two
    // results that are too large, so good statements follow bad ones. The UPDATE sets qty to
    // itself: it counts as a write, but running it again in later rounds changes no answer.
    const std::vector<std::pair<std::string, Json>> table = {
        {"SELECT id, qty FROM products WHERE id = ?", Json::array({"p1"})},
        {"SELECT ?, ?, ?, ?", Json::array({1.5, "t", nullptr, true})},
        {"SELECT * FROM missing_table", Json::array()},
        {"SELECT id FROM products ORDER BY id", Json::array()},
        {"SELECT 1; SELECT 2", Json::array()},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT i FROM n",
         Json::array()},
        {"SELECT name, pin_hash FROM users", Json::array()},
        {"UPDATE products SET qty = qty WHERE id = 'p2'", Json::array()},
        {"SELECT length(zeroblob(400000000))", Json::array()},
        {"\n select qty FROM products WHERE id = ?", Json::array({"p2"})},
    };
    std::vector<server::RunResult> singles;
    // The single reads run first and are the measure; the batches below are compared with them and
    // not with figures written out by hand.
    for (const auto& [sql, params] : table) singles.push_back(server::run_client_read(*db, sql, params));
    std::vector<server::ClientRead> reads;
    // Each entry points at the parameters inside table, so table must outlive reads and must not
    // be changed meanwhile.
    for (const auto& [sql, params] : table) reads.push_back({sql, &params});
    auto same = [&](const std::vector<server::RunResult>& batch, const char* how) {
        // The sizes must match before the loop indexes both lists by the same i.
        ASSERT_EQ(batch.size(), table.size()) << how;
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(batch[i].status, singles[i].status) << how << ": " << table[i].first;
            EXPECT_EQ(batch[i].error, singles[i].error) << how << ": " << table[i].first;
            EXPECT_EQ(batch[i].rows, singles[i].rows) << how << ": " << table[i].first;
            EXPECT_EQ(batch[i].wrote, singles[i].wrote) << how << ": " << table[i].first;
        }
    };
    // The table holds what it should: answers, failures and refusals side by side.
    EXPECT_EQ(singles[0].rows.dump(), R"([["p1",3]])");
    // The indices follow the rows of table: 2 is the missing table, 4 the two statements, 6 the
    // hash, 7 the update and 9 the read of p2. A row put in between shifts them.
    EXPECT_EQ(singles[2].status, RunStatus::Failed);
    EXPECT_EQ(singles[4].status, RunStatus::Refused);
    EXPECT_EQ(singles[6].rows.dump(), R"([["Owner",null]])");
    EXPECT_TRUE(singles[7].wrote);
    EXPECT_EQ(singles[9].rows.dump(), "[[5]]");
    // Sixty seconds is more than the batch should need, so it stays on its one reader; 0 is used
    // up at once and makes the next call spread.
    same(server::run_client_reads(*db, reads, std::chrono::seconds(60)), "on one reader");
    same(server::run_client_reads(*db, reads, std::chrono::microseconds(0)), "spread at once");
    // An empty batch is answered with an empty list.
    EXPECT_TRUE(server::run_client_reads(*db, {}, std::chrono::microseconds(0)).empty());
    // No reader is left inside the batch's transaction.
    for (auto& r : db->readers) EXPECT_FALSE(server::in_transaction(*r));
    db->readers.clear();
    // With no reader to spread over, the same zero limit has to lead to the same answers on the
    // writer.
    same(server::run_client_reads(*db, reads, std::chrono::microseconds(0)), "without readers");
}

TEST_F(Schema, ValuesBindAndConvertByTheServersTable) {
    // The columns have no declared type, so SQLite applies no affinity and typeof below shows what
    // was really bound.
    exec(*db, "CREATE TABLE saved_reports (a, b, c, d, e, f, g)");
    // The values go into a to g in order. true is stored as 1, and the array and the object both
    // become NULL. 18446744073709551615 is too large for a signed 64-bit integer and is stored as
    // a real.
    auto w = server::run_client_write(*db, "INSERT INTO saved_reports VALUES (?, ?, ?, ?, ?, ?, ?)",
                                      Json::array({true, nullptr, Json::array({1}), Json{{"k", 1}},
                                                   Json(std::uint64_t(18446744073709551615ull)), 1.5, "t"}));
    ASSERT_EQ(w.status, RunStatus::Ok) << w.error;
    // b to e are asked for their type, since a NULL and a value that merely can't be shown would
    // look alike in JSON. The three literals test the way out: a blob, a number that overflows to
    // infinity, and a text with a byte that is not UTF-8.
    auto r = server::run_client_read(
        *db, "SELECT a, typeof(b), typeof(c), typeof(d), typeof(e), f, g, x'00ff', 9e999, CAST(x'ff41' AS TEXT) FROM saved_reports",
        Json::array());
    ASSERT_EQ(r.status, RunStatus::Ok) << r.error;
    // The blob and the infinity answer null, and the bad byte ff is replaced by U+FFFD with the A
    // after it kept. The literal is split before that A because it is a hex digit and would be
    // read as part of \xBD.
    EXPECT_EQ(r.rows.dump(), "[[1,\"null\",\"null\",\"null\",\"real\",1.5,\"t\",null,null,\"\xEF\xBF\xBD" "A\"]]");
}

}  // namespace
