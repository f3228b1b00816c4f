// The window plugin: which window a command acts on, and what it answers
// without a window transport.
#include "config/app_config.h"
#include "host/bridge.h"
#include "host/core_plugins.h"
#include "host/window_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using qm::host::Bridge;
using qm::host::Call;
using qm::host::Json;

// The defaults read as a refusal with a null value, so a call nobody answered also shows `ok ==
// false`. Tests of a refusal therefore compare the text in `value` as well.
struct Answer {
    bool ok = false;
    Json value;
};

// Sends one call as if from the page of `window` and hands back its answer. The responder writes
// into the local `a` by reference, so this helper suits only commands that answer before `call()`
// returns; a later answer would reach a variable that is gone.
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
    // The result has three forms: `false` means the command is not offered and `done` is not
    // called, `nullopt` means there is no such window, and a Json value is the answer of a command
    // that ran.
    bool run(const std::string& command, const std::string& label, Done done) override {
        if (command != "minimize" && command != "is_maximized") return false;
        // Recorded before the label is checked, so a request for an unknown window shows up in
        // `asked` too, while a command turned down above leaves no trace.
        asked.push_back(command + "@" + label);
        if (label != "main") done(std::nullopt);
        else done(command == "is_maximized" ? Json(true) : Json(nullptr));
        return true;
    }
    std::vector<std::string> asked;
};

TEST(WindowPluginTest, WithoutAWindowEveryCommandSaysItIsNotAvailable) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    // Registered without `set_controls()`, so the plugin has nothing to pass the command to. The
    // answer names the command in full, prefix included.
    b.register_plugin(std::make_unique<qm::host::WindowPlugin>());
    const Answer a = send(b, "plugin:window|minimize", "main");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "command plugin:window|minimize is not available yet");
}

TEST(WindowPluginTest, CommandsActOnTheCallersWindowUnlessALabelIsGiven) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    auto plugin = std::make_unique<qm::host::WindowPlugin>();
    auto controls = std::make_shared<FakeControls>();
    // Set before the plugin is moved into the bridge, since `plugin` is empty afterwards. The test
    // keeps its own shared pointer to read `asked` at the end.
    plugin->set_controls(controls);
    b.register_plugin(std::move(plugin));

    EXPECT_EQ(send(b, "plugin:window|is_maximized", "main").value, Json(true));
    EXPECT_TRUE(send(b, "plugin:window|minimize", "main", {{"label", "main"}}).ok);
    // The caller is still "main", but the label in the arguments wins: the controls are asked for
    // "ghost", answer `nullopt`, and the plugin turns that into the text below.
    const Answer missing = send(b, "plugin:window|minimize", "main", {{"label", "ghost"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "window not found: ghost");
    const Answer bad = send(b, "plugin:window|minimize", "main", {{"label", 7}});
    EXPECT_EQ(bad.value, "invalid args `label` for command `minimize`: expected a string");
    // A granted command the controls do not offer is still not built.
    EXPECT_EQ(send(b, "plugin:window|title", "main").value, "command plugin:window|title is not available yet");
    // Five calls leave three entries: the numeric label was refused before the controls were
    // asked, and `title` was turned down before it was recorded.
    EXPECT_EQ(controls->asked, (std::vector<std::string>{"is_maximized@main", "minimize@main", "minimize@ghost"}));
}

}  // namespace

namespace {

// The page of a window takes over its close by listening for the close request.
TEST(CloseRequestsTest, APageListeningForCloseRequestsTakesOverItsWindowsClose) {
    // The registry is reached through a function and not through this bridge, so listeners counted
    // elsewhere in the process could still be there. Both labels are reset to start from nobody
    // listening.
    auto& registry = qm::host::close_requests();
    registry.reset("main");
    registry.reset("ivra");
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    b.register_plugin(std::make_unique<qm::host::EventPlugin>(b));
    const Json close = {{"event", qm::host::kCloseRequestedEvent}};

    EXPECT_TRUE(send(b, "plugin:event|listen", "main", {{"event", "orders:refresh"}}).ok);
    EXPECT_FALSE(registry.intercepts("main")) << "another event says nothing about closing";

    // Listening twice to the same event counts as two listeners. The count for "main" then goes 2,
    // 1, 0 with the two unlistens below.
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
    // This shows the count stopped at zero: had the extra unlisten taken it to -1, this listen
    // would only bring it back to 0 and the window would not be intercepted.
    EXPECT_TRUE(send(b, "plugin:event|listen", "main", close).ok);
    EXPECT_TRUE(registry.intercepts("main"));

    // A reloaded page starts without listeners: the window closes again.
    registry.reset("main");
    EXPECT_FALSE(registry.intercepts("main"));
}

}  // namespace

