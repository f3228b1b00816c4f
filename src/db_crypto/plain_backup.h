#pragma once
// The plain backup of a database: a proven plaintext copy, compressed as one
// gzip member into the backups folder. The encryption migration takes its
// one-time safety backup through this job before it converts a database.
#include "db_crypto/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::db_crypto {

// The "backups" folder of the data folder, created with its parents.
Result<std::filesystem::path> resolve_backups_dir(const std::filesystem::path& data_dir);

// Removes path + "-wal" and path + "-shm", ignoring failures.
void remove_db_side_files(const std::filesystem::path& db);

// A plaintext SQLite copy of the database (plaintext or encrypted with `key`).
Status export_plaintext_copy(const std::filesystem::path& db, const std::filesystem::path& copy, std::string_view key);

// Proves the copy: quick check, then the row count of every table against
// the database, at most 100 tables per query.
Status verify_backup_copy(const std::filesystem::path& db, const std::filesystem::path& copy, std::string_view key);

// One gzip member of the source file at `level` (header: no name, time 0,
// operating system 255), flushed to the device.
Status write_gzip_file(const std::filesystem::path& source, const std::filesystem::path& target, int level);

// Export, verify, compress at level 1; the copy is always removed, and the
// target too when any step failed.
Status make_plain_backup_file(const std::filesystem::path& db, const std::filesystem::path& copy,
                              const std::filesystem::path& target, std::string_view key);

// "%Y-%m-%dT%H-%M-%S" of the current UTC time.
std::string backup_stamp_now();

}  // namespace qm::db_crypto
