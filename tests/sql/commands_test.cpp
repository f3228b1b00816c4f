// Opening and closing databases, and shutdown.
#include "sql_fixture.h"

#include <thread>

namespace qm::sql::testing {
namespace {

using CommandsTest = SqlTest;

// Using a database never loads it by itself: plain statements and tx_begin alike are refused until
// load has put a pool for that exact string into the map.
TEST_F(CommandsTest, NothingIsOpenAfterSetup) {
    EXPECT_TRUE(bridge->db_instances()->pools.empty());
    EXPECT_EQ(error_of([&] { exec("sqlite:quillmer.db", "SELECT 1"); }), "database sqlite:quillmer.db not loaded");
    EXPECT_EQ(error_of([&] { rows("sqlite:quillmer.db", "SELECT 1"); }), "database sqlite:quillmer.db not loaded");
    EXPECT_EQ(error_of([&] { bridge->tx_begin("sqlite:quillmer.db", "main"); }),
              "database sqlite:quillmer.db not loaded");
}

TEST_F(CommandsTest, ALoadedDatabaseKeepsTheKeyItWasOpenedWith) {
    const std::string db = open("quillmer.db", kKey);
    exec(db, "CREATE TABLE t (x)");
    // Later loads answer at once; whatever key they carry is not looked at.
    EXPECT_EQ(bridge->load(db, std::nullopt), Json(db));
    // This malformed key passes only because the pool is found first. The same text is refused
    // further down, once the close has made load do a real opening.
    EXPECT_EQ(bridge->load(db, std::string("not a key")), Json(db));
    EXPECT_EQ(bridge->load(db, kOtherKey), Json(db));
    EXPECT_EQ(bridge->db_instances()->pools.size(), 1u);
    exec(db, "INSERT INTO t VALUES (1)");
    bridge->close(db);
    // The file is still encrypted with the first key.
    EXPECT_EQ(error_of([&] { bridge->load(db, kOtherKey); }),
              "error returned from database: (code: 26) file is not a database");
    // A malformed key gets its own message, while the well-formed wrong key above gets as far as
    // the engine, which cannot read the file with it and answers code 26.
    EXPECT_EQ(error_of([&] { bridge->load(db, std::string("not a key")); }),
              "invalid encryption key: expected 64 hex chars");
}

// Closing without a name means all databases and succeeds even with none open. Closing by name
// needs that database to be loaded, so a second close of the same one is an error.
TEST_F(CommandsTest, CloseOneOrAll) {
    EXPECT_EQ(bridge->close(std::nullopt), Json(true));  // nothing open: still true
    const std::string a = open("a.db");
    const std::string b = open("b.db");
    EXPECT_EQ(bridge->close(a), Json(true));
    EXPECT_EQ(error_of([&] { exec(a, "SELECT 1"); }), "database sqlite:a.db not loaded");
    EXPECT_EQ(rows(b, "SELECT 2 AS v")[0]["v"], 2);
    EXPECT_EQ(error_of([&] { bridge->close(a); }), "database sqlite:a.db not loaded");
    EXPECT_EQ(bridge->close(std::nullopt), Json(true));
    EXPECT_TRUE(bridge->db_instances()->pools.empty());
    // A later load opens it again.
    EXPECT_EQ(bridge->load(a, kKey), Json(a));
    EXPECT_EQ(rows(a, "SELECT 3 AS v")[0]["v"], 3);
}

// Rolling back does not depend on which database is named, nor on whether the name is known. A
// caller must therefore expect any close to end its transaction, even one on another database.
TEST_F(CommandsTest, CloseRollsBackEveryOpenTransactionEvenWhenItFails) {
    const std::string active = open("quillmer.db");
    const std::string branch = open("quillmer-ws-b1.db");
    exec(active, "CREATE TABLE t (x)");
    const auto tx = bridge->tx_begin(active, "main").get<std::uint64_t>();
    bridge->tx_execute(tx, "INSERT INTO t VALUES ('unsaved')", Json::array());
    // Closing the branch rolls back the active database's transaction too.
    EXPECT_EQ(bridge->close(branch), Json(true));
    // A commit of a number that is gone must fail, or the caller would believe its rows were
    // saved. A rollback of such a number, as with tx2 below, answers null, since what it asks for
    // has already happened.
    EXPECT_EQ(error_of([&] { bridge->tx_commit(tx); }), "transaction " + std::to_string(tx) + " is not open");
    EXPECT_EQ(rows(active, "SELECT count(*) AS n FROM t")[0]["n"], 0);

    const auto tx2 = bridge->tx_begin(active, "main").get<std::uint64_t>();
    bridge->tx_execute(tx2, "INSERT INTO t VALUES ('unsaved')", Json::array());
    // The close fails on the unknown name, yet the transaction is gone afterwards: the rollback is
    // not undone or skipped because of the error.
    EXPECT_EQ(error_of([&] { bridge->close("sqlite:never.db"); }), "database sqlite:never.db not loaded");
    EXPECT_EQ(bridge->tx_rollback(tx2), Json(nullptr));  // already gone
    EXPECT_EQ(rows(active, "SELECT count(*) AS n FROM t")[0]["n"], 0);
}

// Pins down the order on the bridge's lock: the close waits for readers already in, and a reader
// that comes after the close does not overtake it. Each step waits until the thread before it is
// queued, so the order does not hang on thread timing.
TEST_F(CommandsTest, CloseWaitsForRunningStatementsAndGoesBeforeLaterOnes) {
    const std::string db = open();
    exec(db, "CREATE TABLE t (x)");
    auto& lock = bridge->db_instances()->lock;
    const auto wait_queued = [&](std::uint64_t n) {
        // Polls for about ten seconds at most. A failed ASSERT leaves only this lambda, so the
        // test still goes on to release the lock and join both threads.
        for (int i = 0; i < 10000 && lock.queued() < n; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(lock.queued(), n);
    };
    // A statement in progress holds the read side, as execute and select do.
    lock.lock_shared();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        bridge->close(db);
        closed = true;
    });
    wait_queued(1);
    // A statement that arrives now waits behind the close, then finds the
    // database gone.
    std::promise<std::string> late;
    std::thread statement([&] { late.set_value(error_of([&] { exec(db, "INSERT INTO t VALUES (1)"); })); });
    wait_queued(2);
    // The shared side is still held here, so a close that had finished would have pulled the pool
    // away from under a running statement.
    EXPECT_FALSE(closed.load());
    // Releasing the read side lets the close through first. The insert runs its lookup after that,
    // which is why it reports the database as not loaded instead of writing a row.
    lock.unlock_shared();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(late.get_future().get(), "database sqlite:t.db not loaded");
    statement.join();
}

TEST_F(CommandsTest, ConcurrentLoadsOfOneNewStringBothAnswerIt) {
    const std::string db = "sqlite:race.db";
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes a slot of its own and the vector never
    // moves under them.
    std::vector<std::string> answers(6);
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] { answers[static_cast<std::size_t>(i)] = bridge->load(db, kKey).get<std::string>(); });
    for (auto& t : threads) t.join();
    for (const auto& a : answers) EXPECT_EQ(a, db);
    // Six loads of one string must end in one pool. A second pool would mean that two callers had
    // both found the string missing and both opened it.
    EXPECT_EQ(bridge->db_instances()->pools.size(), 1u);
    EXPECT_EQ(exec(db, "CREATE TABLE t (x)"), Json::array({0, 0}));
}

