#pragma once
// A bounded broadcast channel: every subscriber sees each message sent after it
// subscribed; a subscriber that falls more than `capacity` behind loses the
// oldest ones and is told how many it missed.
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qm {

template <typename T>
class Broadcast {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::deque<T> ring;
        std::uint64_t head = 0;  // sequence number of ring.front()
        std::size_t capacity;
        bool closed = false;
    };

public:
    class Receiver {
    public:
        struct Item {
            std::optional<T> value;      // empty when lagged or closed
            std::uint64_t missed = 0;    // messages dropped before this one
        };
        // Waits up to `timeout` for the next message.
        Item recv(std::chrono::milliseconds timeout) {
            std::unique_lock lock(s_->m);
            s_->cv.wait_for(lock, timeout, [&] { return next_ < s_->head + s_->ring.size() || s_->closed; });
            Item item;
            if (next_ < s_->head) {
                item.missed = s_->head - next_;
                next_ = s_->head;
            }
            if (next_ < s_->head + s_->ring.size()) {
                item.value = s_->ring[static_cast<std::size_t>(next_ - s_->head)];
                ++next_;
            }
            return item;
        }

    private:
        friend class Broadcast;
        Receiver(std::shared_ptr<Shared> s, std::uint64_t next) : s_(std::move(s)), next_(next) {}
        std::shared_ptr<Shared> s_;
        std::uint64_t next_;
    };

    class Sender {
    public:
        void send(T value) const {
            {
                std::lock_guard lock(s_->m);
                s_->ring.push_back(std::move(value));
                if (s_->ring.size() > s_->capacity) {
                    s_->ring.pop_front();
                    ++s_->head;
                }
            }
            s_->cv.notify_all();
        }
        Receiver subscribe() const {
            std::lock_guard lock(s_->m);
            return Receiver(s_, s_->head + s_->ring.size());
        }
        std::size_t capacity() const { return s_->capacity; }

    private:
        friend class Broadcast;
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        std::shared_ptr<Shared> s_;
    };

    // Returns the sender and the first receiver, as a pair.
    static std::pair<Sender, Receiver> channel(std::size_t capacity) {
        auto s = std::make_shared<Shared>();
        s->capacity = capacity;
        return {Sender(s), Receiver(s, 0)};
    }
};

}  // namespace qm
