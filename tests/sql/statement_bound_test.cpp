// Every statement through the bridge ends: one that never would is stopped
// past the bound and answered with why, in every command that runs one;
// ten of them on the pool's ten connections leave every other command
// answered; and closing every database (the program stopping) stops the
// statements running at once.
#include "sql_fixture.h"

#include "sql/wrapper/bound.h"

#include <future>

using namespace qm::sql;
using namespace qm::sql::testing;

namespace {

constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
// Takes the write lock first, then counts for ever.
constexpr const char* kEndlessWrite =
    "INSERT INTO t (x) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
constexpr auto kBound = 300ms;

class StatementBoundTest : public SqlTest {
protected:
    ConnectEnvironment environment() override {
        auto env = test_environment(folder);
        env.statement_bound = kBound;
        env.pool.acquire_timeout = 30s;
        return env;
    }
};

TEST_F(StatementBoundTest, AStatementThatNeverEndsIsStoppedPastTheBoundInEveryCommandThatRunsOne) {
    const auto db = open();
    exec(db, "CREATE TABLE t (x INTEGER)");
    const std::string time_up = statement_time_up_text(kBound);
    EXPECT_EQ(time_up,
              "the statement was stopped: it ran longer than 0.3 seconds, the longest one statement may run. Ask for a "
              "shorter period or fewer rows at a time");
    std::uint64_t tx = 0;
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"select", [&] { rows(db, kEndless); }},
        {"read-only select", [&] { bridge->select(db, kEndless, Json::array(), true); }},
        {"execute", [&] { exec(db, kEndlessWrite); }},
        {"a text of two statements", [&] { exec(db, std::string(kEndlessWrite) + "; INSERT INTO t VALUES (1)"); }},
        {"tx_begin with its first read", [&] { bridge->tx_begin_select(db, "main", kEndless, Json::array()); }},
        {"tx_select", [&] {
             tx = bridge->tx_begin(db, "main").get<std::uint64_t>();
             bridge->tx_select(tx, kEndless, Json::array());
         }},
        {"tx_execute", [&] { bridge->tx_execute(tx, kEndlessWrite, Json::array()); }},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.run), time_up) << c.what;
    bridge->tx_rollback(tx);
    // Nothing of the stopped writes stays, and the connections answer as before.
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
    EXPECT_EQ(exec(db, "INSERT INTO t VALUES (2)")[0], 1);
    // A statement that ends within the bound is not touched.
    EXPECT_EQ(rows(db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 100000) SELECT count(*) AS n FROM c"),
              Json::parse(R"([{"n":100000}])"));
}

TEST_F(StatementBoundTest, TenEndlessStatementsOnTheTenConnectionsLeaveSelectExecuteAndBeginAnswered) {
    const auto db = open();
    exec(db, "CREATE TABLE t (x INTEGER)");
    const std::string time_up = statement_time_up_text(kBound);
    std::vector<std::future<std::string>> endless;
    for (int i = 0; i < 10; ++i)
        endless.push_back(std::async(std::launch::async, [&] { return error_of([&] { rows(db, kEndless); }); }));
    auto select = std::async(std::launch::async, [&] { return rows(db, "SELECT 1 AS one"); });
    auto execute = std::async(std::launch::async, [&] { return exec(db, "INSERT INTO t VALUES (1)"); });
    auto begin = std::async(std::launch::async, [&] {
        const auto tx = bridge->tx_begin(db, "other").get<std::uint64_t>();
        bridge->tx_execute(tx, "INSERT INTO t VALUES (2)", Json::array());
        return bridge->tx_commit(tx);
    });
    for (auto& f : endless) {
        ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(f.get(), time_up);
    }
    ASSERT_EQ(select.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(select.get(), Json::parse(R"([{"one":1}])"));
    ASSERT_EQ(execute.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(execute.get()[0], 1);
    ASSERT_EQ(begin.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(begin.get(), Json(nullptr));
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":2}])"));
}

// With the shipped bound: only the close ends it.
TEST_F(SqlTest, ClosingEveryDatabaseStopsTheStatementsRunningAtOnce) {
    const auto db = open();
    exec(db, "CREATE TABLE t (x INTEGER)");
    auto pool = bridge->db_instances()->pools.at(db);
    ASSERT_EQ(pool->idle_count(), 1u);
    auto reading = std::async(std::launch::async, [&] { return error_of([&] { rows(db, kEndless); }); });
    const auto tx = bridge->tx_begin(db, "main").get<std::uint64_t>();
    auto writing = std::async(std::launch::async,
                              [&] { return error_of([&] { bridge->tx_execute(tx, kEndlessWrite, Json::array()); }); });
    // Both statements hold their connections: none is idle and none waits.
    for (int i = 0; i < 10'000 && !(pool->idle_count() == 0 && pool->size() == 2); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pool->size(), 2u);
    auto closing = std::async(std::launch::async, [&] { bridge->close_all_databases(); });
    ASSERT_EQ(closing.wait_for(30s), std::future_status::ready) << "the close waited for a statement that never ends";
    ASSERT_EQ(reading.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(reading.get(), kStatementStoppedClosing);
    ASSERT_EQ(writing.wait_for(30s), std::future_status::ready);
    const std::string written = writing.get();
    // The write was stopped, or its transaction rolled back before it ran.
    EXPECT_TRUE(written == kStatementStoppedClosing || written == "transaction " + std::to_string(tx) + " is not open")
        << written;
}

}  // namespace