namespace {

using qm::host::RecreatableWindow;
using qm::host::WebviewPlugin;

// Makes windows on request: records each label it was asked for, and fails
// with `failure` when one is set.
class FakeMaker : public qm::host::WindowControls {
public:
    bool run(const std::string&, const std::string&, Done) override { return false; }
    // Answers through `done` before returning, which lets the synchronous `send()` see the result.
    // `true` means the request was taken, even when `failure` holds an error; an empty `failure`
    // reports success.
    bool create(const std::string& label, Created done) override {
        asked.push_back(label);
        done(failure);
        return true;
    }
    std::vector<std::string> asked;
    std::optional<std::string> failure;
};

// A bridge with the webview plugin, the fake behind it and a log of the events that reach "main".
// The subscription captures `this`, so a Maker has to stay where it was built.
struct Maker {
    Bridge bridge{qm::host::Grants(qm::runtime_grants())};
    std::shared_ptr<FakeMaker> fake = std::make_shared<FakeMaker>();
    std::vector<std::pair<std::string, Json>> events;

    explicit Maker(bool with_controls = true) {
        auto plugin = std::make_unique<WebviewPlugin>(bridge, std::vector<RecreatableWindow>{{"ivra", "/?ivra"}},
                                                      "quillmer://localhost");
        if (with_controls) plugin->set_controls(fake);
        bridge.register_plugin(std::move(plugin));
        bridge.subscribe("main", [this](const std::string& event, const Json& payload) {
            events.emplace_back(event, payload);
        });
    }
    // The command expects its settings under one `options` key. `Json::object()` states that the
    // nested braces are an object, so the JSON library need not guess between object and array.
    Answer create(Json options) {
        return send(bridge, "plugin:webview|create_webview_window", "main", Json::object({{"options", std::move(options)}}));
    }
};

const Json kIvraOptions = {{"label", "ivra"},       {"url", "quillmer://localhost/?ivra"}, {"title", "IVRA"},
                           {"width", 320},          {"height", 460},                       {"decorations", false},
                           {"transparent", true},   {"alwaysOnTop", true},                 {"resizable", false},
                           {"shadow", false}};

TEST(WebviewPluginTest, WithoutAWindowTransportCreatingSaysItIsNotAvailable) {
    Maker m(false);
    const Answer a = m.create(kIvraOptions);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "command plugin:webview|create_webview_window is not available yet");
    // No event at all: `window:error` belongs to a creation that was tried and failed, not to a
    // command that is unavailable.
    EXPECT_TRUE(m.events.empty());
}

TEST(WebviewPluginTest, RefusesWindowsOutsideTheListAndAddressesOtherThanTheWindowsOwnPage) {
    struct Case {
        const char* name;
        Json options;
        std::string refusal;
    };
    // One text covers the malformed shapes, including a `url` that is no string, although it
    // speaks only of the label.
    const std::string bad_args =
        "invalid args `options` for command `create_webview_window`: expected an object with a string `label`";
    const std::vector<Case> cases = {
        {"no options", nullptr, bad_args},
        {"a label that is no text", {{"label", 3}}, bad_args},
        {"an address that is no text", {{"label", "ivra"}, {"url", 7}}, bad_args},
        {"the main window", {{"label", "main"}, {"url", "quillmer://localhost/"}}, "window main cannot be created"},
        {"a window of its own", {{"label", "popup"}, {"url", "/?ivra"}}, "window popup cannot be created"},
        {"another site", {{"label", "ivra"}, {"url", "https://example.com/?ivra"}},
         "window ivra opens only its own page, not https://example.com/?ivra"},
        {"another page of the application", {{"label", "ivra"}, {"url", "quillmer://localhost/#/settings"}},
         "window ivra opens only its own page, not quillmer://localhost/#/settings"},
        {"a look-alike origin", {{"label", "ivra"}, {"url", "quillmer://localhost.example/?ivra"}},
         "window ivra opens only its own page, not quillmer://localhost.example/?ivra"},
        {"a local file", {{"label", "ivra"}, {"url", "file:///etc/passwd"}},
         "window ivra opens only its own page, not file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Maker for each row, so that `asked` and `events` hold nothing from the row before.
        Maker m;
        const Answer a = m.create(c.options);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.refusal);
        EXPECT_TRUE(m.fake->asked.empty()) << "a refused window is never made";
        EXPECT_TRUE(m.events.empty());
    }
}

