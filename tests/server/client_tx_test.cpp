// The single client-transaction slot on an injected clock: ids, owners,
// waiting and eviction, reaping, and a commit capturing what the server ran.
#include "server/client_tx.h"

#include "../db_crypto/custody_fixture.h"
#include "server_schema.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qm::server::Json;
using qm::server::RunStatus;
namespace server = qm::server;
using qm::testing::exec_on_writer;
using qm::testing::rows_of;
using qm::testing::TempDir;

struct Slot : ::testing::Test {
    TempDir dir;
    std::shared_ptr<server::ServerDb> db;
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(5'000'000);
    void SetUp() override {
        auto r = server::open_server_db(dir / "quillmer.db", std::string(64, 'c'));
        ASSERT_TRUE(r) << r.error();
        db = *r;
        db->monotonic = [t = ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(t->load())); };
        exec_on_writer(*db, qm::testing::kServerTestSchema);
        exec_on_writer(*db, "INSERT INTO businesses VALUES ('b1', 'Shop', NULL);"
                            "INSERT INTO customers VALUES ('c1', 'b1', 'Bilal');");
    }
    void advance(std::chrono::milliseconds d) { ms->fetch_add(d.count()); }
    // Begins waiting for the slot.
    std::size_t queued() {
        std::lock_guard lock(db->client_tx_mutex);
        return db->client_tx_waiting.size();
    }
    server::RunResult run(std::uint64_t id, const std::string& device, const std::string& sql, Json params = Json::array(),
                          bool is_run = true) {
        return server::run_in_client_tx(*db, id, device, sql, params, is_run);
    }
};

TEST_F(Slot, IdsStartAtOneAndOnlyTheOwnerReachesItsTransaction) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')").status, RunStatus::Ok);
    struct Case {
        std::uint64_t id;
        std::string device;
    };
    for (const Case& c : {Case{1, "till-b"}, Case{2, "till-a"}, Case{1, "TILL-A"}}) {
        auto r = run(c.id, c.device, "DELETE FROM orders");
        EXPECT_EQ(r.status, RunStatus::Failed);
        EXPECT_EQ(r.error, "transaction " + std::to_string(c.id) + " is not open");
        EXPECT_EQ(server::commit_client_tx(*db, c.id, c.device).error, r.error);
        server::rollback_client_tx(*db, c.id, c.device);
    }
    // Nothing of theirs reached it: the owner's write is still there, uncommitted.
    EXPECT_EQ(run(1, "till-a", "SELECT count(*) FROM orders", Json::array(), false).rows, Json::parse("[[1]]"));
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[0]]"));
    EXPECT_FALSE(server::commit_client_tx(*db, 1, "till-a").error);
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[1]]"));
    EXPECT_EQ(server::commit_client_tx(*db, 1, "till-a").error, "transaction 1 is not open");
    EXPECT_EQ(server::begin_client_tx(*db, "till-b"), 2u);
}

// A holder that keeps working yields to a begin waiting for the slot once
// that begin has waited half a second, as it does to the server's own screens.
TEST_F(Slot, ABeginWaitingForABusyHolderGetsTheSlotAfterHalfASecond) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')").status, RunStatus::Ok);
    auto waiting = std::async(std::launch::async, [this] { return server::begin_client_tx(*db, "till-b"); });
    while (queued() < 1) std::this_thread::sleep_for(1ms);
    for (int step = 0; step < 5; ++step) {
        advance(100ms);
        server::reap_idle_client_tx(*db);
        ASSERT_EQ(run(1, "till-a", "UPDATE customers SET name = ? WHERE id = 'c1'", {"step"}).status, RunStatus::Ok)
            << "half a second exactly is not past it";
    }
    testing::internal::CaptureStderr();
    advance(1ms);
    server::reap_idle_client_tx(*db);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[server tx] rolled back transaction 1 from till-a (another till is waiting)\n");
    EXPECT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).error, "transaction 1 is not open");
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[0]]"));
}

