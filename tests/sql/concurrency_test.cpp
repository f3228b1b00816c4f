// Many callers at once, through the plugin as the host would call it. Run
// under the thread sanitizer in CI as well.
#include "sql_fixture.h"

#include <thread>
#include <vector>

namespace qm::sql::testing {
namespace {

// Sends commands through one plugin on a fresh folder, from many threads. The window name given to
// call() matters, because a begin reaps a transaction still open in the same window.
class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fresh_folder("many");
        ConnectEnvironment env = test_environment(folder);
        env.busy_timeout = 30s;  // writers queue on the engine's lock instead of failing
        // Callers beyond the pool's size wait this long for a connection, so a slow machine does
        // not turn waiting into failures.
        env.pool.acquire_timeout = 30s;
        plugin = std::make_unique<SqlPlugin>(std::make_shared<SqlBridge>(env));
    }
    void TearDown() override {
        // The plugin goes first, so that its bridge is released before the folder is removed. The
        // error code overload keeps a failed removal from throwing out of the teardown.
        plugin.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Answer call(const std::string& command, Json args, const std::string& window = "main") {
        return call_plugin(*plugin, command, host::Payload::from_json(std::move(args)), window);
    }
    fs::path folder;
    std::unique_ptr<SqlPlugin> plugin;
};

// Mixes transactions, plain statements, openings, closes and reaps, then checks by counting that
// no row was lost or half kept. Losing a transaction to a close is an accepted outcome; any other
// error is noted as unexpected.
TEST_F(ConcurrencyTest, TransactionsStatementsAndOpeningsAtOnce) {
    const std::string db = "sqlite:stress.db";
    const std::string side = "sqlite:side.db";
    ASSERT_TRUE(call("load", {{"db", db}, {"key", kKey}}).ok);
    ASSERT_TRUE(call("execute", {{"db", db}, {"query", "CREATE TABLE t (w INTEGER, n INTEGER)"}, {"values", Json::array()}}).ok);
    ASSERT_TRUE(call("execute", {{"db", db}, {"query", "CREATE TABLE u (w INTEGER)"}, {"values", Json::array()}}).ok);

    // This makes 4 * 25 = 100 transactions of 3 rows, so table t ends with at most 300 rows.
    constexpr int kTxThreads = 4, kTxRounds = 25, kRowsPerTx = 3;
    constexpr int kStatementThreads = 3, kStatementRounds = 60;
    std::mutex m;
    std::vector<std::string> unexpected;
    // The threads only collect under the mutex; the failures are reported after the joins, from
    // the test's own thread.
    const auto note = [&](const std::string& where, const Answer& a) {
        std::lock_guard lk(m);
        unexpected.push_back(where + ": " + a.value.dump());
    };

    std::vector<std::thread> threads;
    std::atomic<int> committed{0};
    const auto reaped = [](const Answer& a) {
        // A close (of any database) rolls back every open transaction, so a
        // number may be gone part-way.
        return !a.ok && a.value.is_string() && a.value.get<std::string>().find(" is not open") != std::string::npos;
    };
    // Each in a window of its own, so no begin reaps another's transaction.
    for (int w = 0; w < kTxThreads; ++w) {
        threads.emplace_back([&, w] {
            const std::string window = "window-" + std::to_string(w);
            for (int r = 0; r < kTxRounds; ++r) {
                Answer tx = call("tx_begin", {{"db", db}}, window);
                if (!tx.ok) {
                    note("tx_begin", tx);
                    continue;
                }
                for (int n = 0; n < kRowsPerTx; ++n) {
                    Answer ins = call("tx_execute",
                                      {{"txId", tx.value}, {"query", "INSERT INTO t VALUES (?, ?)"}, {"values", {w, n}}},
                                      window);
                    if (!ins.ok && !reaped(ins)) note("tx_execute", ins);
                }
                Answer peek = call("tx_select", {{"txId", tx.value}, {"query", "SELECT count(*) AS c FROM t"},
                                                 {"values", Json::array()}}, window);
                if (!peek.ok && !reaped(peek)) note("tx_select", peek);
                Answer done = call("tx_commit", {{"txId", tx.value}}, window);
                // Only a commit that answered ok counts. If a close reaped the transaction
                // part-way, its earlier inserts are gone and its later calls answer that it is not
                // open.
                if (done.ok) ++committed;
                else if (!reaped(done)) note("tx_commit", done);
            }
        });
    }
    for (int s = 0; s < kStatementThreads; ++s) {
        threads.emplace_back([&, s] {
            for (int r = 0; r < kStatementRounds; ++r) {
                // r % 4 runs through 0 to 3, the numbers the transaction threads write as w, so
                // the reads hit rows that are being written.
                Answer sel = call("select", {{"db", db}, {"query", "SELECT w, n FROM t WHERE w = ?"}, {"values", {r % 4}}});
                if (!sel.ok || !sel.value.is_array()) note("select", sel);
                if (r % 3 == 0) {
                    Answer ins = call("execute", {{"db", db}, {"query", "INSERT INTO u VALUES (?)"}, {"values", {s}}});
                    if (!ins.ok) note("execute", ins);
                }
            }
        });
    }
    // Another database comes and goes; statements on it either run or find
    // it not loaded.
    std::atomic<bool> side_done{false};
    // Each of these 15 closes also rolls back the transactions open on the main database, which is
    // what makes the reaped case above happen.
    threads.emplace_back([&] {
        for (int r = 0; r < 15; ++r) {
            Answer l = call("load", {{"db", side}, {"key", kKey}});
            if (!l.ok) note("load side", l);
            Answer c = call("close", {{"db", side}});
            if (!c.ok) note("close side", c);
        }
        side_done = true;
    });
    threads.emplace_back([&] {
        while (!side_done.load()) {
            Answer a = call("select", {{"db", side}, {"query", "SELECT 1 AS one"}, {"values", Json::array()}});
            if (!a.ok && a.value != "database " + side + " not loaded") note("select side", a);
            // This window never begins anything, so the count must be 0; another number would mean
            // that it had reaped a different window's transaction.
            Answer reaped = call("tx_reap_all", Json::object(), "a-window-with-nothing-open");
            if (!reaped.ok || reaped.value != 0) note("tx_reap_all", reaped);
        }
    });
    for (auto& t : threads) t.join();

    for (const auto& u : unexpected) ADD_FAILURE() << u;
    const Answer t = call("select", {{"db", db}, {"query", "SELECT count(*) AS c FROM t"}, {"values", Json::array()}});
    // All of a transaction or nothing of it: only committed ones left rows.
    EXPECT_GT(committed.load(), 0);
    EXPECT_EQ(t.value[0]["c"], committed.load() * kRowsPerTx);
    const Answer u = call("select", {{"db", db}, {"query", "SELECT count(*) AS c FROM u"}, {"values", Json::array()}});
    // Rounds 0, 3, up to 57 insert, which is (60 + 2) / 3 = 20 per thread and 60 in all. These
    // inserts run outside a transaction, so no close takes them back.
    EXPECT_EQ(u.value[0]["c"], kStatementThreads * ((kStatementRounds + 2) / 3));
    // Every number was answered once.
    EXPECT_EQ(plugin->bridge().transactions()->counter.load(), static_cast<std::uint64_t>(kTxThreads * kTxRounds));
    EXPECT_TRUE(plugin->bridge().transactions()->open.empty());
}

// With one caller more than the pool has connections, the eleventh must wait for a free one and
// still get its result, not an error or an extra connection.
TEST_F(ConcurrencyTest, ElevenStatementsAtOnceShareTenConnections) {
    const std::string db = "sqlite:eleven.db";
    ASSERT_TRUE(call("load", {{"db", db}, {"key", kKey}}).ok);
    // Each statement runs long enough that all eleven overlap.
    const std::string slow =
        "WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 200000) SELECT count(*) AS n FROM c";
    std::vector<std::thread> threads;
    std::vector<Answer> answers(11);
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = call("select", {{"db", db}, {"query", slow}, {"values", Json::array()}}); });
    for (auto& t : threads) t.join();
    // The recursion starts at 1 and stops after reaching 200000, so the count is 200000.
    for (const auto& a : answers) EXPECT_EQ(a.value, Json::parse(R"([{"n":200000}])"));
    // An upper bound only, since the pool may have needed fewer than ten if some statements
    // finished early.
    EXPECT_LE(plugin->bridge().db_instances()->pools.at(db)->size(), 10u);
}

