/*
 * Checks the table of commands and the dispatcher that runs them. The table tests look at names,
 * modes and argument kinds without running anything. The dispatcher tests build a fixture with the
 * command groups registered on a runtime, replace single bodies through `set_body` where they need
 * to watch one, and wait on promises, since an answer may arrive after `handle()` has returned.
 */
#include "ai/ai_commands.h"
#include "lib/commands.h"
#include "lib/services/services.h"
#include "scale/scale.h"
#include "db_crypto/custody.h"
#include "lib/lan_server.h"
#include "sync_apply/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

using qm::Json;

namespace {

// The order of the members matters: the dispatcher refers to `app`, and `app` points to `runtime`.
// They are destroyed in reverse, so the dispatcher goes first and the runtime last.
struct Fixture {
    qm::Runtime runtime{2, 2};
    qm::App app;
    qm::Dispatcher dispatcher{app};
    Fixture() {
        // The runtime and the AI state are put in place before commands are registered and so
        // before a call can run. The cancel test fetches this same state to look at its flags.
        app.runtime = &runtime;
        app.states.manage<qm::AiState>(std::make_shared<qm::AiState>());
        qm::register_core_commands(dispatcher);
        qm::register_service_commands(dispatcher);
        qm::register_scale_commands(dispatcher);
        qm::register_lan_commands(dispatcher);
        qm::register_ai_commands(dispatcher);
        qm::register_sync_commands(dispatcher);
        qm::register_custody_commands(dispatcher, app, qm::platform::make_file_credential_store({}));
    }
    // Sends one call and waits for its answer.
    std::pair<bool, Json> call(const std::string& name, qm::host::Payload payload = qm::host::Payload::from_json(Json::object())) {
        // The promise lives on this stack frame and the responder refers to it, which works
        // because `f.get()` below waits for the answer.
        std::promise<std::pair<bool, Json>> p;
        auto f = p.get_future();
        qm::host::Call c;
        c.name = name;
        c.payload = std::move(payload);
        c.responder = std::make_shared<qm::host::Responder>([&p](bool ok, Json v) { p.set_value({ok, std::move(v)}); });
        // A call that was not taken gets no answer here, so waiting for one would block for good.
        // Returning early turns it into an ordinary failed result.
        if (!dispatcher.handle(c)) return {false, Json("not taken")};
        return f.get();
    }
};

}  // namespace

// Seventy commands of the application, plus the two of the page's storage.
// The own shop's backup key (read, replace) and the staff-tools lock's setting are the three beyond the original surface,
// and the five local-network credentials (the session token, the PIN remembered per server) beyond those; then
// re-locking the kept backups after a key change, keeping a backup file uploaded from a browser and letting go of
// one the user closed without restoring.
TEST(CommandTableTest, HasEightyFourUniqueNamesWithTheirModes) {
    const auto& table = qm::command_table();
    // A set drops duplicates, so finding 84 entries in both the table and the set proves the names
    // unique.
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& c : table) {
        names.insert(c.name);
        // The comparison adds 1 or 0. With 54 synchronous commands, 30 of the 84 run in another
        // mode.
        sync += c.mode == qm::Mode::Sync;
    }
    EXPECT_EQ(table.size(), 84u);
    EXPECT_EQ(names.size(), 84u);
    EXPECT_EQ(sync, 54);
}

TEST(CommandTableTest, MatchesWholeNamesExactly) {
    EXPECT_GE(qm::Dispatcher::find("save_csv_file"), 0);
    EXPECT_GE(qm::Dispatcher::find("download_and_stage_snapshot"), 0);
    // Near misses in case, spacing, length and a trailing newline, which a trimming or case-blind
    // look-up would accept. -1 means not found; a found name gives an index from 0 up.
    for (const char* wrong : {"Save_csv_file", "save_csv_file ", "savecsvfile", " save_csv_file", "save_csv_fil",
                              "SAVE_CSV_FILE", "", "plugin:sql|load", "save_csv_file\n"})
        EXPECT_EQ(qm::Dispatcher::find(wrong), -1) << wrong;
}

TEST(CommandTableTest, OnlyDeleteWorkspaceDataRequiresItsWorkspace) {
    // A new command with a `workspace` key has to declare it `OptWorkspace` to pass here.
    for (const auto& c : qm::command_table())
        for (const auto& a : c.args)
            if (a.key == "workspace")
                EXPECT_EQ(a.kind, c.name == "delete_workspace_data" ? qm::ArgKind::Workspace : qm::ArgKind::OptWorkspace)
                    << c.name;
}

