// Backup runs: the snapshot copy and its proof, the two forms, retention,
// and the folder operations on what the runs leave.
#include "db_crypto/backup_file.h"
#include "db_crypto/backup_folder.h"
#include "db_crypto/backup_job.h"
#include "lib/services/save_target.h"
#include "sql/wrapper/limits.h"

#include "custody_fixture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <regex>
#include <thread>

using namespace qm::testing;
namespace dc = qm::db_crypto;
namespace fs = std::filesystem;

namespace {

// The one passphrase used for locked backups in this file; the cases that expect success need it
// to pass the length check made before a backup starts.
const std::string kPass = "shop backup 2025";

// The database a backup holds, unpacked beside it.
qm::db_crypto::DbHandle open_backup(const fs::path& backup, const fs::path& as, std::optional<std::string> pass = {}) {
    // Plain and locked backups both go through the same reader, and a passphrase given for a plain
    // one does no harm. A failed read is recorded with EXPECT, because ASSERT cannot be used in a
    // function that returns a value; the helper then goes on with an empty file.
    auto bytes = dc::read_encrypted_backup(backup, pass);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
    spit(as, bytes.ok() ? *bytes : "");
    return open_plain(as);
}

// Sets the access and modification times to a whole second, so tests can order files by age
// without waiting. The ASSERT leaves only this helper, not the test that called it.
void set_mtime(const fs::path& p, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// One backup run in its own temporary folder. dir must stay the first member: members are
// initialised in order of declaration, and the three paths are built from it.
struct BackupRun {
    TempDir dir;
    fs::path db = dir / "quillmer.db", copy = dir / "quillmer.backup_tmp.db", target = dir / "out.db.gz";
    // The key defaults to kKeyA even when the database is plain, and those runs are expected to
    // succeed as well. Only the wrong-key case passes another one.
    dc::Status make(std::optional<std::string> pass = {}, const std::string& key = kKeyA) {
        return dc::make_backup_file(pass, db, copy, target, key);
    }
    // Only the database (and what the caller made) is left beside it.
    void expect_no_leftovers() {
        // Checks the snapshot copy, the partial output whose name is derived from copy and target,
        // and the files SQLite keeps beside a database. SQLite appends those suffixes to the whole
        // file name, as in quillmer.backup_tmp.db-wal, so they are added to the string and not
        // joined as a path. It reads the current value of copy, so a test may point that elsewhere
        // first.
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(fs::exists(dc::backup_partial_path(copy, target)));
        for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(copy.string() + side));
    }
};

}  // namespace

TEST(BackupJobTest, PlainAndEncryptedFormsOfPlainAndEncryptedDatabases) {
    struct Case {
        bool encrypted_db;
        std::optional<std::string> pass;
        bool locked;
    };
    // The last case holds the edge: a passphrase of nothing but white space counts as none, so the
    // backup comes out unlocked.
    for (const Case& c : {Case{false, std::nullopt, false}, Case{false, kPass, true}, Case{true, std::nullopt, false},
                          Case{true, kPass, true}, Case{true, std::string(" \t\n"), false}}) {
        BackupRun r;
        if (c.encrypted_db) {
            // Both helpers are asked for 40 rows, in table t here and in products for the plain
            // shop, so the count read back below is 40 either way.
            make_encrypted(r.db, kKeyA, 40);
        } else {
            make_plain_shop(r.db, 40);
        }
        auto made = r.make(c.pass);
        ASSERT_TRUE(made.ok()) << made.error();
        // The form is read from the finished file itself, so a backup that was left unlocked
        // despite a passphrase fails here even though it could still be read.
        EXPECT_EQ(dc::is_encrypted_backup(r.target), c.locked);
        auto copy = open_backup(r.target, r.dir / "unpacked.db", c.pass);
        EXPECT_EQ(scalar(copy.get(), c.encrypted_db ? "SELECT count(*) FROM t" : "SELECT count(*) FROM products"), 40);
        r.expect_no_leftovers();
    }
}

