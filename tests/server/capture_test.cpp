// The server's capture of client writes into event_log: which writes are
// captured and under which business, the row's fields and numbering, a
// write and its row committing together, event batches, and the captured
// list held equal to the front end's.
#include "server/capture.h"

#include "../db_crypto/custody_fixture.h"
#include "server_schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

namespace {

using qm::server::Json;
using qm::server::RunStatus;
using qm::server::Statement;
using qm::server::StatementForm;
namespace server = qm::server;
using qm::testing::exec_on_writer;
using qm::testing::rows_of;
using qm::testing::TempDir;

// The order of these columns fixes the indexes the tests use, from e[0] for business_id to e[12]
// for the length of the id, so a new column belongs at the end. Sorting by rowid puts the newest
// event last, where the case loops look for it.
constexpr const char* kEventColumns =
    "SELECT business_id, device_id, seq, capture_seq, entity_type, entity_id, op, payload, compacted, "
    "schema_version, pushed_at, pulled_from, length(id) FROM event_log ORDER BY rowid";

// Each test gets a database of its own in a temporary directory. Members are destroyed in reverse
// order, so db drops its handle before dir goes; keep dir declared first.
struct Capture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<server::ServerDb> db;
    void SetUp() override {
        auto r = server::open_server_db(dir / "quillmer.db", std::string(64, 'b'));
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use an
        // empty db.
        ASSERT_TRUE(r) << r.error();
        db = *r;
        exec_on_writer(*db, qm::testing::kServerTestSchema);
        // The seeds make each source of a business id tell itself apart. Customers and stocks
        // carry b-cust and b-stock, which have no row in businesses, so those values can only come
        // from the written row. b-old comes first but has a date in its last column, so the
        // fallback to the first live business must give b1.
        exec_on_writer(*db,
                       "INSERT INTO businesses VALUES ('b-old', 'Old shop', '2024-01-01 00:00:00'), ('b1', 'Shop', NULL),"
                       " ('b-order', 'Second shop', NULL);"
                       "INSERT INTO customers VALUES ('c1', 'b-cust', 'Bilal'), ('c2', 'b-cust', 'Sana');"
                       "INSERT INTO stocks VALUES ('s1', 'b-stock', 'v1', 10);");
    }
    Json events() { return rows_of(*db, kEventColumns); }
    server::RunResult write(const std::string& sql, Json params, const std::string& device = "till-2") {
        return server::execute_with_capture(*db, sql, params, device, StatementForm::Execute);
    }
};

// Builds the payload text expected in an event. The tests compare it as a string, so key names,
// statement order and parameter types must all match what the server wrote.
std::string payload_of(const std::vector<Statement>& statements) {
    Json list = Json::array();
    for (const auto& s : statements) list.push_back(Json{{"sql", s.sql}, {"params", s.params}});
    return Json{{"statements", list}}.dump();
}

TEST_F(Capture, SingleWritesAreCapturedUnderTheirBusiness) {
    struct Case {
        const char* what;
        std::string sql;
        Json params;
        bool captured;
        std::string table, op, entity_id, business_id;
    };
    // The cases share one database and run in order, so an earlier write is seen by the later
    // ones. The DELETE is expected under b1 although c2 belonged to b-cust, and the update by
    // variant_id gets b1 and an empty entity id although only s1 matches it.
    const std::vector<Case> cases = {
        {"a table outside the list", "INSERT INTO audit_logs (note) VALUES (?)", {"n"}, false},
        {"an INSERT naming its id and business", "INSERT INTO orders (id, business_id, total_cents) VALUES (?, ?, ?)",
         {"o1", "b-order", 500}, true, "orders", "INSERT", "o1", "b-order"},
        {"an UPDATE by id: the row's business", "UPDATE customers SET name = ? WHERE id = ?", {"Ali", "c1"}, true,
         "customers", "UPDATE", "c1", "b-cust"},
        {"a hard DELETE: the first live business", "DELETE FROM customers WHERE id = ?", {"c2"}, true, "customers",
         "DELETE", "c2", "b1"},
        {"an UPDATE naming no single row", "UPDATE stocks SET qty = qty - 1 WHERE variant_id = ?", {"v1"}, true,
         "stocks", "UPDATE", "", "b1"},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        auto r = write(c.sql, c.params);
        ASSERT_EQ(r.status, RunStatus::Ok) << c.what << ": " << r.error;
        // Checked for the uncaptured write too: a transaction left open on the shared writer would
        // swallow the next case.
        EXPECT_FALSE(server::in_transaction(db->writer)) << c.what;
        const Json all = events();
        ASSERT_EQ(all.size(), rows + (c.captured ? 1 : 0)) << c.what;
        if (!c.captured) continue;
        // The index is taken before the increment, so afterwards rows is the new event's number
        // counted from one. The first captured case reads all[0] and then expects seq and
        // capture_seq 1; the two agree here because a single device makes all the writes.
        const Json& e = all[rows++];
        EXPECT_EQ(e[0], c.business_id) << c.what;
        EXPECT_EQ(e[1], "till-2") << c.what;
        EXPECT_EQ(e[2], rows) << c.what;
        EXPECT_EQ(e[3], rows) << c.what;
        EXPECT_EQ(e[4], c.table) << c.what;
        EXPECT_EQ(e[5], c.entity_id) << c.what;
        EXPECT_EQ(e[6], c.op) << c.what;
        EXPECT_EQ(e[7], payload_of({Statement{c.sql, c.params}})) << c.what;
        EXPECT_EQ(e[8], 0) << c.what;
        EXPECT_EQ(e[9], 7) << c.what << ": the highest migration";
        EXPECT_TRUE(e[10].is_null() && e[11].is_null()) << c.what << ": waits for its push";
        EXPECT_EQ(e[12], 36) << c.what;
    }
    // The client's own write took effect as well, not just its record.
    EXPECT_EQ(rows_of(*db, "SELECT name FROM customers WHERE id = 'c1'"), Json::parse(R"([["Ali"]])"));
}

