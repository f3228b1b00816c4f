// Numbered transactions: numbers, reaping (per window), failures inside a
// transaction, and the engine's write lock between connections.
#include "sql_fixture.h"
#include "sql/wrapper/guard.h"

#include <future>
#include <thread>

namespace qm::sql::testing {
namespace {

class TransactionsTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        db = open();
        exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)");
    }
    std::uint64_t begin(const std::string& window = "main") { return bridge->tx_begin(db, window).get<std::uint64_t>(); }
    Json txx(std::uint64_t tx, const std::string& sql, Json values = Json::array()) {
        return bridge->tx_execute(tx, sql, values);
    }
    int count() { return rows(db, "SELECT count(*) AS n FROM t")[0]["n"].get<int>(); }
    static std::string not_open(std::uint64_t tx) { return "transaction " + std::to_string(tx) + " is not open"; }
    std::string db;
};

TEST_F(TransactionsTest, NumbersStartAtOneAndNeverRepeat) {
    EXPECT_EQ(begin(), 1u);
    EXPECT_EQ(bridge->tx_rollback(1), Json(nullptr));
    EXPECT_EQ(begin(), 2u);
    EXPECT_EQ(bridge->tx_commit(2), Json(nullptr));
    // A failed begin takes no number.
    EXPECT_NE(error_of([&] { bridge->tx_begin("sqlite:nope.db", "main"); }), "");
    EXPECT_EQ(begin(), 3u);
    EXPECT_EQ(bridge->tx_reap_all("main"), Json(1));
    EXPECT_EQ(begin(), 4u);
    // Beginning again rolls 4 back (same window) and answers 5.
    EXPECT_EQ(begin(), 5u);
    EXPECT_EQ(error_of([&] { txx(4, "INSERT INTO t (v) VALUES ('x')"); }), not_open(4));
    EXPECT_EQ(error_of([&] { bridge->tx_select(4, "SELECT 1", Json::array()); }), not_open(4));
    EXPECT_EQ(error_of([&] { bridge->tx_commit(4); }), not_open(4));
    EXPECT_EQ(bridge->tx_rollback(4), Json(nullptr));
    EXPECT_EQ(bridge->tx_rollback(0), Json(nullptr));
    EXPECT_EQ(bridge->tx_rollback(999), Json(nullptr));
    EXPECT_EQ(bridge->tx_commit(5), Json(nullptr));
    EXPECT_EQ(error_of([&] { bridge->tx_commit(5); }), not_open(5));
}

TEST_F(TransactionsTest, CommitKeepsAndRollbackDiscards) {
    const auto a = begin();
    EXPECT_EQ(txx(a, "INSERT INTO t (v) VALUES (?)", Json::array({"one"})), Json::array({1, 1}));
    // Reads inside see the transaction's own rows.
    EXPECT_EQ(bridge->tx_select(a, "SELECT v FROM t", Json::array()), Json::parse(R"([{"v":"one"}])"));
    EXPECT_EQ(count(), 0);  // other connections do not
    bridge->tx_commit(a);
    EXPECT_EQ(count(), 1);

    const auto b = begin();
    txx(b, "INSERT INTO t (v) VALUES ('two')");
    bridge->tx_rollback(b);
    EXPECT_EQ(count(), 1);
}

TEST_F(TransactionsTest, AFailedStatementLeavesTheTransactionOpen) {
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('a')");
    EXPECT_EQ(error_of([&] { txx(tx, "INSERT INTO t (v) VALUES ('a')"); }),
              "error returned from database: (code: 2067) UNIQUE constraint failed: t.v");
    txx(tx, "INSERT INTO t (v) VALUES ('b')");
    bridge->tx_commit(tx);
    EXPECT_EQ(rows(db, "SELECT v FROM t ORDER BY v"), Json::parse(R"([{"v":"a"},{"v":"b"}])"));
}

