// The folders the program makes for the user's files are the user's alone
// (0700) whatever the umask it was started with: the data folder and the
// folders above it that it makes, and the Downloads folder a save makes; a
// data folder found open to others is closed at start.
#include "lib/services/save_files.h"
#include "platform/paths.h"

#include "../db_crypto/custody_fixture.h"
#include "../program_child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace qm::testing;
using qm::test::ProgramChild;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 01000;  // not there
    return st.st_mode & 07777;
}

// Sets the umask for the scope (children started in it inherit it).
struct Umask {
    mode_t before;
    explicit Umask(mode_t m) : before(::umask(m)) {}
    ~Umask() { ::umask(before); }
};

}  // namespace

TEST(PrivateFoldersProcessTest, TheProgramMakesItsDataFolderAndItsParentOwnerOnlyUnderAnyUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        TempDir root;
        const unsigned root_mode = mode_of(root.path);
        const fs::path parent = root / "share";
        const fs::path data = parent / "quillmer";
        {
            Umask umask(mask);
            ProgramChild program(QM_BINARY, data, root / "stderr.log");
            ASSERT_TRUE(program.serving()) << "umask " << mask;
        }
        EXPECT_EQ(mode_of(data), 0700u) << "umask " << mask;
        EXPECT_EQ(mode_of(parent), 0700u) << "umask " << mask;
        // A folder that was already there above them is not the program's to change.
        EXPECT_EQ(mode_of(root.path), root_mode);
    }
}

TEST(PrivateFoldersProcessTest, ADataFolderFoundOpenToOthersIsClosedAtStart) {
    TempDir root;
    const fs::path data = root / "quillmer";
    fs::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    {
        ProgramChild program(QM_BINARY, data, root / "stderr.log");
        ASSERT_TRUE(program.serving());
        EXPECT_EQ(mode_of(data), 0700u);
    }
}

TEST(PrivateFoldersTest, FoldersAreMadeOwnerOnlyAndOnlyTheLevelsMadeAreTouched) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        Umask umask(mask);
        TempDir root;
        ASSERT_EQ(::chmod(root.path.c_str(), 0755), 0);
        const fs::path deep = root / "a" / "b" / "c";
        EXPECT_EQ(qm::platform::create_private_dirs(deep), std::nullopt);
        for (const fs::path& p : {root / "a", root / "a" / "b", deep}) EXPECT_EQ(mode_of(p), 0700u) << p << " umask " << mask;
        EXPECT_EQ(mode_of(root.path), 0755u);
        // Already there: answered as made, left as it is.
        ASSERT_EQ(::chmod(deep.c_str(), 0750), 0);
        EXPECT_EQ(qm::platform::create_private_dirs(deep), std::nullopt);
        EXPECT_EQ(mode_of(deep), 0750u);
        // A file in the way is said.
        std::ofstream(root / "file") << "x";
        EXPECT_NE(qm::platform::create_private_dirs(root / "file" / "sub"), std::nullopt);
    }
}

TEST(PrivateFoldersTest, TheDataFolderIsMadeOrClosedToOthers) {
    const std::pair<unsigned, unsigned> found_and_left[] = {{0777, 0700}, {0755, 0700}, {0750, 0700}, {0700, 0700}, {0500, 0500}};
    for (const auto& [found, left] : found_and_left) {
        TempDir root;
        const fs::path data = root / "data";
        fs::create_directories(data);
        ASSERT_EQ(::chmod(data.c_str(), found), 0);
        EXPECT_EQ(qm::platform::prepare_app_data_dir(data), std::nullopt);
        EXPECT_EQ(mode_of(data), left) << std::oct << found;
        ::chmod(data.c_str(), 0700);
    }
}

TEST(PrivateFoldersTest, TheDownloadsFolderASaveMakesIsOwnerOnly) {
    Umask umask(0);
    TempDir root;
    const fs::path downloads = root / "Downloads";
    qm::SaveFolders folders;
    folders.downloads = [&] { return qm::Result<fs::path>::ok(downloads); };
    auto saved = qm::save_to_folder(folders, "receipt.pdf", "%PDF");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(mode_of(downloads), 0700u);
    EXPECT_EQ(mode_of(downloads / "receipt.pdf") & 0077, 0u);
}