// No thread ever commits, so whichever moment the exit falls on, the table must be empty when the
// file is opened again.
TEST_F(ConcurrencyTest, ExitWhileCallsAreInFlight) {
    const std::string db = "sqlite:exit.db";
    ASSERT_TRUE(call("load", {{"db", db}, {"key", kKey}}).ok);
    ASSERT_TRUE(call("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}}).ok);
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            const std::string window = "w" + std::to_string(i);
            for (int r = 0; r < 20; ++r) {
                Answer tx = call("tx_begin", {{"db", db}}, window);
                // The answers are not checked, because from the exit on either call may be
                // refused. A transaction left open here is reaped by the next begin in the same
                // window or by the exit.
                if (tx.ok) call("tx_execute", {{"txId", tx.value}, {"query", "INSERT INTO t VALUES (1)"}, {"values", Json::array()}}, window);
                // Counts refused begins as well, so the wait for 10 answers below ends even if
                // begins fail. With 120 rounds in all, the exit is meant to land while the threads
                // still have work left.
                ++answered;
            }
        });
    }
    while (answered.load() < 10) std::this_thread::yield();
    plugin->on_exit();  // must end, with every transaction rolled back
    for (auto& t : threads) t.join();
    // Checked after the joins, so it also covers begins that came in during or after the exit:
    // none of them may leave a transaction or a pool behind.
    EXPECT_TRUE(plugin->bridge().transactions()->open.empty());
    EXPECT_TRUE(plugin->bridge().db_instances()->pools.empty());
    // A second bridge on the same folder reads what is really in the file, independent of the
    // state held by the plugin that has exited.
    SqlBridge after(test_environment(folder));
    after.load(db, kKey);
    EXPECT_EQ(after.select(db, "SELECT count(*) AS n FROM t", Json::array())[0]["n"], 0);
}

}  // namespace
}  // namespace qm::sql::testing
