// Bytes sent as a JSON list of numbers, the form every command also takes,
// through the whole program: read straight into bytes, so that a large file
// costs about its text and its bytes, and a list bound as a statement's value
// is stored as the same text as before.
#include "../db_crypto/custody_fixture.h"
#include "../program_child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace qm::testing;
using qm::test::ProgramChild;
using qm::test::child_kib;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// "[0,1,…]" of `n` bytes counting up (mod 256), as JSON.stringify writes it.
std::string byte_list_text(std::size_t n) {
    std::string out = "[";
    out.reserve(n * 4 + 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(i % 256);
    }
    return out + "]";
}

}  // namespace

TEST(ByteListProcessTest, ASaveOfBytesSentAsAJsonListHoldsThemAsBytes) {
    TempDir root;
    const fs::path data = root / "data", out = root / "out";
    fs::create_directories(data);
    fs::create_directories(out);
    fs::create_directories(root / "config");
    // Downloads outside the data folder, which the saves never write into.
    spit(root / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + out.string() + "\"\n");
    const char* had = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = had != nullptr ? had : "";
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ProgramChild child(QM_BINARY, data, root / "stderr.txt");
    if (had != nullptr) setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(child.serving());
    const std::size_t n = std::size_t{32} << 20;
    std::string body = "{\"filename\":\"list.bin\",\"bytes\":" + byte_list_text(n) + "}";
    ASSERT_GT(body.size(), std::size_t{110} << 20);
    auto saved = child.call("save_binary_file", body, 120);
    body = std::string();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    const std::string path = json::parse(saved->body).get<std::string>();
    const std::string bytes = slurp(path);
    ASSERT_EQ(bytes.size(), n);
    bool counting = true;
    for (std::size_t i = 0; i < n && counting; ++i) counting = static_cast<unsigned char>(bytes[i]) == i % 256;
    EXPECT_TRUE(counting);
    // A JSON value per byte took about 20 times the bytes (1.98 GB for a 100 MB body).
    EXPECT_LT(child_kib(child.pid(), "VmHWM:"), 640 * 1024) << "KiB at the peak";

    // A statement's value given as a long list is stored as the list's text, as a short one is;
    // a list of values that is all bytes binds each as a number.
    auto sql = [&](const std::string& command, const json& args) {
        auto r = child.call("plugin:sql%7C" + command, args.dump());
        EXPECT_TRUE(r);
        EXPECT_EQ(r ? r->status : 0, 200) << (r ? r->body : "");
        return r ? json::parse(r->body, nullptr, false) : json();
    };
    sql("load", {{"db", "sqlite:lists.db"}});
    sql("execute", {{"db", "sqlite:lists.db"}, {"query", "CREATE TABLE v (short TEXT, long TEXT)"}, {"values", json::array()}});
    std::vector<int> long_list(5000), short_list = {1, 2, 255};
    for (std::size_t i = 0; i < long_list.size(); ++i) long_list[i] = static_cast<int>(i % 256);
    sql("execute", {{"db", "sqlite:lists.db"}, {"query", "INSERT INTO v VALUES (?, ?)"}, {"values", {short_list, long_list}}});
    const json stored = sql("select", {{"db", "sqlite:lists.db"}, {"query", "SELECT short, long FROM v"}, {"values", json::array()}});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["short"], "[1,2,255]");
    EXPECT_EQ(stored[0]["long"], json(long_list).dump());
    const json summed = sql("select", {{"db", "sqlite:lists.db"}, {"query", "SELECT ?1 + ?4999 AS s"}, {"values", long_list}});
    EXPECT_EQ(summed, json::parse("[{\"s\":" + std::to_string(0 + 4998 % 256) + ".0}]"));
}
