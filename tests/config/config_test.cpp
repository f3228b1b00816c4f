/*
 * Pins the application's built-in configuration: the content security policy, the context with its
 * windows, plugin settings and grants, the version parser, and the thread the context is built on.
 * The expected values are literals, so a deliberate change to the configuration has to be made
 * here as well. The last two tests pass their own build function to the thread runner, one to look
 * at the thread from inside and one to fail on it.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>
#include <pthread.h>

TEST(ConfigTest, ReleasePolicyIsTheThirteenDirectivesInOrder) {
    // The three made-up origins show where each one goes: the first two into img-src, the third
    // into connect-src.
    qm::PolicyOrigins o{"http://a.test", "https://a.test", "http://ipc.test"};
    EXPECT_EQ(qm::content_security_policy(false, o, {"'sha256-abc='"}),
              "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: asset: http://a.test https://a.test; font-src 'self' data:; "
              "media-src 'self' data: blob:; frame-src 'self' data: blob:; worker-src 'self' blob:; "
              "child-src 'self' blob:; connect-src 'self' ipc: http://ipc.test https: http: ws: wss: data: blob:; "
              "object-src 'none'; base-uri 'self'; form-action 'self'");
    auto dev = qm::content_security_policy(true, o, {"'sha256-abc='"});
    // A browser ignores 'unsafe-inline' in a source list that also holds a hash, so the
    // development policy must leave the hashes out.
    EXPECT_NE(dev.find("script-src 'self' 'unsafe-inline' 'unsafe-eval';"), std::string::npos);
    EXPECT_EQ(dev.find("sha256"), std::string::npos);
    EXPECT_EQ(qm::kFrozenDirectives, std::vector<std::string>{"style-src"});
}

TEST(ConfigTest, BuildsIdentityWindowsAndPluginSettings) {
    qm::AppContext c;
    qm::build_app_context(c, {});
    EXPECT_EQ(c.product_name, "Quillmer");
    EXPECT_EQ(c.identifier, "co.lorvinhaus.quillmer");
    EXPECT_EQ(c.semver.major, 1u);
    EXPECT_EQ(c.semver.minor, 34u);
    // Both windows are taken by index below, so a wrong count has to stop the test here.
    ASSERT_EQ(c.windows.size(), 2u);
    const auto& main = c.windows[0];
    const auto& ivra = c.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_TRUE(main.maximized && main.visible && !main.decorations && !main.drag_drop_enabled);
    EXPECT_EQ(*main.min_width, 400);
    EXPECT_EQ(ivra.url, "/?ivra");
    EXPECT_TRUE(!ivra.visible && ivra.transparent && ivra.always_on_top && !ivra.resizable && !ivra.shadow);
    EXPECT_EQ(c.plugin_settings["sql"], nullptr);
    EXPECT_EQ(c.plugin_settings["updater"]["pubkey"].get<std::string>().size(), 152u);
    const auto endpoint = c.plugin_settings["updater"]["endpoints"][0].get<std::string>();
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    EXPECT_NE(endpoint.find("/updates/manifest.json"), std::string::npos);
    EXPECT_EQ(c.default_icon.size(), 4096u);
    EXPECT_EQ(c.grants.size(), 163u);
}

TEST(ConfigTest, VersionsParseStrictly) {
    EXPECT_NO_THROW(qm::parse_semver("1.34.0"));
    // In turn: a part too few, a part too many, a prefix, a leading zero, an empty part, nothing
    // at all, and a dash with no pre-release after it.
    for (const char* bad : {"1.34", "1.34.0.1", "v1.34.0", "1.034.0", "1..0", "", "1.34.0-"})
        EXPECT_THROW(qm::parse_semver(bad), std::invalid_argument) << bad;
}

TEST(ConfigTest, BuildsOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    // The callback runs on the new thread, so the stack size and thread id are read there and
    // carried out by reference. It must still fill the slot, which comes back as ctx.
    auto ctx = qm::build_context_on_config_thread({}, [&](qm::AppContext& slot, qm::host::AssetTable a) {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(caller, pthread_self());
        qm::build_app_context(slot, a);
    });
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024u * 1024u);
    EXPECT_EQ(ctx.product_name, "Quillmer");
}

TEST(ConfigDeathTest, AFailedBuildEndsTheProcessWithStatus101) {
    // The death test runs the statement in a child process and matches the text against its
    // standard error. An exception that reached the caller would not give status 101.
    EXPECT_EXIT(qm::build_context_on_config_thread(
                    {}, [](qm::AppContext&, qm::host::AssetTable) { throw std::runtime_error("bad"); }),
                ::testing::ExitedWithCode(101), "application configuration panicked");
}
