// The device facts read from a tree laid out as Linux lays out /sys, /proc
// and /etc: what a laptop, a desktop without a battery and a bare virtual
// machine answer, and the bridge carrying them to the page.
#include "config/app_config.h"
#include "host/bridge.h"
#include "platform/device_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using qm::host::Json;
using qm::platform::DeviceFactsRoots;

// Gives each test a tree of its own under the temp folder, which the functions under test read in
// place of the real system root. A test first fills it with `put` or `laptop` and then passes
// `roots()`; whatever it leaves out is a missing file to the code being tested.
class DeviceFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's trees.
        root = fs::temp_directory_path() / ("qm-facts-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a tree under the same name, and its files would
        // turn up in the answers.
        fs::remove_all(root);
        fs::create_directories(root / "data");
    }
    void TearDown() override { fs::remove_all(root); }

    // Takes the path as it is on a real system. The leading slash has to go first, because joining
    // an absolute path to `root` would discard `root` and write to the real /sys or /proc.
    void put(const std::string& path, const std::string& text) {
        const fs::path file = root / fs::path(path).relative_path();
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The first root stands for "/", the second is the data folder whose disk is measured.
    DeviceFactsRoots roots() const { return {root, root / "data"}; }

    // A laptop running on battery: mains unplugged, the built-in screen on, nothing on the HDMI
    // connector, Wi-Fi up and the cable network down.
    void laptop() {
        put("/sys/class/dmi/id/sys_vendor", "LENOVO\n");
        put("/sys/class/dmi/id/product_name", "ThinkPad T14 Gen 3\n");
        put("/sys/class/dmi/id/board_name", "21AH00BSUS\n");
        // Two processor blocks make two cores, though the model name is reported once.
        put("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-1245U\n\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i5-1245U\n");
        put("/proc/meminfo", "MemTotal:       16096460 kB\nMemFree:         1000000 kB\n");
        put("/proc/sys/kernel/hostname", "counter-1\n");
        put("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
        put("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        put("/sys/class/power_supply/AC/type", "Mains\n");
        put("/sys/class/power_supply/AC/online", "0\n");
        put("/sys/class/power_supply/BAT0/type", "Battery\n");
        put("/sys/class/power_supply/BAT0/present", "1\n");
        put("/sys/class/power_supply/BAT0/capacity", "83\n");
        put("/sys/class/power_supply/BAT0/status", "Discharging\n");
        put("/sys/class/drm/card0-eDP-1/status", "connected\n");
        // The connector has two modes, and the answer is expected to carry the first, 1920x1200.
        put("/sys/class/drm/card0-eDP-1/modes", "1920x1200\n1600x1200\n");
        put("/sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
        // The loopback interface has another type than the two real ones, and is expected to be
        // left out of the answer.
        put("/sys/class/net/lo/type", "772\n");
        put("/sys/class/net/lo/operstate", "unknown\n");
        put("/sys/class/net/wlp0s20f3/type", "1\n");
        put("/sys/class/net/wlp0s20f3/operstate", "up\n");
        put("/sys/class/net/wlp0s20f3/address", "a4:c3:f0:12:34:56\n");
        // An empty folder is enough: its presence is what sets this interface apart as wireless.
        fs::create_directories(root / "sys/class/net/wlp0s20f3/wireless");
        put("/sys/class/net/enp0s31f6/type", "1\n");
        put("/sys/class/net/enp0s31f6/operstate", "down\n");
        put("/sys/class/net/enp0s31f6/address", "8c:8c:aa:00:11:22\n");
    }

    fs::path root;
};

TEST_F(DeviceFactsTest, ALaptopTellsItsMakeModelSystemAndMemoryButNothingThatNamesIt) {
    laptop();
    const Json info = qm::platform::device_info(roots());
    EXPECT_EQ(info["manufacturer"], "LENOVO");
    EXPECT_EQ(info["model"], "ThinkPad T14 Gen 3");
    EXPECT_EQ(info["board"], "21AH00BSUS");
    EXPECT_EQ(info["hardware"], "Intel(R) Core(TM) i5-1245U");
    EXPECT_EQ(info["device_name"], "counter-1");
    EXPECT_EQ(info["os"], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(info["kernel"], "6.1.0-18-amd64");
    EXPECT_EQ(info["cpu_cores"], 2);
    // The file gives kB, the answer bytes: 16096460 * 1024 = 16482775040. That is more than 32
    // bits hold, hence the ull.
    EXPECT_EQ(info["memory_bytes"], 16096460ull * 1024);
    // One data folder is one device: the hardware never names it.
    EXPECT_TRUE(info["uuid"].is_null());
    EXPECT_TRUE(info["serial"].is_null());
}

TEST_F(DeviceFactsTest, ALaptopTellsItsBatteryScreenAndInterfaces) {
    laptop();
    // Comparing the whole object also catches a field too many. `plugged` comes from the AC supply
    // and the rest from BAT0.
    EXPECT_EQ(qm::platform::battery_info(roots()),
              Json({{"present", true}, {"level", 83}, {"charging", false}, {"status", "Discharging"}, {"plugged", false}}));
    EXPECT_EQ(qm::platform::display_info(roots()),
              Json({{"displays", Json::array({{{"name", "card0-eDP-1"}, {"width", 1920}, {"height", 1200}}})}}));
    const Json net = qm::platform::network_info(roots());
    // Three interfaces were laid out, so a size of 2 shows that lo was dropped.
    ASSERT_EQ(net["interfaces"].size(), 2u);
    // The answer is in order of name, enp before wlp, although the tree was built the other way
    // round. The indexes below rely on that.
    EXPECT_EQ(net["interfaces"][0]["name"], "enp0s31f6");
    EXPECT_EQ(net["interfaces"][0]["up"], false);
    EXPECT_EQ(net["interfaces"][0]["wireless"], false);
    EXPECT_EQ(net["interfaces"][1]["name"], "wlp0s20f3");
    EXPECT_EQ(net["interfaces"][1]["mac"], "a4:c3:f0:12:34:56");
    EXPECT_EQ(net["interfaces"][1]["up"], true);
    EXPECT_EQ(net["interfaces"][1]["wireless"], true);
}

TEST_F(DeviceFactsTest, ABareMachineAnswersNullsAndNoBattery) {
    // A virtual machine: placeholders in DMI, no power supply, no connector, no os-release.
    put("/sys/class/dmi/id/sys_vendor", "To Be Filled By O.E.M.\n");
    // A blank name has to count as no answer, like the vendor's placeholder text above.
    put("/sys/class/dmi/id/product_name", "\n");
    // The battery's folder exists but says that nothing is in it, so a folder of type Battery is
    // not enough to report a battery.
    put("/sys/class/power_supply/BAT1/type", "Battery\n");
    put("/sys/class/power_supply/BAT1/present", "0\n");
    const Json info = qm::platform::device_info(roots());
    // The fields stay in the answer with null values, so the page finds the same names on any
    // machine.
    for (const char* field : {"manufacturer", "model", "board", "hardware", "device_name", "os", "kernel", "cpu_cores", "memory_bytes"})
        EXPECT_TRUE(info[field].is_null()) << field;
    EXPECT_EQ(qm::platform::battery_info(roots()),
              Json({{"present", false}, {"level", nullptr}, {"charging", nullptr}, {"status", nullptr}, {"plugged", nullptr}}));
    // Lists come back empty and not null when there is nothing to list.
    EXPECT_EQ(qm::platform::display_info(roots()), Json({{"displays", Json::array()}}));
    EXPECT_EQ(qm::platform::network_info(roots()), Json({{"interfaces", Json::array()}}));
}

TEST_F(DeviceFactsTest, StorageMeasuresTheDataFoldersDisk) {
    // The sizes come from the real disk under the temp folder, so only their relation can be
    // checked, not their values.
    const Json s = qm::platform::storage_info(roots());
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["path"], (root / "data").string());
    EXPECT_GT(s["total_bytes"].get<std::uint64_t>(), 0u);
    // Available may be lower than free, because a file system can hold back blocks for the
    // superuser.
    EXPECT_LE(s["available_bytes"].get<std::uint64_t>(), s["free_bytes"].get<std::uint64_t>());
    EXPECT_LE(s["free_bytes"].get<std::uint64_t>(), s["total_bytes"].get<std::uint64_t>());
    // A folder that does not exist gives null for the whole answer, not an object of nulls.
    EXPECT_TRUE(qm::platform::storage_info({root, root / "missing"}).is_null());
}

TEST_F(DeviceFactsTest, TheBridgeAnswersEveryGrantedCommand) {
    laptop();
    // Uses the program's own grants and not a list made for the test, so a command missing from
    // them fails here.
    qm::host::Bridge bridge(qm::host::Grants(qm::runtime_grants()));
    // The bridge takes over the plugin, which reads the same laptop tree as the direct calls
    // above.
    bridge.register_plugin(std::make_unique<qm::platform::DeviceInfoPlugin>(roots()));
    for (const char* command : {"get_device_info", "get_battery_info", "get_display_info", "get_network_info", "get_storage_info"}) {
        // Starts as false, so a command that gets no answer at all fails as well.
        bool ok = false;
        Json value;
        qm::host::Call c;
        c.name = std::string("plugin:device-info|") + command;
        c.payload = qm::host::Payload::from_json(Json::object());
        // Writes to locals of this loop pass by reference, and they are checked right after the
        // call. The answer therefore has to arrive before `call` returns.
        c.responder = std::make_shared<qm::host::Responder>([&](bool success, Json v) {
            ok = success;
            value = std::move(v);
        });
        bridge.call(std::move(c));
        EXPECT_TRUE(ok) << command << ": " << value.dump();
        EXPECT_TRUE(value.is_object()) << command;
    }
}

}  // namespace
