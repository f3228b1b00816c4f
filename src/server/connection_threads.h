// The LAN server's threads: one per connection being served, made as
// connections need them and kept for the next ones, all joined at shutdown.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm::server {

// Threads that may serve connections at once: each event stream and each
// waiting request holds one, so there are enough that they never starve
// the queries.
inline constexpr std::size_t kMaxConnectionThreads = 512;

class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t max_threads) : max_threads_(max_threads) {}
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;
    // Threads made so far.
    std::size_t threads() const;
    // Threads waiting for a connection.
    std::size_t idle() const;

private:
    void work();
    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shut_ = false;
};

}  // namespace qm::server
