/*
 * Decides whether some bytes are a usable backup database and reports what they hold. The
 * inspection filters an image by size and header, opens a plaintext one in memory or an encrypted
 * one through a temporary file, and passes the connection to prove_backup_database, which checks
 * integrity before read_backup_identity builds the JSON record. Separately, holds_business and
 * live_business ask a workspace's own database about its business. The small SQL helpers turn
 * failures into zero or into no ids, so their answers mean something only once the database is
 * known to read.
 */
#include "db_crypto/inspect.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/database.h"
#include "db_crypto/keys.h"
#include "db_crypto/text_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

// A query that fails to prepare (a table absent from the schema, say), an empty result and a
// stored 0 all give 0; callers cannot tell them apart. Finalizing the null statement left by a
// failed prepare is a harmless no-op.
std::int64_t int_or_zero(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t v = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
}

// Appends to ids instead of replacing them, so successive queries merge into one list without
// duplicates, in order of first appearance. A query that cannot be prepared adds nothing.
void collect_ids(sqlite3* db, const char* sql, std::vector<std::string>& ids) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The type is tested before the text is fetched, because sqlite3_column_text would convert
        // a number to text and return a null pointer for NULL.
        if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) continue;
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        std::string id(v, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        // Invalid UTF-8 must stay out: the ids end up in a JSON value, and nlohmann's dump throws
        // on such strings by default.
        if (id.empty() || !is_valid_utf8(id) || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(std::move(id));
    }
    sqlite3_finalize(stmt);
}

}  // namespace

