/*
 * Runs the scale commands through the service fixture against a pseudo-terminal and checks the
 * events that come out. Bytes written to the terminal's master end are read by the connected
 * reader, turned into readings and sent over the bridge, where `Events` records them. Delivery
 * does not keep step with the test, so tests wait for a number of events before comparing them.
 * Fixture, `Events` and `FakeScale` are declared in that order because destruction runs backwards:
 * the terminal closes first, and the subscription ends while the bridge still exists.
 */
#include "scale/scale.h"
#include "../services/service_fixture.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

using qm::Json;
using ::testing::StartsWith;

namespace {

// Collects the events the bridge sends to windows. The record is shared
// with the subscription, since a reader may still deliver while a test ends.
struct Events {
    // `m` guards `seen`, which only grows, in order of arrival; `cv` is signalled after each
    // addition.
    struct Record {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<std::string, Json>> seen;
    };
    std::shared_ptr<Record> r = std::make_shared<Record>();
    // Held by reference and used again in the destructor, so the bridge must outlive this object.
    qm::host::Bridge& bridge;
    int id;

    explicit Events(qm::host::Bridge& b) : bridge(b) {
        // The callback captures the shared record and not `this`, so a late delivery still writes
        // to live memory.
        id = bridge.subscribe("main", [rec = r](const std::string& e, const Json& p) {
            std::lock_guard lock(rec->m);
            rec->seen.emplace_back(e, p);
            rec->cv.notify_all();
        });
    }
    ~Events() { bridge.unsubscribe(id); }
    // Waits (generously) until `n` events have arrived; answers them all.
    std::vector<std::pair<std::string, Json>> wait_for(std::size_t n) {
        // The count runs from the subscription and not from the previous call: after three events,
        // waiting for one more means asking for 4. When the 20 seconds run out it returns what
        // there is, so callers check the size before they index.
        std::unique_lock lock(r->m);
        r->cv.wait_for(lock, std::chrono::seconds(20), [&] { return r->seen.size() >= n; });
        return r->seen;
    }
    // Takes the names seen so far without waiting, for checks that nothing has come.
    std::vector<std::string> names() {
        std::lock_guard lock(r->m);
        std::vector<std::string> out;
        for (auto& [e, p] : r->seen) out.push_back(e);
        return out;
    }
};

// A pseudo-terminal standing in for the scale's port.
struct FakeScale {
    // -1 marks an end that is closed, which keeps the destructor from closing it a second time
    // after `unplug`.
    int master = -1, slave = -1;
    std::string name;
    FakeScale() {
        char buf[128];
        EXPECT_EQ(openpty(&master, &slave, buf, nullptr, nullptr), 0);
        // The path of the slave end, which tests pass to `scale_connect` as the port name.
        name = buf;
    }
    void send(const std::string& bytes) const { EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // The device goes away: the port hangs up.
    void unplug() {
        close(master);
        master = -1;
        close(slave);
        slave = -1;
    }
    ~FakeScale() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// Builds the whole expected payload, so comparing with it also fails on a missing or additional
// field.
Json weight(double w, const char* unit, bool stable, const char* raw) {
    return Json{{"weight", w}, {"unit", unit}, {"stable", stable}, {"raw", raw}};
}

}  // namespace

TEST(ScalePortsTest, LabelsNameTheUsbDeviceWhenItSaysWhatItIs) {
    using qm::scale::EnumeratedPort;
    struct Case {
        EnumeratedPort port;
        std::string label;
    };
    const Case cases[] = {
        {{"/dev/ttyS0", false, "", ""}, "/dev/ttyS0"},
        {{"/dev/ttyS1", false, "Acme", "Scale"}, "/dev/ttyS1"},  // not USB: strings are not used
        {{"/dev/ttyUSB0", true, "FTDI", "FT232R USB UART"}, "/dev/ttyUSB0 \u2014 FTDI FT232R USB UART"},
        {{"/dev/ttyUSB1", true, "", "CP2102"}, "/dev/ttyUSB1 \u2014 CP2102"},
        {{"/dev/ttyUSB2", true, "  Prolific ", ""}, "/dev/ttyUSB2 \u2014 Prolific"},
        {{"/dev/ttyACM0", true, "", ""}, "/dev/ttyACM0"},
    };
    // Manufacturer and product are trimmed, and the ones left non-empty are joined by a space
    // after the dash. With "  Prolific " and no product the label ends in "Prolific"; with
    // neither, it is the bare port name.
    for (const auto& c : cases) {
        auto info = qm::scale::describe_serial_port(c.port);
        EXPECT_EQ(info.name, c.port.name);
        EXPECT_EQ(info.label, c.label);
    }
    qm::test::ServiceFixture f;
    auto listed = f.call("list_scale_ports");
    ASSERT_TRUE(listed.ok);
    ASSERT_TRUE(listed.value.is_array());
    // The real ports differ from machine to machine and there may be none, so only the shape of
    // each entry is checked.
    for (const auto& p : listed.value) {
        EXPECT_TRUE(p["name"].is_string());
        EXPECT_THAT(p["label"].get<std::string>(), StartsWith(p["name"].get<std::string>()));
    }
}

TEST(ScaleTest, ReadingsArriveAsEventsAndDisconnectClosesTheReader) {
    qm::test::ServiceFixture f;
    Events events(f.bridge);
    FakeScale scale;
    EXPECT_EQ(f.call("scale_status").value, nullptr);
    auto c = f.call("scale_connect", {{"port", scale.name}, {"baud", 9600}});
    ASSERT_TRUE(c.ok) << c.error();
    EXPECT_EQ(f.call("scale_status").value, scale.name);

    scale.send("ST,GS,+0001.234kg\r\nST,GS,+0001.234kg\r\n");
    scale.send("ST,NT,+0001.234kg\r\n");  // same reading, other text: nothing
    scale.send("US,GS,+0001.240kg\r\n");
    scale.send("ST,GS,+1.5,lb\r\n");
    // Five lines were sent and three events are due: the repeated line and the one differing only
    // in its text add none. Had either been sent, the comparisons by position below would fail.
    auto got = events.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::make_pair(std::string("scale:weight"), weight(1.234, "kg", true, "ST,GS,+0001.234kg")));
    EXPECT_EQ(got[1], std::make_pair(std::string("scale:weight"), weight(1.24, "kg", false, "US,GS,+0001.240kg")));
    EXPECT_EQ(got[2], std::make_pair(std::string("scale:weight"), weight(1.5, "lb", true, "ST,GS,+1.5,lb")));

