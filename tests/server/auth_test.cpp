// Pairing limits and sessions on a clock that moves only when told.
#include "server/auth.h"

#include "lan_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using qm::testing::FakeClock;
namespace server = qm::server;

// One pairing request as the route makes it: true when the PIN was let
// through and right, the status otherwise.
int pair(qm::AuthState& auth, const std::string& address, bool right) {
    auto attempt = server::begin_pairing_attempt(auth, address);
    if (!attempt) return 429;
    if (!right) {
        server::pin_was_wrong(*attempt);
        return 401;
    }
    server::pin_was_right(auth, address, *attempt);
    return 200;
}

TEST(PairingLimitsTest, FifthWrongPinLocksTheAddressForSixtySeconds) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pair(auth, "10.0.0.2", false), 401) << i;
    EXPECT_EQ(pair(auth, "10.0.0.2", true), 429);  // the right PIN too
    EXPECT_EQ(pair(auth, "10.0.0.3", true), 200);  // another address is not locked
    fake.advance(59'999ms);
    EXPECT_EQ(pair(auth, "10.0.0.2", true), 429);
    fake.advance(1ms);
    EXPECT_EQ(pair(auth, "10.0.0.2", true), 200);
}

TEST(PairingLimitsTest, WindowsStartAgainAfterSixtySeconds) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pair(auth, "10.0.0.2", false), 401);
    fake.advance(60'000ms);
    EXPECT_EQ(pair(auth, "10.0.0.2", false), 401);  // exactly 60 s: the same window, the fifth
    EXPECT_EQ(pair(auth, "10.0.0.2", false), 429);

    qm::AuthState fresh(fake.clock());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pair(fresh, "10.0.0.4", false), 401);
    fake.advance(61'000ms);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pair(fresh, "10.0.0.4", false), 401) << "a fresh count " << i;
}

TEST(PairingLimitsTest, AHundredWrongPinsAcrossAddressesPauseEveryone) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(pair(auth, "10.0.1." + std::to_string(i / 3), false), 401) << i;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[server] pairing paused for 300s \xE2\x80\x94 100 wrong PINs across all addresses inside 600s\n");
    EXPECT_EQ(pair(auth, "10.0.9.9", true), 429);
    fake.advance(300'000ms);
    EXPECT_EQ(pair(auth, "10.0.9.9", true), 200);
}

// Seven devices at their own limit lock only themselves: every other
// address, the server's own included, still pairs with the right PIN.
TEST(PairingLimitsTest, ABurstFromSevenAddressesLocksOnlyThoseAddresses) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    for (int i = 0; i < 35; ++i) EXPECT_EQ(pair(auth, "10.0.8." + std::to_string(i % 7), false), 401) << i;
    EXPECT_EQ(pair(auth, "10.0.8.0", true), 429);
    EXPECT_EQ(pair(auth, "127.0.0.1", true), 200);
    EXPECT_EQ(pair(auth, "10.0.8.9", true), 200);
}

TEST(PairingLimitsTest, RightPinClearsTheCountsButNoPauseInForce) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    for (int i = 0; i < 99; ++i) pair(auth, "10.0.2." + std::to_string(i % 25), false);
    EXPECT_EQ(pair(auth, "10.0.3.1", true), 200);
    for (int i = 0; i < 99; ++i) EXPECT_EQ(pair(auth, "10.0.4." + std::to_string(i % 25), false), 401) << i;
    EXPECT_EQ(pair(auth, "10.0.5.1", false), 401);  // the 100th since the right PIN
    EXPECT_EQ(pair(auth, "10.0.5.2", true), 429);
}

// An attempt in progress already counts: parallel requests from one address
// get no more than five tries, and all addresses together no more than 100.
TEST(PairingLimitsTest, ParallelAttemptsNeverPassTheLimits) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    std::atomic<int> let_through{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 400; ++t)
        threads.emplace_back([&auth, &let_through, t] {
            if (server::begin_pairing_attempt(auth, "10.0.6." + std::to_string(t % 2 == 0 ? 1 : t))) ++let_through;
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(let_through.load(), 100);

    qm::AuthState one(fake.clock());
    std::atomic<int> from_one{0};
    threads.clear();
    for (int t = 0; t < 200; ++t)
        threads.emplace_back([&one, &from_one] {
            if (server::begin_pairing_attempt(one, "10.0.7.1")) ++from_one;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(from_one.load(), 5);
}

TEST(SessionsTest, TokenLivesExactlyOneDayAndOneDeviceHoldsOneSession) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    auto first = server::issue_session_token(auth, "10.0.0.2", "dev-1", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ((*first)[14], '4');
    auto other = server::issue_session_token(auth, "10.0.0.3", "", std::nullopt);
    EXPECT_EQ(server::validate_session_token(auth, *first), "dev-1");
    // Another device behind the same address keeps its own session.
    auto neighbour = server::issue_session_token(auth, "10.0.0.2", "dev-2", std::nullopt);
    EXPECT_EQ(server::validate_session_token(auth, *first), "dev-1");
    // The same device pairing again, from a new address too, ends its first session.
    auto second = server::issue_session_token(auth, "10.0.0.9", "dev-1", std::nullopt);
    EXPECT_FALSE(server::validate_session_token(auth, *first));
    EXPECT_EQ(server::validate_session_token(auth, *neighbour), "dev-2");
    EXPECT_EQ(server::validate_session_token(auth, *other), "");
    // A caller without a device id is known by its address.
    auto nameless = server::issue_session_token(auth, "10.0.0.3", "", std::nullopt);
    EXPECT_FALSE(server::validate_session_token(auth, *other));
    EXPECT_EQ(server::validate_session_token(auth, *nameless), "");
    fake.advance(86'399'999ms);
    EXPECT_TRUE(server::validate_session_token(auth, *second));
    fake.advance(1ms);
    EXPECT_FALSE(server::validate_session_token(auth, *second));
    EXPECT_FALSE(server::validate_session_token(auth, ""));
}

TEST(SessionsTest, ResetForgetsSessionsStreamsAndLocks) {
    FakeClock fake;
    qm::AuthState auth(fake.clock());
    auto token = server::issue_session_token(auth, "10.0.0.2", "d", std::nullopt);
    server::open_event_stream(auth, *token);
    for (int i = 0; i < 5; ++i) pair(auth, "10.0.0.5", false);
    ASSERT_EQ(server::list_connected_sessions(auth).size(), 1u);
    server::reset_auth_state(auth);
    EXPECT_FALSE(server::validate_session_token(auth, *token));
    EXPECT_TRUE(server::list_connected_sessions(auth).empty());
    EXPECT_EQ(pair(auth, "10.0.0.5", true), 200);
    server::close_event_stream(auth, *token);  // a stream outliving the reset: nothing happens
}

TEST(SessionsTest, NoTokenWithoutTheRandomSource) {
    qm::AuthState auth(FakeClock{}.clock(), qm::testing::failing_random());
    EXPECT_FALSE(server::issue_session_token(auth, "10.0.0.2", "d", std::nullopt));
    EXPECT_TRUE(auth.sessions.empty());
}

TEST(SessionsTest, PinComparisonIsExact) {
    EXPECT_TRUE(server::same_pin("01234", "01234"));
    for (const char* wrong : {"01234 ", "1234", "012345", "01235", "", " 01234"})
        EXPECT_FALSE(server::same_pin("01234", wrong)) << wrong;
    EXPECT_FALSE(server::same_pin("", ""));
}

}  // namespace
