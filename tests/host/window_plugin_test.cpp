// The window plugin: which window a command acts on, and what it answers
// without a window transport.
#include "config/app_config.h"
#include "host/bridge.h"
#include "host/core_plugins.h"
#include "host/window_plugin.h"

#include <gtest/gtest.h>

namespace {

using qm::host::Bridge;
using qm::host::Call;
using qm::host::Json;

struct Answer {
    bool ok = false;
    Json value;
};

Answer send(Bridge& b, const std::string& name, const std::string& window, Json args = Json::object()) {
    Answer a;
    Call c;
    c.name = name;
    c.window = window;
    c.payload = qm::host::Payload::from_json(std::move(args));
    c.responder = std::make_shared<qm::host::Responder>([&a](bool ok, Json v) {
        a.ok = ok;
        a.value = std::move(v);
    });
    b.call(std::move(c));
    return a;
}

// Records what it was asked and knows one window, "main".
class FakeControls : public qm::host::WindowControls {
public:
    bool run(const std::string& command, const std::string& label, Done done) override {
        if (command != "minimize" && command != "is_maximized") return false;
        asked.push_back(command + "@" + label);
        if (label != "main") done(std::nullopt);
        else done(command == "is_maximized" ? Json(true) : Json(nullptr));
        return true;
    }
    std::vector<std::string> asked;
};

TEST(WindowPluginTest, WithoutAWindowEveryCommandSaysItIsNotAvailable) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    b.register_plugin(std::make_unique<qm::host::WindowPlugin>());
    const Answer a = send(b, "plugin:window|minimize", "main");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "command plugin:window|minimize is not available yet");
}

TEST(WindowPluginTest, CommandsActOnTheCallersWindowUnlessALabelIsGiven) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    auto plugin = std::make_unique<qm::host::WindowPlugin>();
    auto controls = std::make_shared<FakeControls>();
    plugin->set_controls(controls);
    b.register_plugin(std::move(plugin));

    EXPECT_EQ(send(b, "plugin:window|is_maximized", "main").value, Json(true));
    EXPECT_TRUE(send(b, "plugin:window|minimize", "main", {{"label", "main"}}).ok);
    const Answer missing = send(b, "plugin:window|minimize", "main", {{"label", "ghost"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "window not found: ghost");
    const Answer bad = send(b, "plugin:window|minimize", "main", {{"label", 7}});
    EXPECT_EQ(bad.value, "invalid args `label` for command `minimize`: expected a string");
    // A granted command the controls do not offer is still not built.
    EXPECT_EQ(send(b, "plugin:window|title", "main").value, "command plugin:window|title is not available yet");
    EXPECT_EQ(controls->asked, (std::vector<std::string>{"is_maximized@main", "minimize@main", "minimize@ghost"}));
}

}  // namespace

namespace {

// The page of a window takes over its close by listening for the close request.
TEST(CloseRequestsTest, APageListeningForCloseRequestsTakesOverItsWindowsClose) {
    auto& registry = qm::host::close_requests();
    registry.reset("main");
    registry.reset("ivra");
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    b.register_plugin(std::make_unique<qm::host::EventPlugin>(b));
    const Json close = {{"event", qm::host::kCloseRequestedEvent}};

    EXPECT_TRUE(send(b, "plugin:event|listen", "main", {{"event", "orders:refresh"}}).ok);
    EXPECT_FALSE(registry.intercepts("main")) << "another event says nothing about closing";

    EXPECT_TRUE(send(b, "plugin:event|listen", "main", close).ok);
    EXPECT_TRUE(send(b, "plugin:event|listen", "main", close).ok);
    EXPECT_TRUE(registry.intercepts("main"));
    EXPECT_FALSE(registry.intercepts("ivra")) << "only the window whose page listens";

    // Two listeners: the window stays handled until both are gone.
    EXPECT_TRUE(send(b, "plugin:event|unlisten", "main", close).ok);
    EXPECT_TRUE(registry.intercepts("main"));
    EXPECT_TRUE(send(b, "plugin:event|unlisten", "main", close).ok);
    EXPECT_FALSE(registry.intercepts("main"));
    // An unlisten too many never goes below nobody.
    EXPECT_TRUE(send(b, "plugin:event|unlisten", "main", close).ok);
    EXPECT_TRUE(send(b, "plugin:event|listen", "main", close).ok);
    EXPECT_TRUE(registry.intercepts("main"));

    // A reloaded page starts without listeners: the window closes again.
    registry.reset("main");
    EXPECT_FALSE(registry.intercepts("main"));
}

}  // namespace