TEST_F(Slot, AnIdleHolderIsEvictedOnlyAfterMoreThanTheGapLimit) {
    const auto limit = server::kClientTxIdleLimit;
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    advance(limit);
    server::reap_idle_client_tx(*db);
    EXPECT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok) << "the limit exactly is not idle";
    advance(limit + 1ms);
    testing::internal::CaptureStderr();
    EXPECT_EQ(server::begin_client_tx(*db, "till-b"), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[server tx] rolled back transaction 1 from till-a (idle too long \xE2\x80\x94 client gone)\n");
    EXPECT_EQ(run(1, "till-a", "SELECT 1").error, "transaction 1 is not open");

    // The reaper frees the slot the same way.
    advance(limit + 1ms);
    testing::internal::CaptureStderr();
    server::reap_idle_client_tx(*db);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run(2, "till-b", "SELECT 1").error, "transaction 2 is not open");
    server::rollback_client_tx(*db, 2, "till-b");  // already reaped: nothing happens
    EXPECT_EQ(server::begin_client_tx(*db, "till-a"), 3u);
}

// A holder whose statements come 600 ms apart keeps its transaction while
// nobody waits for the slot; once a begin waits, its next late statement
// finds it rolled back, and nothing of it stays.
TEST_F(Slot, AHolderWhoseStatementsTrickleKeepsItAloneAndLosesItOnceAnotherWaits) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')").status, RunStatus::Ok);
    for (int s = 0; s < 12; ++s) {
        advance(600ms);
        server::reap_idle_client_tx(*db);
        ASSERT_EQ(run(1, "till-a", "UPDATE customers SET name = ? WHERE id = 'c1'", {"step"}).status, RunStatus::Ok) << s;
    }
    auto waiting = std::async(std::launch::async, [this] { return server::begin_client_tx(*db, "till-b"); });
    while (queued() < 1) std::this_thread::sleep_for(1ms);
    testing::internal::CaptureStderr();
    advance(600ms);
    EXPECT_EQ(run(1, "till-a", "UPDATE customers SET name = 'late' WHERE id = 'c1'").error, "transaction 1 is not open");
    EXPECT_EQ(waiting.get(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[server tx] rolled back transaction 1 from till-a (another till is waiting)\n");
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[0]]"));
}

// A counter's plain write waiting on the server's writer for the lock the
// holder keeps: the holder yields once the write has waited half a second,
// and the write goes through.
TEST_F(Slot, AWriterWaitingBehindAHolderGetsTheLockAfterHalfASecond) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')").status, RunStatus::Ok);
    auto write = std::async(std::launch::async, [this] {
        return server::run_client_write(*db, "INSERT INTO audit_logs (note) VALUES ('plain')", Json::array());
    });
    while (db->writer_waiting_since.load() == 0) std::this_thread::sleep_for(1ms);
    advance(server::kHolderYieldsAfter);
    server::reap_idle_client_tx(*db);
    ASSERT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok) << "half a second exactly is not past it";
    testing::internal::CaptureStderr();
    advance(1ms);
    server::reap_idle_client_tx(*db);
    EXPECT_EQ(write.get().status, RunStatus::Ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[server tx] rolled back transaction 1 from till-a (another till is waiting)\n");
    EXPECT_EQ(db->writer_waiting_since.load(), 0) << "its wait is over";
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[0]]"));
    EXPECT_EQ(rows_of(*db, "SELECT note FROM audit_logs"), Json::parse(R"([["plain"]])"));
    // The next holder has a half second of its own, whoever waited before it.
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 2u);
    server::reap_idle_client_tx(*db);
    EXPECT_EQ(run(2, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok);
    EXPECT_FALSE(server::commit_client_tx(*db, 2, "till-a").error);
}

