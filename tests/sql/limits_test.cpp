// What one statement may take: a value too long for the engine, a result set
// too large to answer, and the engine's heap bounds; each refused with a
// clear text while the bridge keeps serving, and the large work the program
// does (a long media text, a big report, a transaction's select) within them.
#include "sql/wrapper/limits.h"

#include "sql_fixture.h"

namespace qm::sql::testing {
namespace {

using LimitsTest = SqlTest;

const std::string kTooBig = database_error_text(SQLITE_TOOBIG, "string or blob too big");

TEST_F(LimitsTest, AStatementThatWouldTakeAllTheMemoryIsRefusedAndTheBridgeKeepsServing) {
    const std::string db = open("quillmer.db");
    exec(db, "CREATE TABLE t (x)");
    const std::pair<std::string, std::string> refused[] = {
        // Past the value bound: the engine refuses to make it.
        {"SELECT randomblob(400000000) AS b", kTooBig},
        {"SELECT zeroblob(" + std::to_string(kMaxValueBytes + 1) + ") AS b", kTooBig},
        // Within it, but answered as a list of 300 million numbers.
        {"SELECT randomblob(300000000) AS b", kResultTooLarge},
        // A hundred million small rows.
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT i FROM n",
         kResultTooLarge},
    };
    for (const auto& [sql, expected] : refused) {
        EXPECT_EQ(error_of([&] { rows(db, sql); }), expected) << sql;
        EXPECT_EQ(rows(db, "SELECT 1 AS one"), Json::parse(R"([{"one":1}])")) << sql;
    }
    // The same bounds hold for a read-only select and inside a transaction.
    for (const auto& [sql, expected] : {refused[0], refused[2]}) {
        EXPECT_EQ(error_of([&] { bridge->select(db, sql, Json::array(), true); }), expected) << sql;
        const auto tx = bridge->tx_begin(db, "main").get<std::uint64_t>();
        EXPECT_EQ(error_of([&] { bridge->tx_select(tx, sql, Json::array()); }), expected) << sql;
        bridge->tx_rollback(tx);
    }
    EXPECT_EQ(error_of([&] { exec(db, "INSERT INTO t VALUES (zeroblob(400000000))"); }), kTooBig);
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST_F(LimitsTest, TheProgramsOwnLargeWorkStaysWithinTheBounds) {
    const std::string db = open("quillmer.db");
    // A long media file kept as text, written and read back through bound values.
    const std::string media(100 * 1024 * 1024, 'Q');
    exec(db, "CREATE TABLE media (id INTEGER PRIMARY KEY, blob_data TEXT)");
    exec(db, "INSERT INTO media (blob_data) VALUES (?)", Json::array({media}));
    const Json back = rows(db, "SELECT length(blob_data) AS n, blob_data FROM media");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]["n"], media.size());
    EXPECT_EQ(back[0]["blob_data"].get_ref<const std::string&>().size(), media.size());
    // A report of 100,000 rows of twenty columns.
    std::string columns;
    for (int c = 0; c < 20; ++c) columns += (c ? ", " : "") + std::string("'value ") + std::to_string(c) + "-' || i AS c" + std::to_string(c);
    const Json report = rows(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT " +
                                     columns + " FROM n");
    EXPECT_EQ(report.size(), 100000u);
    EXPECT_EQ(report[99999]["c19"], "value 19-100000");
}

TEST_F(LimitsTest, TheEnginesHeapIsBoundedOnceABridgeConnectionOpens) {
    (void)open("quillmer.db");
    EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hard_heap_limit());
    EXPECT_GE(hard_heap_limit(), sqlite3_int64{2} << 30);
    EXPECT_EQ(sqlite3_soft_heap_limit64(-1), kSoftHeapLimit);
}

}  // namespace
}  // namespace qm::sql::testing