// The commands whose bodies are still to be built; this list shrinks to
// nothing as they land.
TEST(DispatcherTest, CommandsNotAvailableYet) {
    Fixture f;
    // Compared with an empty list instead of by size, so a failure prints the names that have no
    // body.
    EXPECT_EQ(f.dispatcher.unavailable(), std::vector<std::string>{});
}

TEST(DispatcherTest, UnknownNamesAreNotTaken) {
    Fixture f;
    qm::host::Call c;
    c.name = "save_CSV_file";
    c.responder = std::make_shared<qm::host::Responder>([](bool, Json) {});
    EXPECT_FALSE(f.dispatcher.handle(c));
}

TEST(DispatcherTest, ArgumentErrorsStopTheBodyFromRunning) {
    Fixture f;
    bool ran = false;
    // Replaces the registered body, so `ran` shows whether the dispatcher got past the arguments.
    f.dispatcher.set_body("set_kiosk_printing", [&ran](qm::CommandContext&) {
        ran = true;
        return qm::Outcome::of(nullptr);
    });
    auto [ok, value] = f.call("set_kiosk_printing", qm::host::Payload::from_json({{"enabled", "yes"}}));
    EXPECT_FALSE(ok);
    EXPECT_THAT(value.get<std::string>(),
                ::testing::StartsWith("invalid args `enabled` for command `set_kiosk_printing`: invalid type:"));
    EXPECT_FALSE(ran);
    // The same body runs once the flag is a real boolean, so it was the argument that held it back
    // before.
    auto good = f.call("set_kiosk_printing", qm::host::Payload::from_json({{"enabled", true}}));
    EXPECT_TRUE(good.first);
    EXPECT_TRUE(ran);
}

TEST(DispatcherTest, CancelCommandsStoreTheirFlags) {
    Fixture f;
    auto& ai = f.app.states.get<qm::AiState>();
    EXPECT_EQ(f.call("cancel_ai_query"), std::make_pair(true, Json(nullptr)));
    EXPECT_TRUE(ai.query_cancel->load());
    // Still false after the first cancel: the two commands must not set each other's flag.
    EXPECT_FALSE(ai.download_cancel->load());
    EXPECT_EQ(f.call("cancel_ai_download"), std::make_pair(true, Json(nullptr)));
    EXPECT_TRUE(ai.download_cancel->load());
}

TEST(DispatcherTest, SynchronousCommandsRunOneAtATimeInOrder) {
    Fixture f;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    f.dispatcher.set_body("scale_status", [&](qm::CommandContext& ctx) {
        // `fetch_add` returns the count before adding, so anything but 0 means another body is
        // still inside. The short sleep keeps a body running long enough for an overlap to show.
        if (running.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Pushed without a lock, relying on the one-at-a-time rule under test. The size after the
        // push, not the value pushed, is the answer.
        order.push_back(ctx.args.values.empty() ? 0 : 1);
        running.fetch_sub(1);
        return qm::Outcome::of(static_cast<int>(order.size()));
    });
    std::vector<std::future<Json>> answers;
    std::vector<std::shared_ptr<std::promise<Json>>> promises;
    // The calls are sent without waiting in between, so many can be pending together.
    // `Fixture::call` would wait for each answer and leave nothing to overlap.
    for (int i = 0; i < 20; ++i) {
        auto p = std::make_shared<std::promise<Json>>();
        answers.push_back(p->get_future());
        qm::host::Call c;
        c.name = "scale_status";
        c.responder = std::make_shared<qm::host::Responder>([p](bool, Json v) { p->set_value(std::move(v)); });
        ASSERT_TRUE(f.dispatcher.handle(c));
    }
    // The answer is the body's place in the run: the first call sent must get 1 and the last 20,
    // which fails if two calls swap places.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)].get(), i + 1);
    EXPECT_FALSE(overlapped);
}

TEST(DispatcherTest, ABodyThatThrowsStillAnswers) {
    Fixture f;
    // The text of the exception becomes the failed answer. Without an answer the caller would wait
    // for ever, as `Fixture::call` would here.
    f.dispatcher.set_body("get_system_info", [](qm::CommandContext&) -> qm::Outcome { throw std::runtime_error("boom"); });
    EXPECT_EQ(f.call("get_system_info"), std::make_pair(false, Json("boom")));
}
