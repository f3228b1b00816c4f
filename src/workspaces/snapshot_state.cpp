/*
 * Reads and writes one text record per workspace in the data folder, without looking into its
 * content. Both operations get their file from snapshot_state_path(), so they agree on the name;
 * writing creates the folder first, reading does not.
 */
#include "workspaces/snapshot_state.h"

#include "db_crypto/keys.h"
#include "db_crypto/text_util.h"
#include "workspaces/workspaces.h"

namespace qm::workspaces {

namespace fs = std::filesystem;
using db_crypto::Result;
using db_crypto::Status;

Result<fs::path> snapshot_state_path(const fs::path& data_dir, std::string_view id) {
    if (data_dir.empty()) return Result<fs::path>::fail(db_crypto::kNoDataDirText);
    // "own" keeps the plain name; an id such as "b1" gives "snapshot-state-b1.json".
    if (id == "own") return data_dir / "snapshot-state.json";
    return data_dir / ("snapshot-state-" + sanitize_workspace_id(id) + ".json");
}

Result<std::string> read_snapshot_state(const fs::path& data_dir, const std::optional<std::string>& workspace) {
    auto path = snapshot_state_path(data_dir, db_crypto::workspace_or_own(workspace));
    if (!path) return Result<std::string>::fail(path.error());
    auto text = db_crypto::read_whole_file(*path);
    // An unreadable record is a success with empty text; only a path that cannot be formed is
    // reported as a failure.
    if (!text || !db_crypto::is_valid_utf8(*text)) return std::string();
    return std::move(*text);
}

Status write_snapshot_state(const fs::path& data_dir, std::string_view content,
                            const std::optional<std::string>& workspace) {
    if (data_dir.empty()) return Status::fail(db_crypto::kNoDataDirText);
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(data_dir, ec);
    if (ec) return Status::fail(ec.message());
    auto path = snapshot_state_path(data_dir, db_crypto::workspace_or_own(workspace));
    if (!path) return Status::fail(path.error());
    // Replaced whole, so a crash never leaves half a record behind.
    if (auto err = db_crypto::write_file_atomically(*path, content)) return Status::fail("write snapshot state: " + *err);
    return db_crypto::done();
}

}  // namespace qm::workspaces
