// The machine facts: the adapter line rule and the PCI display devices.
#include "ai/system_info.h"
#include "tests/services/service_fixture.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

// A line counts once it is trimmed and is neither empty nor exactly the heading "Name". So "Names"
// passes as an adapter, and a listing with nothing but the heading gives no value rather than an
// empty string.
TEST(AiSystemInfo, TheFirstAdapterLineOfAListing) {
    struct Case {
        const char* listing;
        std::optional<std::string> adapter;
    };
    const std::vector<Case> cases = {
        {"Name  \r\n\r\n  \r\n", std::nullopt},
        {"", std::nullopt},
        {"Name\r\n  NVIDIA GeForce RTX 3060  \r\nIntel(R) UHD Graphics 630\r\n", "NVIDIA GeForce RTX 3060"},
        {"\n\nName\nAMD Radeon(TM) Graphics", "AMD Radeon(TM) Graphics"},
        {"Names\n", "Names"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::ai::first_adapter(c.listing), c.adapter) << c.listing;
}

TEST(AiSystemInfo, DisplayDevicesAreListedFromThePciFolder) {
    auto root = qm::test::fresh_dir("pci");
    // Each value ends in a line feed, so the code under test has to cope with one when it compares
    // the class and joins the two ids.
    auto device = [&](const char* slot, const char* cls, const char* vendor, const char* id) {
        std::filesystem::create_directories(root / slot);
        qm::test::write_file(root / slot / "class", std::string(cls) + "\n");
        qm::test::write_file(root / slot / "vendor", std::string(vendor) + "\n");
        qm::test::write_file(root / slot / "device", std::string(id) + "\n");
    };
    device("0000:00:01.0", "0x020000", "0x8086", "0x100e");  // a network card
    device("0000:00:02.0", "0x030000", "0x1234", "0x1111");  // a VGA adapter
    device("0000:01:00.0", "0x030200", "0x10de", "0x2504");  // a 3D controller
    auto listing = qm::ai::display_adapter_listing(root);
    auto first = qm::ai::first_adapter(listing);
    // The value is dereferenced on the next line, so an empty result has to end the test here.
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("1234:1111"), std::string::npos) << listing;
    EXPECT_NE(listing.find("10de:2504"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("8086:100e"), std::string::npos) << listing;
    // A folder that does not exist has to give a listing without an adapter, not an exception.
    EXPECT_EQ(qm::ai::first_adapter(qm::ai::display_adapter_listing(root / "missing")), std::nullopt);
    std::filesystem::remove_all(root);
}

TEST(AiSystemInfo, TheMachinesFacts) {
    auto info = qm::ai::system_info();
    // The 16 characters are the brace, the quoted key and the colon, so this also pins
    // ram_total_mb as the first key.
    EXPECT_EQ(info.dump().substr(0, 16), R"({"ram_total_mb":)");
    EXPECT_GT(info["ram_total_mb"].get<std::uint64_t>(), 0u);
    EXPECT_GE(info["cpu_cores"].get<std::uint64_t>(), static_cast<std::uint64_t>(1));
    EXPECT_FALSE(info["cpu_name"].get<std::string>().empty());
    // Holds on machines with and without a graphics card: the flag and the name must agree.
    EXPECT_EQ(info["has_gpu"].get<bool>(), !info["gpu_name"].get<std::string>().empty());
}

}  // namespace