TEST(BackupJobTest, FailuresLeaveNoTargetAndNoCopy) {
    BackupRun r;
    // No database: the plain-file test's own text.
    auto missing = r.make();
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(r.target));
    r.expect_no_leftovers();

    // An encrypted database with the wrong key.
    make_encrypted(r.db, kKeyA);
    // An earlier backup of the same name (a run in the same second) stays.
    spit(r.target, "an earlier backup of the same name");
    auto wrong = r.make(std::nullopt, kKeyB);
    // The target exists before this run, so the failure must neither remove nor truncate it: the
    // finished backup may only take the name once the run has succeeded.
    EXPECT_FALSE(wrong.ok());
    EXPECT_EQ(slurp(r.target), "an earlier backup of the same name");
    // Removed by hand so that the check after the next failure can tell whether that run made a
    // target.
    fs::remove(r.target);
    r.expect_no_leftovers();

    // A passphrase that keeps too little is refused before anything is made.
    auto weak = r.make(std::string("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 123"));
    EXPECT_EQ(weak.ok() ? "" : weak.error(), dc::kBackupPassphraseTooShort);
    EXPECT_FALSE(fs::exists(r.target));
    r.expect_no_leftovers();
}

TEST(BackupJobTest, VerificationComparesEveryTableWithTheSnapshot) {
    BackupRun r;
    {
        // The inner scope closes this connection before the export opens the same file.
        auto db = open_plain(r.db);
        std::string sql = "BEGIN;";
        // Table t0 gets one row, t1 one row and so on, each holding its own number. The single
        // transaction around them saves a commit for each statement.
        for (int i = 0; i < 250; ++i) sql += "CREATE TABLE t" + std::to_string(i) + "(x); INSERT INTO t" + std::to_string(i) + " VALUES (" + std::to_string(i) + ");";
        // The doubled quotes make a table whose name is quo"te, with two rows. Any query built
        // from a table name has to double the quote again, or it breaks on this table.
        sql += "CREATE TABLE \"quo\"\"te\"(x); INSERT INTO \"quo\"\"te\" VALUES (1), (2); COMMIT;";
        exec(db.get(), sql);
    }
    auto counts = dc::export_plaintext_copy(r.db, r.copy, "");
    ASSERT_TRUE(counts.ok()) << counts.error();
    ASSERT_EQ(counts->size(), 251u);
    // 250 numbered tables and the quoted one make 251. The quoted one comes last because it was
    // created last; sorted by name it would come before t0.
    EXPECT_EQ(counts->back(), (std::pair<std::string, std::int64_t>{"quo\"te", 2}));
    EXPECT_TRUE(dc::verify_backup_copy(r.copy, *counts).ok());
    // A count that differs from the snapshot's is named, batch after batch.
    for (std::size_t at : {0u, 150u, 250u}) {
        // A fresh list each time, so exactly one count is wrong. The positions are the first, one
        // in the middle and the last. For position 0 the text says that t0 has 6 rows but the
        // backup has 1; for position 250 it is 7 against 2.
        auto wrong = *counts;
        wrong[at].second += 5;
        auto v = dc::verify_backup_copy(r.copy, wrong);
        EXPECT_EQ(v.ok() ? "" : v.error(), "Backup verification failed: table '" + wrong[at].first + "' has " +
                                               std::to_string(wrong[at].second) + " rows but the backup has " +
                                               std::to_string(wrong[at].second - 5) + ".");
    }
    // A table the copy lacks fails with the database's text.
    auto extra = *counts;
    // The expected count is 0 on purpose: a missing table must be an error and must not pass as an
    // empty one.
    extra.emplace_back("gone", 0);
    auto v = dc::verify_backup_copy(r.copy, extra);
    EXPECT_EQ(v.ok() ? "" : v.error(), "no such table: gone");
}

