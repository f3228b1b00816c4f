#pragma once
// The backups folder as the user sees it: the list with kind and lock
// state, the time of the last automatic backup, and copies to folders and
// files of the user's choosing.
#include "db_crypto/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::db_crypto {

inline constexpr const char* kLastBackupFile = "last_backup.txt";

// One name and nothing else: no "/", "\" or NUL, not empty, ".", or "..".
bool is_plain_file_name(std::string_view name);

// The named backup in the backups folder; "Backup '{}' not found." when
// the name is not plain or nothing is there.
Result<std::filesystem::path> locate_backup(const std::filesystem::path& data_dir, std::string_view filename);

// BackupEntry records ("filename", "size", "created_at", "backup_type",
// "locked"), newest first.
Result<nlohmann::ordered_json> list_local_backups(const std::filesystem::path& data_dir);

// The start time of the last automatic backup, trimmed; nullopt when none.
std::optional<std::string> get_last_backup_time(const std::filesystem::path& data_dir);
// Records it; failures are not reported.
void write_last_backup_time(const std::filesystem::path& backups, std::chrono::system_clock::time_point at);

// A folder of the user's for copies of backups: a full path whose parent
// exists, and never the data folder or anything inside it. A missing folder
// is made (owner-only) only when the folder dialog answered it. Answers the folder with its links resolved,
// or "Cannot use that folder: " and why.
Result<std::filesystem::path> usable_backup_folder(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& dir);
// The folder as above, proven by writing and removing a probe file.
Status check_backup_dir_writable(const std::filesystem::path& data_dir, const std::filesystem::path& dir);
// Answers the copy's path.
Result<std::string> copy_backup_to_dir(const std::filesystem::path& data_dir, std::string_view filename,
                                       const std::filesystem::path& dir);
Status export_backup_to_path(const std::filesystem::path& data_dir, std::string_view filename,
                             const std::filesystem::path& dest);

}  // namespace qm::db_crypto
