// Where the save commands may write: a full path outside the data folder and
// the program, an existing file only as the caller's rule allows (for a path
// from the page, only what the save dialog answered), and the file put in
// place owner-only without following a link left there.
#include "lib/services/save_target.h"

#include "lib/services/dialog_plugin.h"
#include "lib/services/window_services.h"
#include "service_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

namespace fs = std::filesystem;
using qm::Replacing;
using qm::host::Json;

namespace {

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

std::string why(const fs::path& data, const fs::path& wanted, Replacing replacing) {
    auto r = qm::usable_save_target(data, wanted, replacing);
    return r ? "" : r.error();
}

// The dialog plugin's save dialog, scripted to answer `path`.
Json answer_save_dialog(const fs::path& script, const std::string& path) {
    qm::test::write_file(script, path + "\n");
    auto windows = std::make_shared<qm::RecordingWindowServices>(false, script);
    qm::DialogPlugin plugin([windows] { return windows; });
    std::promise<Json> done;
    qm::host::Call c;
    c.name = "plugin:dialog|save";
    c.payload = qm::host::Payload::from_json(Json::parse(R"({"options": {}})"));
    c.responder = std::make_shared<qm::host::Responder>([&done](bool, Json v) { done.set_value(std::move(v)); });
    plugin.handle("save", std::move(c));
    return done.get_future().get();
}

}  // namespace

TEST(SaveTargetTest, TakesFullPathsOutsideTheDataFolderAndTheProgram) {
    const fs::path root = qm::test::fresh_dir("save-target");
    const fs::path data = root / "data", out = root / "out";
    fs::create_directories(data / "backups");
    fs::create_directories(out);
    qm::test::write_file(data / "credentials.json", "key");
    fs::create_directory_symlink(data, out / "into-data");
    fs::create_symlink(data / "credentials.json", out / "key-link");
    fs::create_directories(out / "folder");
    const std::string exe = fs::canonical("/proc/self/exe").string();
    const std::pair<fs::path, std::string> cases[] = {
        {out / "new.db.gz", ""},
        {out / "sub" / ".." / "new.db.gz", ""},
        {"new.db.gz", "give the file's full path"},
        {"", "give the file's full path"},
        {out / "", "give the file's full path"},
        {fs::path(std::string((out / "a").string() + std::string("\0b", 2))), "the path holds a NUL character"},
        {out / "missing" / "x.gz", "No such file or directory"},
        {data / "credentials.json", "it is inside the application's own data folder"},
        {data / "backups" / "new.gz", "it is inside the application's own data folder"},
        {data, "it is inside the application's own data folder"},
        {out / "into-data" / "credentials.json", "it is inside the application's own data folder"},
        {out / "into-data" / "fresh.json", "it is inside the application's own data folder"},
        {exe, "it is the program's own file"},
        {out / "folder", (out / "folder").string() + " is a folder"},
    };
    for (const auto& [wanted, expected] : cases) EXPECT_EQ(why(data, wanted, Replacing::Allowed), expected) << wanted;
    fs::remove_all(root);
}

TEST(SaveTargetTest, ReplacesAnExistingFileOnlyAsTheCallerAllowsAndOnlyWhatTheDialogAnsweredOnce) {
    const fs::path root = qm::test::fresh_dir("save-replace");
    const fs::path data = root / "data", out = root / "out";
    fs::create_directories(data);
    fs::create_directories(out);
    qm::test::write_file(out / "taken.gz", "mine");
    const std::string taken = (out / "taken.gz").string();
    EXPECT_EQ(why(data, out / "taken.gz", Replacing::Never), taken + " already exists");
    EXPECT_EQ(why(data, out / "taken.gz", Replacing::Confirmed), taken + " already exists");
    EXPECT_EQ(why(data, out / "taken.gz", Replacing::Allowed), "");

    // The save dialog answered the path (it asks before answering a file that is there).
    EXPECT_EQ(answer_save_dialog(root / "script.txt", taken), Json(taken));
    auto confirmed = qm::usable_save_target(data, out / "taken.gz", Replacing::Confirmed);
    ASSERT_TRUE(confirmed) << confirmed.error();
    EXPECT_TRUE(confirmed.value().replaces);
    // Once: a second claim for the same path is refused again.
    EXPECT_EQ(why(data, out / "taken.gz", Replacing::Confirmed), taken + " already exists");
    // A dialog's answer is no warrant for another path.
    EXPECT_EQ(answer_save_dialog(root / "script.txt", (out / "other.gz").string()), Json((out / "other.gz").string()));
    EXPECT_EQ(why(data, out / "taken.gz", Replacing::Confirmed), taken + " already exists");
    EXPECT_EQ(qm::test::read_file(out / "taken.gz"), "mine");
    fs::remove_all(root);
}

TEST(SaveTargetTest, PlacesTheFileOwnerOnlyAndReplacesALinkInsteadOfFollowingIt) {
    const fs::path root = qm::test::fresh_dir("save-place");
    fs::create_directories(root / "out");
    qm::test::write_file(root / "secret", "key");
    ::chmod((root / "secret").c_str(), 0600);
    fs::create_symlink(root / "secret", root / "out" / "x.gz");

    EXPECT_EQ(qm::place_file(root / "out" / "new.gz", false, "bytes"), std::nullopt);
    EXPECT_EQ(qm::test::read_file(root / "out" / "new.gz"), "bytes");
    EXPECT_EQ(mode_of(root / "out" / "new.gz"), 0600u);
    // Without replacing, a file that is there stays as it is.
    EXPECT_NE(qm::place_file(root / "out" / "new.gz", false, "other"), std::nullopt);
    EXPECT_EQ(qm::test::read_file(root / "out" / "new.gz"), "bytes");

    EXPECT_EQ(qm::place_file(root / "out" / "x.gz", true, "copy"), std::nullopt);
    EXPECT_EQ(qm::test::read_file(root / "secret"), "key");
    EXPECT_FALSE(fs::is_symlink(root / "out" / "x.gz"));
    EXPECT_EQ(qm::test::read_file(root / "out" / "x.gz"), "copy");

    // A failed write leaves nothing beside the place.
    auto failed = qm::place_file(root / "out" / "failed.gz", false, [](int) { return std::optional<std::string>("disk full"); });
    EXPECT_EQ(failed, std::optional<std::string>("disk full"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.gz", "x.gz"}));
    fs::remove_all(root);
}
