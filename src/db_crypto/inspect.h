#pragma once
// What a backup holds, read before it is restored: the business, the
// devices that wrote it, the schema version and a few row counts; and the
// proof that every inspection and every restore makes of a backup's
// database before anything is shown or staged.
#include "db_crypto/database.h"
#include "db_crypto/result.h"
#include "db_crypto/sealed_image.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::db_crypto {

class KeyCustody;

inline constexpr const char* kInspectTmpName = "quillmer.inspect_tmp.db";
inline constexpr const char* kForeignInspectText =
    "This backup was made on a different device by an older version of the app, so it cannot be read here. Use a "
    "backup taken by a current version.";
inline constexpr const char* kDamagedBackupPrefix = "This backup file is damaged and cannot be restored: ";
// The smallest SQLite database has one page of at least 512 bytes.
inline constexpr std::size_t kSmallestDatabase = 512;

// The BackupInfo record of an open database.
Result<nlohmann::ordered_json> read_backup_identity(sqlite3* db);

// True when the bytes start with the plaintext SQLite header.
bool is_plaintext_image(std::string_view bytes);

// Whether an image of this size, starting with `head`, can be a database at
// all: a plaintext one, or an encrypted one, which is a whole number of
// pages, every page size a multiple of kSmallestDatabase. Anything else is
// not a backup's database, whatever it unpacked from.
bool may_be_database(std::string_view head, std::uint64_t size);

// A plaintext database image opened read-only where it lies in memory: no
// byte of it reaches the disk. The bytes must outlive the handle. A
// write-ahead-log image is copied once with its header set to the rollback
// form, which memory databases read.
Result<DbHandle> open_image_in_memory(std::string_view bytes);

// The proof of a backup's open database: its schema reads, it holds a shop
// with a business, and the integrity check passes. Answers its BackupInfo.
Result<nlohmann::ordered_json> prove_backup_database(sqlite3* db);

// Whether an existing database holds a business yet; the opening's failure
// when it cannot be read.
Result<bool> holds_business(const std::filesystem::path& db, std::string_view key);
inline constexpr const char* kNothingToBackUpText =
    "There is no business in this shop yet, so there is nothing to back up.";

// The first business of a workspace's live database; nullopt when there is
// no file, no business in it, or it cannot be read (a shop that cannot be
// read is one a restore must be able to mend).
std::optional<std::string> live_business(const std::filesystem::path& db, std::string_view key);

// Reads the database image as a restore would, with the own shop's key for
// an encrypted one, and answers what they hold. A plaintext image is read
// where it is held (DatabaseImage); an encrypted one goes through the
// inspection file in the data folder, which is removed again.
Result<nlohmann::ordered_json> open_backup_for_inspection(KeyCustody& keys, const DatabaseImage& image);
Result<nlohmann::ordered_json> open_backup_for_inspection(KeyCustody& keys, std::string_view bytes);

}  // namespace qm::db_crypto
