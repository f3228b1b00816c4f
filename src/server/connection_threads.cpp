#include "server/connection_threads.h"

namespace qm::server {

void ConnectionThreads::enqueue(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    // An idle thread counts until it has taken a connection, so one woken for
    // an earlier connection may still be counted: each queued connection
    // needs an idle thread of its own, or it would wait until some
    // connection (a client's kept-alive one, say) ends.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
    cv_.notify_one();
}

void ConnectionThreads::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

std::size_t ConnectionThreads::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t ConnectionThreads::idle() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

void ConnectionThreads::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return shut_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace qm::server
