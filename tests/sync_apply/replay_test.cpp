// Replaying statements: the healings of older builds' events and of rows that
// clash on a unique key, the statements that are never replayed, and the
// native list of captured tables held to the front end's.
#include "sync_fixture.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace qm::testing {
namespace {

using sync_apply::AffectedTables;

struct Replayed {
    std::optional<sync_apply::ReplayError> error;
    AffectedTables tables;
};
Replayed replay(SyncDb& t, const std::vector<std::pair<std::string, Json>>& statements, std::int64_t schema) {
    Replayed out;
    out.error = sync_apply::replay_event_payload(t.db.get(), "ev", schema, 20, payload_of(statements), out.tables);
    return out;
}

TEST(ReplayHealing, OlderEventsHealWhileCurrentOnesFailWithTheirFirstError) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Json>> statements;
        const char* check;   // a query whose first value must be `expect`
        const char* expect;
        const char* current_error;  // part of the failure of the same event on schema 20
    };
    const Case cases[] = {
        {"a table dropped since is skipped",
         {{"INSERT INTO attribute_values (id) VALUES (?)", Json::array({"a"})}, product_insert("p1")},
         "SELECT COUNT(*) FROM products", "1", "no such table: attribute_values \xE2\x80\x94 in: INSERT INTO attribute_values"},
        {"a renamed column is renamed",
         {{R"(INSERT INTO serial_units ("id", "business_id", "search_imei") VALUES (?, ?, ?))", Json::array({"s1", "biz", "123"})}},
         "SELECT search_serial FROM serial_units", "123", "search_imei"},
        {"a renamed column already written under its new name is removed",
         {{R"(INSERT INTO serial_units ("id", "business_id", "search_imei", "search_serial") VALUES (?, ?, ?, ?))",
           Json::array({"s1", "biz", "old", "new"})}},
         "SELECT search_serial FROM serial_units", "new", "search_imei"},
        {"a dropped column leaves an UPDATE",
         {product_insert("p1"), {R"(UPDATE "products" SET "imei1" = ?, "name" = ? WHERE "products"."id" = ?)", Json::array({"x", "renamed", "p1"})}},
         "SELECT name FROM products", "renamed", "imei1"},
        {"a dropped column leaves an INSERT with (?, null, ?)",
         {{R"(INSERT INTO "serial_units" ("id", "serial_no", "imei2", "business_id") VALUES (?, null, ?, ?))",
           Json::array({"s1", "IMEI", "biz"})}},
         "SELECT id || business_id || COALESCE(serial_no, '-null') FROM serial_units", "s1biz-null", "imei2"},
    };
    for (const auto& c : cases) {
        SyncDb older;
        auto r = replay(older, c.statements, 12);
        EXPECT_FALSE(r.error) << c.name << ": " << r.error->message;
        EXPECT_EQ(older.one(c.check), c.expect) << c.name;
        EXPECT_EQ(older.log.size(), 1u) << c.name;
        SyncDb current;
        auto f = replay(current, c.statements, 20);
        ASSERT_TRUE(f.error) << c.name;
        EXPECT_NE(f.error->message.find(c.current_error), std::string::npos) << c.name << ": " << f.error->message;
        EXPECT_FALSE(f.error->transient);
    }
}

TEST(ReplayHealing, StatementsOutsideTheHealedFormsKeepTheirFirstError) {
    struct Case {
        const char* name;
        std::pair<std::string, Json> statement;
        const char* error;
    };
    const Case cases[] = {
        {"the only set column is the dropped one",
         {R"(UPDATE "products" SET "imei1" = ? WHERE "products"."id" = ?)", Json::array({"x", "p1"})}, "no such column: imei1"},
        {"ON CONFLICT after the values",
         {R"(INSERT INTO "serial_units" ("id", "imei1") VALUES (?, ?) ON CONFLICT DO NOTHING)", Json::array({"s", "x"})},
         "imei1"},
        {"literals in the values",
         {R"(INSERT INTO "serial_units" ("id", "business_id", "imei1") VALUES (?, 'biz', ?))", Json::array({"s", "x"})},
         "imei1"},
    };
    for (const auto& c : cases) {
        SyncDb t;
        auto r = replay(t, {c.statement}, 12);
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_NE(r.error->message.find(c.error), std::string::npos) << c.name << ": " << r.error->message;
        EXPECT_EQ(t.one("SELECT COUNT(*) FROM serial_units"), "0");
    }
}

TEST(ReplayHealing, ARowWhoseIdIsHereAlreadyKeepsItsValues) {
    SyncDb t;
    t.run("INSERT INTO products (id, business_id, name) VALUES ('p1', 'biz', 'local')");
    auto r = replay(t, {product_insert("p1", "", "incoming")}, 20);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(t.one("SELECT name FROM products"), "local");
    EXPECT_TRUE(t.logged("re-applied as INSERT OR IGNORE"));
}

