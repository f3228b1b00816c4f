// Restores: staging and its proof, the swap at the next start, inspection,
// and the commands around them.
#include "lib/services/save_target.h"
#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/custody.h"
#include "db_crypto/inspect.h"
#include "db_crypto/restore.h"

#include "custody_fixture.h"
#include "lib/commands.h"
#include "lib/services/base64.h"
#include "lib/services/compression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

using namespace qm::testing;
using qm::Json;
namespace dc = qm::db_crypto;
namespace fs = std::filesystem;

namespace {

const std::string kPass = "restore me 2025";

// A shop database as the front end's schema has it, reduced to what
// inspection reads.
void make_shop(const fs::path& p, const std::string& business = "b-1") {
    auto db = open_plain(p);
    exec(db.get(),
         "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
         "CREATE TABLE meta(device_id TEXT); CREATE TABLE devices(id TEXT);"
         "CREATE TABLE _migrations(version INTEGER); CREATE TABLE users(x); CREATE TABLE products(x);"
         "CREATE TABLE customers(x); CREATE TABLE orders(x); CREATE TABLE sales_invoices(x);"
         "INSERT INTO businesses VALUES ('" + business + "', 'Lahore Traders', 'retail', '2025-01-02');"
         "INSERT INTO meta VALUES ('dev-a'), (NULL), ('');"
         "INSERT INTO devices VALUES ('dev-b'), ('dev-a');"
         "INSERT INTO _migrations VALUES (49), (51), (50);"
         "INSERT INTO users VALUES (1), (2); INSERT INTO products VALUES (1), (2), (3);"
         "INSERT INTO customers VALUES (1); INSERT INTO orders VALUES (1), (2), (3), (4);");
}

std::string business_of(const fs::path& db, const std::string& key = "") {
    auto conn = key.empty() ? dc::open_plain_database(db) : dc::open_db_with_key(db, key);
    EXPECT_TRUE(conn.ok());
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(conn->get(), "SELECT id FROM businesses", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
}

struct Commands : CustodyCommands {
    int restarts = 0;
    Commands() {
        app.schedule_restart = [this]() -> std::optional<std::string> {
            ++restarts;
            return std::nullopt;
        };
    }
    dc::KeyCustody& keys() { return dc::custody(app).keys; }
    std::string own_key() { return *keys().load_or_create_db_key("own"); }
    // A backup file of a shop database; encrypted when a passphrase is given.
    fs::path backup_of_shop(const std::string& business, const std::string& name, std::optional<std::string> pass = {}) {
        fs::create_directories(dir / "src");
        make_shop(dir / "src" / (business + ".db"), business);
        const fs::path out = dir / "backups" / name;
        fs::create_directories(dir / "backups");
        auto made = dc::make_backup_file(pass, dir / "src" / (business + ".db"), dir / "src" / "copy.db", out, "");
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
        return out;
    }
};

const std::pair<bool, Json> kTrue{true, true};

}  // namespace

bool starts_plain(const fs::path& p) {
    const std::string head = slurp(p).substr(0, 16);
    return head == std::string("SQLite format 3\0", 16);
}

TEST(RestoreTest, StagingProvesTheFileAndLeavesNothingWhenItFails) {
    TempDir dir;
    Custody keys(dir.path);
    const fs::path staged = dir / "quillmer.db.restoring";
    // An earlier, never applied restore and its companions are replaced.
    spit(staged, "older");
    spit(dir / "quillmer.db.restoring-wal", "w");
    spit(dir / "quillmer.db.restoring-shm", "s");
    make_shop(dir / "shop.db");
    ASSERT_TRUE(dc::stage_restore(*keys.keys, "own", slurp(dir / "shop.db")).ok());
    // Staged encrypted with the shop's key: no plaintext copy of the shop on disk.
    EXPECT_FALSE(starts_plain(staged));
    EXPECT_EQ(business_of(staged, *keys->load_or_create_db_key("own")), "b-1");
    EXPECT_EQ(fs::status(staged).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.restoring-wal"));
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.restoring-shm"));
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.restoring-partial"));

    // An encrypted shop database stages only with the workspace's own key.
    const std::string key = *keys->load_or_create_db_key("b");
    {
        auto db = dc::open_db_with_key(dir / "enc-own.db", key);
        ASSERT_TRUE(db.ok());
        exec(db->get(), "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
                        "INSERT INTO businesses VALUES ('branch', 'Branch', 'retail', '2025');");
    }
    ASSERT_TRUE(dc::stage_restore(*keys.keys, "b", slurp(dir / "enc-own.db")).ok());
    EXPECT_EQ(business_of(dir / "quillmer-ws-b.db.restoring", key), "branch");

    make_encrypted(dir / "enc-other.db", kKeyC);
    std::string sqlite_header_then_junk = std::string("SQLite format 3\0", 16) + std::string(4000, 'j');
    const std::pair<std::string, std::string> bad[] = {
        {slurp(dir / "enc-other.db"), dc::kForeignStagedText},
        {"ten bytes!", dc::kBackupNotOurs},
        {std::string(1024, 'x'), dc::kForeignStagedText},
        // No whole number of pages: no database, encrypted or not.
        {std::string(600, 'x'), dc::kBackupNotOurs},
        {sqlite_header_then_junk, "This backup file is damaged and cannot be restored: file is not a database"},
    };
    const std::string foreign = dc::kForeignStagedText;
    EXPECT_EQ(std::count_if(foreign.begin(), foreign.end(), [](char c) { return (c & 0xC0) != 0x80; }), 172);
    for (const auto& [bytes, error] : bad) {
        auto r = dc::stage_restore(*keys.keys, "own", bytes);
        EXPECT_EQ(r.ok() ? "" : r.error(), error);
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_FALSE(fs::exists(dir / "quillmer.db.restoring-wal"));
        EXPECT_FALSE(fs::exists(dir / "quillmer.db.restoring-partial"));
    }
}

// Another business than the live one's comes in only when confirmed; a
// device that holds no business yet takes any.
TEST(RestoreTest, AnotherBusinessNeedsTheUsersConfirmation) {
    TempDir dir;
    Custody keys(dir.path);
    const std::string key = *keys->load_or_create_db_key("own");
    make_shop(dir / "other.db", "other");
    const std::string other = slurp(dir / "other.db");
    // No live database, then one without a business: set-up restores anything.
    ASSERT_TRUE(dc::stage_restore(*keys.keys, "own", other).ok());
    {
        auto live = dc::open_db_with_key(dir / "quillmer.db", key);
        ASSERT_TRUE(live.ok());
        exec(live->get(), "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);");
    }
    ASSERT_TRUE(dc::stage_restore(*keys.keys, "own", other).ok());
    {
        auto live = dc::open_db_with_key(dir / "quillmer.db", key);
        exec(live->get(), "INSERT INTO businesses VALUES ('mine', 'Mine', 'retail', '2025');");
    }
    const std::string live_before = slurp(dir / "quillmer.db");
    auto refused = dc::stage_restore(*keys.keys, "own", other);
    EXPECT_EQ(refused.ok() ? "" : refused.error(), dc::kOtherBusinessText);
    auto wrong = dc::stage_restore(*keys.keys, "own", other, {.confirmed_business = "mine"});
    EXPECT_EQ(wrong.ok() ? "" : wrong.error(), dc::kOtherBusinessText);
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.restoring"));
    EXPECT_EQ(slurp(dir / "quillmer.db"), live_before);
    EXPECT_TRUE(dc::stage_restore(*keys.keys, "own", other, {.confirmed_business = "other"}).ok());
    make_shop(dir / "mine.db", "mine");
    EXPECT_TRUE(dc::stage_restore(*keys.keys, "own", slurp(dir / "mine.db")).ok());
    EXPECT_TRUE(dc::stage_restore(*keys.keys, "own", other, {.any_business = true}).ok());
}

// A shop that lost its business row still holds its records: it is that
// business's shop, and another business's backup needs the confirmation.
TEST(RestoreTest, AShopWithRecordsButNoBusinessRowIsTheBusinessItsRecordsCarry) {
    TempDir dir;
    Custody keys(dir.path);
    const std::string key = *keys->load_or_create_db_key("own");
    make_shop(dir / "other.db", "other");
    const std::string other = slurp(dir / "other.db");
    {
        auto live = dc::open_db_with_key(dir / "quillmer.db", key);
        ASSERT_TRUE(live.ok());
        exec(live->get(),
             "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
             "CREATE TABLE meta(device_id TEXT, business_id TEXT);"
             "CREATE TABLE users(id TEXT, business_id TEXT);"
             "CREATE TABLE locations(id TEXT, business_id TEXT);"
             "CREATE TABLE event_log(id TEXT, business_id TEXT, pulled_from TEXT);");
    }
    // Empty tables: a shop with nothing in it yet takes any backup.
    ASSERT_TRUE(dc::stage_restore(*keys.keys, "own", other).ok());
    {
        auto live = dc::open_db_with_key(dir / "quillmer.db", key);
        exec(live->get(), "INSERT INTO users VALUES ('u1', 'mine'); INSERT INTO locations VALUES ('default', 'mine');");
    }
    auto refused = dc::stage_restore(*keys.keys, "own", other);
    EXPECT_EQ(refused.ok() ? "" : refused.error(), dc::kOtherBusinessText);
    EXPECT_EQ(dc::live_business(dir / "quillmer.db", key), std::optional<std::string>("mine"));
    EXPECT_TRUE(dc::stage_restore(*keys.keys, "own", other, {.confirmed_business = "other"}).ok());
}

TEST(RestoreTest, TheSwapAtStartReplacesTheLiveFileInOneStep) {
    TempDir dir;
    int pauses = 0;
    const dc::Pause count = [&pauses](std::chrono::milliseconds ms) {
        EXPECT_EQ(ms.count(), 100);
        ++pauses;
    };
    // Nothing staged: nothing said, nothing changed.
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, count);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The live database with stale companions; a branch with no live file;
    // names that only look staged.
    spit(dir / "quillmer.db", "old live");
    spit(dir / "quillmer.db-wal", "stale wal");
    spit(dir / "quillmer.db-shm", "stale shm");
    spit(dir / "quillmer.db.restoring", "restored own");
    spit(dir / "quillmer-ws-b.db.restoring", "restored branch");
    spit(dir / "quillmer-ws-c.db.RESTORING", "not ours");
    spit(dir / "quillmer-ws-d.db.restoring.bak", "not ours");
    spit(dir / "quillmer-ws-e.db.restoring.restoring", "not ours either");
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, count);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(said, "[restore] Database restored successfully.\n[restore] Database restored successfully.\n");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"quillmer-ws-b.db", "quillmer-ws-c.db.RESTORING",
                                                            "quillmer-ws-d.db.restoring.bak",
                                                            "quillmer-ws-e.db.restoring.restoring", "quillmer.db",
                                                            "quillmer.db.replaced", "quillmer.db.replaced-wal"}));
    EXPECT_EQ(slurp(dir / "quillmer.db"), "restored own");
    // The replaced database is kept, with its log, until the restored one has opened.
    EXPECT_EQ(slurp(dir / "quillmer.db.replaced"), "old live");
    EXPECT_EQ(slurp(dir / "quillmer.db.replaced-wal"), "stale wal");

    // A companion that cannot be removed postpones that restore only: the
    // staged file and the live database stay as they were.
    fs::create_directories(dir / "quillmer.db-wal" / "held");
    spit(dir / "quillmer.db.restoring", "next own");
    spit(dir / "quillmer-ws-b.db.restoring", "next branch");
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, count);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("[restore] Could not clear -wal/-shm beside the database"));
    EXPECT_EQ(pauses, 19);
    EXPECT_EQ(slurp(dir / "quillmer.db"), "restored own");
    EXPECT_EQ(slurp(dir / "quillmer.db.restoring"), "next own");
    EXPECT_EQ(slurp(dir / "quillmer-ws-b.db"), "next branch");
    fs::remove_all(dir / "quillmer.db-wal");

    // When the staged file can take the live file's place neither by rename
    // nor by copy, both stay: the live one in use, the staged one for later.
    fs::remove(dir / "quillmer-ws-b.db");
    fs::create_directories(dir / "quillmer-ws-b.db" / "in the way");
    spit(dir / "quillmer-ws-b.db.restoring", "blocked");
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, count);
    const std::string blocked = testing::internal::GetCapturedStderr();
    EXPECT_THAT(blocked, testing::HasSubstr("[restore] Could not put the restored database in place"));
    EXPECT_TRUE(fs::exists(dir / "quillmer-ws-b.db" / "in the way"));
    EXPECT_EQ(slurp(dir / "quillmer-ws-b.db.restoring"), "blocked");
    EXPECT_FALSE(fs::exists(dir / "quillmer-ws-b.db.restore-copy"));
    EXPECT_EQ(slurp(dir / "quillmer.db"), "next own");  // the other one went ahead
    // A second swap before the first restore opened keeps the first safety copy.
    EXPECT_EQ(slurp(dir / "quillmer.db.replaced"), "old live");
}

