#pragma once
// The threads the bridge's command bodies run on. A body may wait a long time
// (for a free connection, for the engine's busy time-out, behind a lock), so
// a call never queues behind a waiting one: a thread is added whenever none is
// free, up to a high cap. Threads stay parked for reuse once made.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm::sql {

class TaskRunner {
public:
    explicit TaskRunner(std::size_t max_threads = 128) : max_threads_(max_threads) {}
    ~TaskRunner() { stop(); }
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // False once stopping: the task was not taken.
    bool post(std::function<void()> task);
    // Runs what was posted to its end, then joins every thread.
    void stop();
    std::size_t threads() const;

private:
    void loop();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace qm::sql
