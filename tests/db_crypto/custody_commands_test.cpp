// The custody commands through the dispatcher: argument handling and the
// asynchronous bodies on the real runtime.
#include "db_crypto/custody.h"

#include "custody_fixture.h"
#include "lib/commands.h"

#include <gtest/gtest.h>

#include <future>

using namespace qm::testing;
using qm::Json;
namespace fs = std::filesystem;

using Commands = CustodyCommands;

// Each call waits on a future until the command's responder has answered, so the steps run
// strictly in order although the bodies are asynchronous.
TEST(CustodyCommandsTest, KeysAndEncryptionThroughTheRuntime) {
    Commands cmd;
    // The plain file must exist before the encryption call, or there would be nothing to convert
    // and the answer would not be "migrated".
    make_plain_shop(cmd.dir / "quillmer-ws-b.db", 7);
    auto [ok, key] = cmd.call("get_or_create_db_key", {{"workspace", "b"}});
    ASSERT_TRUE(ok) << key;
    EXPECT_EQ(cmd.call("ensure_db_encrypted", {{"workspace", "b"}}), (std::pair<bool, Json>{true, "migrated"}));
    auto db = qm::db_crypto::open_db_with_key(cmd.dir / "quillmer-ws-b.db", key.get<std::string>());
    ASSERT_TRUE(db.ok());
    // Seven rows, read through the key the command answered, show that the conversion kept the
    // data.
    EXPECT_EQ(scalar(db->get(), "SELECT count(*) FROM products"), 7);
    // The folder holds a database for workspace b alone, so the null workspace has none to
    // convert.
    EXPECT_EQ(cmd.call("ensure_db_encrypted", {{"workspace", nullptr}}), (std::pair<bool, Json>{true, "fresh"}));
    // The library entry point answers the same key as the command.
    EXPECT_EQ(*qm::db_crypto::load_or_create_db_key(cmd.app, "b"), key.get<std::string>());
}

TEST(CustodyCommandsTest, RefusalsAndArgumentErrors) {
    Commands cmd;
    // The name "own" and the empty string are both refused as the device's own database, with the
    // same message.
    const std::pair<std::string, Json> refused[] = {
        {"delete_workspace_data", {{"workspace", "own"}}},
        {"delete_workspace_data", {{"workspace", ""}}},
    };
    for (const auto& [name, args] : refused)
        EXPECT_EQ(cmd.call(name, args), (std::pair<bool, Json>{false, "the device's own database cannot be deleted this way"}));
    // A missing force is an error of its own and is not taken as false.
    EXPECT_EQ(cmd.call("adopt_db_key", {{"key", kKeyA}}).second,
              "invalid args `force` for command `adopt_db_key`: command adopt_db_key missing required key force");
    EXPECT_EQ(cmd.call("save_workspaces",
                       {{"workspaces", Json::array({{{"id", "a"}, {"kind", "branch"}, {"businessId", "b"}, {"name", "n"}}})}}),
              (std::pair<bool, Json>{false, "invalid args `workspaces` for command `save_workspaces`: missing field `addedAt`"}));
    // This entry lacks addedAt as well, yet the wrong type of id is what gets reported.
    EXPECT_EQ(cmd.call("save_workspaces", {{"workspaces", Json::array({{{"id", 1}}})}}).second,
              "invalid args `workspaces` for command `save_workspaces`: invalid type: 1, expected a string");
    // One check covers both failed saves: arguments are refused before anything is written.
    EXPECT_FALSE(fs::exists(cmd.dir / "workspaces.json"));
}