TEST(RestoreTest, TheSafetyCopyGoesOnlyOnceTheRestoredDatabaseOpened) {
    TempDir dir;
    const dc::Pause none = [](std::chrono::milliseconds) {};
    make_encrypted(dir / "quillmer.db", kKeyA);
    make_encrypted(dir / "quillmer.db.restoring", kKeyA, 7);
    const std::string old_live = slurp(dir / "quillmer.db");
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, none);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(dir / "quillmer.db.replaced"), old_live);
    // Nothing kept: nothing to say.
    EXPECT_EQ(dc::settle_replaced_database(dir / "quillmer-ws-x.db", kKeyA), std::nullopt);
    // Opened with the key: the safety copy goes.
    EXPECT_THAT(dc::settle_replaced_database(dir / "quillmer.db", kKeyA).value_or(""), testing::HasSubstr("opened"));
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.replaced"));
    EXPECT_EQ(scalar(dc::open_db_with_key(dir / "quillmer.db", kKeyA)->get(), "SELECT count(*) FROM t"), 7);

    // A restored file that does not open with the key: the replaced one comes back.
    spit(dir / "quillmer.db.restoring", std::string(8192, 'z'));
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, none);
    testing::internal::GetCapturedStderr();
    const std::string kept = slurp(dir / "quillmer.db.replaced");
    EXPECT_THAT(dc::settle_replaced_database(dir / "quillmer.db", kKeyA).value_or(""), testing::HasSubstr("back in place"));
    EXPECT_EQ(slurp(dir / "quillmer.db"), kept);
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.replaced"));

    // A safety copy whose database went missing is put back at the next start.
    fs::rename(dir / "quillmer.db", dir / "quillmer.db.replaced");
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, none);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(dir / "quillmer.db"), kept);
    EXPECT_FALSE(fs::exists(dir / "quillmer.db.replaced"));

    // What an interrupted staging or inspection left goes at the start.
    spit(dir / "quillmer.db.restoring-partial", "half");
    spit(dir / "quillmer-ws-b.db.restoring-partial-journal", "j");
    spit(dir / "quillmer-ws-b.db.restoring-partial", "half");
    spit(dir / "quillmer.inspect_tmp.db", "x");
    spit(dir / "quillmer.db.restore-copy", "x");
    dc::remove_restore_leftovers(dir.path);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"quillmer.db"}));
}

