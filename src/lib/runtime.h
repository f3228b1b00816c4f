#pragma once
// The native executors: one serial executor on which synchronous commands run
// one at a time in arrival order (so heavy bodies never freeze the window), a
// few workers for asynchronous commands, and a pool for blocking work.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace qm {

class Runtime {
public:
    explicit Runtime(unsigned async_workers = 4, unsigned blocking_workers = 8);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void post_serial(std::function<void()> fn);
    void post_async(std::function<void()> fn);

    // Runs fn on the blocking pool and waits for it (from an async worker).
    template <typename F>
    auto run_blocking(F&& fn) -> decltype(fn()) {
        using R = decltype(fn());
        std::packaged_task<R()> task(std::forward<F>(fn));
        auto fut = task.get_future();
        asio::post(blocking_, [&task] { task(); });
        return fut.get();
    }

    asio::io_context& async_context() { return async_; }
    void stop();

private:
    using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
    asio::io_context serial_;
    asio::io_context async_;
    Guard serial_guard_;
    Guard async_guard_;
    std::vector<std::thread> threads_;
    asio::thread_pool blocking_;
    bool stopped_ = false;
};

}  // namespace qm
