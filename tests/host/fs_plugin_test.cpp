// The file commands stay inside the log folder: what they write there, and
// every way of naming a path outside it being refused with nothing written.
#include "config/app_config.h"
#include "host/bridge.h"
#include "host/fs_plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qm::host::Bridge;
using qm::host::Call;
using qm::host::Json;

// What the responder was given. A command that never answers leaves ok false and value null, so it
// reads as a failure.
struct Answer {
    bool ok = false;
    Json value;
};

class FsPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes and cases that run side by side
        // out of each other's folders. A tree left over under the same name is removed before the
        // new one is built.
        root = fs::temp_directory_path() / ("qm-fs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        logs = root / "data" / "logs";
        // Documents stands beside data, outside the log folder, and serves below as the place that
        // links lead out to.
        docs = root / "Documents";
        fs::create_directories(logs);
        fs::create_directories(docs);
        bridge = std::make_unique<Bridge>(qm::host::Grants(qm::runtime_grants()));
        // The plugin asks for its folder through this callback, which reads the fixture's own
        // member; the captured pointer holds because the bridge belongs to the same fixture.
        bridge->register_plugin(std::make_unique<qm::host::FsPlugin>([this] { return std::optional<fs::path>(logs); }));
    }
    void TearDown() override { fs::remove_all(root); }

    // Passes one command through the bridge and returns what its responder received. The responder
    // writes into the local Answer by reference, so this suits only commands that answer before
    // the bridge's call returns.
    Answer send(const std::string& command, Json args) {
        Answer a;
        Call c;
        c.name = "plugin:fs|" + command;
        c.payload = qm::host::Payload::from_json(std::move(args));
        c.responder = std::make_shared<qm::host::Responder>([&a](bool ok, Json v) {
            a.ok = ok;
            a.value = std::move(v);
        });
        bridge->call(std::move(c));
        return a;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root, logs, docs;
    std::unique_ptr<Bridge> bridge;
};

TEST_F(FsPluginTest, AppendsCreatesListsAndRemovesInsideTheLogFolder) {
    const Json append = {{"append", true}, {"create", true}};
    ASSERT_TRUE(send("mkdir", {{"path", "sub"}, {"options", {{"recursive", true}}}}).ok);
    ASSERT_TRUE(send("write_text_file", {{"path", "quillmer-2026-12-16.jsonl"}, {"contents", "a\n"}, {"options", append}}).ok);
    // The absolute path inside the folder has to reach the same file as the bare name above, so
    // the second write lands behind the first.
    ASSERT_TRUE(send("write_text_file", {{"path", (logs / "quillmer-2026-12-16.jsonl").string()}, {"contents", "b\n"}, {"options", append}}).ok);
    EXPECT_EQ(read(logs / "quillmer-2026-12-16.jsonl"), "a\nb\n");

    const Answer listed = send("read_dir", {{"path", ""}});
    ASSERT_TRUE(listed.ok) << listed.value;
    std::set<std::string> names;
    // A directory gets a trailing slash, so the one comparison checks names and isFile flags
    // together, and the set makes the order of entries irrelevant.
    for (const auto& e : listed.value) names.insert(e["name"].get<std::string>() + (e["isFile"].get<bool>() ? "" : "/"));
    EXPECT_EQ(names, (std::set<std::string>{"quillmer-2026-12-16.jsonl", "sub/"}));

    ASSERT_TRUE(send("remove", {{"path", "quillmer-2026-12-16.jsonl"}}).ok);
    EXPECT_FALSE(fs::exists(logs / "quillmer-2026-12-16.jsonl"));
    // The folder itself is never removed.
    EXPECT_FALSE(send("remove", {{"path", ""}}).ok);
    EXPECT_TRUE(fs::exists(logs));
}

TEST_F(FsPluginTest, WithoutCreateAMissingFileIsAnErrorAndNothingIsMade) {
    const Answer a = send("write_text_file", {{"path", "x.jsonl"}, {"contents", "a"}, {"options", {{"append", true}, {"create", false}}}});
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(fs::exists(logs / "x.jsonl"));
}

TEST_F(FsPluginTest, PathsLeadingOutOfTheLogFolderAreRefusedAndNothingIsWritten) {
    fs::create_symlink(docs, logs / "out");
    // The target is never created, so this link dangles: writing through it would make a new file
    // in Documents.
    fs::create_symlink(docs / "target.txt", logs / "file-link.jsonl");
    // The path under logs-evil begins with the same characters as the log folder, so comparing the
    // start of the text without a separator would let it in.
    const std::vector<std::string> outside = {
        "../escape.txt",
        "sub/../../escape.txt",
        (docs / "escape.txt").string(),
        (logs / ".." / "escape.txt").string(),
        "out/escape.txt",
        "file-link.jsonl",
        (root / "data" / "logs-evil" / "x").string(),
        "/etc/passwd",
    };
    for (const auto& path : outside) {
        for (const std::string command : {"write_text_file", "mkdir", "read_dir", "remove"}) {
            // One set of arguments serves all four commands, with create and recursive on, so that
            // the path is what decides the answer.
            Json args = {{"path", path}, {"contents", "x"}, {"options", {{"append", true}, {"create", true}, {"recursive", true}}}};
            const Answer a = send(command, args);
            EXPECT_FALSE(a.ok) << command << " " << path;
            EXPECT_EQ(a.value, "forbidden path: " + path) << command;
        }
    }
    EXPECT_TRUE(fs::is_empty(docs));
    EXPECT_FALSE(fs::exists(root / "data" / "escape.txt"));
    EXPECT_FALSE(fs::exists(root / "data" / "logs-evil"));
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

// Four threads append 200 lines to one file, 3000 copies of the thread's own letter and a newline
// at a time. A torn write shows as a line of another length or with two letters in it, a lost one
// as a count below 800. The options leave create out, and the file must still come into being.
TEST_F(FsPluginTest, ConcurrentAppendsNeverTearALine) {
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            const std::string line = std::string(3000, static_cast<char>('a' + t)) + "\n";
            for (int i = 0; i < kLines; ++i)
                send("write_text_file", {{"path", "day.jsonl"}, {"contents", line}, {"options", {{"append", true}}}});
        });
    }
    for (auto& th : threads) th.join();
    std::ifstream in(logs / "day.jsonl");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.size(), 3000u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count << " mixes two writers";
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