// Commits still in the live database's write-ahead log when the swap runs
// (the program ended before a checkpoint) belong to the safety copy too, and
// come back with it when the restored database does not open.
TEST(RestoreTest, TheSafetyCopyKeepsTheCommitsStillInTheLog) {
    TempDir dir;
    const dc::Pause none = [](std::chrono::milliseconds) {};
    make_encrypted(dir / "quillmer.db", kKeyA, 3);
    {
        auto db = dc::open_db_with_key(dir / "quillmer.db", kKeyA);
        ASSERT_TRUE(db.ok()) << db.error();
        // As a process that ends without closing: the log is left unmerged.
        sqlite3_db_config(db->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        exec(db->get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        for (int i = 0; i < 5; ++i) exec(db->get(), "INSERT INTO t VALUES ('late " + std::to_string(i) + "')");
    }
    ASSERT_TRUE(fs::exists(dir / "quillmer.db-wal"));
    spit(dir / "quillmer.db.restoring", std::string(8192, 'z'));
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, none);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(dir / "quillmer.db-wal"));
    {
        auto kept = dc::open_db_with_key(dir / "quillmer.db.replaced", kKeyA);
        ASSERT_TRUE(kept.ok()) << kept.error();
        EXPECT_EQ(scalar(kept->get(), "SELECT count(*) FROM t"), 8);
    }
    // The restored file does not open: the replaced database comes back whole.
    EXPECT_THAT(dc::settle_replaced_database(dir / "quillmer.db", kKeyA).value_or(""), testing::HasSubstr("back in place"));
    EXPECT_EQ(scalar(dc::open_db_with_key(dir / "quillmer.db", kKeyA)->get(), "SELECT count(*) FROM t"), 8);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"quillmer.db"}));

    // A start that stopped after the log was moved and before the copy was
    // linked: the next start gives the log back to its database first.
    {
        auto db = dc::open_db_with_key(dir / "quillmer.db", kKeyA);
        sqlite3_db_config(db->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        exec(db->get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES ('later');");
    }
    fs::rename(dir / "quillmer.db-wal", dir / "quillmer.db.replaced-wal");
    testing::internal::CaptureStderr();
    dc::finish_staged_restores(dir.path, none);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"quillmer.db", "quillmer.db-wal"}));
    EXPECT_EQ(scalar(dc::open_db_with_key(dir / "quillmer.db", kKeyA)->get(), "SELECT count(*) FROM t"), 9);
}

