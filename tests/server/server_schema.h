#pragma once
// A small copy of the application's schema for the server's tests: the
// tables the capture reads and writes, with the columns they need.
#include "server/db.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::testing {

inline constexpr const char* kServerTestSchema =
    "CREATE TABLE _migrations (version INTEGER PRIMARY KEY);"
    "INSERT INTO _migrations VALUES (1), (7);"
    "CREATE TABLE businesses (id TEXT PRIMARY KEY, name TEXT, deleted_at TEXT);"
    "CREATE TABLE customers (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT);"
    "CREATE TABLE orders (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, total_cents INTEGER);"
    "CREATE TABLE stocks (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, variant_id TEXT, qty INTEGER CHECK (qty >= 0));"
    "CREATE TABLE stock_movements (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, qty_delta INTEGER);"
    "CREATE TABLE media_files (id TEXT PRIMARY KEY, business_id TEXT, storage_type TEXT, storage_key TEXT,"
    " blob_data TEXT, compression TEXT, original_mime TEXT, stored_mime TEXT, deleted_at TEXT);"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE device_notes (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE audit_logs (id INTEGER PRIMARY KEY, note TEXT);"
    // The payload check lets a test make the event row fail on purpose.
    "CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL, parent_event_id TEXT, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,"
    " op TEXT NOT NULL CHECK (op IN ('INSERT','UPDATE','DELETE')), payload TEXT NOT NULL"
    " CHECK (instr(payload, 'no-event-row') = 0), applied_at TEXT NOT NULL, server_at TEXT, pushed_at TEXT,"
    " pulled_from TEXT, compacted INTEGER NOT NULL DEFAULT 0, server_seq INTEGER,"
    " schema_version INTEGER NOT NULL DEFAULT 0, apply_failed INTEGER NOT NULL DEFAULT 0, capture_seq INTEGER);";

// Runs the server's own statements on the writer (nothing refused).
inline void exec_on_writer(server::ServerDb& db, const std::string& sql) {
    std::lock_guard lock(db.writer.mutex);
    db.writer.guard.trusted = true;
    char* err = nullptr;
    const int rc = sqlite3_exec(db.writer.db.get(), sql.c_str(), nullptr, nullptr, &err);
    db.writer.guard.trusted = false;
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
}

// The rows of a server read, as JSON.
inline server::Json rows_of(server::ServerDb& db, const std::string& sql) {
    return server::run_server_read(db, sql, server::Json::array()).rows;
}

}  // namespace qm::testing