    EXPECT_EQ(f.call("scale_disconnect").value, nullptr);
    EXPECT_EQ(f.call("scale_status").value, nullptr);
    // The fourth event follows the three weights directly, so a requested disconnect reports the
    // close with no "scale:error" before it.
    got = events.wait_for(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], std::make_pair(std::string("scale:closed"), Json(nullptr)));
    // Disconnecting again is harmless.
    EXPECT_EQ(f.call("scale_disconnect").value, nullptr);
}

TEST(ScaleTest, APortThatGoesAwaySendsErrorThenClosedAndKeepsItsName) {
    qm::test::ServiceFixture f;
    Events events(f.bridge);
    FakeScale scale;
    ASSERT_TRUE(f.call("scale_connect", {{"port", scale.name}, {"baud", 2400}}).ok);
    scale.send("250g\n");
    // Waiting for the reading first makes sure it was delivered before the port hangs up.
    ASSERT_EQ(events.wait_for(1).size(), 1u);
    scale.unplug();
    auto got = events.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].first, "scale:error");
    // The wording comes from the failure itself, so the test asks only for some text.
    EXPECT_TRUE(got[1].second.is_string());
    EXPECT_FALSE(got[1].second.get<std::string>().empty());
    EXPECT_EQ(got[2], std::make_pair(std::string("scale:closed"), Json(nullptr)));
    // The slots keep their values until the front end disconnects.
    EXPECT_EQ(f.call("scale_status").value, scale.name);
    EXPECT_EQ(f.call("scale_disconnect").value, nullptr);
    EXPECT_EQ(f.call("scale_status").value, nullptr);
}

