/*
 * Checks that the opener plugin reveals a path only if it was remembered as a saved file, and that
 * it then opens the folder holding the file. The tests hand calls straight to the plugin, without
 * a bridge, and give it an opener that records its target or reports failure. remember_saved_file
 * has to come before the reveal.
 */
#include "host/opener_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qm::host::Call;
using qm::host::Json;

namespace {

struct Answer {
    bool ok = false;
    Json value;
};

// Sends one command as a call from the main window's local page. The responder fills the local
// Answer, so the plugin has to answer before handle returns.
Answer call(qm::host::OpenerPlugin& plugin, const std::string& command, Json args) {
    Answer a;
    Call c;
    c.name = "plugin:opener|" + command;
    c.window = "main";
    c.local_page = true;
    c.payload = qm::host::Payload::from_json(std::move(args));
    c.responder = std::make_shared<qm::host::Responder>([&a](bool ok, Json v) {
        a.ok = ok;
        a.value = std::move(v);
    });
    plugin.handle(command, std::move(c));
    return a;
}

}  // namespace

TEST(OpenerPluginTest, RevealsOnlyTheFolderOfAFileASaveCommandAnswered) {
    std::vector<std::string> opened;
    qm::host::OpenerPlugin plugin([&opened](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    qm::host::remember_saved_file("/home/cashier/Documents/Receipt 12.pdf");

    auto shown = call(plugin, "reveal_item_in_dir", {{"path", "/home/cashier/Documents/Receipt 12.pdf"}});
    EXPECT_TRUE(shown.ok) << shown.value;
    ASSERT_EQ(opened, std::vector<std::string>{"/home/cashier/Documents"});

    // Anything the page names itself is refused before anything is opened.
    for (const char* path : {"/home/cashier/.ssh/id_rsa", "/home/cashier/Documents/../.ssh/Receipt 12.pdf",
                             "/home/cashier/Documents", ""}) {
        // The second path ends in the saved file's name and the third is the folder just opened;
        // neither is the remembered path itself.
        auto refused = call(plugin, "reveal_item_in_dir", {{"path", path}});
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(refused.value, std::string("Not allowed to reveal path ") + path);
    }
    EXPECT_FALSE(call(plugin, "reveal_item_in_dir", Json::object()).ok);
    EXPECT_FALSE(call(plugin, "reveal_item_in_dir", {{"path", 12}}).ok);
    EXPECT_EQ(opened.size(), 1u);
}

TEST(OpenerPluginTest, AFolderThatCannotBeOpenedIsAFailure) {
    // The path was remembered, so it passes the check, and the opener's false becomes the "Failed
    // to reveal" answer.
    qm::host::OpenerPlugin plugin([](const std::string&) { return false; });
    qm::host::remember_saved_file("/tmp/quillmer-reveal/a.pdf");
    auto failed = call(plugin, "reveal_item_in_dir", {{"path", "/tmp/quillmer-reveal/a.pdf"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "Failed to reveal path /tmp/quillmer-reveal/a.pdf");
}
