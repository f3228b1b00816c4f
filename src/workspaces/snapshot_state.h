#pragma once
// The per-workspace record of cloud snapshots already applied, kept as one
// text file in the data folder because a snapshot restore replaces the
// database. Its content belongs to the front end.
#include "db_crypto/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::workspaces {

// "snapshot-state.json" for "own", "snapshot-state-{sanitised id}.json"
// otherwise. Does not create the folder.
db_crypto::Result<std::filesystem::path> snapshot_state_path(const std::filesystem::path& data_dir,
                                                             std::string_view id);

// The file's text; "" when it is missing or not UTF-8.
db_crypto::Result<std::string> read_snapshot_state(const std::filesystem::path& data_dir,
                                                   const std::optional<std::string>& workspace);

db_crypto::Status write_snapshot_state(const std::filesystem::path& data_dir, std::string_view content,
                                       const std::optional<std::string>& workspace);

}  // namespace qm::workspaces