TEST(RestoreTest, SideFilesThatGoAwayBetweenAttemptsCountAsGone) {
    TempDir dir;
    fs::create_directories(dir / "x.db-wal" / "held");
    int pauses = 0;
    EXPECT_TRUE(dc::clear_db_side_files_with_retry(dir / "x.db-wal", dir / "x.db-shm", [&](std::chrono::milliseconds) {
        if (++pauses == 3) fs::remove_all(dir / "x.db-wal");
    }));
    EXPECT_EQ(pauses, 3);
}

TEST(InspectTest, WhatABackupHolds) {
    Commands cmd;
    cmd.backup_of_shop("b-1", "manual-quillmer-backup-1.db.gz");
    // Two businesses: the earliest (a null time sorts first) is reported.
    {
        auto db = open_plain(cmd.dir / "src" / "b-1.db");
        exec(db.get(), "INSERT INTO businesses VALUES ('b-0', NULL, NULL, NULL)");
    }
    auto again = dc::make_backup_file(std::nullopt, cmd.dir / "src" / "b-1.db", cmd.dir / "src" / "copy.db",
                                      cmd.dir / "backups" / "quillmer-backup-2.db.gz", "");
    ASSERT_TRUE(again.ok());
    auto [ok, info] = cmd.call("inspect_local_backup", {{"filename", "manual-quillmer-backup-1.db.gz"}});
    ASSERT_TRUE(ok) << info;
    EXPECT_EQ(info.dump(), R"({"businessId":"b-1","businessName":"Lahore Traders","businessType":"retail",)"
                           R"("deviceIds":["dev-a","dev-b"],"schemaVersion":51,)"
                           R"("counts":{"users":2,"products":3,"customers":1,"orders":4,"invoices":0}})");
    auto [ok2, info2] = cmd.call("inspect_backup_file", {{"srcPath", (cmd.dir / "backups" / "quillmer-backup-2.db.gz").string()},
                                                          {"backupPassphrase", nullptr}});
    ASSERT_TRUE(ok2) << info2;
    EXPECT_EQ(info2["businessId"], "b-0");
    EXPECT_EQ(info2["businessName"], "");
    EXPECT_FALSE(fs::exists(cmd.dir / "quillmer.inspect_tmp.db"));
}

