/*
 * Gives each test its own database on disk, with the event log, the replay's bookkeeping and a few
 * business tables, and removes it afterwards. Tests write events as SQL and value pairs, which are
 * turned into the JSON payload and then stored by hand or passed to the replay through SyncDb. The
 * replay reports through a log sink that is set without naming a database, so keep one SyncDb
 * alive at a time: a second one would take over the first one's lines.
 */
#pragma once
// A small encrypted workspace database with the tables the replay touches,
// events built in a line, and the replay's log lines caught per test.
#include "db_crypto/database.h"
#include "sync_apply/apply.h"
#include "sync_apply/event.h"
#include "sync_apply/replay.h"
#include "sync_apply/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace qm::testing {

namespace fs = std::filesystem;
using sync_apply::Json;

inline const std::string kKey(64, 'a');
// Must equal the device_id that kSchema puts into meta, because apply() passes it as this device's
// identity.
inline const std::string kMe = "device-me";

// Schema version 20, with the columns of the current build.
inline constexpr const char* kSchema = R"SQL(
CREATE TABLE _migrations (version INTEGER PRIMARY KEY);
INSERT INTO _migrations VALUES (19), (20);
CREATE TABLE meta (device_id TEXT PRIMARY KEY, cloud_pull_cursor INTEGER NOT NULL DEFAULT 0);
INSERT INTO meta VALUES ('device-me', 10);
CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, seq INTEGER NOT NULL,
  entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, op TEXT NOT NULL, payload TEXT NOT NULL, applied_at TEXT NOT NULL,
  pushed_at TEXT, pulled_from TEXT, parent_event_id TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER,
  server_at TEXT, schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER);
CREATE TABLE pull_apply_attempts (event_id TEXT PRIMARY KEY, attempts INTEGER NOT NULL DEFAULT 0, last_attempt_at TEXT,
  last_error TEXT);
CREATE TABLE products (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT, sku TEXT, price INTEGER, note TEXT);
CREATE UNIQUE INDEX idx_products_sku ON products(business_id, sku);
CREATE TABLE customers (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT, phone TEXT, region TEXT);
CREATE UNIQUE INDEX idx_customers_phone ON customers(business_id, phone, region);
CREATE TABLE serial_units (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, serial_no TEXT, search_serial TEXT);
CREATE TABLE stocks (id TEXT PRIMARY KEY, variant_id TEXT, qty INTEGER NOT NULL DEFAULT 0);
)SQL";

// The log sink keeps this object's address, so a SyncDb has to stay where it was built and must
// not be copied or moved.
struct SyncDb {
    fs::path dir, path;
    db_crypto::DbHandle db;
    std::vector<std::string> log;

    SyncDb() {
        static std::atomic<int> n{0};
        // The process id separates test programs running side by side, and the counter separates
        // databases within one program.
        dir = fs::temp_directory_path() / ("qm-sync-" + std::to_string(getpid()) + "-" + std::to_string(n++));
        // A process id can come round again, so a directory left by a run that crashed is cleared
        // before use.
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "quillmer.db";
        auto opened = db_crypto::open_db_with_key(path, kKey);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error());
        db = std::move(*opened);
        run(kSchema);
        sync_apply::set_log_sink([this](const std::string& line) { log.push_back(line); });
    }
    ~SyncDb() {
        // The sink goes first, because it appends to log, which is about to be destroyed.
        sync_apply::set_log_sink(nullptr);
        // The database is closed before its directory is deleted, so that no open file is removed
        // from under it.
        db.reset();
        std::error_code ec;
        // The error_code form does not throw on a file error, which matters in a destructor.
        fs::remove_all(dir, ec);
    }
    void run(const std::string& sql) {
        auto r = sync_apply::exec(db.get(), sql);
        ASSERT_TRUE(r) << r.error() << " in " << sql;
    }
    // The first column of every row, as text ("NULL" for null).
    std::vector<std::string> column(const std::string& sql) {
        sync_apply::Stmt s(db.get(), sql);
        EXPECT_TRUE(s.ok()) << sqlite3_errmsg(db.get()) << " in " << sql;
        std::vector<std::string> out;
        // A statement that failed to prepare is not stepped, so bad SQL gives a failed expectation
        // and an empty list.
        while (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW) {
            // SQLite turns numbers into text here, so an integer 300 is compared as "300". A null
            // pointer stands for SQL NULL.
            const unsigned char* t = sqlite3_column_text(s.get(), 0);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        return out;
    }
    std::string one(const std::string& sql) {
        auto c = column(sql);
        return c.empty() ? "<none>" : c[0];
    }
    sync_apply::Result<sync_apply::ApplyReport> apply(const std::vector<sync_apply::SyncEvent>& events) {
        return sync_apply::apply_on_connection(db.get(), events, kMe);
    }
    bool logged(const std::string& part) const {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Wraps the statements in their order as {"statements": [{"sql": ..., "params": [...]}]}. A null
// Json as the second half leaves params out altogether, while an empty array keeps it as [].
inline std::string payload_of(const std::vector<std::pair<std::string, Json>>& statements) {
    Json list = Json::array();
    for (const auto& [sql, params] : statements) {
        Json statement = Json{{"sql", sql}};
        if (!params.is_null()) statement["params"] = params;  // null: a statement given without values
        list.push_back(std::move(statement));
    }
    return Json{{"statements", list}}.dump();
}

// Builds an event from another device. op is "INSERT" and entity_type "products" whatever the
// statements do, so a test that depends on them must set them itself.
inline sync_apply::SyncEvent event(const std::string& id, std::optional<std::int64_t> server_seq,
                                   const std::vector<std::pair<std::string, Json>>& statements,
                                   std::int64_t schema_version = 20) {
    sync_apply::SyncEvent e;
    e.id = id;
    e.business_id = "biz";
    e.device_id = "device-other";
    // Without a server number seq falls back to 1, while server_seq itself stays empty.
    e.seq = server_seq.value_or(1);
    e.server_seq = server_seq;
    e.schema_version = schema_version;
    e.entity_type = "products";
    e.entity_id = "";
    e.op = "INSERT";
    e.payload = payload_of(statements);
    e.applied_at = "2026-12-01 10:00:00";
    return e;
}

inline std::pair<std::string, Json> product_insert(const std::string& id, const std::string& sku = "",
                                                   const std::string& name = "n") {
    // An empty sku is stored as NULL because of the unique index on (business_id, sku). SQLite
    // lets NULLs repeat in a unique index, but a second product with the sku "" would clash with
    // the first.
    return {"INSERT INTO products (id, business_id, name, sku) VALUES (?, ?, ?, ?)",
            Json::array({id, "biz", name, sku.empty() ? Json(nullptr) : Json(sku)})};
}

}  // namespace qm::testing
