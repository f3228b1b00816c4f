/*
 * Answers discovery probes over IPv4 UDP and scans for servers that answer them. The responder
 * binds in its constructor and serves on its own thread, which sleeps in poll on the socket and an
 * eventfd; the destructor wakes that thread, joins it and only then closes both descriptors. A
 * scan is a separate blocking call that sends one probe to each target and collects the parsed
 * replies by sender address until its deadline.
 */
#include "server/mdns.h"

#include "lib/text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <map>

namespace qm::server {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in address_of(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

std::string text_of(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// Digits with one optional leading "+", at most 65535; else none.
std::optional<std::uint16_t> port_of(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    // Five digits keep the value below 100000, so the sum cannot overflow 32 bits; 65536 passes
    // here and is refused after the loop.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// Errors after which the socket is of no further use.
bool socket_is_gone(int err) { return err == EBADF || err == ENOTSOCK || err == EINVAL; }

}  // namespace

nlohmann::ordered_json to_json(const DiscoveredServer& s) {
    return nlohmann::ordered_json{{"name", s.name}, {"host", s.host}, {"port", s.port}};
}

std::optional<DiscoveredServer> parse_discovery_reply(std::string_view datagram, const std::string& host) {
    if (!is_valid_utf8(datagram)) return std::nullopt;
    if (datagram.substr(0, kDiscoveryReplyPrefix.size()) != kDiscoveryReplyPrefix) return std::nullopt;
    const std::string_view rest = datagram.substr(kDiscoveryReplyPrefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // "Shop:7500" gives port 7500, while "Shop:" and "Shop:99999" still give an entry, with port
    // 7420.
    return DiscoveredServer{std::string(rest.substr(0, colon)), host, port_of(rest.substr(colon + 1)).value_or(7420)};
}

// Shared by the owner and the serving thread. The descriptors and the reply are set before the
// thread starts and stay unchanged until it is joined, so only the counter has to be atomic.
struct DiscoveryResponder::Impl {
    // Stays -1 when the bind failed, which is what listening() and the destructor test.
    int sock = -1;
    int wake = -1;  // an eventfd: written to stop the loop
    std::string reply;
    std::atomic<std::uint64_t> skipped{0};
    std::thread thread;

    // Takes a pending socket error and the queued ICMP reports, so that
    // they are not reported again.
    void clear_errors() {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len);
        char data[256];
        char control[512];
        // Reads until the error queue is empty: a report left behind would keep POLLERR raised and
        // make serve() spin.
        for (;;) {
            iovec iov{data, sizeof data};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(sock, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
        }
        // Counts one per call, however many reports were queued.
        skipped.fetch_add(1);
    }

    void serve() {
        // Larger than the probe, so a longer datagram that merely begins with the probe shows
        // another length and gets no answer.
        char buf[64];
        for (;;) {
            pollfd fds[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the socket, so a stop is not delayed by waiting datagrams.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLNVAL) != 0) return;
            if ((fds[0].revents & POLLERR) != 0) {
                clear_errors();
                continue;
            }
            if ((fds[0].revents & POLLIN) == 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // Readiness from poll is only a hint, as the kernel may still drop the datagram; a
            // blocking receive could then hang where the eventfd cannot wake it.
            const ssize_t n = ::recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) {
                const int err = errno;
                if (err == EAGAIN || err == EWOULDBLOCK) continue;
                if (socket_is_gone(err)) return;
                clear_errors();
                continue;
            }
            if (static_cast<std::size_t>(n) != kDiscoveryProbe.size() ||
                std::string_view(buf, static_cast<std::size_t>(n)) != kDiscoveryProbe)
                continue;
            ::sendto(sock, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
};

DiscoveryResponder::DiscoveryResponder(const std::string& business_name, std::uint16_t http_port, Options options)
    : impl_(std::make_unique<Impl>()) {
    impl_->reply = std::string(kDiscoveryReplyPrefix) + business_name + ":" + std::to_string(http_port);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = address_of(options.bind_address, options.port);
    // On failure no descriptor is stored and no thread started, so the object stays usable but
    // silent and its destructor has nothing to join.
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::cerr << "UDP discovery bind failed: " << os_error_text(errno) << "\n";
        if (s >= 0) ::close(s);
        return;
    }
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (options.hear_icmp_errors) ::setsockopt(s, IPPROTO_IP, IP_RECVERR, &one, sizeof one);
    impl_->sock = s;
    impl_->wake = ::eventfd(0, EFD_CLOEXEC);
    // The thread holds a plain pointer to Impl. It stays valid because the unique_ptr never moves
    // the object and the destructor joins before freeing it.
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

// The order matters: a descriptor closed while the thread still polls could have its number reused
// by another open in the process.
DiscoveryResponder::~DiscoveryResponder() {
    if (impl_->thread.joinable()) {
        const std::uint64_t one = 1;
        if (::write(impl_->wake, &one, sizeof one) < 0) {
            // nothing else can wake it; the socket's shutdown below does
        }
        ::shutdown(impl_->sock, SHUT_RDWR);
        impl_->thread.join();
    }
    if (impl_->sock >= 0) ::close(impl_->sock);
    if (impl_->wake >= 0) ::close(impl_->wake);
}

bool DiscoveryResponder::listening() const { return impl_->sock >= 0; }
std::uint64_t DiscoveryResponder::skipped_errors() const { return impl_->skipped.load(); }

// Varies only the last octet, whatever the interface's netmask. Text that is not an IPv4 address
// is passed over, and two addresses that share their first three octets add the same three targets
// twice.
std::vector<std::string> probe_targets(const std::vector<std::string>& interface_addresses) {
    std::vector<std::string> out{"255.255.255.255"};
    for (const auto& ip : interface_addresses) {
        in_addr a{};
        if (::inet_pton(AF_INET, ip.c_str(), &a) != 1) continue;
        const std::uint32_t v = ntohl(a.s_addr);
        const unsigned b0 = v >> 24, b1 = (v >> 16) & 255, b2 = (v >> 8) & 255;
        if (b0 == 127 || (b0 == 169 && b1 == 254)) continue;
        const std::string net = std::to_string(b0) + "." + std::to_string(b1) + "." + std::to_string(b2) + ".";
        for (const char* last : {"255", "1", "254"}) out.push_back(net + last);
    }
    return out;
}

std::vector<std::string> interface_ipv4_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    // An interface without an address has a null ifa_addr, hence the test before its family is
    // read.
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            out.push_back(text_of(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr)));
    ::freeifaddrs(list);
    return out;
}

ScanResult discover_lan_servers(const ScanPlan& plan) {
    ScanResult out;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        out.error = os_error_text(errno);
        return out;
    }
    const sockaddr_in any = address_of("0.0.0.0", 0);
    int one = 1;
    // Receives give up after 200 ms so that the loop below can see its deadline; in silence a 2000
    // ms scan ends by about 2200 ms.
    timeval tv{0, 200'000};
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        out.error = os_error_text(errno);
        ::close(s);
        return out;
    }
    // All probes go out before the first receive; early replies wait in the socket's buffer.
    for (const auto& target : plan.targets) {
        const sockaddr_in to = address_of(target, plan.port);
        ::sendto(s, kDiscoveryProbe.data(), kDiscoveryProbe.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);  // a probe that cannot be sent is left out
    }
    // Keyed by address text, so a host reached by several probes is listed once, and the result
    // comes out sorted by that text.
    std::map<std::string, DiscoveredServer> by_host;
    const auto deadline = Clock::now() + plan.listen;
    char buf[256];
    while (Clock::now() < deadline) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // A timeout and a failed receive are treated alike: the deadline alone ends the scan.
        if (n < 0) continue;
        const std::string host = text_of(from);
        if (auto entry = parse_discovery_reply(std::string_view(buf, static_cast<std::size_t>(n)), host))
            by_host[host] = std::move(*entry);
    }
    ::close(s);
    for (auto& [host, entry] : by_host) out.servers.push_back(std::move(entry));
    return out;
}

}  // namespace qm::server