TEST_F(TransactionsTest, WhenTheEngineEndsTheTransactionTheNumberIsGone) {
    // INSERT OR ROLLBACK undoes the whole transaction. A statement after it
    // must not quietly run (and commit) on its own.
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('first')");
    EXPECT_EQ(error_of([&] { txx(tx, "INSERT OR ROLLBACK INTO t (v) VALUES ('first')"); }),
              "error returned from database: (code: 2067) UNIQUE constraint failed: t.v");
    EXPECT_EQ(error_of([&] { txx(tx, "INSERT INTO t (v) VALUES ('second')"); }), not_open(tx));
    EXPECT_EQ(error_of([&] { bridge->tx_commit(tx); }), not_open(tx));
    EXPECT_EQ(count(), 0);

    // A trigger's RAISE(ROLLBACK) does the same.
    exec(db, "CREATE TABLE guarded (x)");
    exec(db, "CREATE TRIGGER no_bad BEFORE INSERT ON guarded WHEN NEW.x = 'bad' BEGIN SELECT RAISE(ROLLBACK, 'bad row'); END");
    const auto tx2 = begin();
    txx(tx2, "INSERT INTO guarded VALUES ('good')");
    EXPECT_EQ(error_of([&] { txx(tx2, "INSERT INTO guarded VALUES ('bad')"); }),
              "error returned from database: (code: 1811) bad row");
    EXPECT_EQ(error_of([&] { bridge->tx_select(tx2, "SELECT 1", Json::array()); }), not_open(tx2));
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM guarded")[0]["n"], 0);
    // The connection went back to the pool in good order.
    EXPECT_EQ(begin(), tx2 + 1);
}

// Only the bridge's own commit or rollback ends one of its transactions: a
// text in it may not end it (COMMIT, END, ROLLBACK) nor begin another, alone
// or after other statements, even when the same text was kept from a run
// outside a transaction. Savepoints nest inside it and are allowed.
TEST_F(TransactionsTest, ATextInsideMayNotEndTheTransactionButMayUseSavepoints) {
    EXPECT_NE(error_of([&] { exec(db, "COMMIT"); }), "");  // kept, if at all, from outside
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('kept until rollback')");
    for (const std::string text : {"END", "COMMIT", "COMMIT TRANSACTION", "ROLLBACK", "BEGIN", "BEGIN IMMEDIATE",
                                   "INSERT INTO t (v) VALUES (NULL); END", "SELECT 1; COMMIT"}) {
        const std::string word = text.find("END") != std::string::npos || text.find("COMMIT") != std::string::npos
                                     ? "COMMIT"
                                     : text.find("ROLLBACK") != std::string::npos ? "ROLLBACK" : "BEGIN";
        EXPECT_EQ(error_of([&] { txx(tx, text); }),
                  refusal_text(word + kInBridgeTransaction))
            << text;
        EXPECT_EQ(error_of([&] { bridge->tx_select(tx, text, Json::array()); }), refusal_text(word + kInBridgeTransaction))
            << text;
    }
    txx(tx, "SAVEPOINT s; INSERT INTO t (v) VALUES ('in savepoint'); ROLLBACK TO s; RELEASE s");
    txx(tx, "SAVEPOINT s2; INSERT INTO t (v) VALUES ('released'); RELEASE s2");
    EXPECT_EQ(count(), 0);  // nothing was committed by any of it
    bridge->tx_rollback(tx);
    EXPECT_EQ(count(), 0);
    // The refused statements are refused again in the next transaction.
    const auto again = begin();
    EXPECT_NE(error_of([&] { txx(again, "COMMIT"); }), "");
    bridge->tx_commit(again);
}