TEST(InspectTest, FilesThatAreNotShopBackups) {
    Commands cmd;
    auto gz_of = [&](const std::string& name, const std::string& sql) {
        fs::create_directories(cmd.dir / "backups");
        {
            auto db = open_plain(cmd.dir / (name + ".db"));
            exec(db.get(), sql);
        }
        spit(cmd.dir / "backups" / name, qm::gzip_compress(slurp(cmd.dir / (name + ".db")), 6).value());
        return name;
    };
    const std::pair<std::string, std::string> cases[] = {
        {gz_of("no-businesses.db.gz", "CREATE TABLE other(x)"), "This file is not a Quillmer backup."},
        {gz_of("empty-businesses.db.gz", "CREATE TABLE businesses(id, name, type, created_at)"),
         "This backup has no business in it \xE2\x80\x94 there is nothing to restore."},
        {gz_of("null-id.db.gz", "CREATE TABLE businesses(id, name, type, created_at); INSERT INTO businesses VALUES (NULL, 'n', 't', 1)"),
         "This backup has no business in it \xE2\x80\x94 there is nothing to restore."},
        {"../escape.db.gz", "Backup '../escape.db.gz' not found."},
        {"missing.db.gz", "Backup 'missing.db.gz' not found."},
    };
    for (const auto& [name, error] : cases) {
        EXPECT_EQ(cmd.call("inspect_local_backup", {{"filename", name}}), (std::pair<bool, Json>{false, error})) << name;
        for (const char* left : {"quillmer.inspect_tmp.db", "quillmer.inspect_tmp.db-wal", "quillmer.inspect_tmp.db-shm"})
            EXPECT_FALSE(fs::exists(cmd.dir / left)) << name;
    }
    // Only the businesses table: every other value is absent or 0.
    gz_of("bare.db.gz", "CREATE TABLE businesses(id, name, type, created_at); INSERT INTO businesses VALUES ('x', NULL, NULL, 1)");
    auto [ok, info] = cmd.call("inspect_local_backup", {{"filename", "bare.db.gz"}});
    ASSERT_TRUE(ok) << info;
    EXPECT_EQ(info["deviceIds"], Json::array());
    EXPECT_EQ(info["schemaVersion"], 0);
    EXPECT_EQ(info["counts"]["invoices"], 0);

    // A locked backup is never unpacked without its passphrase.
    cmd.backup_of_shop("b-2", "locked.db.gz", kPass);
    EXPECT_EQ(cmd.call("inspect_local_backup", {{"filename", "locked.db.gz"}}), (std::pair<bool, Json>{false, "BACKUP_LOCKED"}));
    auto [ok3, info3] = cmd.call("inspect_local_backup", {{"filename", "locked.db.gz"}, {"backupPassphrase", "RESTORE-ME-2025"}});
    EXPECT_TRUE(ok3) << info3;
    // A database encrypted with another device's key.
    make_encrypted(cmd.dir / "foreign.db", kKeyC);
    spit(cmd.dir / "backups" / "foreign.db.gz", qm::gzip_compress(slurp(cmd.dir / "foreign.db"), 1).value());
    EXPECT_EQ(cmd.call("inspect_local_backup", {{"filename", "foreign.db.gz"}}),
              (std::pair<bool, Json>{false, dc::kForeignInspectText}));
    EXPECT_EQ(std::string(dc::kForeignInspectText).size(), 142u);
    // Random bytes are no database of any device: no whole number of pages.
    std::string noise(100'003, '\0');
    std::uint32_t x = 7;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    spit(cmd.dir / "backups" / "noise.db.gz", qm::gzip_compress(noise, 1).value());
    for (const char* command : {"inspect_local_backup", "restore_local_backup"})
        EXPECT_EQ(cmd.call(command, {{"filename", "noise.db.gz"}}), (std::pair<bool, Json>{false, dc::kBackupNotOurs}))
            << command;
}

// A database past the memory's share is unpacked into a file that no name
// leads to, sealed: it inspects and restores as one held in memory does,
// and nothing of it is left in the data folder, in the clear or at all.
TEST(BackupCommandsTest, ALargeImageIsReadSealedAndLeavesNothing) {
    TempDir dir;
    make_shop(dir / "big.db");
    {
        auto db = open_plain(dir / "big.db");
        exec(db.get(), "CREATE TABLE filler(v BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 300) INSERT INTO filler SELECT randomblob(4000) FROM n;");
    }
    const std::string bytes = slurp(dir / "big.db");
    ASSERT_GT(bytes.size(), 1u << 20);
    spit(dir / "big.db.gz", qm::gzip_compress(bytes, 1).value());
    fs::create_directories(dir / "data");
    const auto before = names_in(dir / "data");
    auto image = dc::read_backup_image(dir / "big.db.gz", std::nullopt, dir / "data", dc::backup_unpack_limit(), 64u << 10);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_FALSE(image->in_memory());
    EXPECT_EQ(image->size(), bytes.size());
    EXPECT_EQ(image->head(), std::string_view(bytes).substr(0, 64u << 10));
    EXPECT_EQ(names_in(dir / "data"), before);
    Custody keys(dir / "data");
    auto info = dc::open_backup_for_inspection(*keys.keys, *image);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->at("businessId"), "b-1");
    auto made = dc::stage_restore(*keys.keys, "own", *image);
    ASSERT_TRUE(made.ok()) << made.error();
    const std::string key = keys.keys->load_or_create_db_key("own").value();
    auto staged = dc::open_db_with_key(dir / "data" / "quillmer.db.restoring", key);
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(scalar(staged->get(), "SELECT count(*) FROM filler"), 300);
    // The sealed file holds nothing of the image in the clear.
    fs::path sealed;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().find((dir / "data").string()) == 0 && target.string().find("(deleted)") != std::string::npos)
            sealed = e.path();
    }
    ASSERT_FALSE(sealed.empty());
    const std::string held = slurp(sealed);
    EXPECT_EQ(held.size(), bytes.size());
    EXPECT_EQ(held.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(held.find("Lahore Traders"), std::string::npos);
}

