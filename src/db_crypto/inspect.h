#pragma once
// What a backup holds, read before it is restored: the business, the
// devices that wrote it, the schema version and a few row counts.
#include "db_crypto/result.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <string_view>

namespace qm::db_crypto {

class KeyCustody;

inline constexpr const char* kInspectTmpName = "quillmer.inspect_tmp.db";
inline constexpr const char* kForeignInspectText =
    "This backup was made on a different device by an older version of the app, so it cannot be read here. Use a "
    "backup taken by a current version.";

// The BackupInfo record of an open database.
Result<nlohmann::ordered_json> read_backup_identity(sqlite3* db);

// Writes the database bytes to the inspection file in the data folder,
// reads them as a restore would, and removes the file again.
Result<nlohmann::ordered_json> open_backup_for_inspection(KeyCustody& keys, std::string_view bytes);

}  // namespace qm::db_crypto