// A database that fits the memory budget is exported into memory, so a
// copy path where no file can be made does not matter; a larger one, or one
// whose export outgrows the budget after all, goes through the copy file.
TEST(BackupJobTest, TheExportStaysInMemoryWhenItFits) {
    struct Case {
        const char* what;
        bool wide;  // many tables on small pages: the export is far larger than the file
        // The most bytes the export may take in memory, handed to make_backup_file as its last
        // argument.
        std::size_t budget;
        bool copy_folder_exists;
        // What the case expects: the export has to use the copy file. Together with a missing copy
        // folder this means the run must fail, which is how the test sees which way was taken.
        bool through_file;
    };
    // Only the first case proves the use of memory, as it succeeds with no folder to write to. 400
    // << 10 is 409600 bytes: room for the wide database file, but not for its export.
    const Case cases[] = {
        {"fits", false, dc::backup_memory_budget(), false, false},
        {"no budget, nowhere to write", false, 0, false, true},
        {"no budget", false, 0, true, true},
        {"outgrows the budget, nowhere to write", true, 400 << 10, false, true},
        {"outgrows the budget", true, 400 << 10, true, true},
    };
    for (const auto& c : cases) {
        BackupRun r;
        if (c.wide) {
            auto db = open_plain(r.db);
            // The page size must be set before the first table is made, as SQLite fixes it when
            // the database is first written. Each table needs at least one page, so 300 tables
            // take about 150 KB at 512 bytes a page, but about 1.2 MB at SQLite's usual 4096.
            std::string sql = "PRAGMA page_size = 512; BEGIN;";
            for (int i = 0; i < 300; ++i) {
                const std::string t = "t" + std::to_string(i);
                sql += "CREATE TABLE " + t + "(x); INSERT INTO " + t + " VALUES (" + std::to_string(i) + ");";
            }
            exec(db.get(), sql + "COMMIT;");
        } else {
            make_plain_shop(r.db, 30);
        }
        // Guards the set-up: the wide file itself must fit its budget, or the case would no longer
        // test an export that outgrows the budget after it was judged to fit.
        ASSERT_LE(fs::file_size(r.db), c.wide ? c.budget : dc::backup_memory_budget()) << c.what;
        // The folder is never created, so SQLite cannot make the copy there. The leftover check
        // below then looks at this path too.
        if (!c.copy_folder_exists) r.copy = r.dir / "absent" / "copy.db";
        auto made = dc::make_backup_file(std::nullopt, r.db, r.copy, r.target, "", c.budget);
        if (c.through_file && !c.copy_folder_exists) {
            EXPECT_EQ(made.ok() ? "" : made.error(), "plaintext snapshot export failed: No such file or directory") << c.what;
            EXPECT_FALSE(fs::exists(r.target)) << c.what;
        } else {
            ASSERT_TRUE(made.ok()) << c.what << ": " << made.error();
            auto copy = open_backup(r.target, r.dir / "unpacked.db");
            // t299 is the last table made and has one row, so finding it shows the export reached
            // the end of the schema.
            EXPECT_EQ(scalar(copy.get(), c.wide ? "SELECT count(*) FROM t299" : "SELECT count(*) FROM products"),
                      c.wide ? 1 : 30) << c.what;
        }
        r.expect_no_leftovers();
    }
}

