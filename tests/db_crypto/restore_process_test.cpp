// Backups and restores across real starts of the program: a restore staged
// by one start and finished by the next, and kill -9 in the middle of a
// backup or of the swap.
#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"

#include "../program_child.h"
#include "custody_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

using namespace qm::testing;
namespace dc = qm::db_crypto;
namespace fs = std::filesystem;
using qm::test::ProgramChild;

namespace {

void make_shop(const fs::path& p, const std::string& business, int rows) {
    auto db = open_plain(p);
    exec(db.get(), "PRAGMA journal_mode=WAL; CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
                   "CREATE TABLE products(id INTEGER PRIMARY KEY, blob BLOB);"
                   "INSERT INTO businesses VALUES ('" + business + "', 'Shop', 'retail', '2025');");
    exec(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                       ") INSERT INTO products(blob) SELECT randomblob(500) FROM n;");
}

// The live database is whole: it opens, passes the integrity check, and
// answers which business it holds.
std::string usable_business(const fs::path& db) {
    auto conn = dc::open_plain_database(db);
    if (!conn) return "cannot open: " + conn.error();
    sqlite3_stmt* s = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2(conn->get(), "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    if (verdict != "ok") return "integrity: " + verdict;
    std::string id;
    if (sqlite3_prepare_v2(conn->get(), "SELECT id FROM businesses", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        id = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return id;
}

std::vector<std::string> backups_in(const fs::path& data) {
    std::vector<std::string> out;
    if (!fs::exists(data / "backups")) return out;
    for (const auto& e : fs::directory_iterator(data / "backups"))
        if (e.path().extension() == ".gz") out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(RestoreProcessTest, ARestoreStagedByOneStartIsFinishedByTheNext) {
    TempDir root;
    const fs::path data = root / "data";
    fs::create_directories(data);
    make_shop(data / "quillmer.db", "live", 100);
    make_shop(root / "other.db", "restored", 300);
    ASSERT_TRUE(dc::make_backup_file(std::nullopt, root / "other.db", root / "copy.db", root / "chosen.db.gz", "").ok());

    ProgramChild child(QM_BINARY, data, root / "stderr.txt");
    ASSERT_TRUE(child.serving());
    auto answer = child.call("restore_backup_from_file", nlohmann::json{{"srcPath", (root / "chosen.db.gz").string()}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, "true");
    // The same process starts again (its image replaced) and swaps the file in.
    ASSERT_TRUE(child.serving());
    EXPECT_THAT(slurp(root / "stderr.txt"), testing::HasSubstr("[restore] Database restored successfully."));
    EXPECT_EQ(usable_business(data / "quillmer.db"), "restored");
    EXPECT_FALSE(fs::exists(data / "quillmer.db.restoring"));
    auto listed = child.call("list_local_backups", "{}");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
    EXPECT_EQ(waitpid(child.pid(), nullptr, WNOHANG), 0);
    const int status = child.stop();
    EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST(RestoreProcessTest, KillDuringABackupLeavesTheDatabaseAndTheListSound) {
    TempDir root;
    const fs::path data = root / "data";
    fs::create_directories(data);
    make_shop(data / "quillmer.db", "live", 60000);  // about 35 MB
    const std::string args = R"({"backupPassphrase":"kill test passphrase"})";
    // How long a whole run takes on this machine, so that the kills fall inside runs.
    std::chrono::milliseconds run_takes{0};
    {
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        ASSERT_TRUE(child.serving());
        const auto started = std::chrono::steady_clock::now();
        auto made = child.call("create_local_backup", args);
        ASSERT_TRUE(made);
        ASSERT_EQ(made->status, 200) << made->body;
        run_takes = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        child.stop();
    }
    bool interrupted_once = false;
    for (int step = 1; step <= 6; ++step) {
        const auto delay = run_takes * step / 7;
        bool answered = false;
        {
            ProgramChild child(QM_BINARY, data, root / "stderr.txt");
            ASSERT_TRUE(child.serving());
            std::thread caller([&] { answered = static_cast<bool>(child.call("create_local_backup", args)); });
            std::this_thread::sleep_for(delay);
            child.kill_hard();
            caller.join();
        }
        interrupted_once = interrupted_once || !answered;
        // The database fits in memory: no unencrypted copy ever reached the disk.
        EXPECT_FALSE(fs::exists(data / "quillmer.backup_tmp.db")) << delay.count();
        EXPECT_EQ(usable_business(data / "quillmer.db"), "live") << delay.count();
        // Whatever is listed is a whole backup.
        for (const auto& name : backups_in(data)) {
            auto bytes = dc::read_encrypted_backup(data / "backups" / name, std::string("kill test passphrase"));
            EXPECT_TRUE(bytes.ok()) << name << ": " << (bytes.ok() ? "" : bytes.error());
        }
    }
    EXPECT_TRUE(interrupted_once);
    // The next run clears what an interrupted one left and succeeds.
    ProgramChild child(QM_BINARY, data, root / "stderr.txt");
    ASSERT_TRUE(child.serving());
    auto made = child.call("create_local_backup", "{}");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 200) << made->body;
    for (const char* left : {"quillmer.backup_tmp.db", "backups/quillmer.backup_tmp.db.gz.partial", "quillmer.backup_tmp.db-journal"})
        EXPECT_FALSE(fs::exists(data / left)) << left;
    child.stop();
}

TEST(RestoreProcessTest, KillDuringTheSwapLeavesAUsableDatabase) {
    TempDir root;
    const fs::path data = root / "data";
    fs::create_directories(data);
    make_shop(data / "quillmer.db", "live", 2000);
    make_shop(root / "restored.db", "restored", 2000);
    const std::string staged_bytes = slurp(root / "restored.db");
    fs::remove(root / "restored.db-wal");
    fs::remove(root / "restored.db-shm");
    auto stage_again = [&] {
        // The live shop with a staged restore beside it.
        make_shop(root / "again.db", "live", 2000);
        fs::rename(root / "again.db", data / "quillmer.db");
        fs::remove(root / "again.db-wal");
        fs::remove(root / "again.db-shm");
        spit(data / "quillmer.db.restoring", staged_bytes);
    };
    // How long a start takes to reach the swap on this machine.
    stage_again();
    const auto started = std::chrono::steady_clock::now();
    std::chrono::microseconds swap_at{0};
    {
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        while (fs::exists(data / "quillmer.db.restoring") && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        swap_at = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_TRUE(child.serving());
    }
    bool swapped_once = false, kept_once = false;
    // Kills spread around that moment. On a loaded machine a later start can
    // take longer than the measured one: the kills then go on, later each
    // time, until one falls after the swap (ten times the measured moment at most).
    for (int step = 0; step <= 30 || (!swapped_once && step <= 200); ++step) {
        const auto delay_us = swap_at * step / 20;
        if (!fs::exists(data / "quillmer.db.restoring")) stage_again();
        {
            ProgramChild child(QM_BINARY, data, root / "stderr.txt");
            std::this_thread::sleep_for(delay_us);
            child.kill_hard();
        }
        const std::string business = usable_business(data / "quillmer.db");
        const bool staged_left = fs::exists(data / "quillmer.db.restoring");
        // Either the old database with the restore still waiting, or the
        // restored one; never neither, never a torn file.
        if (staged_left)
            EXPECT_THAT(business, testing::AnyOf("live", "restored")) << delay_us.count();
        else
            EXPECT_EQ(business, "restored") << delay_us.count();
        swapped_once = swapped_once || !staged_left;
        kept_once = kept_once || staged_left;
    }
    EXPECT_TRUE(swapped_once);
    EXPECT_TRUE(kept_once);
    // A start that is not interrupted finishes whatever is still staged.
    ProgramChild child(QM_BINARY, data, root / "stderr.txt");
    ASSERT_TRUE(child.serving());
    EXPECT_EQ(usable_business(data / "quillmer.db"), "restored");
    EXPECT_FALSE(fs::exists(data / "quillmer.db.restoring"));
    child.stop();
}

// A backup killed after its export leaves a whole unencrypted copy of the
// shop in the data folder, and one killed while writing leaves a partial
// file among the backups: the next start removes both before anything can
// open a database, and lists only whole backups.
TEST(RestoreProcessTest, AStartRemovesWhatAnInterruptedBackupLeft) {
    TempDir root;
    const fs::path data = root / "data";
    fs::create_directories(data / "backups");
    make_shop(data / "quillmer.db", "live", 50);
    std::vector<fs::path> leftovers;
    for (auto kind : {dc::BackupKind::Automatic, dc::BackupKind::Manual, dc::BackupKind::PreEncryption}) {
        const fs::path copy = dc::backup_copy_path(data, kind);
        ASSERT_TRUE(dc::export_plaintext_copy(data / "quillmer.db", copy, "").ok());
        leftovers.push_back(copy);
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            spit(copy.string() + side, "side");
            leftovers.push_back(copy.string() + side);
        }
        const fs::path partial = dc::backup_partial_path(copy, data / "backups" / "x.db.gz");
        spit(partial, slurp(copy).substr(0, 4096));
        leftovers.push_back(partial);
    }
    // The copy needs no key: anyone who can read the folder reads the shop.
    EXPECT_EQ(usable_business(dc::backup_copy_path(data, dc::BackupKind::Manual)), "live");
    const std::string kept = "manual-quillmer-backup-2025-03-01T10-00-00.db.gz";
    ASSERT_TRUE(dc::make_backup_file(std::nullopt, data / "quillmer.db", root / "copy.db", data / "backups" / kept, "").ok());
    spit(data / "backups" / "notes.txt", "the user's own file");

    ProgramChild child(QM_BINARY, data, root / "stderr.txt");
    ASSERT_TRUE(child.serving());
    // Checked before the first call: nothing has asked for a database yet.
    for (const auto& left : leftovers) EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_TRUE(fs::exists(data / "backups" / "notes.txt"));
    auto listed = child.call("list_local_backups", "{}");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const auto list = nlohmann::json::parse(listed->body);
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["filename"], kept);
    EXPECT_EQ(usable_business(data / "quillmer.db"), "live");
    child.stop();
}
