#pragma once
// Discovery over plain UDP (no multicast name service): while the server
// runs, a responder answers the exact 17-byte probe "QUILLMER_DISCOVER" with
// "QUILLMER_SERVER:{business name}:{port}"; a scan sends the probe to the
// given addresses, listens for the whole listening time and keeps one entry
// per answering host (the last reply wins).
//
// The responder ends only when stopped or when its socket is closed under
// it; a receive that fails for a passing reason (an ICMP error left by a
// reply to a scanner that already went away, an interrupted call, a
// shortage of memory) is skipped.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm::server {

inline constexpr std::uint16_t kDiscoveryPort = 7421;
inline constexpr std::string_view kDiscoveryProbe = "QUILLMER_DISCOVER";
inline constexpr std::string_view kDiscoveryReplyPrefix = "QUILLMER_SERVER:";

struct DiscoveredServer {
    std::string name;
    std::string host;
    std::uint16_t port = 7420;
};
nlohmann::ordered_json to_json(const DiscoveredServer& s);

// The entry of one reply datagram from `host`, or none when it is not a reply.
std::optional<DiscoveredServer> parse_discovery_reply(std::string_view datagram, const std::string& host);

class DiscoveryResponder {
public:
    struct Options {
        std::string bind_address = "0.0.0.0";
        std::uint16_t port = kDiscoveryPort;
        // Also hear ICMP errors on the socket (IP_RECVERR); tests use it to
        // make receives fail the way they do on other systems.
        bool hear_icmp_errors = false;
    };
    // Binds and starts answering; on a failed bind writes "UDP discovery
    // bind failed: {}" to standard error and answers nothing.
    DiscoveryResponder(const std::string& business_name, std::uint16_t http_port, Options options);
    DiscoveryResponder(const std::string& business_name, std::uint16_t http_port)
        : DiscoveryResponder(business_name, http_port, Options{}) {}
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    bool listening() const;
    // Receives that failed and were skipped.
    std::uint64_t skipped_errors() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The addresses a scan probes: the limited broadcast, then a.b.c.255,
// a.b.c.1 and a.b.c.254 of each interface address that is neither loopback
// nor link-local.
std::vector<std::string> probe_targets(const std::vector<std::string>& interface_addresses);
// The IPv4 addresses of this device's interfaces; empty when they cannot be listed.
std::vector<std::string> interface_ipv4_addresses();

struct ScanPlan {
    std::vector<std::string> targets;
    std::uint16_t port = kDiscoveryPort;
    std::chrono::milliseconds listen{2000};
};
// Probes and listens for the plan's time; the system's error text when the
// socket cannot be set up.
struct ScanResult {
    std::vector<DiscoveredServer> servers;
    std::optional<std::string> error;
};
ScanResult discover_lan_servers(const ScanPlan& plan);

}  // namespace qm::server