// The export is a whole unencrypted database: only its owner may read it,
// whatever the process's umask allows.
TEST(BackupJobTest, TheExportIsReadableByItsOwnerOnly) {
    BackupRun r;
    make_plain_shop(r.db, 10);
    // With an empty umask the file keeps the very mode it was created with, so a mode that is too
    // wide cannot be hidden. The umask belongs to the whole process and is put back before the
    // first ASSERT, which could leave the test early.
    const mode_t old_mask = umask(0);
    auto counts = dc::export_plaintext_copy(r.db, r.copy, "");
    umask(old_mask);
    ASSERT_TRUE(counts.ok()) << counts.error();
    struct stat st {};
    ASSERT_EQ(stat(r.copy.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(scalar(open_plain(r.copy).get(), "SELECT count(*) FROM products"), 10);
}

// Writers keep going while backups run: no run fails its proof, and every
// copy is one moment of the database (two tables written together stay equal).
TEST(BackupJobTest, WritesDuringTheBackupNeitherFailNorTearIt) {
    BackupRun r;
    {
        auto db = open_plain(r.db);
        // In WAL mode a reader does not block the writer, which lets the snapshot be read while
        // rows are still being added.
        exec(db.get(), "PRAGMA journal_mode=WAL; CREATE TABLE a(v BLOB); CREATE TABLE b(v BLOB); BEGIN;");
        // 20000 blobs of 300 bytes give each run about 6 MB to copy while the writer goes on. Both
        // tables start with the same number of rows, which the comparison below relies on.
        for (int i = 0; i < 20000; ++i) exec(db.get(), "INSERT INTO a VALUES (randomblob(300)); INSERT INTO b VALUES (1);");
        exec(db.get(), "COMMIT");
    }
    std::atomic<bool> stop{false};
    // Counted on the writer's thread and read on the test's, hence atomic.
    std::atomic<int> writes{0}, failed_writes{0};
    std::thread writer([&] {
        auto db = open_plain(r.db);
        // The writer waits up to ten seconds for a lock instead of failing at once, so a counted
        // failure means the database was held longer than that or something else went wrong.
        sqlite3_busy_timeout(db.get(), 10000);
        while (!stop) {
            char* msg = nullptr;
            // Both inserts are in one transaction, so every committed state has as many rows in a
            // as in b. A copy with unequal counts would have mixed two moments.
            int rc = sqlite3_exec(db.get(), "BEGIN; INSERT INTO a VALUES (randomblob(300)); INSERT INTO b VALUES (2); COMMIT;",
                                  nullptr, nullptr, &msg);
            sqlite3_free(msg);
            (rc == SQLITE_OK ? writes : failed_writes)++;
        }
    });
    // Even runs make the plain form and odd runs the locked one. The target is not removed in
    // between, so each later run has to replace the backup before it.
    for (int run = 0; run < 4; ++run) {
        auto made = r.make(run % 2 ? std::optional<std::string>(kPass) : std::nullopt);
        ASSERT_TRUE(made.ok()) << made.error();
        auto copy = open_backup(r.target, r.dir / "unpacked.db", run % 2 ? std::optional<std::string>(kPass) : std::nullopt);
        EXPECT_EQ(scalar(copy.get(), "SELECT count(*) FROM a"), scalar(copy.get(), "SELECT count(*) FROM b"));
        // The connection is closed before its file is removed, so the next run unpacks to a fresh
        // one.
        copy.reset();
        fs::remove(r.dir / "unpacked.db");
    }
    stop = true;
    writer.join();
    // Without at least one successful write the runs above would have proved nothing about writing
    // during a backup.
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(failed_writes.load(), 0);
}

TEST(BackupJobTest, ADataFolderWithAQuoteInItsPath) {
    TempDir base;
    // A path put into SQL as a quoted literal would end at this apostrophe unless it is doubled or
    // bound as a parameter.
    const fs::path dir = base / "shop's data";
    fs::create_directories(dir);
    make_plain_shop(dir / "quillmer.db", 5);
    ASSERT_TRUE(dc::make_backup_file(std::nullopt, dir / "quillmer.db", dc::backup_copy_path(dir, dc::BackupKind::Manual),
                                     dir / "b.db.gz", "")
                    .ok());
    EXPECT_EQ(scalar(open_backup(dir / "b.db.gz", dir / "u.db").get(), "SELECT count(*) FROM products"), 5);
}

TEST(BackupJobTest, PruningKeepsTheThreeNewestOfEachKind) {
    TempDir dir;
    // name, age rank (higher is newer)
    const std::pair<std::string, long> files[] = {
        {"quillmer-backup-1.db.gz", 10},       {"quillmer-backup-2.db.gz", 20},  {"quillmer-backup-3.db.gz", 30},
        {"quillmer-backup-4.db.gz", 40},       {"pre-encryption-quillmer-backup-0.db.gz", 5},
        {".db.gz", 35},                        {"manual-quillmer-backup-1.db.gz", 1}, {"manual-quillmer-backup-2.db.gz", 2},
        {"manual-quillmer-backup-3.db.gz", 3}, {"manual-quillmer-backup-4.db.gz", 4}, {"notes.txt", 0},
    };
    // Files written in one go would have nearly equal times, so each gets an explicit one; age 40,
    // for example, becomes 1700000040.
    for (const auto& [name, age] : files) {
        spit(dir / name, name);
        set_mtime(dir / name, 1700000000 + age);
    }
    // Automatic and pre-encryption backups share one allowance, and a bare .db.gz counts in it as
    // well. The newest three are ages 40, 35 and 30, so backups 1 and 2 and the pre-encryption one
    // go. Manual backups and other files stay, though they are older.
    dc::prune_auto_backups(dir.path);
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{".db.gz", "manual-quillmer-backup-1.db.gz", "manual-quillmer-backup-2.db.gz",
                                        "manual-quillmer-backup-3.db.gz", "manual-quillmer-backup-4.db.gz", "notes.txt",
                                        "quillmer-backup-3.db.gz", "quillmer-backup-4.db.gz"}));
    // Here only the manual ones are counted: ages 4, 3 and 2 stay and age 1 goes.
    dc::prune_manual_backups(dir.path);
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{".db.gz", "manual-quillmer-backup-2.db.gz", "manual-quillmer-backup-3.db.gz",
                                        "manual-quillmer-backup-4.db.gz", "notes.txt", "quillmer-backup-3.db.gz",
                                        "quillmer-backup-4.db.gz"}));
}