Result<nlohmann::ordered_json> read_backup_identity(sqlite3* db) {
    using R = Result<nlohmann::ordered_json>;
    if (int_or_zero(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='businesses'") != 1)
        return R::fail("This file is not a Quillmer backup.");
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> business;
    // COALESCE makes a NULL name or type an empty text, which passes the type test below. The id
    // is left as it is, so a NULL id stops the loop at its first column.
    if (sqlite3_prepare_v2(db, "SELECT id, COALESCE(name, ''), COALESCE(type, '') FROM businesses ORDER BY created_at LIMIT 1",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        // Values are added only while they are good text, so a size other than 3 covers both a
        // missing row and an unusable column. A blob as name, for example, leaves just the id and
        // a size of 1.
        for (int i = 0; i < 3; ++i) {
            if (sqlite3_column_type(stmt, i) != SQLITE_TEXT) break;
            std::string v(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            if (!is_valid_utf8(v)) break;
            business.push_back(std::move(v));
        }
    }
    sqlite3_finalize(stmt);
    if (business.size() != 3)
        return R::fail("This backup has no business in it \xE2\x80\x94 there is nothing to restore.");
    std::vector<std::string> devices;
    // The ids from meta go in first and therefore lead the list; the devices table then adds only
    // those not yet there.
    collect_ids(db, "SELECT device_id FROM meta", devices);
    collect_ids(db, "SELECT id FROM devices", devices);
    nlohmann::ordered_json info = {
        {"businessId", business[0]},
        {"businessName", business[1]},
        {"businessType", business[2]},
        {"deviceIds", devices},
        {"schemaVersion", int_or_zero(db, "SELECT COALESCE(MAX(version), 0) FROM _migrations")},
        {"counts",
         {{"users", int_or_zero(db, "SELECT COUNT(*) FROM users")},
          {"products", int_or_zero(db, "SELECT COUNT(*) FROM products")},
          {"customers", int_or_zero(db, "SELECT COUNT(*) FROM customers")},
          {"orders", int_or_zero(db, "SELECT COUNT(*) FROM orders")},
          {"invoices", int_or_zero(db, "SELECT COUNT(*) FROM sales_invoices")}}},
    };
    return info;
}

// The length 16 is given explicitly so that the header's closing NUL is part of the comparison; a
// view built from the pointer alone would stop after 15 characters.
bool is_plaintext_image(std::string_view bytes) {
    return bytes.size() >= 16 && bytes.compare(0, 16, std::string_view("SQLite format 3\0", 16)) == 0;
}

Result<DbHandle> open_image_in_memory(std::string_view bytes) {
    using R = Result<DbHandle>;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 can hand back a connection even when it fails, so the handle takes it before
    // the code is checked.
    DbHandle db(raw);
    // The mask reduces an extended result code to its primary one: 266 (a read error) becomes 10,
    // SQLITE_IOERR.
    if (rc != SQLITE_OK) return R::fail(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), rc & 0xFF);
    // Bytes 18 and 19 of an SQLite header are the write and read format versions, 2 for
    // write-ahead log and 1 for rollback journal. Reading index 19 needs at least 20 bytes.
    const bool wal = bytes.size() >= 20 && (bytes[18] == 2 || bytes[19] == 2);
    unsigned char* image = nullptr;
    unsigned flags = SQLITE_DESERIALIZE_READONLY;
    if (wal) {
        // The copy has to come from SQLite's allocator, since FREEONCLOSE makes SQLite release it
        // with sqlite3_free. The flag also covers a failing sqlite3_deserialize, so the error
        // return below must not free it again.
        image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
        if (image == nullptr) return R::fail("out of memory", SQLITE_NOMEM);
        std::memcpy(image, bytes.data(), bytes.size());
        image[18] = image[19] = 1;
        flags |= SQLITE_DESERIALIZE_FREEONCLOSE;
    } else {
        // Read-only: the engine never writes into the caller's bytes.
        image = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    }
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    rc = sqlite3_deserialize(db.get(), "main", image, size, size, flags);
    if (rc != SQLITE_OK) return R::fail(sqlite3_errmsg(db.get()), rc & 0xFF);
    return db;
}

Result<nlohmann::ordered_json> prove_backup_database(sqlite3* db) {
    using R = Result<nlohmann::ordered_json>;
    sqlite3_stmt* stmt = nullptr;
    // SQLite reads the file lazily, so a successful open proves little. This query forces the
    // header and schema to be read, which is where bytes that are no database show up.
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        // The message is copied before the finalize, as later calls on the connection may replace
        // it.
        std::string text = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return R::fail(kDamagedBackupPrefix + text, rc & 0xFF);
    }
    sqlite3_finalize(stmt);
    // First: a damaged file would otherwise read as one without a business.
    // One row is enough to know: the first fault found is reported.
    rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    std::string verdict;
    if (rc == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(stmt, 0);
        verdict = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    } else {
        verdict = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    // When the check itself reports a fault, rc is SQLITE_ROW, which is no error code, so
    // SQLITE_CORRUPT stands in for it. If the check could not run, its own primary code is passed
    // on.
    if (verdict != "ok") return R::fail(kDamagedBackupPrefix + verdict, rc == SQLITE_ROW ? SQLITE_CORRUPT : rc & 0xFF);
    return read_backup_identity(db);
}

Result<bool> holds_business(const fs::path& db, std::string_view key) {
    auto conn = open_app_database(db, key);
    if (!conn) return Result<bool>::fail(conn.error(), conn.code());
    sqlite3_busy_timeout(conn->get(), 5000);
    // The table is looked up first so that the second query runs only where it exists. EXISTS
    // gives 1 however many rows there are.
    return int_or_zero(conn->get(), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='businesses'") == 1 &&
           int_or_zero(conn->get(), "SELECT EXISTS (SELECT 1 FROM businesses)") == 1;
}

std::optional<std::string> live_business(const fs::path& db, std::string_view key) {
    if (!path_exists(db)) return std::nullopt;
    auto conn = open_app_database(db, key);
    if (!conn) return std::nullopt;
    sqlite3_busy_timeout(conn->get(), 5000);
    const auto first_text = [&](const char* sql) -> std::optional<std::string> {
        sqlite3_stmt* stmt = nullptr;
        std::optional<std::string> id;
        if (sqlite3_prepare_v2(conn->get(), sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
            sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
            std::string v(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            if (!v.empty()) id = std::move(v);
        }
        sqlite3_finalize(stmt);
        return id;
    };
    // A NULL, non-text or empty id falls through to the vote below. There UNION ALL keeps
    // duplicates, so each record counts: an id on two users and one location beats an id on two
    // events. If one of the four tables is missing, the query does not prepare and the answer is
    // nullopt.
    if (auto id = first_text("SELECT id FROM businesses ORDER BY created_at LIMIT 1")) return id;
    // A shop that holds records is a shop even without its business row: the
    // business its records carry is the one a restore would replace.
    return first_text(
        "SELECT business_id FROM (SELECT business_id FROM meta UNION ALL SELECT business_id FROM users "
        "UNION ALL SELECT business_id FROM locations UNION ALL SELECT business_id FROM event_log WHERE pulled_from IS NULL) "
        "WHERE business_id IS NOT NULL AND business_id NOT IN ('', 'local') GROUP BY business_id ORDER BY COUNT(*) DESC "
        "LIMIT 1");
}

// An image of 4096 bytes passes with any header, one of 4100 only with the plaintext header, and
// one of 511 not at all.
bool may_be_database(std::string_view head, std::uint64_t size) {
    if (size < kSmallestDatabase) return false;
    return is_plaintext_image(head) || size % kSmallestDatabase == 0;
}

Result<nlohmann::ordered_json> open_backup_for_inspection(KeyCustody& keys, std::string_view bytes) {
    return open_backup_for_inspection(keys, DatabaseImage::held(std::string(bytes)));
}

Result<nlohmann::ordered_json> open_backup_for_inspection(KeyCustody& keys, const DatabaseImage& image) {
    using R = Result<nlohmann::ordered_json>;
    if (!may_be_database(image.head(), image.size())) return R::fail(kBackupNotOurs);
    if (is_plaintext_image(image.head())) {
        auto db = image.open();
        if (!db) return R::fail("This backup file cannot be opened: " + db.error());
        return prove_backup_database(db->get());
    }
    // An encrypted database (an older version's backup): only this device's
    // key reads it, and what reaches the disk is still encrypted.
    const fs::path& data_dir = keys.data_dir();
    if (data_dir.empty()) return R::fail(kNoDataDirText);
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return R::fail(ec.message());
    const fs::path tmp = data_dir / kInspectTmpName;
    // Leftovers of an interrupted inspection go first, side files included: SQLite could otherwise
    // apply a stale journal or log to the fresh copy.
    remove_quietly(tmp);
    remove_db_side_files(tmp);
    if (auto err = image.copy_to(tmp)) {
        remove_quietly(tmp);
        return R::fail("Write temp file: " + *err);
    }
    // The lambda's scope closes the connection before the file is removed, which Windows requires,
    // and lets each early return inside still reach the cleanup.
    auto result = [&]() -> R {
        auto key = keys.load_or_create_db_key("own");
        if (!key) return R::fail(key.error());
        auto db = open_db_with_key(tmp, *key);
        if (!db) return R::fail(kForeignInspectText);
        return prove_backup_database(db->get());
    }();
    remove_quietly(tmp);
    remove_db_side_files(tmp);
    return result;
}

}  // namespace qm::db_crypto
