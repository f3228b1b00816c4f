// Discovery on loopback only: which datagrams the responder answers, what a
// scan makes of the replies, where a scan probes, and a responder that
// lives through failed receives.
#include "server/mdns.h"

#include "lan_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
namespace server = qm::server;


// SOCK_DGRAM makes the port one for UDP, the kind of socket the scan and the responder talk over.
// The tests pass the number on to a responder and to their own probes, so both ends agree on it.
std::uint16_t free_udp_port() { return static_cast<std::uint16_t>(qm::testing::free_loopback_port(SOCK_DGRAM)); }

// Sends one datagram to 127.0.0.1:port and answers what comes back within
// the time, or none.
std::optional<std::string> ask(std::uint16_t port, const std::string& datagram, std::chrono::milliseconds wait = 300ms) {
    // A new socket for each question gets a source port of its own, so a late reply to an earlier
    // question can't be read as the answer to this one.
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The whole wait goes into the microseconds field with the seconds left at 0, so 300ms becomes
    // 300000. The field must stay below 1000000, which means a wait of one second or more doesn't
    // fit here, and a wait of 0 would switch the timeout off and block for good.
    timeval tv{0, static_cast<suseconds_t>(std::chrono::microseconds(wait).count())};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // A longer datagram would be cut to 512 bytes; the replies expected here are a few dozen.
    char buf[512];
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    ::close(s);
    // A timeout comes back as a negative count, so silence reads as none. An empty datagram gives
    // n = 0 and an empty string, and the two stay apart.
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

server::DiscoveryResponder::Options on(const char* address, std::uint16_t port, bool icmp = false) {
    return server::DiscoveryResponder::Options{address, port, icmp};
}

// The good probe is asked before and after the bad ones: silence in between then means the
// datagram was ignored, not that the responder had stopped.
TEST(DiscoveryTest, OnlyTheExactProbeIsAnswered) {
    const std::uint16_t port = free_udp_port();
    server::DiscoveryResponder responder("Shop", 7420, on("127.0.0.1", port));
    ASSERT_TRUE(responder.listening());
    EXPECT_EQ(ask(port, "QUILLMER_DISCOVER"), "QUILLMER_SERVER:Shop:7420");
    // The probe is 17 bytes. The others are one byte longer, in lower case, one byte short, padded
    // to 77 bytes, and 18 bytes ending in a NUL. The last needs its length spelled out, since a
    // string built from the literal alone would stop at the NUL and be the good probe.
    for (const std::string& other : {std::string("QUILLMER_DISCOVER\n"), std::string("quillmer_discover"),
                                    std::string("QUILLMER_DISCOVE"), std::string("QUILLMER_DISCOVER") + std::string(60, ' '),
                                    std::string("QUILLMER_DISCOVER\0", 18)})
        EXPECT_EQ(ask(port, other, 100ms), std::nullopt) << other.size() << " bytes";
    EXPECT_EQ(ask(port, "QUILLMER_DISCOVER"), "QUILLMER_SERVER:Shop:7420") << "still answering";
}

TEST(DiscoveryTest, AScanKeepsOneEntryPerAnsweringHost) {
    const std::uint16_t port = free_udp_port();
    // The name holds a colon, which is also the separator of the reply's fields; the scan lists
    // this server as plain "Main".
    server::DiscoveryResponder one("Main: counter", 7420, on("127.0.0.1", port));
    // The second host is another loopback address on the same port, because a scan takes one port
    // for its whole list of targets.
    server::DiscoveryResponder two("Store", 8123, on("127.0.0.2", port));
    ASSERT_TRUE(one.listening() && two.listening());
    const auto before = std::chrono::steady_clock::now();
    auto scan = server::discover_lan_servers({{"127.0.0.1", "127.0.0.2", "127.0.0.1"}, port, 400ms});
    EXPECT_GE(std::chrono::steady_clock::now() - before, 400ms) << "listens the whole time";
    ASSERT_FALSE(scan.error);
    std::vector<nlohmann::ordered_json> found;
    for (const auto& s : scan.servers) found.push_back(server::to_json(s));
    // Replies can arrive in either order, so the entries are sorted by host before they are
    // compared. The comparison is of ordered_json, where the order of the keys counts too: name,
    // host, port.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a["host"] < b["host"]; });
    EXPECT_EQ(nlohmann::ordered_json(found),
              nlohmann::ordered_json::parse(R"([{"name":"Main","host":"127.0.0.1","port":7420},)"
                                            R"({"name":"Store","host":"127.0.0.2","port":8123}])"));
    // Nothing in this test listens on 127.0.0.3. A scan without replies is an empty list and not
    // an error.
    auto nobody = server::discover_lan_servers({{"127.0.0.3"}, port, 250ms});
    EXPECT_FALSE(nobody.error);
    EXPECT_TRUE(nobody.servers.empty());
}

TEST(DiscoveryTest, RepliesAreReadByFixedRules) {
    struct Case {
        std::string datagram;
        std::optional<std::pair<std::string, std::uint16_t>> entry;
    };
    // The port is the field after the name, and 7420 stands in when it can't be used: 70000 is
    // above 65535, "80a" is no number, and in "A:B:9" the field is "B", so the 9 is not looked at.
    // A leading plus is accepted and an empty name is kept. No entry comes of a missing second
    // colon, a wrong prefix or a name that is not UTF-8.
    const std::vector<Case> cases = {
        {"QUILLMER_SERVER:Shop:7420", {{"Shop", 7420}}},
        {"QUILLMER_SERVER:Shop:+8000", {{"Shop", 8000}}},
        {"QUILLMER_SERVER:Shop:70000", {{"Shop", 7420}}},
        {"QUILLMER_SERVER:Shop:", {{"Shop", 7420}}},
        {"QUILLMER_SERVER:Shop:+", {{"Shop", 7420}}},
        {"QUILLMER_SERVER:Shop:80a", {{"Shop", 7420}}},
        {"QUILLMER_SERVER:A:B:9", {{"A", 7420}}},
        {"QUILLMER_SERVER::9000", {{"", 9000}}},
        {"QUILLMER_SERVER:Shop", std::nullopt},
        {"QUILLMER_SERVE:Shop:7420", std::nullopt},
        {"QUILLMER_SERVER:\xFF:7420", std::nullopt},
    };
    for (const auto& c : cases) {
        // The host is handed in beside the text, since the reply itself carries only a name and a
        // port.
        auto got = server::parse_discovery_reply(c.datagram, "10.0.0.2");
        ASSERT_EQ(got.has_value(), c.entry.has_value()) << c.datagram;
        // Both sides are none here, as the assertion above has just shown, so there are no fields
        // to compare.
        if (!got) continue;
        EXPECT_EQ(got->name, c.entry->first) << c.datagram;
        EXPECT_EQ(got->port, c.entry->second) << c.datagram;
        EXPECT_EQ(got->host, "10.0.0.2");
    }
}

TEST(DiscoveryTest, AScanProbesTheBroadcastAndThreeAddressesOfEachNetwork) {
    EXPECT_EQ(server::probe_targets({"192.168.1.20", "127.0.0.1", "169.254.3.3", "10.0.0.5"}),
              (std::vector<std::string>{"255.255.255.255", "192.168.1.255", "192.168.1.1", "192.168.1.254",
                                        "10.0.0.255", "10.0.0.1", "10.0.0.254"}));
    EXPECT_EQ(server::probe_targets({"127.0.0.1"}), std::vector<std::string>{"255.255.255.255"});
}

// A reply to a scanner that closed its socket comes back as an ICMP error,
// which the next receive reports; the responder goes on answering.
TEST(DiscoveryTest, TheResponderLivesThroughFailedReceives) {
    const std::uint16_t port = free_udp_port();
    server::DiscoveryResponder responder("Shop", 7420, on("127.0.0.1", port, true));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The error's arrival depends on timing, so the probe is repeated until one has been counted,
    // at most 100 times.
    for (int attempt = 0; attempt < 100 && responder.skipped_errors() == 0; ++attempt) {
        // This socket is closed straight after sending, so the reply finds no one on its port. The
        // 17 is the length of the probe without its closing NUL.
        const int gone = ::socket(AF_INET, SOCK_DGRAM, 0);
        ::sendto(gone, "QUILLMER_DISCOVER", 17, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(gone);
        // The error is reported by the receive after the reply: a second probe brings it on.
        ask(port, "QUILLMER_DISCOVER", 50ms);
    }
    // Without this check the test could pass with no receive having failed; the answer below then
    // shows that the responder outlived the error.
    EXPECT_GT(responder.skipped_errors(), 0u);
    EXPECT_EQ(ask(port, "QUILLMER_DISCOVER"), "QUILLMER_SERVER:Shop:7420");
}

}  // namespace