TEST(BackupJobTest, ARunInTheSameSecondTakesTheNextFreeName) {
    TempDir dir;
    const std::string stamp = "2025-03-01T10-00-00";
    struct Case {
        dc::BackupKind kind;
        std::vector<std::string> present;
        std::string chosen;
    };
    // The number goes before .db.gz and starts at 2. With the bare name and -2 both taken, the
    // answer is -3.
    const Case cases[] = {
        {dc::BackupKind::Manual, {}, "manual-quillmer-backup-2025-03-01T10-00-00.db.gz"},
        {dc::BackupKind::Manual, {"manual-quillmer-backup-2025-03-01T10-00-00.db.gz"},
         "manual-quillmer-backup-2025-03-01T10-00-00-2.db.gz"},
        {dc::BackupKind::Manual,
         {"manual-quillmer-backup-2025-03-01T10-00-00.db.gz", "manual-quillmer-backup-2025-03-01T10-00-00-2.db.gz"},
         "manual-quillmer-backup-2025-03-01T10-00-00-3.db.gz"},
        // Another kind's backup of that second is no clash.
        {dc::BackupKind::Automatic, {"manual-quillmer-backup-2025-03-01T10-00-00.db.gz"},
         "quillmer-backup-2025-03-01T10-00-00.db.gz"},
        {dc::BackupKind::PreEncryption, {"quillmer-backup-2025-03-01T10-00-00.db.gz"},
         "pre-encryption-quillmer-backup-2025-03-01T10-00-00.db.gz"},
    };
    for (const auto& c : cases) {
        // The folder is shared by the cases, so it is emptied first; a name left from the case
        // before would change the answer.
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove(e.path());
        for (const auto& name : c.present) spit(dir / name, "x");
        EXPECT_EQ(dc::unused_backup_name(dir.path, c.kind, stamp), c.chosen);
    }
}

TEST(BackupFolderTest, ListNewestFirstWithKindAndLock) {
    TempDir data;
    const fs::path dir = data / "backups";
    // This also makes the backups folder. A folder whose name ends in .db.gz is listed like a
    // file, with the size the system reports for it.
    fs::create_directories(dir / "folder.db.gz");
    spit(dir / "quillmer-backup-a.db.gz", "plain");
    // The length is given because the text holds NUL bytes, at which a plain literal would be cut:
    // 5 + 3 + 4 = 12 bytes. These opening bytes are what make the entry show as locked.
    spit(dir / "manual-quillmer-backup-b.db.gz", std::string("QLBK1\0\0\0rest", 12));
    spit(dir / "pre-encryption-quillmer-backup-c.db.gz", "plain");
    spit(dir / "other.gz", "not listed");
    set_mtime(dir / "quillmer-backup-a.db.gz", 1740837909);
    set_mtime(dir / "manual-quillmer-backup-b.db.gz", 1740837910);
    set_mtime(dir / "pre-encryption-quillmer-backup-c.db.gz", 1740837908);
    set_mtime(dir / "folder.db.gz", 1000);
    // set_mtime takes whole seconds only, so the quarter second is set directly. It must appear in
    // the listing as .250.
    struct timespec fraction[2] = {{1740837911, 250000000}, {1740837911, 250000000}};
    spit(dir / "quillmer-backup-d.db.gz", "");
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "quillmer-backup-d.db.gz").c_str(), fraction, 0), 0);

    struct stat folder {};
    // The size of a folder depends on the file system, so the expected text takes it from the
    // system.
    ASSERT_EQ(stat((dir / "folder.db.gz").c_str(), &folder), 0);
    auto list = dc::list_local_backups(data.path);
    ASSERT_TRUE(list.ok());
    // The whole text is compared, so the order of the keys is fixed too. A pre-encryption backup
    // is reported as auto, and the empty file is listed as unlocked with size 0.
    EXPECT_EQ(list->dump(),
              R"([{"filename":"quillmer-backup-d.db.gz","size":0,"created_at":"2025-03-01T14:05:11.250+00:00","backup_type":"auto","locked":false},)"
              R"({"filename":"manual-quillmer-backup-b.db.gz","size":12,"created_at":"2025-03-01T14:05:10+00:00","backup_type":"manual","locked":true},)"
              R"({"filename":"quillmer-backup-a.db.gz","size":5,"created_at":"2025-03-01T14:05:09+00:00","backup_type":"auto","locked":false},)"
              R"({"filename":"pre-encryption-quillmer-backup-c.db.gz","size":5,"created_at":"2025-03-01T14:05:08+00:00","backup_type":"auto","locked":false},)"
              R"({"filename":"folder.db.gz","size":)" + std::to_string(folder.st_size) +
              R"(,"created_at":"1970-01-01T00:16:40+00:00","backup_type":"auto","locked":false}])");

    TempDir empty;
    EXPECT_EQ(dc::list_local_backups(empty.path)->dump(), "[]");
    // Listing makes the backups folder when there is none, so a first look gives an empty list and
    // not an error.
    EXPECT_TRUE(fs::is_directory(empty / "backups"));
}

