/*
 * Checks how an export gets its name and folder and how it is written, first on the library
 * functions and then through the save_csv_file and save_binary_file commands. The given name is
 * cut to its last component and checked, the folder comes from the first lookup that succeeds, and
 * the folder is created if needed. Targets that really lie in the application's data folder or are
 * the running program are refused. Otherwise an existing file or link of that name is replaced,
 * and the answer is the full path.
 */
#include "lib/services/save_files.h"
#include "service_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using qm::Json;
using qm::Result;
using ::testing::StartsWith;

TEST(SaveFileNameTest, CleansToTheLastComponentOrRefuses) {
    // The checks apply to what is left after the cut. "dir/D:report.csv" leaves "D:report.csv",
    // refused for its drive prefix, while in "ab:c.csv" the colon is third and harmless. The limit
    // of 255 also counts the last component only: "x/" and 255 letters make 257 characters, yet
    // the name is accepted.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"sales.csv", "sales.csv"},
        {"reports/2024/sales.csv", "sales.csv"},
        {"reports\\2024\\sales.csv", "sales.csv"},
        {"  padded.csv \n", "padded.csv"},
        {"\u00A0nbsp.csv\u3000", "nbsp.csv"},  // Unicode white space too
        {"ab:c.csv", "ab:c.csv"},              // a colon later in the name is fine
        {"..x.csv", "..x.csv"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"folder/", std::nullopt},
        {"..", std::nullopt},
        {"../..", std::nullopt},
        {".", std::nullopt},
        {"C:x.csv", std::nullopt},             // drive prefix
        {"c:", std::nullopt},
        {"dir/D:report.csv", std::nullopt},
        {std::string("nul\0.csv", 8), std::nullopt},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), std::nullopt},
        {"x/" + std::string(255, 'b'), std::string(255, 'b')},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(qm::sanitize_save_filename(in), want) << "[" << in << "]";
}