TEST(WebviewPluginTest, MakesTheAssistantsWindowAgainAndAnnouncesIt) {
    // The accepted forms of the address: in full, as a bare path, and left out. The last two also
    // show that size, title and the other settings may be missing.
    for (const Json& options : {kIvraOptions, Json{{"label", "ivra"}, {"url", "/?ivra"}}, Json{{"label", "ivra"}}}) {
        SCOPED_TRACE(options.dump());
        Maker m;
        const Answer a = m.create(options);
        EXPECT_TRUE(a.ok) << a.value.dump();
        EXPECT_EQ(a.value, Json(nullptr));
        EXPECT_EQ(m.fake->asked, std::vector<std::string>{"ivra"});
        ASSERT_EQ(m.events.size(), 1u);
        EXPECT_EQ(m.events[0].first, "window:created");
        EXPECT_EQ(m.events[0].second, Json({{"label", "ivra"}}));
    }
}

TEST(WebviewPluginTest, AWindowThatCannotBeMadeFailsTheCallAndAnnouncesTheError) {
    Maker m;
    // Set before `create()`, because the fake reads it during the call. The same text then comes
    // back to the caller and in the event, where the label goes with it.
    m.fake->failure = "a window labelled ivra is already open";
    const Answer a = m.create(kIvraOptions);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "a window labelled ivra is already open");
    // One event means the error replaces `window:created` and does not follow it.
    ASSERT_EQ(m.events.size(), 1u);
    EXPECT_EQ(m.events[0].first, "window:error");
    EXPECT_EQ(m.events[0].second, Json({{"label", "ivra"}, {"error", "a window labelled ivra is already open"}}));
}

// The window list while one thread makes "ivra" again and again and others
// look it up: every look-up finds a whole window of that label, and every
// window made is kept for its owner to free.
TEST(WindowListTest, LookUpsWhileAWindowIsMadeAgainAlwaysFindAWholeWindow) {
    struct Win {
        std::string label;
        int generation = 0;
    };
    qm::host::WindowList<Win> list;
    // The list is given plain pointers and this vector owns the windows. Replaced ones stay here
    // as well, because a reader may still hold the pointer it got just before `put()` swapped in
    // the next.
    std::vector<std::unique_ptr<Win>> owned;
    owned.push_back(std::make_unique<Win>(Win{"ivra", 0}));
    list.put("ivra", owned.back().get());
    owned.push_back(std::make_unique<Win>(Win{"main", 0}));
    list.put("main", owned.back().get());

    constexpr int kRemakes = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            int last = 0;
            while (!done.load()) {
                const Win* w = list.find("ivra");
                // The null test comes first so that the others may dereference `w`. A reader may
                // see a generation twice or skip some, as in 5, 5, 9, but going from 9 back to 8
                // counts as bad.
                if (w == nullptr || w->label != "ivra" || w->generation < last) bad.fetch_add(1);
                else last = w->generation;
                // Putting "ivra" again replaces its entry, so the list must show two windows at
                // each moment, not one during the swap or three after it.
                if (list.all().size() != 2) bad.fetch_add(1);
            }
        });
    }
    // While this thread runs, no other touches `owned`. Growing the vector moves the owning
    // pointers but not the windows, so pointers held by readers stay valid.
    std::thread maker([&] {
        for (int g = 1; g <= kRemakes; ++g) {
            owned.push_back(std::make_unique<Win>(Win{"ivra", g}));
            list.put("ivra", owned.back().get());
        }
        // Set after the last `put()`, so the readers keep looking during the remakes. They loop
        // until they see it, and joining them depends on it.
        done.store(true);
    });
    maker.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(list.find("ivra")->generation, kRemakes);
    EXPECT_EQ(list.find("ghost"), nullptr);
    // `made()` also counts the replaced windows: the two from the start and 2000 remakes give
    // 2002, while `all()` shows two.
    EXPECT_EQ(list.made().size(), owned.size());
}

}  // namespace