TEST(BackupFolderTest, TimesAsRfc3339) {
    // The fraction is left out when zero and otherwise takes 3, 6 or 9 digits, the fewest that
    // lose nothing: 500000000 ns gives .500, while 1 ns needs all nine.
    const std::tuple<std::int64_t, std::uint32_t, std::string> cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1740837909, 500000000, "2025-03-01T14:05:09.500+00:00"},
        {1740837909, 123456000, "2025-03-01T14:05:09.123456+00:00"},
        {1740837909, 1, "2025-03-01T14:05:09.000000001+00:00"},
    };
    for (const auto& [s, ns, text] : cases) EXPECT_EQ(dc::rfc3339_utc(s, ns), text);
    // The stamp goes into file names, so it has hyphens in place of colons and neither fraction
    // nor offset.
    EXPECT_EQ(dc::backup_stamp(std::chrono::system_clock::from_time_t(1740837909)), "2025-03-01T14-05-09");
}

TEST(BackupFolderTest, LastBackupTime) {
    TempDir data;
    EXPECT_EQ(dc::get_last_backup_time(data.path), std::nullopt);
    // White space around the stored time is dropped, and a file with nothing else counts as no
    // time. The last content is not valid UTF-8 and is treated the same way.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" \n\t", std::nullopt},
        {"2025-03-01T14:05:09.5+00:00\n", "2025-03-01T14:05:09.5+00:00"},
        {"\xFF\xFE", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        spit(data / "backups" / "last_backup.txt", content);
        EXPECT_EQ(dc::get_last_backup_time(data.path), expected) << content;
    }
    // Writing takes the backups folder itself, while reading takes the data folder above it. 120
    // microseconds come out as the six digits .000120, with no line break after the text.
    dc::write_last_backup_time(data / "backups", std::chrono::system_clock::from_time_t(1740837909) +
                                                     std::chrono::microseconds(120));
    EXPECT_EQ(slurp(data / "backups" / "last_backup.txt"), "2025-03-01T14:05:09.000120+00:00");
}

