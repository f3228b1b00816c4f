// The connection pool: its limit, its waiters, closing, and what it checks
// before it hands a connection out again.
#include "sql_fixture.h"

#include "sql/wrapper/connect.h"
#include "sql/wrapper/statement.h"

#include <thread>
#include <vector>

namespace qm::sql::testing {
namespace {

void wait_for_waiters(const ConnectionPool& pool, std::size_t n) {
    for (int i = 0; i < 10000 && pool.waiting() < n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pool.waiting(), n);
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { folder = fresh_folder("pool"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::shared_ptr<ConnectionPool> make(PoolOptions options) {
        ConnectEnvironment env = test_environment(folder);
        env.pool = options;
        return connect_db_pool("sqlite:p.db", env, kKey);
    }
    static PoolOptions small(std::size_t max, std::chrono::milliseconds acquire = 2s) {
        PoolOptions o;
        o.max_connections = max;
        o.acquire_timeout = acquire;
        return o;
    }
    fs::path folder;
};

TEST_F(PoolTest, OpensOneConnectionAtCreationAndKeepsItIdle) {
    auto pool = make(small(10));
    EXPECT_EQ(pool->size(), 1u);
    EXPECT_EQ(pool->idle_count(), 1u);
    {
        Lease a = pool->acquire();
        EXPECT_EQ(pool->idle_count(), 0u);
        Lease b = pool->acquire();
        EXPECT_EQ(pool->size(), 2u);
    }
    EXPECT_EQ(pool->idle_count(), 2u);
}

TEST_F(PoolTest, AWriteGetsTheConnectionThatWroteLastAndAReadTheOthersFirst) {
    auto pool = make(small(10));
    Lease w = pool->acquire(Use::Write);
    Lease r = pool->acquire(Use::Read);
    const Connection* writer = &*w;
    const Connection* reader = &*r;
    ASSERT_NE(writer, reader);
    w.release();
    r.release();  // the reader's is now the one returned last
    {
        Lease next = pool->acquire(Use::Write);
        EXPECT_EQ(&*next, writer);
    }
    {
        Lease read = pool->acquire(Use::Read);
        EXPECT_EQ(&*read, reader);
        // With only the writer's idle, a read takes it rather than open another.
        Lease second = pool->acquire(Use::Read);
        EXPECT_EQ(&*second, writer);
        EXPECT_EQ(pool->size(), 2u);
        // A write while the writer's is out takes another, which becomes the writer's.
        Lease third = pool->acquire(Use::Write);
        EXPECT_NE(&*third, writer);
        const Connection* now_writer = &*third;
        third.release();
        second.release();
        Lease again = pool->acquire(Use::Write);
        EXPECT_EQ(&*again, now_writer);
    }
}

TEST_F(PoolTest, APoolFullyInUseMakesTheNextCallerWaitAndThenFail) {
    auto pool = make(small(10, 300ms));
    std::vector<Lease> held;
    for (int i = 0; i < 10; ++i) held.push_back(pool->acquire());
    EXPECT_EQ(pool->size(), 10u);
    EXPECT_EQ(error_of([&] { pool->acquire(); }), "pool timed out while waiting for an open connection");

    // A waiter gets the first connection that comes back.
    Gate waiting;
    std::promise<bool> got;
    std::thread eleventh([&] {
        waiting.open();
        try {
            Lease l = pool->acquire();
            got.set_value(static_cast<bool>(l));
        } catch (...) {
            got.set_value(false);
        }
    });
    auto answer = got.get_future();
    waiting.wait();
    wait_for_waiters(*pool, 1);
    held.pop_back();
    EXPECT_TRUE(answer.get());
    eleventh.join();
    EXPECT_EQ(pool->size(), 10u);
}

TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
    auto pool = make(small(1, 10s));
    Lease only = pool->acquire();
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            Lease l = pool->acquire();
            std::lock_guard lk(m);
            order.push_back(i);
        });
        wait_for_waiters(*pool, static_cast<std::size_t>(i) + 1);  // queued before the next arrives
    }
    only.release();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PoolTest, ClosingRefusesNewCallersAndWaitsForEveryConnection) {
    auto pool = make(small(3, 10s));
    Lease busy = pool->acquire();
    Lease also = pool->acquire();
    Lease third = pool->acquire();
    // Someone waiting when the pool closes is refused.
    std::promise<std::string> waiter_error;
    std::thread waiter([&] { waiter_error.set_value(error_of([&] { pool->acquire(); })); });

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        pool->close();
        closed = true;
    });
    EXPECT_EQ(waiter_error.get_future().get(), "attempted to acquire a connection on a closed pool");
    waiter.join();
    EXPECT_FALSE(closed.load());  // three connections are still out
    busy.release();
    also.release();
    EXPECT_FALSE(closed.load());
    third.release();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(pool->size(), 0u);
    EXPECT_EQ(error_of([&] { pool->acquire(); }), "attempted to acquire a connection on a closed pool");
}

TEST_F(PoolTest, AConnectionHandedBackInsideATransactionIsRolledBackBeforeReuse) {
    auto pool = make(small(1));
    {
        Lease l = pool->acquire();
        l->call([](Db& db) {
            run_execute(db, "CREATE TABLE t (x)", Json::array());
            run_plain(db, "BEGIN IMMEDIATE");
            run_execute(db, "INSERT INTO t VALUES (1)", Json::array());
        });
    }
    Lease again = pool->acquire();
    const bool in_tx = again->call([](Db& db) { return db.in_transaction(); });
    EXPECT_FALSE(in_tx);
    const Json r = again->call([](Db& db) { return run_select(db, "SELECT count(*) AS n FROM t", Json::array()); });
    EXPECT_EQ(r[0]["n"], 0);
}

TEST_F(PoolTest, IdleAndOldConnectionsAreClosed) {
    PoolOptions o = small(4);
    o.idle_timeout = 50ms;
    o.maintenance_interval = 10ms;
    auto pool = make(o);
    // The connection made at creation (see OpensOneConnectionAtCreationAndKeepsItIdle) may already be gone here
    // on a loaded machine, its 50 ms being up: only its closing is checked.
    // The maintenance pass closes it once it has been idle long enough.
    for (int i = 0; i < 500 && pool->size() != 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool->size(), 0u);
    // The pool opens a new one on demand.
    Lease l = pool->acquire();
    EXPECT_EQ(pool->size(), 1u);
    l.release();

    PoolOptions aged = small(2);
    aged.max_lifetime = 0ms;  // every connection is over age as soon as it is made
    auto old = make(aged);
    EXPECT_EQ(old->size(), 0u);  // even the first was closed when it came back
    Lease a = old->acquire();
    const auto first = a->created_at();
    a.release();
    EXPECT_EQ(old->idle_count(), 0u);
    Lease b = old->acquire();
    EXPECT_NE(b->created_at(), first);
}

TEST_F(PoolTest, AFailedOpenFreesItsPlace) {
    PoolOptions o = small(1, 300ms);
    o.max_lifetime = 0ms;  // never reused: every acquire opens a new connection
    auto pool = make(o);
    // From now on every open fails: the file is replaced by a folder.
    fs::remove(folder / "p.db");
    fs::create_directories(folder / "p.db");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string err = error_of([&] { pool->acquire(); });
        EXPECT_EQ(err, "error returned from database: (code: 14) unable to open database file");
    }
    // The failed attempts did not keep the only place taken.
    EXPECT_EQ(pool->size(), 0u);
}

}  // namespace
}  // namespace qm::sql::testing
