// Tier status, removal of models and partial files, and tier names.
#include "ai/model_files.h"
#include "tests/ai/ai_fixture.h"
#include "tests/ai/tiny_model.h"

#include <gtest/gtest.h>

namespace {

using qm::Json;
using qm::test::AiFixture;

// A tier's model and its partial are reported independently: lite has both, so it exists and is
// incomplete. The size is that of the model alone, so max shows 0 despite its 3-byte partial.
TEST(AiModelFiles, StatusReportsEachTiersFiles) {
    AiFixture f;
    std::filesystem::create_directories(f.data / "ai");
    qm::test::write_file(f.model_path("lite"), "12345");
    qm::test::write_file(f.partial_path("lite"), "");  // a 0-byte partial is incomplete too
    qm::test::write_file(f.partial_path("max"), "abc");
    {
        // The tier is set by hand, with no download running, under the mutex that guards it
        // against the commands' threads.
        std::lock_guard lock(f.state->downloading_tier_mutex);
        f.state->downloading_tier = "max";
    }
    auto status = f.call("get_ai_status");
    ASSERT_TRUE(status.ok);
    // Compares the whole text, so the order of the keys is fixed along with their values.
    EXPECT_EQ(status.value.dump(),
              R"({"tiers":{"lite":{"exists":true,"size":5,"incomplete":true},)"
              R"("standard":{"exists":false,"size":0,"incomplete":false},)"
              R"("max":{"exists":false,"size":0,"incomplete":true}},"loaded_tier":null,"downloading_tier":"max"})");
}

TEST(AiModelFiles, DeletingTheLoadedTierUnloadsItAndOtherTiersLeaveItAlone) {
    AiFixture f;
    qm::test::write_tiny_model(f.model_path("lite"), {{"Yes"}});
    qm::test::write_tiny_model(f.model_path("standard"), {{"Yes"}});
    qm::test::write_file(f.partial_path("standard"), "part");
    ASSERT_TRUE(f.call("load_ai_model", {{"tier", "lite"}, {"promptFormat", "chatml"}}).ok);

    ASSERT_TRUE(f.call("delete_ai_model", {{"tier", "standard"}}).ok);
    EXPECT_FALSE(std::filesystem::exists(f.model_path("standard")));
    EXPECT_FALSE(std::filesystem::exists(f.partial_path("standard")));
    EXPECT_EQ(f.call("get_ai_status").value["loaded_tier"], Json("lite"));
    // Looks at the state itself as well as the reported tier, since a status could name a tier
    // whose model is already gone.
    EXPECT_TRUE(f.state->model);

    ASSERT_TRUE(f.call("delete_ai_model", {{"tier", "lite"}}).ok);
    EXPECT_FALSE(std::filesystem::exists(f.model_path("lite")));
    EXPECT_EQ(f.call("get_ai_status").value["loaded_tier"], Json(nullptr));
    EXPECT_FALSE(f.state->model);
    // Unloading releases the backend too; only one can exist at a time, so one left behind would
    // block a fresh init.
    EXPECT_FALSE(f.state->backend);
    // A tier with neither file.
    EXPECT_TRUE(f.call("delete_ai_model", {{"tier", "max"}}).ok);
}

TEST(AiModelFiles, ClearIncompleteRemovesOnlyThePartial) {
    AiFixture f;
    std::filesystem::create_directories(f.data / "ai");
    qm::test::write_file(f.model_path("max"), "model");
    qm::test::write_file(f.partial_path("max"), "part");
    ASSERT_TRUE(f.call("ai_clear_incomplete", {{"tier", "max"}}).ok);
    EXPECT_FALSE(std::filesystem::exists(f.partial_path("max")));
    EXPECT_TRUE(std::filesystem::exists(f.model_path("max")));
    // Clearing again with no partial left still succeeds, so callers need not check first.
    EXPECT_TRUE(f.call("ai_clear_incomplete", {{"tier", "max"}}).ok);
}

// Tries each bad name on the four commands that take a tier. "Lite" shows that letter case counts,
// and "lite/" that a valid beginning is not enough.
TEST(AiModelFiles, OnlyTheThreeTierNamesAreAccepted) {
    AiFixture f;
    // A file a bad name could reach: data/ai/../victim.gguf is data/victim.gguf.
    qm::test::write_file(f.data / "victim.gguf", "keep");
    qm::test::write_file(f.data / "victim.gguf.tmp", "keep");
    for (const char* tier : {"../victim", "..", "", "Lite", "lite/", "/tmp/x"}) {
        SCOPED_TRACE(tier);
        const std::string expected =
            std::string("Unknown model tier '") + tier + "': expected lite, standard or max.";
        for (auto [command, args] : std::vector<std::pair<std::string, Json>>{
                 {"delete_ai_model", {{"tier", tier}}},
                 {"ai_clear_incomplete", {{"tier", tier}}},
                 {"load_ai_model", {{"tier", tier}, {"promptFormat", "chatml"}}},
                 {"download_ai_model", {{"tier", tier}, {"url", "http://127.0.0.1:9/x"}}}}) {
            auto answer = f.call(command, args);
            EXPECT_FALSE(answer.ok) << command;
            // The text must be the same for all four commands, which also shows that the name was
            // refused before a download or load could fail for its own reasons.
            EXPECT_EQ(answer.error(), expected) << command;
        }
    }
    EXPECT_EQ(qm::test::read_file(f.data / "victim.gguf"), "keep");
    EXPECT_EQ(qm::test::read_file(f.data / "victim.gguf.tmp"), "keep");
    // The ai folder is missing because the name is checked before any folder is created.
    EXPECT_FALSE(std::filesystem::exists(f.data / "ai"));
}

}  // namespace
