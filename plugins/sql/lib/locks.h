#pragma once
// Locks that serve their waiters strictly in arrival order. The standard
// shared_mutex may let a stream of readers starve a writer; here a waiting
// writer holds back every reader that arrives after it, and a close (writer)
// is never overtaken by the statements queued behind it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qm::sql {

class FairSharedMutex {
public:
    void lock_shared() {
        std::unique_lock lk(m_);
        const std::uint64_t ticket = next_++;
        cv_.wait(lk, [&] { return ticket == serving_ && !writer_; });
        ++readers_;
        ++serving_;  // the next in line (another reader) may go at once
        lk.unlock();
        cv_.notify_all();
    }
    void unlock_shared() {
        std::unique_lock lk(m_);
        --readers_;
        const bool last = readers_ == 0;
        lk.unlock();
        if (last) cv_.notify_all();
    }
    void lock() {
        std::unique_lock lk(m_);
        const std::uint64_t ticket = next_++;
        cv_.wait(lk, [&] { return ticket == serving_ && !writer_ && readers_ == 0; });
        writer_ = true;
        ++serving_;
    }
    void unlock() {
        {
            std::lock_guard lk(m_);
            writer_ = false;
        }
        cv_.notify_all();
    }
    // Callers waiting for their turn.
    std::uint64_t queued() {
        std::lock_guard lk(m_);
        return next_ - serving_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
    std::uint64_t readers_ = 0;
    bool writer_ = false;
};

class FifoMutex {
public:
    // Takes the lock only when it is free and nobody waits for it.
    bool try_lock() {
        std::lock_guard lk(m_);
        if (held_ || next_ != serving_) return false;
        ++next_;
        ++serving_;
        held_ = true;
        return true;
    }
    void lock() {
        std::unique_lock lk(m_);
        const std::uint64_t ticket = next_++;
        cv_.wait(lk, [&] { return ticket == serving_ && !held_; });
        held_ = true;
        ++serving_;
    }
    void unlock() {
        {
            std::lock_guard lk(m_);
            held_ = false;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
    bool held_ = false;
};

}  // namespace qm::sql