// The device's own screens waiting for the lock behind a client that keeps
// sending: the holder goes once they have waited past the limit, at its next
// statement or at the reaper's turn, and not before.
TEST_F(Slot, TheServersOwnScreensWaitBehindAClientForHalfASecondAtMost) {
    auto waited = std::make_shared<std::atomic<std::int64_t>>(0);
    db->own_lock_waited = [waited] { return std::chrono::milliseconds(waited->load()); };
    struct Case {
        const char* how;
        bool by_reaper;
    };
    std::uint64_t id = 0;
    for (const Case& c : {Case{"at its next statement", false}, Case{"by the reaper", true}}) {
        waited->store(0);
        id = *server::begin_client_tx(*db, "till-a");
        waited->store(server::kHolderYieldsAfter.count());
        advance(100ms);
        server::reap_idle_client_tx(*db);
        ASSERT_EQ(run(id, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok) << c.how;
        waited->store(server::kHolderYieldsAfter.count() + 1);
        testing::internal::CaptureStderr();
        if (c.by_reaper) server::reap_idle_client_tx(*db);
        EXPECT_EQ(run(id, "till-a", "SELECT 1", Json::array(), false).error, server::not_open_text(id)) << c.how;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[server tx] rolled back transaction " + std::to_string(id) +
                                                              " from till-a (the server's own till is waiting)\n")
            << c.how;
    }
}

TEST_F(Slot, RunAnswersTheRowIdOrTheRowsAndAFailureKeepsTheTransaction) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    EXPECT_EQ(run(1, "till-a", "INSERT INTO audit_logs (note) VALUES ('x')").rows, Json::parse("[[1]]"));
    EXPECT_EQ(run(1, "till-a", "INSERT INTO audit_logs (note) VALUES ('y')", Json::array(), false).rows,
              Json::array());
    auto bad = run(1, "till-a", "INSERT INTO customers (id, business_id) VALUES ('c1', 'b1')");
    EXPECT_EQ(bad.status, RunStatus::Failed);
    EXPECT_NE(bad.error.find("UNIQUE"), std::string::npos) << bad.error;
    // A conflict clause that rolls back ends the transaction with the
    // statement; the slot does not go on as if it were open.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(1, "till-a", "INSERT OR ROLLBACK INTO customers (id, business_id) VALUES ('c1', 'b1')").status,
              RunStatus::Failed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(the failed statement ended it)"), std::string::npos);
    EXPECT_EQ(run(1, "till-a", "SELECT 1").error, "transaction 1 is not open");
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM audit_logs"), Json::parse("[[0]]"));
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 2u);
    EXPECT_EQ(run(2, "till-a", "UPDATE customers SET name = 'x' WHERE id = 'nobody'").status, RunStatus::Ok);
    EXPECT_FALSE(run(2, "till-a", "BEGIN").error.empty()) << "transaction control stays the server's";
    EXPECT_FALSE(server::commit_client_tx(*db, 2, "till-a").error);
}

TEST_F(Slot, TheCommitCapturesTheWritesTheServerRanAndListsTheirTables) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    const std::string order = "INSERT INTO orders (id, business_id, total_cents) VALUES (?, ?, ?)";
    const std::string customer = "UPDATE customers SET name = ? WHERE id = ?";
    ASSERT_EQ(run(1, "till-a", order, {"o1", "b1", 900}).status, RunStatus::Ok);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO audit_logs (note) VALUES ('sale')").status, RunStatus::Ok);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')").status, RunStatus::Failed);
    ASSERT_EQ(run(1, "till-a", "SELECT * FROM orders", Json::array(), false).status, RunStatus::Ok);
    ASSERT_EQ(run(1, "till-a", customer, {"Ali", "c1"}).status, RunStatus::Ok);
    ASSERT_EQ(run(1, "till-a", order, {"o2", "b1", 100}).status, RunStatus::Ok);
    auto outcome = server::commit_client_tx(*db, 1, "till-a");
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.tables, (std::vector<std::string>{"orders", "audit_logs", "customers"}));
    const Json payload = {{"statements",
                           {{{"sql", order}, {"params", {"o1", "b1", 900}}},
                            {{"sql", customer}, {"params", {"Ali", "c1"}}},
                            {{"sql", order}, {"params", {"o2", "b1", 100}}}}}};
    EXPECT_EQ(rows_of(*db, "SELECT device_id, entity_type, entity_id, op, business_id, payload FROM event_log"),
              Json::array({Json::array({"till-a", "orders", "o1", "INSERT", "b1", payload.dump()})}));

    // A transaction that wrote nothing commits without a row.
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 2u);
    EXPECT_FALSE(server::commit_client_tx(*db, 2, "till-a").error);
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM event_log"), Json::parse("[[1]]"));
}

