// The model's commands all at once, for the thread sanitizer (built only
// with QUILLMER_AI_TSAN, in a build folder of its own): loads, questions,
// stops, unloads, status and a download with its cancels meet only in
// AiState, whose every field has its own lock. Any data race the sanitizer
// sees ends the run; beyond that, every call must answer, with success or
// one of the failures these commands document for such moments, and the
// state must still serve a question afterwards.
#include "tests/ai/ai_fixture.h"
#include "tests/ai/tiny_model.h"
#include "tests/fakes/model_host.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using qm::Json;
using qm::test::AiFixture;
using namespace std::chrono_literals;

// The failures a command may meet when another one changes the state under
// it; anything else is a fault.
bool expected_failure(const std::string& command, const std::string& error) {
    static const std::set<std::string> generation = {"Model not loaded.", "Backend not initialized."};
    if (command == "run_ai_query") return generation.count(error) > 0;
    if (command == "load_ai_model") return error == "BackendAlreadyInitialized";
    return false;
}

TEST(AiStateRaces, CommandsAtOnceLeaveAConsistentState) {
    AiFixture f;
    qm::test::write_tiny_model(f.model_path("lite"), {{"Hel", "lo"}, true});
    qm::test::write_tiny_model(f.model_path("standard"), {{"Good", "bye"}, true});
    std::string host_content = "GGUF";
    host_content.resize(64 * 1024, 'x');
    qm::test::ModelHost host(host_content);
    host.set_fault(qm::test::ModelHost::Fault::Slow);

    const Json query = {{"systemPrompt", "Be brief."}, {"userMessage", "Hello?"}, {"maxTokens", 24}};
    const std::vector<std::pair<std::string, Json>> script = {
        {"load_ai_model", {{"tier", "lite"}, {"promptFormat", "chatml"}, {"nCtx", 512}}},
        {"run_ai_query", query},
        {"get_ai_status", Json::object()},
        {"run_ai_query", query},
        {"cancel_ai_query", Json::object()},
        {"load_ai_model", {{"tier", "standard"}, {"promptFormat", "chatml"}, {"nCtx", 512}}},
        {"run_ai_query", query},
        {"unload_ai_model", Json::object()},
        {"get_ai_status", Json::object()},
        {"cancel_ai_download", Json::object()},
        {"ai_clear_incomplete", {{"tier", "max"}}},
    };
    constexpr int kThreads = 5;
    constexpr int kRounds = 4;
    std::mutex faults_mutex;
    std::vector<std::string> faults;
    auto note = [&](const std::string& what) {
        std::lock_guard lock(faults_mutex);
        faults.push_back(what);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < script.size(); ++i) {
                    // Each thread starts at a different step, so different commands meet.
                    const auto& [name, args] = script[(i + static_cast<std::size_t>(t) * 2) % script.size()];
                    auto answer = f.start(name, args);
                    if (answer.wait_for(60s) != std::future_status::ready) {
                        note(name + " did not answer");
                        return;
                    }
                    auto a = answer.get();
                    if (!a.ok && !expected_failure(name, a.error())) note(name + ": " + a.error());
                }
        });
    // One download of the tier "max" after another, cancelled now and then.
    std::thread downloads([&] {
        for (int n = 0; n < 4; ++n) {
            auto answer = f.start("download_ai_model", {{"url", host.url()}, {"tier", "max"}});
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * (n + 1)));
            f.call("cancel_ai_download");
            if (answer.wait_for(60s) != std::future_status::ready) {
                note("download_ai_model did not answer");
                return;
            }
            auto a = answer.get();
            if (!a.ok) note("download_ai_model: " + a.error());
        }
    });
    for (auto& t : threads) t.join();
    downloads.join();
    EXPECT_EQ(faults, std::vector<std::string>{});

    // Whatever happened, the state serves the next question as ever.
    auto unloaded = f.call("unload_ai_model");
    ASSERT_TRUE(unloaded.ok);
    auto status = f.call("get_ai_status").value;
    EXPECT_EQ(status["loaded_tier"], Json(nullptr));
    EXPECT_EQ(status["downloading_tier"], Json(nullptr));
    // A generation still running holds the library; the load waits for it to end.
    qm::test::Answer loaded{false, Json("not tried")};
    for (int i = 0; i < 200; ++i) {
        loaded = f.call("load_ai_model", {{"tier", "lite"}, {"promptFormat", "chatml"}});
        if (loaded.ok || loaded.error() != "BackendAlreadyInitialized") break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(loaded.ok) << loaded.error();
    f.clear_events();
    auto answer = f.call("run_ai_query", {{"systemPrompt", "Be brief."}, {"userMessage", "Hello?"}, {"maxTokens", 4}});
    ASSERT_TRUE(answer.ok) << answer.error();
    std::string text;
    for (const auto& e : f.recorded())
        if (e.name == "ai:token") text += e.payload.get<std::string>();
    EXPECT_EQ(text, "HelloHello");
}

}  // namespace
