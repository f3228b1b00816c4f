// The setup step: staged restores finished first, then the updater
// registered from its settings.
#include "lib/setup.h"

#include "config/app_config.h"
#include "host/bridge.h"
#include "lib/app.h"

#include "../db_crypto/custody_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qm::testing;

TEST(SetupTest, FinishesStagedRestoresThenRegistersTheUpdater) {
    TempDir dir;
    // The staged copy is the database's name plus ".restoring". The two contents differ so that
    // the check on quillmer.db below shows which one won.
    spit(dir / "quillmer.db", "old");
    spit(dir / "quillmer.db.restoring", "restored");
    qm::AppContext context;
    // Must come before the bridge is made, which takes its grants from this context.
    qm::build_app_context(context, {});
    qm::host::Bridge bridge(context.grants);
    qm::App app;
    app.data_dir = dir.path;
    // Capturing has to begin before the setup runs, as the restore message is written during it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qm::app_setup(app, bridge, context), std::nullopt);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("[restore] Database restored successfully."));
    EXPECT_EQ(slurp(dir / "quillmer.db"), "restored");
    EXPECT_NE(bridge.plugin("updater"), nullptr);
}

TEST(SetupTest, UnusableUpdaterSettingsStopTheStart) {
    TempDir dir;
    // Settings that work serve as the base, so a case differs from them in one field and its error
    // can come from nothing else.
    qm::AppContext good;
    qm::build_app_context(good, {});
    const auto updater = good.plugin_settings["updater"];
    auto with = [&](const char* key, nlohmann::ordered_json value) {
        // Works on a copy, so one case's broken field does not carry over into the next.
        auto s = updater;
        s[key] = std::move(value);
        return s;
    };
    // The last message ends in a colon because a detail follows it, which is why the check
    // compares the start and not the whole text.
    const std::pair<nlohmann::ordered_json, std::string> cases[] = {
        {nullptr, "the updater's settings are missing"},
        {with("endpoints", nlohmann::ordered_json::array()), "the updater has no endpoints"},
        {with("endpoints", {"http://updates.example/manifest.json"}), "an updater endpoint is not an https address"},
        {with("pubkey", ""), "the updater has no public key"},
        {with("pubkey", "not base64!"), "the updater's public key is not base64: "},
    };
    for (const auto& [settings, error] : cases) {
        // A new context and bridge for each case, so a missing updater plugin is the result of
        // this case alone.
        qm::AppContext context;
        context.plugin_settings = {{"updater", settings}};
        qm::host::Bridge bridge(context.grants);
        qm::App app;
        app.data_dir = dir.path;
        auto err = qm::app_setup(app, bridge, context);
        ASSERT_TRUE(err.has_value()) << settings;
        EXPECT_THAT(*err, testing::StartsWith(error));
        EXPECT_EQ(bridge.plugin("updater"), nullptr);
    }
}