TEST(ScaleTest, ConnectingAgainStopsTheFirstReaderAndStartsAFreshOne) {
    qm::test::ServiceFixture f;
    Events events(f.bridge);
    FakeScale scale;
    ASSERT_TRUE(f.call("scale_connect", {{"port", scale.name}, {"baud", 9600}}).ok);
    scale.send("ST,GS,1.000kg\n");
    ASSERT_EQ(events.wait_for(1).size(), 1u);
    // The same port again (it is opened for exclusive use, so the first
    // reader must have let go of it).
    auto again = f.call("scale_connect", {{"port", scale.name}, {"baud", 19200}});
    ASSERT_TRUE(again.ok) << again.error();
    // Event 0 is the first reader's weight and event 1 its close, which puts the new reader's
    // weight at position 2 below.
    EXPECT_EQ(events.wait_for(2)[1].first, "scale:closed");
    // The new reader's first reading is sent even though it equals the last one.
    scale.send("ST,GS,1.000kg\n");
    auto got = events.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].first, "scale:weight");
    EXPECT_EQ(got[2].second["raw"], "ST,GS,1.000kg");
    EXPECT_EQ(f.call("scale_status").value, scale.name);
}

TEST(ScaleTest, APortThatCannotBeOpenedLeavesTheStateEmpty) {
    qm::test::ServiceFixture f;
    auto missing = f.call("scale_connect", {{"port", "/dev/ttyNOPE9"}, {"baud", 9600}});
    EXPECT_FALSE(missing.ok);
    // The message is the port name followed by the system's text for the failed open.
    EXPECT_EQ(missing.error(), "/dev/ttyNOPE9: No such file or directory");
    EXPECT_EQ(f.call("scale_status").value, nullptr);

    const auto file = f.root / "plain.txt";
    // An ordinary file can be opened but is no terminal, so this reaches a later check than the
    // missing path does.
    qm::test::write_file(file, "x");
    auto not_tty = f.call("scale_connect", {{"port", file.string()}, {"baud", 9600}});
    EXPECT_EQ(not_tty.error(), file.string() + ": not a serial port");

    FakeScale scale;
    // The port itself is good here, which leaves the baud rate as the only reason to refuse.
    auto zero = f.call("scale_connect", {{"port", scale.name}, {"baud", 0}});
    EXPECT_EQ(zero.error(), scale.name + ": invalid baud rate 0");
    auto odd = f.call("scale_connect", {{"port", scale.name}, {"baud", 12345}});  // no constant for it
    EXPECT_TRUE(odd.ok) << odd.error();
    f.call("scale_disconnect");
}

TEST(ScaleTest, ReaderEventsStopAtShutdown) {
    qm::test::ServiceFixture f;
    Events events(f.bridge);
    FakeScale scale;
    ASSERT_TRUE(f.call("scale_connect", {{"port", scale.name}, {"baud", 9600}}).ok);
    // The test goes to the state directly because it needs the reader's own handle, which no
    // command returns.
    auto& state = f.app.states.get<qm::ScaleState>();
    std::shared_ptr<qm::ScaleReaderStop> reader;
    {
        // The pointer is copied under its mutex, and the lock is dropped before `shutdown` is
        // called. The copy keeps the handle alive for the wait below, whatever happens to the slot
        // in the state.
        std::lock_guard lock(state.reader_stop_mutex);
        reader = state.reader_stop;
    }
    ASSERT_NE(reader, nullptr);
    qm::scale::shutdown(state);
    // Once the reader has let go of its port it has sent everything it
    // will send, and none of it (not even "scale:closed") reached the bridge.
    ASSERT_TRUE(reader->wait_released(20000));
    EXPECT_EQ(events.names(), std::vector<std::string>{});
    // Shutdown also clears the port name, unlike a port that goes away by itself.
    EXPECT_EQ(f.call("scale_status").value, nullptr);
}