TEST(BackupFolderTest, CopiesToFoldersAndFiles) {
    TempDir data, elsewhere;
    fs::create_directories(data / "backups");
    spit(data / "backups" / "manual-quillmer-backup-x.db.gz", std::string("QLBK1\0\0\0sealed", 14));

    // Only the last folder is made: its parent must be there.
    auto deeper = dc::check_backup_dir_writable(data.path, elsewhere / "new" / "deeper");
    // Only the first 24 characters, the fixed prefix, are compared, as the rest is the reason.
    // Success would give an empty string and fail too.
    EXPECT_EQ(deeper.ok() ? "" : deeper.error().substr(0, 24), "Cannot use that folder: ");
    EXPECT_FALSE(fs::exists(elsewhere / "new"));
    // A missing folder the folder dialog did not answer is not made.
    auto unchosen = dc::check_backup_dir_writable(data.path, elsewhere / "new");
    EXPECT_EQ(unchosen.ok() ? "" : unchosen.error(), "Cannot use that folder: No such file or directory");
    EXPECT_FALSE(fs::exists(elsewhere / "new"));
    // The one the user chose is made, the user's alone.
    qm::remember_folder_dialog_answer(elsewhere / "new");
    EXPECT_TRUE(dc::check_backup_dir_writable(data.path, elsewhere / "new").ok());
    // The check may try the folder by writing to it, but must leave nothing behind.
    EXPECT_TRUE(fs::is_empty(elsewhere / "new"));
    struct stat made {};
    ASSERT_EQ(::stat((elsewhere / "new").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    spit(elsewhere / "a file", "x");
    auto use = dc::check_backup_dir_writable(data.path, elsewhere / "a file" / "below");
    EXPECT_EQ(use.ok() ? "" : use.error().substr(0, 24), "Cannot use that folder: ");

    // Copying follows the same rule as the check: a missing folder is made only after the folder
    // dialog has answered it.
    auto unmade = dc::copy_backup_to_dir(data.path, "manual-quillmer-backup-x.db.gz", elsewhere / "mirror");
    EXPECT_EQ(unmade.ok() ? "" : unmade.error(), "Cannot use that folder: No such file or directory");
    EXPECT_FALSE(fs::exists(elsewhere / "mirror"));
    qm::remember_folder_dialog_answer(elsewhere / "mirror");
    auto copied = dc::copy_backup_to_dir(data.path, "manual-quillmer-backup-x.db.gz", elsewhere / "mirror");
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(*copied, (elsewhere / "mirror" / "manual-quillmer-backup-x.db.gz").string());
    EXPECT_EQ(slurp(*copied), slurp(data / "backups" / "manual-quillmer-backup-x.db.gz"));

    // The first name would lead back to a real backup if it were joined to the folder, so names
    // with separators are refused before any lookup. All of them get the same text as a backup
    // that is not there.
    for (const std::string bad : {"../backups/manual-quillmer-backup-x.db.gz", "a\\b", "..", ".", "", "missing.db.gz"}) {
        // mirror2 neither exists nor was chosen, yet the error is about the name: the name is
        // judged before the folder.
        auto c = dc::copy_backup_to_dir(data.path, bad, elsewhere / "mirror2");
        EXPECT_EQ(c.ok() ? "" : c.error(), "Backup '" + bad + "' not found.");
        auto e = dc::export_backup_to_path(data.path, bad, elsewhere / "out.db.gz");
        EXPECT_EQ(e.ok() ? "" : e.error(), "Backup '" + bad + "' not found.");
    }
    EXPECT_FALSE(fs::exists(elsewhere / "mirror2"));

    ASSERT_TRUE(dc::export_backup_to_path(data.path, "manual-quillmer-backup-x.db.gz", elsewhere / "chosen.db.gz").ok());
    EXPECT_TRUE(dc::is_encrypted_backup(elsewhere / "chosen.db.gz"));
    // Unlike a chosen folder for copies, the parent of an export's file is not made.
    auto no_folder = dc::export_backup_to_path(data.path, "manual-quillmer-backup-x.db.gz", elsewhere / "no" / "x.db.gz");
    EXPECT_EQ(no_folder.ok() ? "" : no_folder.error().substr(0, 15), "Export failed: ");
}

// The page names the export's file: it never lands in the data folder or on
// the program, and never over a file the save dialog did not answer.
TEST(BackupFolderTest, ExportsOnlyWhereTheSaveRulesAllow) {
    TempDir data, elsewhere;
    const std::string name = "manual-quillmer-backup-x.db.gz";
    fs::create_directories(data / "backups");
    spit(data / "backups" / name, std::string("QLBK1\0\0\0sealed", 14));
    spit(data / "credentials.json", "the key file");
    // A second way into the data folder: comparing the path as text would miss it, so the
    // destination has to be resolved first.
    fs::create_directory_symlink(data.path, elsewhere / "shortcut");
    spit(elsewhere / "mine.db.gz", "the user's own file");
    // Each destination breaks one rule and is paired with the exact reason. On Linux
    // /proc/self/exe is a link to the running program, and canonical turns it into the real path.
    const std::pair<fs::path, std::string> refused[] = {
        {data / "credentials.json", "it is inside the application's own data folder"},
        {data / "fresh.db.gz", "it is inside the application's own data folder"},
        {elsewhere / "shortcut" / "credentials.json", "it is inside the application's own data folder"},
        {"relative.db.gz", "give the file's full path"},
        {fs::canonical("/proc/self/exe"), "it is the program's own file"},
        {elsewhere / "mine.db.gz", (elsewhere / "mine.db.gz").string() + " already exists"},
    };
    for (const auto& [dest, why] : refused) {
        auto e = dc::export_backup_to_path(data.path, name, dest);
        EXPECT_EQ(e.ok() ? "" : e.error(), "Export failed: " + why) << dest;
    }
    EXPECT_EQ(slurp(data / "credentials.json"), "the key file");
    EXPECT_EQ(slurp(elsewhere / "mine.db.gz"), "the user's own file");
    // Neither fresh.db.gz nor a partly written file may appear: a refusal comes before anything is
    // created.
    EXPECT_EQ(names_in(data.path), (std::vector<std::string>{"backups", "credentials.json"}));

    // Once the save dialog answered that file (having asked the user), it is replaced.
    qm::remember_save_dialog_answer(elsewhere / "mine.db.gz");
    ASSERT_TRUE(dc::export_backup_to_path(data.path, name, elsewhere / "mine.db.gz").ok());
    EXPECT_EQ(slurp(elsewhere / "mine.db.gz"), slurp(data / "backups" / name));
    struct stat st {};
    ASSERT_EQ(::stat((elsewhere / "mine.db.gz").c_str(), &st), 0);
    // The user's old file is replaced by one that only the owner can read, whatever mode the old
    // one had.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(BackupFolderTest, CopiesNeverGoThroughALinkOrANamedNul) {
    TempDir data, elsewhere;
    const std::string name = "manual-quillmer-backup-x.db.gz";
    fs::create_directories(data / "backups");
    spit(data / "backups" / name, "sealed");
    spit(data / "credentials.json", "the key file");
    // A link under the backup's name in the chosen folder is replaced, not followed.
    fs::create_directories(elsewhere / "usb");
    // Opening this name for writing would go through the link and overwrite the key file, which is
    // why the copy must take the name's place.
    fs::create_symlink(data / "credentials.json", elsewhere / "usb" / name);
    auto copied = dc::copy_backup_to_dir(data.path, name, elsewhere / "usb");
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(slurp(data / "credentials.json"), "the key file");
    EXPECT_FALSE(fs::is_symlink(elsewhere / "usb" / name));
    EXPECT_EQ(slurp(elsewhere / "usb" / name), "sealed");

    // A NUL in the folder's name would be cut there by the system: refused, nothing made.
    const fs::path cut = fs::path((elsewhere / "usb2").string() + std::string("\0tail", 5));
    auto nul = dc::copy_backup_to_dir(data.path, name, cut);
    EXPECT_EQ(nul.ok() ? "" : nul.error(), "Cannot use that folder: the path holds a NUL character");
    auto checked = dc::check_backup_dir_writable(data.path, cut);
    EXPECT_EQ(checked.ok() ? "" : checked.error(), "Cannot use that folder: the path holds a NUL character");
    EXPECT_FALSE(fs::exists(elsewhere / "usb2"));
    // Cut at the NUL, this would be the name of a real backup, and the folder exists, so only a
    // check of the whole name can refuse it.
    auto named = dc::copy_backup_to_dir(data.path, name + std::string("\0x", 2), elsewhere / "usb");
    EXPECT_FALSE(named.ok());
}

// A backup holds its export in the engine's memory: the engine's heap bound
// leaves room for the largest one and the connections' caches beside it.
TEST(BackupJobTest, TheLargestExportInMemoryFitsTheEnginesHeapBound) {
    // The margin, 1 << 30 bytes or 1 GiB, is what the connections' caches may use on top. Raising
    // the memory budget means raising the heap bound with it.
    EXPECT_GE(static_cast<std::size_t>(qm::sql::hard_heap_limit()), dc::backup_memory_budget() + (std::size_t{1} << 30));
}

TEST(BackupFolderTest, TheLastBackupTimeIsTheOwnersOnly) {
    TempDir data;
    fs::create_directories(data / "backups");
    dc::write_last_backup_time(data / "backups", std::chrono::system_clock::now());
    struct stat st {};
    ASSERT_EQ(::stat((data / "backups" / "last_backup.txt").c_str(), &st), 0);
    // The file must be created with this mode, read and write for the owner alone, even though it
    // holds only a time.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
