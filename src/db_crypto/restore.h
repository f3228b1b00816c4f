#pragma once
// Restores: the database that is to come back is staged beside the live
// one (its name + ".restoring"), proven to open, and put in the live file's
// place at the next start, before anything opens a database.
#include "db_crypto/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db_crypto {

class KeyCustody;

inline constexpr const char* kStagedSuffix = ".restoring";
inline constexpr const char* kForeignStagedText =
    "This backup cannot be read on this device \xE2\x80\x94 it was made on a different device (encrypted with that "
    "device's key), or the file is damaged. Use a backup taken on this device.";

// Writes the database bytes as the workspace's staged file and proves it
// opens (plaintext, or with the workspace's key). On failure no staged file
// remains.
Status stage_restore(KeyCustody& keys, std::string_view workspace, std::string_view bytes);

using Pause = std::function<void(std::chrono::milliseconds)>;

// Full paths of the folder's "*.db.restoring" files, in listing order.
std::vector<std::filesystem::path> find_staged_restores(const std::filesystem::path& folder);

// Up to 20 attempts 100 ms apart for each file; true when neither exists.
bool clear_db_side_files_with_retry(const std::filesystem::path& wal, const std::filesystem::path& shm,
                                    const Pause& pause);

// The start-up step: every staged file of the folder is renamed over its
// live database (copied beside it and renamed when it cannot be renamed);
// the live database stays in place until the staged one takes its name.
// Reports each outcome on standard error.
void finish_staged_restores(const std::filesystem::path& data_dir, const Pause& pause);

}  // namespace qm::db_crypto