TEST(BackupCommandsTest, BackupsListedTimedAndPruned) {
    Commands cmd;
    make_shop(cmd.dir / "quillmer.db");
    auto [ok, name] = cmd.call("create_local_backup", {{"backupPassphrase", nullptr}});
    ASSERT_TRUE(ok) << name;
    EXPECT_TRUE(std::regex_match(name.get<std::string>(), std::regex(R"(quillmer-backup-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.db\.gz)")))
        << name;
    auto last = cmd.call("get_last_backup_time");
    ASSERT_TRUE(last.second.is_string());
    EXPECT_TRUE(std::regex_match(last.second.get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << last.second;

    auto [mok, manual] = cmd.call("create_manual_backup", {{"backupPassphrase", kPass}});
    ASSERT_TRUE(mok) << manual;
    EXPECT_EQ(cmd.call("get_last_backup_time"), last);  // manual runs leave it alone
    auto [lok, list] = cmd.call("list_local_backups");
    ASSERT_TRUE(lok);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) EXPECT_EQ(e["locked"], e["backup_type"] == "manual") << e;

    // A failed run changes neither the list nor the time of the last backup.
    fs::rename(cmd.dir / "quillmer.db", cmd.dir / "away.db");
    EXPECT_EQ(cmd.call("create_local_backup"), (std::pair<bool, Json>{false, "No such file or directory"}));
    EXPECT_EQ(cmd.call("get_last_backup_time"), last);
    EXPECT_EQ(cmd.call("list_local_backups").second.size(), 2u);
    fs::rename(cmd.dir / "away.db", cmd.dir / "quillmer.db");

    // A weak passphrase is refused and nothing is written.
    EXPECT_EQ(cmd.call("create_manual_backup", {{"backupPassphrase", "short 1"}}),
              (std::pair<bool, Json>{false, dc::kBackupPassphraseTooShort}));
    EXPECT_EQ(cmd.call("list_local_backups").second.size(), 2u);

    TempDir elsewhere;
    fs::create_directories(elsewhere / "usb");
    EXPECT_EQ(cmd.call("check_backup_dir_writable", {{"dir", (elsewhere / "usb").string()}}), (std::pair<bool, Json>{true, nullptr}));
    auto copied = cmd.call("copy_backup_to_dir", {{"filename", manual}, {"dir", (elsewhere / "usb").string()}});
    EXPECT_EQ(copied, (std::pair<bool, Json>{true, (elsewhere / "usb" / manual.get<std::string>()).string()}));
    EXPECT_EQ(cmd.call("export_backup_to_path", {{"filename", name}, {"destPath", (elsewhere / "usb" / "x.gz").string()}}),
              (std::pair<bool, Json>{true, nullptr}));
    for (const char* left : {"quillmer.backup_tmp.db", "backups/quillmer.backup_tmp.db.gz.partial", "quillmer.backup_tmp_manual.db"})
        EXPECT_FALSE(fs::exists(cmd.dir / left));
}

// A plain backup and an encrypted one made in the same second are two
// backups; retention still keeps three of each kind.
TEST(BackupCommandsTest, ManualBackupsInOneSecondEachKeepTheirOwnFile) {
    Commands cmd;
    make_shop(cmd.dir / "quillmer.db");
    // Start just after a second begins, so the pair falls within it.
    const auto now = std::chrono::system_clock::now();
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(5));
    auto [pok, plain] = cmd.call("create_manual_backup", {{"backupPassphrase", nullptr}});
    auto [eok, locked] = cmd.call("create_manual_backup", {{"backupPassphrase", kPass}});
    ASSERT_TRUE(pok && eok) << plain << locked;
    const std::string stamp = plain.get<std::string>().substr(0, plain.get<std::string>().size() - 6);
    EXPECT_EQ(locked, stamp + "-2.db.gz");
    auto [lok, list] = cmd.call("list_local_backups");
    ASSERT_TRUE(lok);
    ASSERT_EQ(list.size(), 2u) << list;
    EXPECT_EQ(list[0]["filename"], locked);
    EXPECT_EQ(list[0]["locked"], true);
    EXPECT_EQ(list[1]["filename"], plain);
    EXPECT_EQ(list[1]["locked"], false);
    EXPECT_EQ(cmd.call("inspect_local_backup", {{"filename", plain}}).first, true);

    std::vector<Json> manual{plain, locked};
    for (int i = 0; i < 3; ++i) manual.push_back(cmd.call("create_manual_backup").second);
    auto [aok, automatic] = cmd.call("create_local_backup");
    ASSERT_TRUE(aok) << automatic;
    std::vector<Json> names;
    for (const auto& e : cmd.call("list_local_backups").second) names.push_back(e["filename"]);
    EXPECT_EQ(names, (std::vector<Json>{automatic, manual[4], manual[3], manual[2]}));
}

TEST(BackupCommandsTest, RestoresStageThenAskForARestart) {
    Commands cmd;
    make_shop(cmd.dir / "quillmer.db", "live");
    const std::string live_before = slurp(cmd.dir / "quillmer.db");
    cmd.backup_of_shop("from-folder", "manual-quillmer-backup-x.db.gz", kPass);

    EXPECT_EQ(cmd.call("restore_local_backup", {{"filename", "manual-quillmer-backup-x.db.gz"}}),
              (std::pair<bool, Json>{false, "BACKUP_LOCKED"}));
    EXPECT_EQ(cmd.call("restore_local_backup", {{"filename", "manual-quillmer-backup-x.db.gz"}, {"backupPassphrase", "wrong passphrase"}}),
              (std::pair<bool, Json>{false, "BACKUP_KEY_WRONG"}));
    for (const char* bad : {"a/b.db.gz", "a\\b.db.gz", ".."})
        EXPECT_EQ(cmd.call("restore_local_backup", {{"filename", bad}}),
                  (std::pair<bool, Json>{false, "Backup '" + std::string(bad) + "' not found."}));
    EXPECT_FALSE(fs::exists(cmd.dir / "quillmer.db.restoring"));
    EXPECT_EQ(cmd.restarts, 0);

    EXPECT_EQ(cmd.call("restore_local_backup", {{"filename", "manual-quillmer-backup-x.db.gz"}, {"backupPassphrase", kPass},
                                                {"businessId", "from-folder"}}),
              kTrue);
    EXPECT_EQ(cmd.restarts, 1);
    EXPECT_EQ(business_of(cmd.dir / "quillmer.db.restoring", cmd.own_key()), "from-folder");
    EXPECT_EQ(slurp(cmd.dir / "quillmer.db"), live_before);  // untouched until the restart

    // A plain backup from anywhere, with or without a passphrase.
    const fs::path plain = cmd.backup_of_shop("from-file", "elsewhere.db.gz");
    EXPECT_EQ(cmd.call("restore_backup_from_file", {{"srcPath", plain.string()}, {"backupPassphrase", kPass},
                                                    {"businessId", "from-file"}}),
              kTrue);
    EXPECT_EQ(business_of(cmd.dir / "quillmer.db.restoring", cmd.own_key()), "from-file");

    // A snapshot in base64, of the live business with other rows.
    make_shop(cmd.dir / "snap.db", "live");
    {
        auto db = open_plain(cmd.dir / "snap.db");
        exec(db.get(), "INSERT INTO orders VALUES (5)");
    }
    const std::string b64 = qm::base64_encode(qm::gzip_compress(slurp(cmd.dir / "snap.db"), 6).value());
    EXPECT_EQ(cmd.call("restore_from_snapshot_b64", {{"dataB64", b64}}), kTrue);
    EXPECT_EQ(scalar(dc::open_db_with_key(cmd.dir / "quillmer.db.restoring", cmd.own_key())->get(), "SELECT count(*) FROM orders"), 5);
    EXPECT_EQ(cmd.restarts, 3);

    auto not_gzip = cmd.call("restore_from_snapshot_b64", {{"dataB64", qm::base64_encode("plain text")}});
    EXPECT_THAT(not_gzip.second.get<std::string>(), testing::StartsWith("Not a valid snapshot: "));
    auto not_b64 = cmd.call("restore_from_snapshot_b64", {{"dataB64", "%%%"}});
    EXPECT_THAT(not_b64.second.get<std::string>(), testing::StartsWith("base64 decode: "));
    EXPECT_EQ(cmd.restarts, 3);

    // Without a way to restart, the staged file waits for the next start.
    cmd.app.schedule_restart = nullptr;
    auto no_restart = cmd.call("restore_backup_from_file", {{"srcPath", plain.string()}, {"businessId", "from-file"}});
    EXPECT_THAT(no_restart.second.get<std::string>(), testing::StartsWith("could not schedule restart: "));
    EXPECT_TRUE(fs::exists(cmd.dir / "quillmer.db.restoring"));
}

