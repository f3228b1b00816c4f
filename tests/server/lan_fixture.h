#pragma once
// Shared helpers of the local-network server's tests: free ports, a clock
// that moves only when told, random sources that work or fail.
#include "lib/states.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace qm::testing {

// A loopback port nobody holds at this moment, for TCP or UDP.
inline int free_loopback_port(int type = SOCK_STREAM) {
    const int s = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    void advance(std::chrono::milliseconds d) const { ms->fetch_add(d.count()); }
    ServerClock clock() const {
        ServerClock c;
        auto t = ms;
        c.monotonic = [t] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(t->load())); };
        c.wall = [t] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(t->load())); };
        return c;
    }
};

inline RandomSource failing_random() {
    return [](unsigned char*, std::size_t) { return false; };
}

// Hands out the given 32-bit draws (big-endian), then fails.
inline RandomSource scripted_random(std::vector<std::uint32_t> draws) {
    auto left = std::make_shared<std::vector<std::uint32_t>>(std::move(draws));
    return [left](unsigned char* out, std::size_t n) {
        if (n != 4 || left->empty()) return false;
        const std::uint32_t v = left->front();
        left->erase(left->begin());
        out[0] = static_cast<unsigned char>(v >> 24);
        out[1] = static_cast<unsigned char>(v >> 16);
        out[2] = static_cast<unsigned char>(v >> 8);
        out[3] = static_cast<unsigned char>(v);
        return true;
    };
}

}  // namespace qm::testing