TEST(ReplayHealing, ASkuClashEndsTheSameWhicheverDeviceReplaysFirst) {
    // Device A made "aaaa-1", device B "bbbb-2", both with SKU "X".
    SyncDb a, b;
    a.run("INSERT INTO products (id, business_id, name, sku) VALUES ('aaaa-1', 'biz', 'A', 'X')");
    b.run("INSERT INTO products (id, business_id, name, sku) VALUES ('bbbb-2', 'biz', 'B', 'X')");
    EXPECT_FALSE(replay(a, {product_insert("bbbb-2", "X", "B")}, 20).error);
    EXPECT_FALSE(replay(b, {product_insert("aaaa-1", "X", "A")}, 20).error);
    const char* rows = "SELECT group_concat(id || '=' || sku, ',') FROM (SELECT * FROM products ORDER BY id)";
    EXPECT_EQ(a.one(rows), "aaaa-1=X,bbbb-2=X~bbbb");
    EXPECT_EQ(b.one(rows), a.one(rows));
    EXPECT_TRUE(b.logged("duplicate resolved, both rows kept"));  // the newest database catches the lines
}

TEST(ReplayHealing, UniqueClashesThatAreNotOneBusinessKey) {
    // Two business columns: the incoming row is dropped and the event stands.
    SyncDb t;
    t.run("INSERT INTO customers VALUES ('c1', 'biz', 'local', '0300', 'r1')");
    auto r = replay(t, {{"INSERT INTO customers (id, business_id, name, phone, region) VALUES (?, ?, ?, ?, ?)",
                         Json::array({"c2", "biz", "incoming", "0300", "r1"})}},
                    20);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(t.one("SELECT group_concat(id) FROM customers"), "c1");
    // Only business_id in the key is never healed.
    SyncDb u;
    u.run("CREATE TABLE IF NOT EXISTS stock_transfers (id TEXT PRIMARY KEY, business_id TEXT UNIQUE)");
    u.run("INSERT INTO stock_transfers VALUES ('t1', 'biz')");
    auto f = replay(u, {{"INSERT INTO stock_transfers (id, business_id) VALUES (?, ?)", Json::array({"t2", "biz"})}}, 20);
    ASSERT_TRUE(f.error);
    EXPECT_NE(f.error->message.find("UNIQUE constraint failed: stock_transfers.business_id"), std::string::npos);
}

TEST(ReplayRefusals, OnlyOneWriteToACapturedTableIsEverRun) {
    const std::string long_tail(300, ' ');
    struct Case {
        std::string sql;
    };
    const Case cases[] = {
        {"UPDATE meta SET cloud_pull_cursor = 0"},
        {"DELETE FROM event_log"},
        {"INSERT INTO products (id, business_id) VALUES ('x', 'biz'); DROP TABLE event_log"},
        {"ATTACH DATABASE '/tmp/x.db' AS other"},
        {"PRAGMA key = 'x'"},
        {"SELECT 1"},
        {"DELETE FROM main.products"},
    };
    for (const auto& c : cases) {
        SyncDb t;
        auto r = replay(t, {{c.sql, Json::array()}}, 20);
        ASSERT_TRUE(r.error) << c.sql;
        EXPECT_EQ(r.error->message, "statement is not a replayable write: " + sync_apply::first_chars(c.sql, 160));
        EXPECT_EQ(t.one("SELECT COUNT(*) FROM sqlite_master WHERE name = 'event_log'"), "1");
        EXPECT_EQ(t.one("SELECT COUNT(*) FROM products"), "0");
    }
    // Whatever passes the text's reading, the authorizer still refuses.
    SyncDb t;
    sync_apply::ReplayAuthorizer guard(t.db.get());
    for (const char* sql : {"PRAGMA user_version = 3", "ATTACH DATABASE ':memory:' AS other", "CREATE TABLE x (a)",
                            "INSERT INTO meta VALUES ('d', 0)", "DROP TABLE products"}) {
        auto r = sync_apply::exec(t.db.get(), sql);
        EXPECT_FALSE(r) << sql;
        EXPECT_EQ(r.code(), SQLITE_AUTH) << sql;
    }
}

TEST(ReplayRefusals, AFirstUpdateOfAMissingRowFailsTheEventButALaterOneDoesNot) {
    const std::pair<std::string, Json> edit = {R"(UPDATE "products" SET "name" = ? WHERE "products"."id" = ?)",
                                               Json::array({"n", "ghost"})};
    SyncDb t;
    auto first = replay(t, {edit}, 20);
    ASSERT_TRUE(first.error);
    EXPECT_NE(first.error->message.find("its first statement matched 0 rows"), std::string::npos);
    EXPECT_FALSE(replay(t, {product_insert("p1"), edit}, 20).error);
    const std::string long_sql = "INSERT INTO products (id, zz) VALUES (?, ?) -- " + std::string(300, 'c');
    auto cut = replay(t, {{long_sql, Json::array({"a", "b"})}}, 20);
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->message.substr(cut.error->message.find(" in: ") + 5), long_sql.substr(0, 160));
}

TEST(CapturedTables, TheNativeListIsTheFrontEndsList) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/web/src/data/capture.ts");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const auto start = source.find("CAPTURED_TABLES");
    const auto end = source.find("]);", start);
    ASSERT_NE(start, std::string::npos);
    const std::string list = source.substr(start, end - start);
    std::set<std::string> front;
    std::regex name("'([a-z_]+)'");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it)
        front.insert((*it)[1]);
    const auto& native = sync_apply::captured_tables();
    EXPECT_EQ(front, std::set<std::string>(native.begin(), native.end()));
}

}  // namespace
}  // namespace qm::testing
