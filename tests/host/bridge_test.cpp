/*
 * Tests how a command sent by a window is granted, routed and answered, and how events travel back
 * to windows. Most tests build a Bridge from a grant table, register a plugin and push calls
 * through one helper that captures the answer. The others query the grant table and the opener's
 * address rule directly. Exact refusal texts are compared in many places, because they show which
 * step turned a call away.
 */
#include "config/app_config.h"
#include "host/bridge.h"
#include "host/core_plugins.h"
#include "host/opener_plugin.h"

#include <gtest/gtest.h>

using qm::host::Bridge;
using qm::host::Call;
using qm::host::Json;

namespace {

struct Answer {
    // Starts as a failure, so a call that nobody answers cannot pass for a success.
    bool ok = false;
    Json value;
    bool answered = false;
};

// Builds a call as a page would and returns what came back. The defaults stand for a local page in
// the main window, so a test spells out only what differs.
Answer send(Bridge& b, const std::string& name, const std::string& window = "main", bool local = true,
            Json args = Json::object()) {
    Answer a;
    Call c;
    c.name = name;
    c.window = window;
    c.local_page = local;
    c.payload = qm::host::Payload::from_json(std::move(args));
    // The responder writes into a local variable by reference, so this helper suits only calls
    // answered before b.call returns.
    c.responder = std::make_shared<qm::host::Responder>([&a](bool ok, Json v) {
        a.ok = ok;
        a.value = std::move(v);
        a.answered = true;
    });
    b.call(std::move(c));
    return a;
}

// Records the commands it receives; answers with the command name.
class EchoPlugin : public qm::host::Plugin {
public:
    explicit EchoPlugin(std::string n) : n_(std::move(n)) {}
    // The name is the part between "plugin:" and the bar: "echo" receives "plugin:echo|hello", and
    // its handler sees just "hello".
    std::string name() const override { return n_; }
    void handle(std::string_view command, Call call) override { call.responder->resolve(std::string(command)); }
    void on_exit() override { ++exits; }
    int exits = 0;

private:
    std::string n_;
};

}  // namespace

TEST(GrantsTest, GrantsTheListedCommandsToBothWindows) {
    auto grants = qm::runtime_grants();
    // Pins the size of the whole table, so a grant added or dropped shows up here even when no
    // case below names it.
    EXPECT_EQ(grants.size(), 163u);
    qm::host::Grants g(grants);
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool allowed;
    };
    // Some cases differ in one field only: "plugin:sql|execute" is allowed for a local page in
    // "main", but refused for window "other" or a page that is not local. The two maximize
    // commands show that granting one does not grant its neighbour.
    const Case cases[] = {
        {"plugin:window|toggle_maximize", "main", true, true},
        {"plugin:window|maximize", "main", true, false},
        {"plugin:window|maximize", "ivra", true, false},
        {"plugin:window|set_size", "main", true, false},
        {"plugin:window|set_focus", "ivra", true, true},
        {"plugin:sql|execute", "main", true, true},
        {"plugin:sql|tx_reap_all", "ivra", true, true},
        {"plugin:sql|execute", "other", true, false},
        {"plugin:sql|execute", "main", false, false},
        {"plugin:fs|write_text_file", "main", true, true},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:updater|download_and_install", "main", true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(g.allows(c.key, c.window, c.local), c.allowed) << c.key << " " << c.window;
}

TEST(GrantsTest, OpenerScopeAllowsOnlyMailTelAndWebAddresses) {
    // The upper-case entry shows that the scheme is compared without regard to case, and "httpx"
    // that beginning with "http" is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/x", true}, {"http://a", true},        {"mailto:a@b.c", true},
        {"tel:+923001234567", true},     {"HTTPS://A.B", true},     {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},  {"quillmer://x", false},   {"/home/user/file", false},
        {"httpx://a", false},            {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(qm::host::opener_url_allowed(url), ok) << url;
}

TEST(BridgeTest, RoutesPluginCallsThroughTheGrantsAndOthersToTheDispatcher) {
    qm::host::Grants grants({{"plugin:echo|hello", {"main", "ivra"}}});
    Bridge b(grants);
    b.register_plugin(std::make_unique<EchoPlugin>("echo"));
    std::string dispatched;
    // Returning false tells the bridge that the command is not the program's own, which leads to
    // the "not found" answer checked below.
    b.set_invoke_handler([&](Call& c) {
        if (c.name != "known_command") return false;
        dispatched = c.name;
        c.responder->resolve(1);
        return true;
    });

    auto granted = send(b, "plugin:echo|hello");
    EXPECT_TRUE(granted.ok);
    EXPECT_EQ(granted.value, "hello");

    // This call and the next two each change one thing in the granted call: the window, the page's
    // origin, then the command.
    auto foreign_window = send(b, "plugin:echo|hello", "popup");
    EXPECT_FALSE(foreign_window.ok);
    auto remote = send(b, "plugin:echo|hello", "main", false);
    EXPECT_FALSE(remote.ok);
    auto ungranted = send(b, "plugin:echo|bye");
    EXPECT_FALSE(ungranted.ok);
    EXPECT_NE(ungranted.value.get<std::string>().find("not allowed"), std::string::npos);

    // The program's own commands pass no grant, whatever the window.
    auto own = send(b, "known_command", "popup");
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(dispatched, "known_command");
    auto unknown = send(b, "unknown_command");
    EXPECT_EQ(unknown.value, "Command unknown_command not found");
    // With no bar there is no command to hand to a plugin, so even the registered "echo" group
    // gives the same answer as an unknown name.
    auto malformed = send(b, "plugin:echo");
    EXPECT_EQ(malformed.value, "Command plugin:echo not found");
}

TEST(BridgeTest, EventsReachOneWindowOrAll) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    b.register_plugin(std::make_unique<qm::host::EventPlugin>(b));
    std::vector<std::string> main_got, ivra_got;
    // Each delivery is kept as the event name followed by the payload's JSON, so "a:b" with
    // {"n":1} becomes a:b{"n":1}. The id is kept for unsubscribing later.
    int m = b.subscribe("main", [&](const std::string& e, const Json& p) { main_got.push_back(e + p.dump()); });
    b.subscribe("ivra", [&](const std::string& e, const Json& p) { ivra_got.push_back(e + p.dump()); });

    // A plain emit reaches both windows, the sender included.
    EXPECT_TRUE(send(b, "plugin:event|emit", "ivra", true, {{"event", "a:b"}, {"payload", {{"n", 1}}}}).ok);
    EXPECT_TRUE(send(b, "plugin:event|emit_to", "main", true, {{"target", "ivra"}, {"event", "c:d"}, {"payload", 2}}).ok);
    // The target may also be an object whose label names the window. With no payload given, the
    // listener receives null, hence "e:fnull" below.
    EXPECT_TRUE(send(b, "plugin:event|emit_to", "main", true,
                     {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "e:f"}})
                    .ok);
    // An emit without an event name fails, and the lists compared next show that it delivered
    // nothing.
    EXPECT_FALSE(send(b, "plugin:event|emit", "main", true, {{"payload", 1}}).ok);
    EXPECT_EQ(main_got, (std::vector<std::string>{"a:b{\"n\":1}", "e:fnull"}));
    EXPECT_EQ(ivra_got, (std::vector<std::string>{"a:b{\"n\":1}", "c:d2"}));

    b.unsubscribe(m);
    // After main unsubscribes, its list stays at 2 while ivra's grows from 2 to 3.
    b.emit("g:h", 3);
    EXPECT_EQ(main_got.size(), 2u);
    EXPECT_EQ(ivra_got.size(), 3u);
}