TEST_F(CommandsTest, CloseAllRollsBackAndClosesEverything) {
    const std::string a = open("a.db");
    const std::string b = open("b.db");
    exec(a, "CREATE TABLE t (x)");
    exec(a, "INSERT INTO t VALUES ('kept')");
    const auto tx = bridge->tx_begin(a, "main").get<std::uint64_t>();
    bridge->tx_execute(tx, "INSERT INTO t VALUES ('uncommitted')", Json::array());
    // Copies taken from the map, so that the pools can still be asked about their state once
    // close_all_databases has emptied it.
    auto pool_a = bridge->db_instances()->pools.at(a);
    auto pool_b = bridge->db_instances()->pools.at(b);

    bridge->close_all_databases();
    EXPECT_TRUE(bridge->db_instances()->pools.empty());
    EXPECT_TRUE(bridge->transactions()->open.empty());
    EXPECT_TRUE(pool_a->is_closed());
    EXPECT_TRUE(pool_b->is_closed());
    // Closed also means that no connection is left in the pool, not just that new callers are
    // turned away.
    EXPECT_EQ(pool_a->size(), 0u);
    // The uncommitted row was rolled back, not committed.
    open("a.db");
    EXPECT_EQ(rows(a, "SELECT x FROM t"), Json::parse(R"([{"x":"kept"}])"));
}