TEST_F(TransactionsTest, AFailedCommitEndsTheTransactionAndRollsItBack) {
    exec(db, "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    exec(db, "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('with the orphan')");
    txx(tx, "INSERT INTO child VALUES (42)");  // checked only at COMMIT
    EXPECT_EQ(error_of([&] { bridge->tx_commit(tx); }),
              "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(error_of([&] { bridge->tx_commit(tx); }), not_open(tx));
    EXPECT_EQ(count(), 0);
    // Nothing holds the write lock any more.
    EXPECT_EQ(exec(db, "INSERT INTO t (v) VALUES ('after')")[0], 1);
}

TEST_F(TransactionsTest, ATransactionIsNamedByItsNumberAlone) {
    const std::string other = open("other.db");
    exec(other, "CREATE TABLE o (x)");
    const auto tx = bridge->tx_begin(other, "main").get<std::uint64_t>();
    txx(tx, "INSERT INTO o VALUES (1)");
    bridge->tx_commit(tx);
    EXPECT_EQ(rows(other, "SELECT count(*) AS n FROM o")[0]["n"], 1);
    EXPECT_EQ(count(), 0);
}

TEST_F(TransactionsTest, BeginningOnASecondDatabaseRollsBackTheFirst) {
    const std::string other = open("other.db");
    exec(other, "CREATE TABLE o (x)");
    const auto first = begin();
    txx(first, "INSERT INTO t (v) VALUES ('lost')");
    const auto second = bridge->tx_begin(other, "main").get<std::uint64_t>();
    EXPECT_EQ(error_of([&] { bridge->tx_commit(first); }), not_open(first));
    bridge->tx_commit(second);
    EXPECT_EQ(count(), 0);
}

TEST_F(TransactionsTest, ABeginForAnUnloadedDatabaseStillReaps) {
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('x')");
    EXPECT_EQ(error_of([&] { bridge->tx_begin("sqlite:missing.db", "main"); }), "database sqlite:missing.db not loaded");
    EXPECT_EQ(error_of([&] { bridge->tx_commit(tx); }), not_open(tx));
    EXPECT_EQ(count(), 0);
}

TEST_F(TransactionsTest, ReapingTouchesOnlyTheCallingWindow) {
    // A sale being saved in the main window.
    const auto sale = begin("main");
    txx(sale, "INSERT INTO t (v) VALUES ('sale')");
    // The assistant window starts up: it reaps its own orphans only.
    EXPECT_EQ(bridge->tx_reap_all("ivra"), Json(0));
    EXPECT_EQ(txx(sale, "INSERT INTO t (v) VALUES ('sale line')")[0], 1);
    bridge->tx_commit(sale);
    EXPECT_EQ(count(), 2);

    // Its own transactions it does reap, and the main window's stay.
    const auto mine = begin("ivra");
    bridge->tx_rollback(mine);
    const auto orphan = begin("ivra");
    EXPECT_EQ(bridge->tx_reap_all("ivra"), Json(1));
    EXPECT_EQ(error_of([&] { bridge->tx_commit(orphan); }), not_open(orphan));
    EXPECT_EQ(bridge->tx_reap_all("main"), Json(0));

    // A page reload of the main window leaves two orphans; the next page
    // load reaps both.
    const std::string other = open("other.db");
    const std::string third = open("third.db");
    begin("main");
    bridge->tx_begin(third, "other-window");
    bridge->tx_begin(other, "main");  // rolls back main's first one
    EXPECT_EQ(bridge->transactions()->open.size(), 2u);
    EXPECT_EQ(bridge->tx_reap_all("main"), Json(1));
    EXPECT_EQ(bridge->reap_all_transactions(), 1u);
    EXPECT_TRUE(bridge->transactions()->open.empty());
}

TEST_F(TransactionsTest, AnotherWindowsBeginWaitsForTheWriteLockInsteadOfRollingBack) {
    const auto sale = begin("main");
    txx(sale, "INSERT INTO t (v) VALUES ('sale')");
    // The write lock is the sale's: the assistant's begin waits the busy
    // time-out and fails, and the sale is untouched.
    EXPECT_EQ(error_of([&] { begin("ivra"); }), "error returned from database: (code: 5) database is locked");
    bridge->tx_commit(sale);
    EXPECT_EQ(count(), 1);
    // The failed begin took no number.
    EXPECT_EQ(begin("ivra"), sale + 1);
}

TEST_F(TransactionsTest, WritesOutsideWaitForTheLockAndReadsGoOn) {
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('inside')");
    // Another pooled connection: a write waits the busy time-out, then fails.
    EXPECT_EQ(error_of([&] { exec(db, "INSERT INTO t (v) VALUES ('outside')"); }),
              "error returned from database: (code: 5) database is locked");
    // Reads are not held up.
    EXPECT_EQ(count(), 0);
    bridge->tx_commit(tx);
    EXPECT_EQ(exec(db, "INSERT INTO t (v) VALUES ('outside')")[0], 1);
    EXPECT_EQ(count(), 2);
}

class LongBusyTest : public TransactionsTest {
protected:
    ConnectEnvironment environment() override {
        ConnectEnvironment env = test_environment(folder);
        env.busy_timeout = 20s;
        return env;
    }
};

TEST_F(LongBusyTest, AWriterWaitingOnTheLockGoesOnOnceTheTransactionEnds) {
    const auto tx = begin();
    txx(tx, "INSERT INTO t (v) VALUES ('inside')");
    // A second database handle on the same file (as the local-network server
    // or the replay would have) writes while the transaction is open.
    const std::string second = open("./t.db");
    std::promise<std::string> outcome;
    std::thread writer([&] {
        outcome.set_value(error_of([&] { exec(second, "INSERT INTO t (v) VALUES ('waited')"); }));
    });
    std::this_thread::sleep_for(50ms);  // the writer is most likely waiting by now; correct either way
    bridge->tx_commit(tx);
    EXPECT_EQ(outcome.get_future().get(), "");
    writer.join();
    EXPECT_EQ(count(), 2);
}

// Transactions left open while others wait: a close ends them and answers,
// and a write behind one that runs nothing waits no longer than its owner
// may sit idle.
class LeftOpenTest : public TransactionsTest {
protected:
    ConnectEnvironment environment() override {
        ConnectEnvironment env = test_environment(folder);
        env.busy_timeout = 20s;
        env.idle_transaction_limit = 300ms;
        return env;
    }
    // Until a bridge connection is waiting for the engine's lock.
    static void until_someone_waits() {
        while (own_lock_waited() == 0ms) std::this_thread::sleep_for(1ms);
    }
};

TEST_F(LeftOpenTest, ACloseEndsTransactionsBegunBehindItAndAnswers) {
    const auto sale = begin("main");
    txx(sale, "INSERT INTO t (v) VALUES ('sale')");
    // Another window's begin waits for the sale's lock, holding the read side.
    auto other = std::async(std::launch::async, [&] {
        try {
            return bridge->tx_begin(db, "ivra").dump();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    until_someone_waits();
    auto closed = std::async(std::launch::async, [&] { return bridge->close(std::nullopt); });
    // Never unbounded: the close answers well before the engine's busy time-out.
    ASSERT_EQ(closed.wait_for(10s), std::future_status::ready) << "the close never answered";
    EXPECT_EQ(closed.get(), Json(true));
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    const std::string began = other.get();
    // Whether its begin came through or not, nothing of it is open now.
    if (began.find_first_not_of("0123456789") == std::string::npos)
        EXPECT_EQ(error_of([&] { bridge->tx_execute(std::stoull(began), "SELECT 1", Json::array()); }),
                  not_open(std::stoull(began)));
    EXPECT_TRUE(bridge->transactions()->open.empty());
    EXPECT_EQ(error_of([&] { txx(sale, "SELECT 1"); }), not_open(sale));
    EXPECT_EQ(error_of([&] { exec(db, "SELECT 1"); }), "database " + db + " not loaded");
    // Calls behind it go on: the database opens again, without the sale.
    db = open();
    EXPECT_EQ(count(), 0);
}

TEST_F(LeftOpenTest, AWriteBehindAnIdleTransactionAnswersWithinItsOwnersBound) {
    const auto left = begin("main");
    txx(left, "INSERT INTO t (v) VALUES ('left open')");
    const auto started = std::chrono::steady_clock::now();
    // From another window's page: the left transaction runs nothing, so it is
    // rolled back for the write once its owner's idle bound has passed.
    EXPECT_EQ(exec(db, "INSERT INTO t (v) VALUES ('waited')")[0], 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(error_of([&] { txx(left, "INSERT INTO t (v) VALUES ('late')"); }), not_open(left));
    EXPECT_EQ(rows(db, "SELECT v FROM t"), Json::parse(R"([{"v": "waited"}])"));
}

TEST_F(LeftOpenTest, ATransactionAtWorkIsNotEndedForAWaitingWrite) {
    const auto busy = begin("main");
    std::atomic<bool> done{false};
    std::atomic<int> statements{0};
    std::thread owner([&] {
        // Statements one after another, each well within the idle bound.
        for (int i = 0; !done.load(); ++i) {
            txx(busy, "INSERT INTO t (v) VALUES (?)", Json::array({"row " + std::to_string(i)}));
            ++statements;
            std::this_thread::sleep_for(5ms);
        }
    });
    auto write = std::async(std::launch::async, [&] {
        return error_of([&] { exec(db, "INSERT INTO t (v) VALUES ('outside')"); });
    });
    until_someone_waits();
    // Past twice the idle bound while the owner works.
    const auto waited_from = std::chrono::steady_clock::now();
    while (statements.load() < 20 || std::chrono::steady_clock::now() - waited_from < 600ms)
        std::this_thread::sleep_for(5ms);
    done.store(true);
    owner.join();
    EXPECT_NO_THROW(txx(busy, "SELECT 1"));  // still open
    bridge->tx_commit(busy);
    EXPECT_EQ(write.get(), "");
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t WHERE v = 'outside'")[0]["n"], 1);
}

}  // namespace
}  // namespace qm::sql::testing
