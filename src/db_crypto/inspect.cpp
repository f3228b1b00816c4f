#include "db_crypto/inspect.h"

#include "db_crypto/backup_job.h"
#include "db_crypto/database.h"
#include "db_crypto/keys.h"
#include "db_crypto/text_util.h"

#include <algorithm>
#include <vector>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

std::int64_t int_or_zero(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t v = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
}

void collect_ids(sqlite3* db, const char* sql, std::vector<std::string>& ids) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) continue;
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        std::string id(v, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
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
    if (sqlite3_prepare_v2(db, "SELECT id, COALESCE(name, ''), COALESCE(type, '') FROM businesses ORDER BY created_at LIMIT 1",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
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

Result<nlohmann::ordered_json> open_backup_for_inspection(KeyCustody& keys, std::string_view bytes) {
    using R = Result<nlohmann::ordered_json>;
    const fs::path& data_dir = keys.data_dir();
    if (data_dir.empty()) return R::fail(kNoDataDirText);
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return R::fail(ec.message());
    const fs::path tmp = data_dir / kInspectTmpName;
    remove_quietly(tmp);
    remove_db_side_files(tmp);
    if (auto err = write_file_synced(tmp, bytes, 0600)) return R::fail("Write temp file: " + *err);
    auto result = [&]() -> R {
        auto plain = read_file_header16(tmp);
        if (!plain) return R::fail(plain.error());
        if (*plain) {
            auto db = open_plain_database(tmp);
            if (!db) return R::fail("This backup file cannot be opened: " + db.error());
            return read_backup_identity(db->get());
        }
        auto key = keys.load_or_create_db_key("own");
        if (!key) return R::fail(key.error());
        auto db = open_db_with_key(tmp, *key);
        if (!db) return R::fail(kForeignInspectText);
        return read_backup_identity(db->get());
    }();
    remove_quietly(tmp);
    remove_db_side_files(tmp);
    return result;
}

}  // namespace qm::db_crypto