TEST_F(CommandsTest, APoolOfOneRunsEveryStatementOnOneConnection) {
    const std::string single = open("one.db?max_connections=1");
    // A pragma set by one statement holds for the next: one connection.
    exec(single, "PRAGMA foreign_keys=OFF");
    EXPECT_EQ(rows(single, "PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":0}])"));
    // The same file through the normal pool has its own connections.
    const std::string shared = open("one.db");
    EXPECT_EQ(rows(shared, "PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":1}])"));
    EXPECT_EQ(bridge->db_instances()->pools.size(), 2u);
    // 0 and 11 lie just outside the accepted range of 1 to 10.
    for (const std::string bad : {"0", "11", "x", ""}) {
        EXPECT_EQ(error_of([&] { open("two.db?max_connections=" + bad); }),
                  "error with configuration: max_connections must be a whole number from 1 to 10")
            << bad;
    }
    // The max_connections value is valid here, so it is the unknown parameter alone that fails the
    // opening.
    EXPECT_EQ(error_of([&] { open("two.db?max_connections=2&mode=ro"); }),
              "error with configuration: unknown query parameter `mode` while parsing connection URL");
}

TEST_F(CommandsTest, AReadOnlySelectRunsOnlyOneStatementTheEngineCallsReadOnly) {
    const std::string db = open();
    exec(db, "CREATE TABLE t (x)");
    exec(db, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(bridge->select(db, "  WITH a AS (SELECT x FROM t) SELECT x FROM a  ", Json::array(), true),
              Json::parse(R"([{"x":1.0}])"));
    // The first word does not decide: a WITH can feed an INSERT, and a harmless SELECT can be
    // followed by a DELETE. A text with nothing but a comment is refused too, since it holds no
    // statement to run.
    for (const std::string text : {"INSERT INTO t VALUES (2)", "WITH a AS (SELECT 3) INSERT INTO t SELECT * FROM a",
                                   "SELECT 1; DELETE FROM t", "PRAGMA journal_mode = WAL", "-- nothing"}) {
        EXPECT_EQ(error_of([&] { bridge->select(db, text, Json::array(), true); }),
                  "only one read-only statement may run here")
            << text;
    }
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t"), Json::parse(R"([{"n":1}])"));
    EXPECT_EQ(rows(db, "PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
}

// A select outside a transaction runs one statement (a write that answers
// rows included), or several reads, which the page sends together; a text of
// several statements with anything else in it is refused whole.
TEST_F(CommandsTest, ASelectOfSeveralStatementsRunsOnlyReads) {
    const std::string db = open();
    exec(db, "CREATE TABLE t (x)");
    exec(db, "INSERT INTO t VALUES (1)");
    const std::string refused = "a text of several statements may hold reads only here: send each write on its own";
    // Each pair is a text and the error it must give; an empty error means the text must run.
    // BEGIN is refused although it changes no row, and a SELECT on a missing table gets this
    // refusal rather than the engine's own message.
    const std::pair<std::string, std::string> cases[] = {
        {"SELECT 1 AS a; DELETE FROM t", refused},
        {"DELETE FROM t; SELECT 1 AS a", refused},
        {"SELECT 1 AS a; SELECT 2 AS b; UPDATE t SET x = 5", refused},
        {"SELECT 1 AS a; CREATE TABLE u (y)", refused},
        {"SELECT 1 AS a; SELECT nothing_here FROM nowhere", refused},
        {"SELECT 1 AS a; BEGIN", refused},
        {"SELECT x AS a FROM t; SELECT 2 AS b", ""},
        {"SELECT 1 AS a; -- only a comment after it", ""},
        {"INSERT INTO t VALUES (7) RETURNING x", ""},
    };
    for (const auto& [text, error] : cases) {
        if (error.empty())
            EXPECT_NO_THROW(bridge->select(db, text, Json::array(), false)) << text;
        else
            EXPECT_EQ(error_of([&] { bridge->select(db, text, Json::array(), false); }), error) << text;
    }
    // The row 1 is neither deleted nor changed to 5, so the refused texts ran no part of
    // themselves. The 7 comes from the single INSERT with RETURNING, which is allowed.
    EXPECT_EQ(rows(db, "SELECT x FROM t ORDER BY x"), Json::parse(R"([{"x":1.0},{"x":7.0}])"));
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'u'"), Json::parse(R"([{"n":0}])"));
}

}  // namespace
}  // namespace qm::sql::testing