TEST_F(Capture, AWriteWhoseRowCannotBeWrittenIsRolledBackAndFails) {
    // The order itself is valid; this id makes the insert into event_log break a CHECK constraint.
    // Finding no order afterwards shows that the write was undone together with its event.
    auto r = write("INSERT INTO orders (id, business_id, total_cents) VALUES (?, ?, ?)", {"no-event-row", "b1", 1});
    EXPECT_EQ(r.status, RunStatus::Failed);
    EXPECT_NE(r.error.find("CHECK constraint failed"), std::string::npos) << r.error;
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[0]]"));
    EXPECT_EQ(events().size(), 0u);
    EXPECT_FALSE(server::in_transaction(db->writer));
    // The writer goes on as before.
    EXPECT_EQ(write("INSERT INTO orders (id, business_id) VALUES (?, ?)", {"o2", "b1"}).status, RunStatus::Ok);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(Capture, AFailingWriteLeavesNothingAndAnUncapturedOneRunsAlone) {
    // This one reaches the database and fails there, hence Failed, while the rename below is
    // turned away beforehand and answers Refused.
    auto bad = write("UPDATE stocks SET qty = ? WHERE id = ?", {-5, "s1"});
    EXPECT_EQ(bad.status, RunStatus::Failed);
    EXPECT_EQ(events().size(), 0u);
    EXPECT_FALSE(server::in_transaction(db->writer));
    // A write no counter may make is refused before it runs, and records nothing.
    auto refused = write("UPDATE businesses SET name = ? WHERE id = ?", {"Older", "b-old"});
    EXPECT_EQ(refused.status, RunStatus::Refused) << refused.error;
    EXPECT_EQ(events().size(), 0u);
    EXPECT_FALSE(server::in_transaction(db->writer));
    auto meta = write("INSERT INTO audit_logs (note) VALUES ('a')", Json::array());
    ASSERT_EQ(meta.status, RunStatus::Ok);
    EXPECT_EQ(meta.rows, Json::parse("[[1]]")) << "the row id of the insert";
}

TEST_F(Capture, WithoutAnyBusinessTheWriteStandsWithoutARow) {
    // Removes the fallback as well, and the DELETE below names no business itself, so nothing is
    // left to file the event under. The write must still commit: one of the two customers remains.
    exec_on_writer(*db, "DELETE FROM businesses");
    testing::internal::CaptureStderr();
    auto r = write("DELETE FROM customers WHERE id = ?", {"c2"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, RunStatus::Ok);
    EXPECT_EQ(events().size(), 0u);
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM customers"), Json::parse("[[1]]"));
    EXPECT_EQ(err, "[server capture] no business_id available for write to 'customers', skipping event capture\n");
}

TEST_F(Capture, AWriteSentAsAReadIsCapturedWithItsRows) {
    // RETURNING lets an UPDATE answer rows, so a client may send it in the form meant for reads.
    // Capture has to go by the statement, not by the form it was sent in.
    auto r = server::execute_with_capture(*db, "UPDATE customers SET name = ? WHERE id = ? RETURNING name",
                                          {"Zara", "c1"}, "till-3", StatementForm::Rows);
    ASSERT_EQ(r.status, RunStatus::Ok) << r.error;
    EXPECT_EQ(r.rows, Json::parse(R"([["Zara"]])"));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0][1], "till-3");
}

