// System notifications: notify-send when present (its arguments exactly, no
// shell), unavailability said plainly when not, and the recording stand-in.
#include "platform/notifications.h"

#include "../db_crypto/custody_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace qm::testing;
using qm::host::Json;

namespace {

// What the responder was given: on success `value` is the command's result, on failure it holds
// the error text.
struct Answer {
    bool ok;
    Json value;
};

// Turns the plugin's callback style into a plain return value. The responder fulfils a promise and
// the future blocks until it does, so a command may answer from this thread or another. Each
// command must answer exactly once: without an answer this waits forever, and a second `set_value`
// would throw.
Answer call(qm::NotificationPlugin& p, const std::string& command, Json args = Json::object()) {
    std::promise<Answer> done;
    qm::host::Call c;
    c.payload = qm::host::Payload::from_json(std::move(args));
    c.responder = std::make_shared<qm::host::Responder>([&done](bool ok, Json v) { done.set_value({ok, std::move(v)}); });
    p.handle(command, std::move(c));
    return done.get_future().get();
}

// PATH belongs to the whole process, so the change lasts only for the scope and later tests get
// the former value back.
struct PathOverride {
    std::string old;
    explicit PathOverride(const std::string& path) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", old.c_str(), 1); }
};

}  // namespace

TEST(NotificationPluginTest, RecordsUnderServe) {
    auto p = qm::NotificationPlugin::recording();
    EXPECT_EQ(call(p, "is_permission_granted").value, true);
    EXPECT_EQ(call(p, "request_permission").value, "granted");
    EXPECT_TRUE(call(p, "notify", {{"options", {{"title", "Quillmer update available"}, {"body", "New version 1.35.0"}}}}).ok);
    EXPECT_FALSE(call(p, "notify", {{"options", {{"body", "no title"}}}}).ok);
    auto active = call(p, "get_active");
    // One entry after two calls: the notification without a title was refused and left no record.
    ASSERT_EQ(active.value.size(), 1u);
    EXPECT_EQ(active.value[0]["body"], "New version 1.35.0");
    EXPECT_EQ(call(p, "create_channel").value, "command plugin:notification|create_channel is not available yet");
}

TEST(NotificationPluginTest, UsesNotifySendOrSaysItIsUnavailable) {
    TempDir dir;
    {
        // The folder is still empty, so no notify-send can be found even on a machine that has one
        // installed.
        PathOverride path(dir.path.string());
        auto p = qm::NotificationPlugin::desktop();
        EXPECT_EQ(call(p, "is_permission_granted").value, false);
        EXPECT_EQ(call(p, "request_permission").value, "denied");
        auto r = call(p, "notify", {{"options", {{"title", "t"}}}});
        EXPECT_FALSE(r.ok);
        EXPECT_THAT(r.value.get<std::string>(), testing::HasSubstr("not available"));
    }
    const auto out = dir / "args";
    spit(dir / "notify-send", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() + "'\n");
    std::filesystem::permissions(dir / "notify-send", std::filesystem::perms::owner_all);
    PathOverride path(dir.path.string());
    auto p = qm::NotificationPlugin::desktop();
    EXPECT_EQ(call(p, "is_permission_granted").value, true);
    ASSERT_TRUE(call(p, "notify", {{"options", {{"title", "-n $(rm x)"}, {"body", "v1.35.0; ok"}}}}).ok);
    // The answer may come before the script has written its file, so this polls for up to 100 × 50
    // ms, five seconds.
    for (int i = 0; i < 100 && slurp(out).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The title starts with a dash and holds `$(rm x)`, and the body holds a semicolon. All arrive
    // unchanged, with `--` ahead of them so that the title is not read as an option.
    EXPECT_EQ(slurp(out), "--app-name=Quillmer\n--\n-n $(rm x)\nv1.35.0; ok\n");
}
