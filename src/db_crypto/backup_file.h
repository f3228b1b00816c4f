#pragma once
// The backup file: either one plain gzip member of a database copy, or that
// gzip stream sealed in our container ("QLBK1"): a JSON header with the
// PBKDF2 parameters and a key check, then AES-256-GCM records of 1 MiB.
// Works on files and bytes only.
#include "db_crypto/result.h"
#include "db_crypto/sealed_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::db_crypto {

inline constexpr std::uint32_t kBackupIterations = 120000;
inline constexpr std::size_t kBackupChunk = 1 << 20;
inline constexpr std::uint32_t kMaxBackupHeader = 65536;
inline constexpr std::uint32_t kMaxBackupRecord = (4u << 20) + (16u << 10);
// A file may ask for more iterations than we write (a later version may
// raise the count), but not so many that opening it hangs the device.
inline constexpr std::uint32_t kMaxBackupIterations = 5'000'000;
// The fewest letters and digits a passphrase must keep after normalisation.
inline constexpr std::size_t kMinBackupPassphrase = 8;

inline constexpr const char* kBackupLocked = "BACKUP_LOCKED";
inline constexpr const char* kBackupKeyWrong = "BACKUP_KEY_WRONG";
inline constexpr const char* kBackupDamaged = "This backup file is damaged.";
inline constexpr const char* kBackupNotOurs = "This file is not a Quillmer backup.";
inline constexpr const char* kBackupNotValid =
    "This file is not a valid backup: it unpacks to far more than a database of its size can hold.";
inline constexpr const char* kBackupNewer =
    "This backup was made by a newer version of Quillmer. Update the app, then restore it.";
inline constexpr const char* kBackupPassphraseTooShort =
    "The backup passphrase needs at least 8 letters (A-Z) or digits (0-9). Spaces, punctuation and the letters of "
    "other scripts, such as Urdu or Arabic, do not count.";

using BackupKey = std::array<std::uint8_t, 32>;

// ASCII letters (as capitals) and digits kept, everything else dropped.
std::string normalize_backup_passphrase(std::string_view text);
// True when the passphrase is given and not blank after trimming: the
// encrypted form is chosen.
bool backup_passphrase_given(const std::optional<std::string>& passphrase);
// Refuses a passphrase that would protect a backup with too little: fewer
// than kMinBackupPassphrase characters after normalisation.
Status check_backup_passphrase(std::string_view passphrase);

BackupKey derive_backup_key(std::string_view normalized, std::string_view salt, std::uint32_t iterations);
BackupKey backup_key_check(const BackupKey& key);
// The header text exactly as the writer stores it.
std::string backup_header_text(std::string_view salt, std::string_view nonce_prefix, const BackupKey& check);

// The encrypted form of `source`; the target is created or truncated and
// left as far as it got on failure.
Status write_encrypted_backup(const std::filesystem::path& source, const std::filesystem::path& target, int level,
                              std::string_view passphrase);
// The same with given salt and nonce prefix instead of random ones.
Status write_encrypted_backup_with(const std::filesystem::path& source, const std::filesystem::path& target, int level,
                                   std::string_view passphrase, std::string_view salt, std::string_view nonce_prefix);

// One gzip member of `source` at `level`.
Status write_gzip_file(const std::filesystem::path& source, const std::filesystem::path& target, int level);

// The same two forms of bytes held in memory.
Status write_encrypted_backup_of(std::string_view source, const std::filesystem::path& target, int level,
                                 std::string_view passphrase);
Status write_gzip_of(std::string_view source, const std::filesystem::path& target, int level);

// The most a backup may unpack to: the largest backup the bridge's memory
// bound leaves room for (the whole database is held in memory to restore it).
std::size_t backup_unpack_limit();

// The database image held by a backup file of either form, unpacked as
// DatabaseImage holds it: past `in_memory` bytes into a sealed scratch file
// in `scratch_dir` (the data folder). `limit` bounds the unpacked size, and
// so does the database's own (see gunzip_database); anything after the
// compressed database refuses the file.
Result<DatabaseImage> read_backup_image(const std::filesystem::path& path, const std::optional<std::string>& passphrase,
                                        const std::filesystem::path& scratch_dir, std::size_t limit = backup_unpack_limit(),
                                        std::size_t in_memory = kImageInMemory);

// The database copy held by a backup file of either form, in memory. `limit` bounds
// the unpacked size, and so does the database's own (see gunzip_database).
Result<std::string> read_encrypted_backup(const std::filesystem::path& path, const std::optional<std::string>& passphrase,
                                          std::size_t limit = backup_unpack_limit());

// Unpacks the first gzip member of `bytes` (what follows it is not read).
// Failures carry the decompressor's text; the limit has its own.
Result<std::string> gunzip_member(std::string_view bytes, std::size_t limit = backup_unpack_limit());
// The same, read from an open descriptor from its current position; a read
// failure carries the file system's text.
Result<std::string> gunzip_fd_member(int fd, std::size_t limit = backup_unpack_limit());
// The same for a database image: it also stops, with kBackupNotValid, once
// the output outgrows what the image's own header, or its compressed size,
// allows (a few kilobytes of gzip never unpack into gigabytes), or when
// anything follows the member.
Result<std::string> gunzip_database(std::string_view bytes, std::size_t limit = backup_unpack_limit());
Result<std::string> gunzip_fd_database(int fd, std::size_t limit = backup_unpack_limit());
Result<std::string> gunzip_bytes(std::string_view bytes, std::size_t limit, bool database);
// The same as a DatabaseImage: past `in_memory` bytes into a sealed scratch file in `scratch_dir`.
Result<DatabaseImage> gunzip_database_image(std::string_view bytes, const std::filesystem::path& scratch_dir,
                                            std::size_t limit = backup_unpack_limit(), std::size_t in_memory = kImageInMemory);
Result<DatabaseImage> gunzip_fd_database_image(int fd, const std::filesystem::path& scratch_dir,
                                               std::size_t limit = backup_unpack_limit(), std::size_t in_memory = kImageInMemory);

// Whether the file starts with the container's magic.
bool is_encrypted_backup(const std::filesystem::path& path);

// The text for data that would unpack beyond the limit.
std::string unpack_limit_text(std::size_t limit);

}  // namespace qm::db_crypto
