// Every connection handed to the server's threads is served at once, never
// held back until another connection ends.
#include "server/connection_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qm::server::ConnectionThreads;

// Two jobs that each wait for the other to have started: they finish only
// when both run at the same time, as two kept-alive connections do.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    int met = 0;
    void arrive() {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        // Far longer than any start of a thread; reached only when the other job never runs.
        if (cv.wait_for(lock, 20s, [this] { return started == 2; })) ++met;
    }
};

void wait_until_idle(const ConnectionThreads& pool, std::size_t n) {
    while (pool.idle() != n) std::this_thread::yield();
}

TEST(ConnectionThreadsTest, TwoConnectionsArrivingTogetherWithOneIdleThreadRunSideBySide) {
    // A fresh pool each round: one thread, idle after its first connection.
    for (int round = 0; round < 20; ++round) {
        ConnectionThreads pool(8);
        std::atomic<bool> served{false};
        pool.enqueue([&] { served = true; });
        while (!served) std::this_thread::yield();
        wait_until_idle(pool, 1);
        Rendezvous both;
        pool.enqueue([&] { both.arrive(); });
        pool.enqueue([&] { both.arrive(); });
        {
            std::unique_lock lock(both.mutex);
            both.cv.wait(lock, [&] { return both.started == 2; });
        }
        wait_until_idle(pool, pool.threads());
        pool.shutdown();
        ASSERT_EQ(both.met, 2) << "round " << round;
        EXPECT_EQ(pool.threads(), 2u);
    }
}

TEST(ConnectionThreadsTest, ThreadsAreKeptForLaterConnectionsAndCappedAtTheLimit) {
    ConnectionThreads pool(2);
    std::atomic<int> served{0};
    for (int i = 0; i < 5; ++i) {
        pool.enqueue([&] { ++served; });
        while (served != i + 1) std::this_thread::yield();
        wait_until_idle(pool, 1);
    }
    EXPECT_EQ(pool.threads(), 1u);
    std::mutex gate;
    std::unique_lock closed(gate);
    int ran = 0;
    std::mutex ran_mutex;
    for (int i = 0; i < 3; ++i)
        pool.enqueue([&] {
            std::lock_guard g(gate);
            std::lock_guard r(ran_mutex);
            ++ran;
        });
    // Three connections at once, but no more threads than the limit.
    EXPECT_EQ(pool.threads(), 2u);
    closed.unlock();
    for (;;) {
        {
            std::lock_guard r(ran_mutex);
            if (ran == 3) break;
        }
        std::this_thread::yield();
    }
    pool.shutdown();
    EXPECT_EQ(ran, 3);
}

}  // namespace