TEST_F(Slot, ACommitWhoseCaptureFailsIsRolledBack) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    ASSERT_EQ(run(1, "till-a", "UPDATE customers SET name = 'kept?' WHERE id = 'c1'").status, RunStatus::Ok);
    ASSERT_EQ(run(1, "till-a", "INSERT INTO orders (id, business_id) VALUES ('no-event-row', 'b1')").status,
              RunStatus::Ok);
    testing::internal::CaptureStderr();
    auto outcome = server::commit_client_tx(*db, 1, "till-a");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->find("CHECK constraint failed"), std::string::npos) << *outcome.error;
    EXPECT_NE(err.find("[server tx] event capture failed: "), std::string::npos) << err;
    EXPECT_EQ(rows_of(*db, "SELECT name FROM customers"), Json::parse(R"([["Bilal"]])"));
    EXPECT_EQ(rows_of(*db, "SELECT count(*) FROM orders"), Json::parse("[[0]]"));
    EXPECT_EQ(server::begin_client_tx(*db, "till-b"), 2u) << "the slot is free";
}

TEST_F(Slot, WithoutItsConnectionEveryBeginAnswersNoneAtOnce) {
    db->client_tx.reset();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(server::begin_client_tx(*db, "till-a"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(run(1, "till-a", "SELECT 1").error, "transaction 1 is not open");
}

TEST_F(Slot, BackToBackClientTransactionsLeaveAnOutsideWriterItsTurn) {
    // Two tills keep the slot busy, each transaction handed straight on to
    // the other, while a connection of the server's own front end writes
    // with a busy time-out far shorter than the tills' run.
    std::atomic<bool> stop{false};
    std::atomic<int> sales{0};
    auto till = [&](const std::string& device) {
        while (!stop) {
            auto id = server::begin_client_tx(*db, device);
            if (!id) continue;
            run(*id, device, "UPDATE customers SET name = ? WHERE id = 'c1'", {device});
            std::this_thread::sleep_for(2ms);  // the client's next request on its way
            if (!server::commit_client_tx(*db, *id, device).error) ++sales;
        }
    };
    auto own = qm::db_crypto::open_app_database(dir / "quillmer.db", std::string(64, 'c'));
    ASSERT_TRUE(own) << own.error();
    sqlite3_busy_timeout(own->get(), 1500);
    std::thread a(till, "till-a"), b(till, "till-b");
    int written = 0;
    std::vector<std::string> failures;
    for (const auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        if (auto r = qm::db_crypto::exec_batch(own->get(), "INSERT INTO audit_logs (note) VALUES ('front end')"); r)
            ++written;
        else
            failures.push_back(r.error());
        std::this_thread::sleep_for(20ms);
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_GE(written, 3);
    EXPECT_GT(sales.load(), 100) << "the tills kept the slot busy";
}

TEST_F(Slot, AfterALongRunABeginLeavesTheLockFreeOnlyUntilAnOutsideWriterHasCommitted) {
    auto own = qm::db_crypto::open_app_database(dir / "quillmer.db", std::string(64, 'c'));
    ASSERT_TRUE(own) << own.error();
    for (const bool outside_commits : {false, true}) {
        SCOPED_TRACE(outside_commits ? "an outside writer committed after the release" : "no outside writer");
        auto id = server::begin_client_tx(*db, "till-a");
        ASSERT_TRUE(id);
        // Read before the commit: the slot notes its release inside it, so the pause runs from no earlier.
        const auto released = std::chrono::steady_clock::now();
        ASSERT_FALSE(server::commit_client_tx(*db, *id, "till-a").error);
        // As if client transactions had followed one another for longer than the hold budget.
        db->client_tx_run_since = released - server::kClientTxHoldBudget - 1ms;
        if (outside_commits)
            ASSERT_TRUE(qm::db_crypto::exec_batch(own->get(), "INSERT INTO audit_logs (note) VALUES ('front end')"));
        const auto before = std::chrono::steady_clock::now();
        id = server::begin_client_tx(*db, "till-a");
        const auto after = std::chrono::steady_clock::now();
        ASSERT_TRUE(id);
        if (outside_commits)
            EXPECT_LT(after - before, server::kOutsideWriterPoll / 2) << "waited for a commit that had already happened";
        else
            EXPECT_GE(after - released, server::kOutsideWriterPoll) << "the lock was not left free";
        ASSERT_FALSE(server::commit_client_tx(*db, *id, "till-a").error);
    }
}

// The device's own screens waiting for the lock get it before the next
// client transaction at once, not only after a long run: the begin waits
// for their commit, and for no longer than their turn when none comes.
TEST_F(Slot, WhileTheServersOwnScreensWaitABeginLeavesThemTheLockFirst) {
    auto own = qm::db_crypto::open_app_database(dir / "quillmer.db", std::string(64, 'c'));
    ASSERT_TRUE(own) << own.error();
    auto waited = std::make_shared<std::atomic<std::int64_t>>(0);
    db->own_lock_waited = [waited] { return std::chrono::milliseconds(waited->load()); };
    for (const bool own_commits : {true, false}) {
        SCOPED_TRACE(own_commits ? "the own screens commit" : "no commit comes");
        waited->store(0);
        auto id = server::begin_client_tx(*db, "till-a");
        ASSERT_TRUE(id);
        ASSERT_FALSE(server::commit_client_tx(*db, *id, "till-a").error);
        waited->store(20);
        std::thread screens;
        if (own_commits)
            screens = std::thread([&] {
                std::this_thread::sleep_for(30ms);
                ASSERT_TRUE(qm::db_crypto::exec_batch(own->get(), "INSERT INTO audit_logs (note) VALUES ('own till')"));
            });
        const auto before = std::chrono::steady_clock::now();
        id = server::begin_client_tx(*db, "till-a");
        const auto after = std::chrono::steady_clock::now();
        if (screens.joinable()) screens.join();
        ASSERT_TRUE(id);
        if (own_commits)
            EXPECT_LT(after - before, server::kOwnScreensTurn) << "waited on after their commit";
        else
            EXPECT_GE(after - before, server::kOwnScreensTurn) << "the lock was not left to them";
        ASSERT_FALSE(server::commit_client_tx(*db, *id, "till-a").error);
    }
}

// What the server reads of the own screens' waits: a bridge connection's
// wait counts while it is refused the lock, and each statement's wait from
// its own first refusal, not from an earlier one's.
TEST_F(Slot, TheOwnScreensWaitIsEachStatementsOwn) {
    auto screens = qm::db_crypto::open_app_database(dir / "quillmer.db", std::string(64, 'c'));
    ASSERT_TRUE(screens) << screens.error();
    qm::sql::BusyWait wait{5000ms, nullptr};
    sqlite3_busy_handler(screens->get(), qm::sql::busy_handler, &wait);
    auto wait_behind_a_holder = [&](std::chrono::milliseconds held) {
        auto id = server::begin_client_tx(*db, "till-a");
        ASSERT_TRUE(id);
        std::thread sale([&] {
            ASSERT_TRUE(qm::db_crypto::exec_batch(screens->get(), "INSERT INTO audit_logs (note) VALUES ('own till')"));
        });
        std::this_thread::sleep_for(held);
        EXPECT_GE(qm::sql::own_lock_waited(), held / 2);
        ASSERT_FALSE(server::commit_client_tx(*db, *id, "till-a").error);
        sale.join();
    };
    wait_behind_a_holder(300ms);
    // The next statement, soon after, waits anew.
    wait_behind_a_holder(60ms);
    EXPECT_LT(qm::sql::own_lock_waited(), 300ms);
}

// Reads a client sends together reach the slot one after another; the
// later ones, waiting for the slot's lock, keep their transaction busy.
TEST_F(Slot, AStatementWaitingForTheSlotKeepsItsTransactionBusy) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    std::unique_lock held(db->client_tx_mutex);  // as if another of its reads were running
    auto waiting = std::async(std::launch::async, [this] { return run(1, "till-a", "SELECT 7", Json::array(), false); });
    while (db->client_tx_in_flight.load() == 0) std::this_thread::sleep_for(1ms);
    advance(5000ms);
    held.unlock();
    server::reap_idle_client_tx(*db);
    EXPECT_EQ(waiting.get().rows, Json::parse("[[7]]"));
    EXPECT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok) << "never reaped as idle";
    // Idle time runs from the end of the last statement.
    advance(server::kClientTxIdleLimit);
    server::reap_idle_client_tx(*db);
    EXPECT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok);
}