TEST(SaveFolderTest, FallsBackFromDownloadsToDocumentsToTheDataFolder) {
    auto root = qm::test::fresh_dir("folders");
    // Each folder is a function that is called when a save needs it, so one can be swapped between
    // calls. The inner lambda copies p, since the parameter is gone by the time it runs.
    auto given = [](fs::path p) { return [p] { return Result<fs::path>::ok(p); }; };
    auto none = [](std::string why) { return [why] { return Result<fs::path>::fail(why); }; };
    qm::SaveFolders f{given(root / "dl"), given(root / "docs"), given(root / "data")};
    // Nothing has created dl at this point: a lookup that succeeds is enough, whether or not the
    // folder exists.
    EXPECT_EQ(qm::resolve_save_folder(f).value(), root / "dl");
    f.downloads = none("no downloads");
    EXPECT_EQ(qm::resolve_save_folder(f).value(), root / "docs");
    f.documents = none("no documents");
    EXPECT_EQ(qm::resolve_save_folder(f).value(), root / "data");
    f.app_data = none("nothing at all");
    auto r = qm::save_to_folder(f, "a.csv", "x");
    ASSERT_FALSE(r);
    // Only the reason of the last lookup is reported; "no downloads" and "no documents" are
    // dropped.
    EXPECT_EQ(r.error(), "Could not resolve save directory: nothing at all");

    f.documents = given(root / "docs");
    // The app_data lookup still fails here and the save succeeds, so a data folder that cannot be
    // resolved does not block a save elsewhere. The docs folder is created on the way.
    auto saved = qm::save_to_folder(f, "reports/a.csv", "x,y\r\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved.value(), (root / "docs" / "a.csv").string());
    EXPECT_EQ(qm::test::read_file(root / "docs" / "a.csv"), "x,y\r\n");

    // A file where the folder should be: the folder cannot be created.
    qm::test::write_file(root / "blocked", "");
    // The lookup itself succeeds, so there is no fallback to docs although that folder would work:
    // falling back covers failed lookups, not folders that cannot be created.
    f.downloads = given(root / "blocked" / "sub");
    auto blocked = qm::save_to_folder(f, "a.csv", "x");
    ASSERT_FALSE(blocked);
    EXPECT_THAT(blocked.error(), StartsWith("Could not create directory: "));
    fs::remove_all(root);
}

TEST(SaveCommandsTest, WriteIntoDownloadsUnderTheCleanedName) {
    qm::test::ServiceFixture f;
    const fs::path downloads = f.home / "Downloads";
    // Binary content arrives as a JSON array of byte values. The 0 and 255 would expose handling
    // as a C string or as UTF-8 text.
    auto bin = f.call("save_binary_file", {{"filename", "reports/2024/sales.csv"}, {"bytes", {0, 1, 255, 10}}});
    ASSERT_TRUE(bin.ok) << bin.error();
    EXPECT_EQ(bin.value, (downloads / "sales.csv").string());
    // The length 4 is needed because the content starts with a NUL, at which a string built from
    // the bare literal would end.
    EXPECT_EQ(qm::test::read_file(downloads / "sales.csv"), std::string("\x00\x01\xff\n", 4));
    // A shop's exports are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat((downloads / "sales.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Same name again: replaced without asking, same path.
    auto again = f.call("save_binary_file", {{"filename", "sales.csv"}, {"bytes", Json::array()}});
    EXPECT_EQ(again.value, bin.value);
    EXPECT_EQ(qm::test::read_file(downloads / "sales.csv"), "");

    // Text goes out as its UTF-8 bytes, line ends and all, no byte-order mark.
    const std::string text = "name,qty\r\n\u0686\u0627\u0626\u06D2,2\n";
    // The text mixes both line endings and has four letters of two UTF-8 bytes each, so a changed
    // line end or another encoding would break the comparison.
    auto csv = f.call("save_csv_file", {{"content", text}, {"filename", "tea.csv"}});
    ASSERT_TRUE(csv.ok) << csv.error();
    EXPECT_EQ(qm::test::read_file(downloads / "tea.csv"), text);

    // One name for each kind of refusal: a parent step, a drive prefix, an empty last component
    // and nothing but white space.
    for (const char* bad : {"..", "C:x.csv", "dir/", " "}) {
        auto r = f.call("save_binary_file", {{"filename", bad}, {"bytes", {1}}});
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_EQ(r.error(), "Invalid filename") << bad;
    }
}

TEST(SaveCommandsTest, ALinkInDownloadsIsReplacedNotWrittenThrough) {
    qm::test::ServiceFixture f;
    fs::create_directories(f.home / "Downloads");
    qm::test::write_file(f.home / "kept.txt", "kept");
    // Writing through this link would overwrite kept.txt outside Downloads. Unlike a media write,
    // which refuses a link, a save puts a new file in the link's place.
    fs::create_symlink(f.home / "kept.txt", f.home / "Downloads" / "report.csv");
    auto r = f.call("save_csv_file", {{"content", "new"}, {"filename", "report.csv"}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(qm::test::read_file(f.home / "kept.txt"), "kept");
    EXPECT_FALSE(fs::is_symlink(f.home / "Downloads" / "report.csv"));
    EXPECT_EQ(qm::test::read_file(f.home / "Downloads" / "report.csv"), "new");
}

TEST(SaveFolderTest, TheDataFolderTakesNoFileEvenAsTheLastFallback) {
    auto root = qm::test::fresh_dir("fallback");
    auto none = [](std::string why) { return [why] { return Result<fs::path>::fail(why); }; };
    // The fallback still resolves to the data folder, but the save then refuses it. With no
    // Downloads and no Documents folder, an export therefore fails instead of landing among the
    // application's files.
    qm::SaveFolders f{none("no downloads"), none("no documents"), [root] { return Result<fs::path>::ok(root); }};
    qm::test::write_file(root / "credentials.json", "key");
    // One name exists already and the other does not: the folder decides, not the risk of
    // overwriting something.
    for (const char* name : {"credentials.json", "report.csv"}) {
        auto r = qm::save_to_folder(f, name, "x");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "Failed to write file: it is inside the application's own data folder");
    }
    EXPECT_EQ(qm::test::read_file(root / "credentials.json"), "key");
    EXPECT_FALSE(fs::exists(root / "report.csv"));
    fs::remove_all(root);
}

// Downloads may be a link anywhere: where it leads decides, as for a path
// the save dialog answers.
TEST(SaveCommandsTest, ALinkedDownloadsFolderNeverLeadsIntoTheDataFolderOrOntoTheProgram) {
    qm::test::ServiceFixture f;
    qm::test::write_file(f.data / "credentials.json", "key");
    // The path as text stays under the home folder, so only resolving the link shows that the
    // target is the data folder.
    fs::create_symlink(f.data, f.home / "Downloads");
    for (const char* command : {"save_csv_file", "save_binary_file"}) {
        for (const char* name : {"credentials.json", "new-file.csv"}) {
            Json args = {{"filename", name}};
            // The commands take their payload under different keys: text as content, bytes as an
            // array of numbers.
            if (std::string(command) == "save_csv_file") args["content"] = "x";
            else args["bytes"] = {1, 2};
            auto r = f.call(command, args);
            EXPECT_FALSE(r.ok) << command << " " << name;
            EXPECT_EQ(r.error(), "Failed to write file: it is inside the application's own data folder");
        }
    }
    EXPECT_EQ(qm::test::read_file(f.data / "credentials.json"), "key");
    EXPECT_FALSE(fs::exists(f.data / "new-file.csv"));

    // Downloads a link to the program's own folder: the program's file is
    // refused, byte for byte as it was; a new file beside it is the user's.
    const fs::path exe = fs::canonical("/proc/self/exe");
    // The program here is the test binary itself. Its bytes are kept so that both attempts below
    // can be compared with the whole file.
    const std::string before = qm::test::read_file(exe);
    // Removing a symlink takes away the link only, so the data folder it led to stays.
    fs::remove(f.home / "Downloads");
    fs::create_symlink(exe.parent_path(), f.home / "Downloads");
    auto r = f.call("save_binary_file", {{"filename", exe.filename().string()}, {"bytes", {1, 2}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "Failed to write file: it is the program's own file");
    EXPECT_EQ(qm::test::read_file(exe), before);
    // A link inside Downloads that leads to the program is replaced, never written through.
    fs::remove(f.home / "Downloads");
    fs::create_directories(f.home / "Downloads");
    // This time the folder is an ordinary one and only the entry named tool leads to the program.
    // The save succeeds because the entry is replaced and its target is never opened for writing.
    fs::create_symlink(exe, f.home / "Downloads" / "tool");
    auto linked = f.call("save_binary_file", {{"filename", "tool"}, {"bytes", {1, 2}}});
    EXPECT_TRUE(linked.ok) << linked.error();
    EXPECT_FALSE(fs::is_symlink(f.home / "Downloads" / "tool"));
    EXPECT_EQ(qm::test::read_file(f.home / "Downloads" / "tool"), std::string("\x01\x02"));
    EXPECT_EQ(qm::test::read_file(exe), before);
}

TEST(SaveCommandsTest, UsesTheXdgDownloadsFolderWhenConfigured) {
    qm::test::ServiceFixture f;
    fs::create_directories(f.home / ".config");
    // The value is quoted and starts with $HOME, so the expected path holds only if the quotes are
    // dropped and the variable is expanded to the fixture's home. The folder is not made
    // beforehand.
    qm::test::write_file(f.home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
    auto r = f.call("save_binary_file", {{"filename", "a.bin"}, {"bytes", {7}}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, (f.home / "Telechargements" / "a.bin").string());
}

TEST(SaveCommandsTest, ReportsAWriteThatFails) {
    qm::test::ServiceFixture f;
    // The name is valid and Downloads is usable, so only the final write can fail, and its error
    // carries the system's text after the prefix.
    fs::create_directories(f.home / "Downloads" / "taken.csv");  // a folder by that name
    auto r = f.call("save_csv_file", {{"content", "x"}, {"filename", "taken.csv"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "Failed to write file: Is a directory");
}
