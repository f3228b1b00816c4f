/*
 * Starts one thread for ordered work, several for asynchronous work and a separate blocking pool,
 * and stops them in an order that lets waiting workers finish.
 */
#include "lib/runtime.h"

namespace qm {

Runtime::Runtime(unsigned async_workers, unsigned blocking_workers)
    : serial_guard_(asio::make_work_guard(serial_)),
      async_guard_(asio::make_work_guard(async_)),
      blocking_(blocking_workers) {
    threads_.emplace_back([this] { serial_.run(); });
    for (unsigned i = 0; i < async_workers; ++i) threads_.emplace_back([this] { async_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::post_serial(std::function<void()> fn) { asio::post(serial_, std::move(fn)); }
void Runtime::post_async(std::function<void()> fn) { asio::post(async_, std::move(fn)); }

void Runtime::stop() {
    if (stopped_) return;
    stopped_ = true;
    serial_guard_.reset();
    async_guard_.reset();
    serial_.stop();
    async_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    // Stopped only after the workers are joined: one waiting in run_blocking needs this pool to
    // run its queued task, or the join above would never end.
    blocking_.stop();
    blocking_.join();
}

}  // namespace qm