TEST(BridgeTest, ExitReachesEveryPluginOnce) {
    Bridge b(qm::host::Grants{});
    auto p = std::make_unique<EchoPlugin>("a");
    // The bridge takes ownership of the plugin, so a plain pointer is kept to read the counter. It
    // stays valid because the bridge still holds the plugin after exit.
    auto* raw = p.get();
    b.register_plugin(std::move(p));
    b.exit();
    b.exit();
    EXPECT_EQ(raw->exits, 1);
}

TEST(BridgeTest, GrantedCommandsWithoutBodiesSaySo) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    b.register_plugin(std::make_unique<qm::host::PendingPlugin>("window"));
    // The answer repeats the full command and differs from both "not allowed" and "not found", so
    // a page can tell a granted command with no body from a refused one.
    EXPECT_EQ(send(b, "plugin:window|minimize").value, "command plugin:window|minimize is not available yet");
    // No plugin at all for a granted group answers the same way.
    EXPECT_EQ(send(b, "plugin:tray|new").value, "command plugin:tray|new is not available yet");
}

TEST(OpenerPluginTest, RevealsOnlyTheFolderOfAFileASaveCommandAnswered) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    std::vector<std::string> opened;
    // The opening step is passed in as a function, so the test records the target instead of
    // starting a file manager.
    b.register_plugin(std::make_unique<qm::host::OpenerPlugin>([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    }));
    const auto reveal = [&b](Json args) { return send(b, "plugin:opener|reveal_item_in_dir", "main", true, std::move(args)); };
    // Must come before the reveal: a path is accepted only once it has been remembered as saved.
    qm::host::remember_saved_file("/home/cashier/Documents/Receipt 12.pdf");

    auto shown = reveal({{"path", "/home/cashier/Documents/Receipt 12.pdf"}});
    EXPECT_TRUE(shown.ok) << shown.value;
    // The opener receives the containing folder, not the file. The assertion stops the test here
    // because the later count relies on this single entry.
    ASSERT_EQ(opened, std::vector<std::string>{"/home/cashier/Documents"});

    // Anything the page names itself is refused before anything is opened.
    for (const char* path : {"/home/cashier/.ssh/id_rsa", "/home/cashier/Documents/../.ssh/Receipt 12.pdf",
                             "/home/cashier/Documents", ""}) {
        auto refused = reveal({{"path", path}});
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(refused.value, std::string("Not allowed to reveal path ") + path);
    }
    EXPECT_FALSE(reveal(Json::object()).ok);
    EXPECT_FALSE(reveal({{"path", 12}}).ok);
    // Still one entry, so none of the refused calls reached the opener.
    EXPECT_EQ(opened.size(), 1u);
}

TEST(OpenerPluginTest, AFolderThatCannotBeOpenedIsAFailure) {
    Bridge b(qm::host::Grants(qm::runtime_grants()));
    b.register_plugin(std::make_unique<qm::host::OpenerPlugin>([](const std::string&) { return false; }));
    // Without this the call would stop at the "Not allowed" answer and never reach the opener,
    // whose false result is what produces "Failed to reveal".
    qm::host::remember_saved_file("/tmp/quillmer-reveal/a.pdf");
    auto failed = send(b, "plugin:opener|reveal_item_in_dir", "main", true, {{"path", "/tmp/quillmer-reveal/a.pdf"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "Failed to reveal path /tmp/quillmer-reveal/a.pdf");
}
