// The dialog plugin over the scripted stand-in of the window services, the
// user folders of the path plugin, and the staff-tools lock's file.
#include "lib/services/dialog_plugin.h"

#include "lib/services/save_target.h"
#include "lib/services/staff_lock.h"
#include "lib/services/window_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace fs = std::filesystem;
using qm::host::Json;

namespace {

// A temp folder that lives as long as the object. The name joins the process id and the clock's
// tick count, which keeps parallel runs and successive tests apart.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("qm-dialog-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write(const fs::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line reads it. Earlier content is replaced.
    std::ofstream(p, std::ios::trunc) << text;
}

// One call of the plugin; the answer (ok, value) once it comes.
std::pair<bool, Json> call(qm::host::Plugin& plugin, const std::string& command, Json payload) {
    std::promise<std::pair<bool, Json>> done;
    auto answered = done.get_future();
    qm::host::Call c;
    // Gives the full command name, such as plugin:dialog|open, while handle receives the bare
    // command beside it.
    c.name = "plugin:" + plugin.name() + "|" + command;
    c.payload = qm::host::Payload::from_json(std::move(payload));
    // The callback refers to the local promise, so the answer has to arrive before this function
    // returns; get below waits for it even after the five-second check has failed.
    c.responder = std::make_shared<qm::host::Responder>([&done](bool ok, Json v) { done.set_value({ok, std::move(v)}); });
    plugin.handle(command, std::move(c));
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return answered.get();
}

}  // namespace

TEST(DialogPluginTest, AnswersEachDialogFromTheScriptInTurn) {
    Folder dir;
    const fs::path script = dir.path / "dialogs.txt";
    // One line answers one dialog: a bare path, the word cancel, or a JSON array for a dialog that
    // allows several files.
    write(script, "/media/usb/backup.db.gz\ncancel\n[\"/a/one\", \"/a/two\"]\n/media/usb\n");
    auto windows = std::make_shared<qm::RecordingWindowServices>(false, script);
    // The plugin is given a function that yields the window services, not the services object
    // itself.
    qm::DialogPlugin plugin([windows] { return windows; });

    auto open = Json::parse(R"({"options": {"multiple": false, "filters": [{"name": "Backups", "extensions": ["gz"]}]}})");
    EXPECT_EQ(call(plugin, "open", open), std::make_pair(true, Json("/media/usb/backup.db.gz")));
    // A cancelled dialog is a success with a null value, not an error.
    EXPECT_EQ(call(plugin, "save", Json::parse(R"({"options": {"defaultPath": "x.db.gz"}})")), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(call(plugin, "open", Json::parse(R"({"options": {"multiple": true}})")),
              std::make_pair(true, Json::parse(R"(["/a/one", "/a/two"])")));
    EXPECT_EQ(call(plugin, "open", Json::parse(R"({"options": {"directory": true}})")), std::make_pair(true, Json("/media/usb")));
    // Only a folder the folder dialog answered may be made by the backup copies.
    EXPECT_TRUE(qm::chosen_in_folder_dialog("/media/usb"));
    // A trailing slash makes no difference, but a path below the folder or one from a file dialog
    // does not count. The check takes only a path, so its record lives outside the plugin and the
    // services object.
    EXPECT_TRUE(qm::chosen_in_folder_dialog("/media/usb/"));
    EXPECT_FALSE(qm::chosen_in_folder_dialog("/media/usb/backup.db.gz"));
    EXPECT_FALSE(qm::chosen_in_folder_dialog("/a/one"));
    // The script is used up: every further dialog is cancelled.
    EXPECT_EQ(call(plugin, "open", Json::object()), std::make_pair(true, Json(nullptr)));

    auto asked = windows->requests();
    // The fifth request is the one made after the script ran out: it is cancelled, yet still
    // recorded.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].what, "open_file");
    EXPECT_EQ(asked[1].what, "save");
    EXPECT_EQ(asked[3].what, "open_folder");
}

TEST(DialogPluginTest, RefusesMalformedOptionsAndShowsNothing) {
    auto windows = std::make_shared<qm::RecordingWindowServices>();
    qm::DialogPlugin plugin([windows] { return windows; });
    // In turn: options that are no object, a title that is no string, a filter without extensions,
    // and a flag given as text.
    for (const char* bad : {R"({"options": 3})", R"({"options": {"title": 1}})", R"({"options": {"filters": [{"name": "x"}]}})",
                            R"({"options": {"multiple": "yes"}})"}) {
        auto [ok, value] = call(plugin, "open", Json::parse(bad));
        EXPECT_FALSE(ok) << bad;
        EXPECT_TRUE(value.is_string()) << bad;
    }
    // The options are checked first, so a refused call leaves no request behind.
    EXPECT_TRUE(windows->requests().empty());
    auto [ok, value] = call(plugin, "ask", Json::object());
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, Json("command plugin:dialog|ask is not available yet"));
}

TEST(DialogPluginTest, ResolvesTheDesktopAndHomeFolders) {
    Folder dir;
    const char* old_home = std::getenv("HOME");
    // Copied into a string because the setenv call below may invalidate the pointer getenv
    // returned.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", dir.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path / ".config").c_str(), 1);
    qm::PathPlugin plugin;
    EXPECT_EQ(call(plugin, "resolve_directory", Json::parse(R"({"directory": "Home"})")), std::make_pair(true, Json(dir.path.string())));
    // With no user-dirs.dirs file the answer falls back to Desktop under the home folder, and that
    // folder need not exist.
    EXPECT_EQ(call(plugin, "resolve_directory", Json::parse(R"({"directory": "Desktop"})")),
              std::make_pair(true, Json((dir.path / "Desktop").string())));
    fs::create_directories(dir.path / ".config");
    // The same plugin object must pick this file up, so the lookup happens on each call and is not
    // kept from the first. $HOME inside the value is replaced by the home folder.
    write(dir.path / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(call(plugin, "resolve_directory", Json::parse(R"({"directory": "Desktop"})")),
              std::make_pair(true, Json((dir.path / "Schreibtisch").string())));
    EXPECT_FALSE(call(plugin, "resolve_directory", Json::parse(R"({"directory": "Pictures"})")).first);
    ::setenv("HOME", saved.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(StaffLockTest, ReadsOnlyAWellFormedFile) {
    Folder dir;
    const fs::path file = dir.path / qm::kStaffLockFile;
    // A missing file means no lock, the same result as a malformed one.
    EXPECT_FALSE(qm::read_staff_lock(dir.path));
    const std::string salt(23, 'k');
    const std::string digest(64, 'e');
    write(file, Json{{"salt", salt}, {"digest", digest}}.dump());
    auto lock = qm::read_staff_lock(dir.path);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->salt, salt);
    EXPECT_EQ(lock->digest, digest);
    // Beside broken JSON and a missing digest, the cases are a salt of five characters, a digest
    // in capitals, and a digest of 63 characters. The last salt has the accepted length of 23, so
    // only its newline can be the reason for refusal.
    for (const std::string& bad : {std::string("not json"), Json{{"salt", salt}}.dump(), Json{{"salt", "short"}, {"digest", digest}}.dump(),
                                   Json{{"salt", salt}, {"digest", std::string(64, 'E')}}.dump(),
                                   Json{{"salt", salt}, {"digest", std::string(63, 'e')}}.dump(),
                                   Json{{"salt", std::string(22, 'k') + "\n"}, {"digest", digest}}.dump()}) {
        write(file, bad);
        EXPECT_FALSE(qm::read_staff_lock(dir.path)) << bad;
    }
}