TEST_F(Slot, AHolderKeepingTheSlotBusyLosesItAtItsLifeLimit) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    for (int s = 0; s < 20; ++s) {
        advance(500ms);
        ASSERT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).status, RunStatus::Ok) << s;
    }
    advance(1ms);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(1, "till-a", "SELECT 1", Json::array(), false).error, "transaction 1 is not open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[server tx] rolled back transaction 1 from till-a (open too long)\n");
    EXPECT_EQ(server::begin_client_tx(*db, "till-b"), 2u);
    // A begin waiting for such a holder takes the slot, and so does the reaper.
    advance(10'001ms);
    testing::internal::CaptureStderr();
    EXPECT_EQ(server::begin_client_tx(*db, "till-c"), 3u);
    advance(10'001ms);
    server::reap_idle_client_tx(*db);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[server tx] rolled back transaction 2 from till-b (open too long)\n"
              "[server tx] rolled back transaction 3 from till-c (open too long)\n");
}

TEST_F(Slot, WaitingBeginsGetTheSlotInTheOrderTheyCame) {
    ASSERT_EQ(server::begin_client_tx(*db, "till-a"), 1u);
    auto b = std::async(std::launch::async, [this] { return server::begin_client_tx(*db, "till-b"); });
    while (queued() < 1) std::this_thread::sleep_for(1ms);
    auto c = std::async(std::launch::async, [this] { return server::begin_client_tx(*db, "till-c"); });
    while (queued() < 2) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(server::commit_client_tx(*db, 1, "till-a").error);
    ASSERT_EQ(b.get(), 2u);
    EXPECT_EQ(c.wait_for(300ms), std::future_status::timeout) << "the later one waits for the earlier";
    ASSERT_FALSE(server::commit_client_tx(*db, 2, "till-b").error);
    EXPECT_EQ(c.get(), 3u);
    // A begin that waited past its three seconds gives up and leaves the
    // line, while the first in line takes the slot from the holder.
    auto d = std::async(std::launch::async, [this] { return server::begin_client_tx(*db, "till-d"); });
    while (queued() < 1) std::this_thread::sleep_for(1ms);
    auto e = std::async(std::launch::async, [this] { return server::begin_client_tx(*db, "till-e"); });
    while (queued() < 2) std::this_thread::sleep_for(1ms);
    testing::internal::CaptureStderr();
    advance(server::kClientTxBeginWait + 1ms);
    EXPECT_EQ(e.get(), std::nullopt);
    EXPECT_EQ(d.get(), 4u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(server::commit_client_tx(*db, 4, "till-d").error);
    EXPECT_EQ(server::begin_client_tx(*db, "till-f"), 5u);
}

// Plain writes of the counters, on the server's writer, get through between
// back-to-back client transactions instead of waiting out the busy time.
TEST_F(Slot, TheServersOwnWriterIsLetThroughBetweenClientTransactions) {
    std::atomic<bool> stop{false};
    std::atomic<int> sales{0};
    auto till = [&](const std::string& device) {
        while (!stop) {
            auto id = server::begin_client_tx(*db, device);
            if (!id) continue;
            run(*id, device, "UPDATE customers SET name = ? WHERE id = 'c1'", {device});
            std::this_thread::sleep_for(2ms);
            if (!server::commit_client_tx(*db, *id, device).error) ++sales;
        }
    };
    std::thread a(till, "till-a"), b(till, "till-b");
    int written = 0;
    std::vector<std::string> failures;
    for (const auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
        auto r = server::run_client_write(*db, "INSERT INTO audit_logs (note) VALUES ('plain')", Json::array());
        if (r.status == RunStatus::Ok)
            ++written;
        else
            failures.push_back(r.error);
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_GE(written, 10);
    EXPECT_GT(sales.load(), 20) << "the tills kept the slot busy";
}

}  // namespace