// The files of the crash and hostile-input trials, through every path that
// inspects or stages a restore: each is refused with a clear message, and
// the live database, the staged state and the restart are as they were.
TEST(BackupCommandsTest, EveryRestorePathRefusesTheTrialsFiles) {
    Commands cmd;
    make_shop(cmd.dir / "quillmer.db", "live");
    const std::string live_before = slurp(cmd.dir / "quillmer.db");
    TempDir src;
    const auto gz = [&](const std::string& name, const std::string& bytes) {
        spit(src / name, qm::gzip_compress(bytes, 6).value());
        return name;
    };
    // A foreign SQLite file, and an empty database with the shop's table names.
    {
        auto db = open_plain(src / "foreign.db");
        exec(db.get(), "CREATE TABLE notes(x); INSERT INTO notes VALUES (1);");
    }
    make_shop(src / "empty-shop.db", "gone");
    {
        auto db = open_plain(src / "empty-shop.db");
        exec(db.get(), "DELETE FROM businesses; DELETE FROM orders;");
    }
    // A whole backup, then bit-flipped inside its database and cut short.
    make_shop(src / "live-copy.db", "live");
    std::string image = slurp(src / "live-copy.db");
    std::string flipped = image;
    // Each page after the first gets a page type that no page has.
    for (std::size_t at = 4096; at < flipped.size(); at += 4096) flipped[at] ^= 0x5A;
    const std::string whole_gz = qm::gzip_compress(image, 6).value();
    std::string flipped_gz = whole_gz;
    flipped_gz[flipped_gz.size() / 2] ^= 0x10;
    spit(src / "flipped-gz.db.gz", flipped_gz);
    spit(src / "truncated.db.gz", whole_gz.substr(0, whole_gz.size() / 2));
    // A few kilobytes that unpack to 64 MiB of zeros.
    const std::string bomb = gz("bomb.db.gz", std::string(64u << 20, '\0'));

    const std::vector<std::pair<std::string, std::string>> files = {
        {gz("empty.db.gz", ""), dc::kBackupNotOurs},
        {gz("one-byte.db.gz", "x"), dc::kBackupNotOurs},
        {gz("foreign.db.gz", slurp(src / "foreign.db")), dc::kBackupNotOurs},
        {gz("empty-shop.db.gz", slurp(src / "empty-shop.db")),
         "This backup has no business in it \xE2\x80\x94 there is nothing to restore."},
        {gz("flipped.db.gz", flipped), dc::kDamagedBackupPrefix},
        {"flipped-gz.db.gz", "Not a valid backup file: "},
        {"truncated.db.gz", "Not a valid backup file: "},
        {bomb, dc::kBackupNotValid},
    };
    fs::create_directories(cmd.dir / "backups");
    for (const auto& [name, error] : files) {
        fs::copy_file(src / name, cmd.dir / "backups" / name, fs::copy_options::overwrite_existing);
        const Json file = {{"srcPath", (src / name).string()}};
        const Json local = {{"filename", name}};
        const std::pair<std::string, Json> calls[] = {
            {"inspect_backup_file", file}, {"inspect_local_backup", local},
            {"restore_backup_from_file", file}, {"restore_local_backup", local},
            {"restore_backup_from_file", {{"srcPath", (src / name).string()}, {"businessId", "live"}}},
        };
        for (const auto& [command, args] : calls) {
            auto [ok, answer] = cmd.call(command, args);
            EXPECT_FALSE(ok) << command << " " << name;
            ASSERT_TRUE(answer.is_string()) << answer;
            EXPECT_THAT(answer.get<std::string>(), testing::StartsWith(error)) << command << " " << name;
            EXPECT_FALSE(fs::exists(cmd.dir / "quillmer.db.restoring")) << command << " " << name;
        }
        // The snapshot path has its own prefix for what is not gzip.
        if (name != "truncated.db.gz" && name != "flipped-gz.db.gz") {
            auto [ok, answer] = cmd.call("restore_from_snapshot_b64", {{"dataB64", qm::base64_encode(slurp(src / name))}});
            EXPECT_FALSE(ok) << name;
            EXPECT_THAT(answer.get<std::string>(), testing::HasSubstr(error)) << name;
        }
        EXPECT_EQ(slurp(cmd.dir / "quillmer.db"), live_before) << name;
    }
    EXPECT_EQ(cmd.restarts, 0);
    for (const char* left : {"quillmer.db.restoring", "quillmer.db.restoring-partial", "quillmer.inspect_tmp.db"})
        EXPECT_FALSE(fs::exists(cmd.dir / left)) << left;

    // The whole backup itself restores, encrypted.
    spit(src / "whole.db.gz", whole_gz);
    EXPECT_EQ(cmd.call("restore_backup_from_file", {{"srcPath", (src / "whole.db.gz").string()}}), kTrue);
    EXPECT_FALSE(starts_plain(cmd.dir / "quillmer.db.restoring"));
}

