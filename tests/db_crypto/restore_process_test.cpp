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

void make_shop(const fs::path& p, const std::string& business, int rows, const std::string& key = "") {
    auto db = key.empty() ? open_plain(p) : std::move(*dc::open_db_with_key(p, key));
    exec(db.get(), std::string(key.empty() ? "PRAGMA journal_mode=WAL;" : "") +
                       "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
                   "CREATE TABLE products(id INTEGER PRIMARY KEY, blob BLOB);"
                   "INSERT INTO businesses VALUES ('" + business + "', 'Shop', 'retail', '2025');");
    exec(db.get(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                       ") INSERT INTO products(blob) SELECT randomblob(500) FROM n;");
}

// The live database is whole: it opens, passes the integrity check, and
// answers which business it holds.
std::string usable_business(const fs::path& db, const std::string& key = "") {
    if (!fs::exists(db)) return "missing";
    auto conn = key.empty() ? dc::open_plain_database(db) : dc::open_app_database(db, key);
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
    // Another business than the live one's: the restore screen passes the one the user confirmed.
    auto answer = child.call("restore_backup_from_file", nlohmann::json{{"srcPath", (root / "chosen.db.gz").string()},
                                                                        {"businessId", "restored"}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, "true");
    // The same process starts again (its image replaced) and swaps the file in.
    ASSERT_TRUE(child.serving());
    EXPECT_THAT(slurp(root / "stderr.txt"), testing::HasSubstr("[restore] Database restored successfully."));
    auto key = child.call("get_or_create_db_key", "{}");
    ASSERT_TRUE(key);
    const std::string own_key = nlohmann::json::parse(key->body).get<std::string>();
    EXPECT_EQ(usable_business(data / "quillmer.db", own_key), "restored");
    EXPECT_FALSE(fs::exists(data / "quillmer.db.restoring"));
    // The replaced database waits until the first open proves the restored one.
    EXPECT_EQ(usable_business(data / "quillmer.db.replaced"), "live");
    auto opened = child.call("ensure_db_encrypted", "{}");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->body, "\"encrypted\"");
    EXPECT_FALSE(fs::exists(data / "quillmer.db.replaced"));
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

namespace {

// Every file under the folder whose first bytes are the plaintext SQLite header.
std::vector<std::string> plaintext_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && slurp(e.path()).substr(0, 16) == std::string("SQLite format 3\0", 16))
            out.push_back(e.path().lexically_relative(dir).string());
    return out;
}

}  // namespace

// A kill -9 at each step of a restore (staging, the restart and the swap,
// the first open) leaves the old shop or the restored one whole, and no
// plaintext copy of either in the data folder at any point.
TEST(RestoreProcessTest, KillAtEachStepOfARestoreLeavesOneWholeShopAndNoPlaintext) {
    TempDir root;
    const fs::path data = root / "data";
    fs::create_directories(data);
    std::string key;
    {
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        ASSERT_TRUE(child.serving());
        auto answer = child.call("get_or_create_db_key", "{}");
        ASSERT_TRUE(answer);
        key = nlohmann::json::parse(answer->body).get<std::string>();
        child.stop();
    }
    // Small shops: what matters is where each kill falls, not the size; a
    // larger file only makes every start of the program slower.
    make_shop(root / "live.db", "live", 2000, key);
    make_shop(root / "other.db", "live", 3000);
    ASSERT_TRUE(dc::make_backup_file(std::nullopt, root / "other.db", root / "copy.db", root / "chosen.db.gz", "").ok());
    const std::string restore_args = nlohmann::json{{"srcPath", (root / "chosen.db.gz").string()}}.dump();
    auto products = [&](const fs::path& db) {
        auto conn = dc::open_app_database(db, key);
        return conn ? scalar(conn->get(), "SELECT count(*) FROM products") : -1;
    };
    auto reset = [&] {
        for (const char* name : {"quillmer.db-wal", "quillmer.db-shm", "quillmer.db.restoring", "quillmer.db.replaced",
                                 "quillmer.db.restoring-partial"})
            fs::remove(data / name);
        fs::copy_file(root / "live.db", data / "quillmer.db", fs::copy_options::overwrite_existing);
    };
    // After a kill: one shop whole (the old one, or the restored one when
    // its staged file was complete), none in the clear; then a start that
    // is not interrupted opens it and keeps it so.
    int restored_seen = 0, kept_seen = 0;
    auto check = [&](const std::string& when) {
        EXPECT_EQ(plaintext_files(data), std::vector<std::string>{}) << when;
        const long long now = products(data / "quillmer.db");
        EXPECT_THAT(now, testing::AnyOf(2000, 3000)) << when;
        EXPECT_EQ(usable_business(data / "quillmer.db", key), "live") << when;
        const bool staged = fs::exists(data / "quillmer.db.restoring");
        if (staged) EXPECT_EQ(products(data / "quillmer.db.restoring"), 3000) << when;
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        ASSERT_TRUE(child.serving()) << when;
        auto opened = child.call("ensure_db_encrypted", "{}");
        ASSERT_TRUE(opened) << when;
        EXPECT_EQ(opened->body, "\"encrypted\"") << when;
        const long long after = products(data / "quillmer.db");
        EXPECT_EQ(after, staged ? 3000 : now) << when;
        EXPECT_FALSE(fs::exists(data / "quillmer.db.replaced")) << when;
        EXPECT_FALSE(fs::exists(data / "quillmer.db.restoring")) << when;
        EXPECT_EQ(plaintext_files(data), std::vector<std::string>{}) << when;
        child.stop();
        (after == 3000 ? restored_seen : kept_seen) += 1;
    };

    // How long staging takes here, so that the kills fall inside it.
    reset();
    std::chrono::milliseconds staging{0};
    {
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        ASSERT_TRUE(child.serving());
        const auto started = std::chrono::steady_clock::now();
        auto answer = child.call("restore_backup_from_file", restore_args);
        staging = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->body, "true");
        ASSERT_TRUE(child.serving());  // restarted, swapped
        EXPECT_EQ(plaintext_files(data), std::vector<std::string>{});
        child.stop();
    }
    check("after a whole restore");
    for (int step = 0; step <= 3; ++step) {
        reset();
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        ASSERT_TRUE(child.serving());
        std::thread caller([&] { (void)child.call("restore_backup_from_file", restore_args); });
        std::this_thread::sleep_for(staging * step / 3);
        child.kill_hard();
        caller.join();
        check("staging, step " + std::to_string(step));
    }
    // The restart, the swap and the first open: kills after the answer, at
    // growing delays, until one falls after the next start was serving.
    for (int step : {0, 2, 4, 6, 7, 8}) {
        reset();
        ProgramChild child(QM_BINARY, data, root / "stderr.txt");
        ASSERT_TRUE(child.serving());
        auto answer = child.call("restore_backup_from_file", restore_args);
        ASSERT_TRUE(answer);
        std::thread opener;
        if (step >= 6 && child.serving()) opener = std::thread([&] { (void)child.call("ensure_db_encrypted", "{}"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 6 ? step * 20 : (step - 6) * 5));
        child.kill_hard();
        if (opener.joinable()) opener.join();
        check("restart, step " + std::to_string(step));
    }
    EXPECT_GT(restored_seen, 0);
    EXPECT_GT(kept_seen, 0);
}
