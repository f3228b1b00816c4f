#include "sql/lib/task_runner.h"

namespace qm::sql {

bool TaskRunner::post(std::function<void()> task) {
    {
        std::lock_guard lk(mutex_);
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
        // Every queued task needs a free thread of its own.
        if (idle_ < tasks_.size() && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { loop(); });
            return true;
        }
    }
    cv_.notify_one();
    return true;
}

void TaskRunner::loop() {
    std::unique_lock lk(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lk, [&] { return !tasks_.empty() || stopping_; });
        --idle_;
        if (tasks_.empty()) return;  // stopping, nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lk.unlock();
        task();
        task = nullptr;  // whatever the task held goes before the thread parks
        lk.lock();
    }
}

void TaskRunner::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lk(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

std::size_t TaskRunner::threads() const {
    std::lock_guard lk(mutex_);
    return threads_.size();
}

}  // namespace qm::sql