// Folders for copies: a full path, only the last folder made, never the
// data folder or its files, never through a planted link.
TEST(BackupFolderTest, OnlyAFolderOfTheUsersOwnIsUsedForCopies) {
    Commands cmd;
    TempDir elsewhere;
    const std::pair<std::string, std::string> refused[] = {
        {"../box/data/quillmer.db", "Cannot use that folder: give the folder's full path"},
        {"relative", "Cannot use that folder: give the folder's full path"},
        {(elsewhere / "new" / "deeper").string(), "Cannot use that folder: the folder "},
        {(cmd.dir / "quillmer.db").string(), "Cannot use that folder: "},
        {cmd.dir.path.string(), "Cannot use that folder: it is inside the application's own data folder"},
        {(cmd.dir / "backups" / "sub").string(), "Cannot use that folder: it is inside the application's own data folder"},
        {"/", "Cannot use that folder: give a folder, not the root of the disk"},
    };
    spit(cmd.dir / "quillmer.db", "live");
    fs::create_directories(cmd.dir / "backups");
    fs::create_directory_symlink(cmd.dir.path, elsewhere / "link-to-data");
    for (const auto& [dir, error] : refused) {
        auto [ok, answer] = cmd.call("check_backup_dir_writable", {{"dir", dir}});
        EXPECT_FALSE(ok) << dir;
        EXPECT_THAT(answer.get<std::string>(), testing::StartsWith(error)) << dir;
    }
    auto [lok, linked] = cmd.call("check_backup_dir_writable", {{"dir", (elsewhere / "link-to-data").string()}});
    EXPECT_FALSE(lok);
    EXPECT_THAT(linked.get<std::string>(), testing::HasSubstr("inside the application's own data folder"));
    EXPECT_FALSE(fs::exists(elsewhere / "new"));
    EXPECT_EQ(slurp(cmd.dir / "quillmer.db"), "live");
    EXPECT_FALSE(fs::exists(cmd.dir / "backups" / "sub"));

    // A new last folder is made only when the folder dialog answered it;
    // a probe planted as a link is not followed.
    auto [uok, unchosen] = cmd.call("check_backup_dir_writable", {{"dir", (elsewhere / "usb").string()}});
    EXPECT_FALSE(uok);
    EXPECT_EQ(unchosen, "Cannot use that folder: No such file or directory");
    EXPECT_FALSE(fs::exists(elsewhere / "usb"));
    qm::remember_folder_dialog_answer(elsewhere / "usb");
    EXPECT_EQ(cmd.call("check_backup_dir_writable", {{"dir", (elsewhere / "usb").string()}}), (std::pair<bool, Json>{true, nullptr}));
    EXPECT_TRUE(fs::is_empty(elsewhere / "usb"));
    spit(elsewhere / "target.txt", "keep");
    fs::create_symlink(elsewhere / "target.txt", elsewhere / "usb" / ".quillmer-write-test");
    EXPECT_EQ(cmd.call("check_backup_dir_writable", {{"dir", (elsewhere / "usb").string() + "/"}}),
              (std::pair<bool, Json>{true, nullptr}));
    EXPECT_EQ(slurp(elsewhere / "target.txt"), "keep");
}

// Before set-up there is no business: no automatic backup is taken, so
// none is listed that could not restore.
TEST(BackupCommandsTest, NoBackupBeforeThereIsABusiness) {
    Commands cmd;
    {
        auto db = dc::open_db_with_key(cmd.dir / "quillmer.db", cmd.own_key());
        ASSERT_TRUE(db.ok());
        exec(db->get(), "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);");
    }
    EXPECT_EQ(cmd.call("create_local_backup"), (std::pair<bool, Json>{false, dc::kNothingToBackUpText}));
    EXPECT_EQ(cmd.call("list_local_backups").second, Json::array());
    EXPECT_EQ(cmd.call("get_last_backup_time").second, nullptr);
    // A manual one, the safety copy before data is replaced among them, is always taken.
    EXPECT_TRUE(cmd.call("create_manual_backup").first);
    {
        auto db = dc::open_db_with_key(cmd.dir / "quillmer.db", cmd.own_key());
        exec(db->get(), "INSERT INTO businesses VALUES ('b', 'Shop', 'retail', '2025');");
    }
    auto [ok, name] = cmd.call("create_local_backup");
    ASSERT_TRUE(ok) << name;
    EXPECT_EQ(fs::status(cmd.dir / "backups" / name.get<std::string>()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(cmd.dir / "backups").permissions() & fs::perms::all, fs::perms::owner_all);
}
