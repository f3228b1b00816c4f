// After a key change the kept backups open with the new key only, keep their
// dates, and a file the old key does not open is left alone; an uploaded
// backup file is kept owner-only.
#include "db_crypto/backup_relock.h"

#include "custody_fixture.h"
#include "db_crypto/backup_file.h"
#include "db_crypto/text_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qm::testing;
namespace dc = qm::db_crypto;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOld = "OLDKEY2024AB";
constexpr const char* kNew = "MY OWN KEY 2025";

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

}  // namespace

TEST(BackupRelockTest, SealsTheKeptBackupsWithTheNewKeyAndKeepsTheirDates) {
    TempDir dir;
    const fs::path backups = dir.path / "backups";
    fs::create_directories(backups);
    const std::string first = "database copy one";
    const std::string second = "database copy two";
    ASSERT_TRUE(dc::write_encrypted_backup_of(first, backups / "quillmer-backup-a.db.gz", 6, kOld));
    ASSERT_TRUE(dc::write_encrypted_backup_of(second, backups / "manual-quillmer-backup-b.db.gz", 6, kOld));
    ASSERT_TRUE(dc::write_encrypted_backup_of("older", backups / "quillmer-backup-c.db.gz", 6, "SOMEOTHERKEY1"));
    ASSERT_TRUE(dc::write_gzip_of("plain", backups / "pre-encryption-quillmer-backup-d.db.gz", 6));
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(backups / "quillmer-backup-a.db.gz", when);

    auto count = dc::relock_backups(backups, kOld, kNew);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count->relocked, 2);
    EXPECT_EQ(count->left, 1);

    EXPECT_EQ(*dc::read_encrypted_backup(backups / "quillmer-backup-a.db.gz", std::string(kNew)), first);
    EXPECT_EQ(*dc::read_encrypted_backup(backups / "manual-quillmer-backup-b.db.gz", std::string("myownkey2025")), second);
    EXPECT_FALSE(dc::read_encrypted_backup(backups / "quillmer-backup-a.db.gz", std::string(kOld)).ok());
    EXPECT_EQ(fs::last_write_time(backups / "quillmer-backup-a.db.gz"), when);
    // Left as they were: the file of another key and the plain one.
    EXPECT_EQ(*dc::read_encrypted_backup(backups / "quillmer-backup-c.db.gz", std::string("SOMEOTHERKEY1")), "older");
    EXPECT_EQ(*dc::read_encrypted_backup(backups / "pre-encryption-quillmer-backup-d.db.gz", std::nullopt), "plain");
    EXPECT_EQ(mode_of(backups / "quillmer-backup-a.db.gz"), 0600u);
    // Nothing temporary stays behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
        EXPECT_EQ(entry.path().extension(), ".gz") << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4);
}

TEST(BackupRelockTest, RefusesATooShortKeyAndChangesNothing) {
    TempDir dir;
    ASSERT_TRUE(dc::write_encrypted_backup_of("copy", dir.path / "quillmer-backup-a.db.gz", 6, kOld));
    EXPECT_FALSE(dc::relock_backups(dir.path, kOld, "ab-12").ok());
    EXPECT_EQ(*dc::read_encrypted_backup(dir.path / "quillmer-backup-a.db.gz", std::string(kOld)), "copy");
}

TEST(BackupRelockTest, KeepsAnUploadedBackupOwnerOnly) {
    TempDir dir;
    auto first = dc::keep_uploaded_backup(dir.path, "first upload");
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = dc::keep_uploaded_backup(dir.path, "second upload");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(dc::read_whole_file(*second).value_or(""), "second upload");
    EXPECT_EQ(mode_of(*second), 0600u);
    EXPECT_EQ(mode_of(second->parent_path()), 0700u);
}

// A kept upload left unused (its tab closed on the key dialog) goes after the
// idle limit, counted from its last use; one in use stays.
TEST(BackupRelockTest, AnUploadLeftUnusedGoesAfterTheIdleLimit) {
    TempDir dir;
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // A limit no real wait reaches in the test: only the injected clock moves it.
    dc::UploadExpiry uploads(dir.path, 10min, [&] { return now; });
    EXPECT_FALSE(uploads.sweep());  // nothing kept
    auto kept = dc::keep_uploaded_backup(dir.path, "locked upload");
    ASSERT_TRUE(kept.ok());
    uploads.used();
    now += 9min;
    EXPECT_FALSE(uploads.sweep());
    uploads.used();  // a wrong key tried: the user is still at it
    now += 9min;
    EXPECT_FALSE(uploads.sweep());
    EXPECT_TRUE(fs::exists(*kept));
    now += 1min;
    EXPECT_TRUE(uploads.sweep());
    EXPECT_FALSE(fs::exists(*kept));
    EXPECT_FALSE(uploads.sweep());
}

TEST(BackupRelockTest, TheIdleLimitOfUploadsIsShortAndTestsMayShortenIt) {
    EXPECT_EQ(dc::kUploadIdleLimit, std::chrono::minutes(10));
    ::setenv("QUILLMER_UPLOAD_IDLE_MS", "250", 1);
    EXPECT_EQ(dc::upload_idle_limit_from_environment(), std::chrono::milliseconds(250));
    for (const char* bad : {"", "0", "-5", "12x"}) {
        ::setenv("QUILLMER_UPLOAD_IDLE_MS", bad, 1);
        EXPECT_EQ(dc::upload_idle_limit_from_environment(), dc::kUploadIdleLimit) << bad;
    }
    ::unsetenv("QUILLMER_UPLOAD_IDLE_MS");
    EXPECT_EQ(dc::upload_idle_limit_from_environment(), dc::kUploadIdleLimit);
}
