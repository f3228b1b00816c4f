// The whole program under arguments nested far deeper than any page sends:
// commands that copy, print or walk their arguments once overflowed the
// stack on them. The loopback server refuses them and goes on serving.
#include "host/call_json.h"

#include "../db_crypto/custody_fixture.h"
#include "../program_child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

using namespace qm::testing;
using qm::test::ProgramChild;

namespace {

// `levels` of nesting in all: the arguments object, then arrays around `leaf`
// as the value of `key`.
std::string nested(const std::string& head, const std::string& key, std::size_t levels, const std::string& leaf) {
    return "{" + head + "\"" + key + "\":" + std::string(levels - 1, '[') + leaf + std::string(levels - 1, ']') + "}";
}

bool running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

TEST(DeepArgumentsProcessTest, TheLoopbackServerRefusesArgumentsBeyondTheLimitAndGoesOnServing) {
    TempDir data;
    ProgramChild child(QM_BINARY, data.path, data / "stderr.txt");
    ASSERT_TRUE(child.serving());
    const std::size_t limit = qm::host::kMaxCallDepth;
    struct Case {
        const char* command;
        std::string head, key, leaf;
    };
    const Case cases[] = {
        {"plugin:event%7Cemit", R"("event":"deep",)", "payload", "0"},
        {"process_image", R"("options":{},)", "dataB64", "\"\""},
        {"apply_sync_events", "", "events", ""},
    };
    for (const auto& c : cases) {
        for (std::size_t levels : {limit + 1, std::size_t{87600}}) {
            auto r = child.call(c.command, nested(c.head, c.key, levels, c.leaf));
            ASSERT_TRUE(r) << c.command << " " << levels;
            EXPECT_EQ(r->status, 400) << c.command << " " << levels;
            EXPECT_EQ(r->body, nlohmann::json(qm::host::kCallTooDeepText).dump()) << c.command << " " << levels;
            ASSERT_TRUE(running(child.pid())) << c.command << " " << levels;
        }
    }
    // At the limit the call reaches its command and is carried out.
    auto at_limit = child.call("plugin:event%7Cemit", nested(cases[0].head, "payload", limit, "0"));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->status, 200) << at_limit->body;
    EXPECT_EQ(at_limit->body, "null");
    auto after = child.call("get_last_backup_time", "{}");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_TRUE(running(child.pid()));
    EXPECT_EQ(child.stop(), 0);
}