TEST_F(Capture, EventBatchesMakeOneRowOfTheirCapturedStatements) {
    struct Case {
        const char* what;
        std::vector<Statement> statements;
        bool row;
        std::string table, op, entity_id, business_id;
        std::size_t captured = 0;  // how many statements the payload holds
    };
    const Statement update_by_id{"UPDATE stocks SET qty = qty - ? WHERE id = ?", {1, "s1"}};
    const Statement movement{"INSERT INTO stock_movements (id, business_id, qty_delta) VALUES (?, ?, ?)",
                             {"m1", "b-move", -1}};
    const Statement by_variant{"UPDATE stocks SET qty = qty - 1 WHERE variant_id = ?", {"v1"}};
    const Statement audit{"INSERT INTO audit_logs (note) VALUES (?)", {"sold"}};
    // Table, op and entity id come from the first captured statement, the business from whichever
    // statement yields one. In the third case s1 belongs to b-stock, but the insert names b-move
    // and that wins. In the last, the first statement names no row, so the entity id stays empty,
    // while the second leads through s1 to b-stock.
    const std::vector<Case> cases = {
        {"nothing", {}, false},
        {"only tables outside the list", {audit, {"UPDATE meta SET value = ? WHERE key = ?", {"1", "k"}}}, false},
        {"an update by id, then an insert with its business", {update_by_id, audit, movement}, true, "stocks", "UPDATE",
         "s1", "b-move", 2},
        {"a first statement naming no row", {by_variant, update_by_id}, true, "stocks", "UPDATE", "", "b-stock", 2},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        // The answer is nullopt whether or not a row was recorded, so only the row count below
        // tells the cases apart.
        EXPECT_EQ(server::capture_event_batch(*db, c.statements, "till-4"), std::nullopt) << c.what;
        const Json all = events();
        ASSERT_EQ(all.size(), rows + (c.row ? 1 : 0)) << c.what;
        if (!c.row) continue;
        const Json& e = all[rows++];
        // The expected payload is filtered with the server's own test for captured statements. The
        // count written by hand in each case keeps a mistake in that test from hiding on both
        // sides of the comparison.
        std::vector<Statement> kept;
        for (const auto& s : c.statements)
            if (server::is_captured_statement(s.sql)) kept.push_back(s);
        ASSERT_EQ(kept.size(), c.captured) << c.what;
        EXPECT_EQ(e[0], c.business_id) << c.what;
        EXPECT_EQ(e[1], "till-4") << c.what;
        EXPECT_EQ(e[4], c.table) << c.what;
        EXPECT_EQ(e[5], c.entity_id) << c.what;
        EXPECT_EQ(e[6], c.op) << c.what;
        EXPECT_EQ(e[7], payload_of(kept)) << c.what;
    }
    // The statements of a batch are recorded, never run.
    EXPECT_EQ(rows_of(*db, "SELECT qty FROM stocks"), Json::parse("[[10]]"));
}

TEST_F(Capture, SeqCountsPerDeviceAndCaptureSeqAcrossAll) {
    const char* sql = "UPDATE customers SET name = ? WHERE id = ?";
    write(sql, {"a", "c1"}, "dev-a");
    write(sql, {"b", "c1"}, "dev-b");
    write(sql, {"c", "c1"}, "dev-a");
    EXPECT_EQ(rows_of(*db, "SELECT device_id, seq, capture_seq FROM event_log ORDER BY rowid"),
              Json::parse(R"([["dev-a",1,1],["dev-b",1,2],["dev-a",2,3]])"));
    // A split event elsewhere left a fractional number: the next is whole.
    exec_on_writer(*db, "UPDATE event_log SET capture_seq = 12.5 WHERE seq = 2");
    // Only dev-a's second event had seq 2, so its capture_seq went from 3 to 12.5. dev-b's next
    // event takes its own seq 2 and capture_seq 13, the next whole number above 12.5.
    write(sql, {"d", "c1"}, "dev-b");
    EXPECT_EQ(rows_of(*db, "SELECT seq, capture_seq FROM event_log ORDER BY rowid DESC LIMIT 1"),
              Json::parse("[[2,13]]"));
}

TEST(CapturedTablesTest, TheServersListIsTheFrontEndsList) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/web/src/data/capture.ts");
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch list;
    // Allows a type annotation between the name and the equals sign, then takes everything up to
    // the first closing bracket. A file that can't be read gives an empty source and fails here.
    ASSERT_TRUE(std::regex_search(source, list, std::regex(R"(CAPTURED_TABLES[^=]*=\s*new Set\(\[([^\]]*)\])")));
    std::set<std::string> front;
    // The regex iterators point into this string, so it needs a name and must outlive the loop.
    const std::string body = list[1];
    // Matches only lowercase letters and underscores in single quotes. A table name with a digit
    // or in double quotes would be missed and show up as a difference between the lists.
    const std::regex name("'([a-z_]+)'");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), name); it != std::sregex_iterator(); ++it)
        front.insert((*it)[1]);
    const std::set<std::string> ours(server::kServerCapturedTables.begin(), server::kServerCapturedTables.end());
    // Adding a table to both lists still fails here until this count is raised too.
    EXPECT_EQ(front.size(), 41u);
    // A set drops duplicates, so equal sizes mean that the server's list repeats no name.
    EXPECT_EQ(ours.size(), server::kServerCapturedTables.size()) << "no name twice";
    EXPECT_EQ(ours, front);
}

}  // namespace
