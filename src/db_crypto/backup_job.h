#pragma once
// Backups of a database into the backups folder: a plaintext copy exported
// from one snapshot of the database (held in memory when it fits, else an
// owner-only file removed at the next start if a run is cut short), proven
// against that snapshot, then written as a backup file (plain gzip, or
// encrypted with a passphrase); retention of the newest three of each kind.
#include "db_crypto/result.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::db_crypto {

enum class BackupKind { Automatic, Manual, PreEncryption };

// "quillmer-backup-", "manual-quillmer-backup-" or
// "pre-encryption-quillmer-backup-", then the stamp and ".db.gz".
std::string backup_file_name(BackupKind kind, std::string_view stamp);
// The kind's name for the stamp that nothing in `backups` has yet: the plain
// name, else the stamp followed by "-2", "-3" and so on, so that two runs in
// one second never share a file. The caller holds the kind's run lock until
// the backup has its name.
std::string unused_backup_name(const std::filesystem::path& backups, BackupKind kind, std::string_view stamp);
// The kind's temporary plaintext copy in the data folder.
std::filesystem::path backup_copy_path(const std::filesystem::path& data_dir, BackupKind kind);
// Where the backup file is written before it takes its name: beside the
// target, named after the kind's copy and not listed as a backup, so that an
// interrupted run never leaves a partial file among the backups (the next
// run of the kind removes it).
std::filesystem::path backup_partial_path(const std::filesystem::path& copy, const std::filesystem::path& target);

// Removes what interrupted runs leave: each kind's plaintext copy (a whole
// unencrypted database) with its side files, and every "*.gz.partial" in
// the backups folder. Run at start, before anything opens a database.
void remove_backup_leftovers(const std::filesystem::path& data_dir);

// The "backups" folder of the data folder, created with its parents.
Result<std::filesystem::path> resolve_backups_dir(const std::filesystem::path& data_dir);

// Removes path + "-wal" and path + "-shm", ignoring failures.
void remove_db_side_files(const std::filesystem::path& db);

// Row counts of the user tables, in the order SQLite lists them.
using TableCounts = std::vector<std::pair<std::string, std::int64_t>>;

// A plaintext SQLite copy of the database (plaintext or encrypted with
// `key`), exported inside one read transaction; answers the row counts of
// that same snapshot, which the copy must match. The copy is created
// readable and writable by its owner only.
Result<TableCounts> export_plaintext_copy(const std::filesystem::path& db, const std::filesystem::path& copy,
                                          std::string_view key);

// The row counts of the main database's user tables.
Result<TableCounts> count_user_tables(sqlite3* db);
// The proof of a copy open on `c` (as its main database, or attached as
// `schema`): quick check, then the row counts against `expected`.
Status prove_copy(sqlite3* c, const char* schema, const TableCounts& expected);

// Proves the copy: quick check, then the row count of every table against
// the snapshot's, at most 100 tables per query.
Status verify_backup_copy(const std::filesystem::path& copy, const TableCounts& expected);

// How much memory a backup may hold its export in: a quarter of the
// device's memory, at most 8 GiB (half of what a restore of it may hold).
std::size_t backup_memory_budget();

// Export, verify, then the encrypted form when a passphrase is given (not
// blank), else plain gzip, both at level 1. A database that fits in
// `memory_budget` (its file and write-ahead log together) is exported into
// memory and never written out unencrypted; a larger one goes through the
// plaintext file `copy`. The copy is always removed; the target is written
// (replaced) only when everything succeeded.
Status make_backup_file(const std::optional<std::string>& passphrase, const std::filesystem::path& db,
                        const std::filesystem::path& copy, const std::filesystem::path& target, std::string_view key,
                        std::size_t memory_budget = backup_memory_budget());

// A "*.db.gz" entry of the backups folder, as the listing gives it.
struct BackupListing {
    std::string name;
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;
    std::uint32_t mtime_nanos = 0;
};
// The folder's "*.db.gz" entries, newest first (equal times in listing
// order); entries that cannot be examined are skipped. nullopt when the
// folder cannot be listed.
std::optional<std::vector<BackupListing>> list_backup_files(const std::filesystem::path& backups);

// Keeps the 3 newest (by modification time) "*.db.gz" of the kind: manual
// ones, or all others.
void prune_auto_backups(const std::filesystem::path& backups);
void prune_manual_backups(const std::filesystem::path& backups);

// "%Y-%m-%dT%H-%M-%S" of a UTC time.
std::string backup_stamp(std::chrono::system_clock::time_point at);
std::string backup_stamp_now();
// RFC 3339 in UTC: fraction of 3, 6 or 9 digits (none when zero), "+00:00".
std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos);
std::string rfc3339_utc(std::chrono::system_clock::time_point at);

}  // namespace qm::db_crypto
