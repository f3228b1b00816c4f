#pragma once
// Workspaces on disk: the registry of branch workspaces, the rule that turns
// a workspace id into file names, the deletion of a branch's files and the
// file half of the device's factory reset.
#include "db_crypto/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db_crypto {
class KeyCustody;
}

namespace qm::workspaces {

using db_crypto::Result;
using db_crypto::Status;

inline constexpr const char* kRegistryFile = "workspaces.json";

// ASCII letters, digits, "-" and "_" stay; every other character (Unicode
// scalar) becomes one "_".
std::string sanitize_workspace_id(std::string_view id);

// "quillmer.db" for exactly "own" and for the empty id, else
// "quillmer-ws-{sanitised id}.db".
std::string workspace_db_file_name(std::string_view id);

// The data folder joined with the database file name; does not create it.
Result<std::filesystem::path> workspace_db_path(const std::filesystem::path& data_dir, std::string_view id);

// The data folder, created with its parents, joined with "workspaces.json".
Result<std::filesystem::path> workspace_registry_path(const std::filesystem::path& data_dir);

struct Workspace {
    std::string id;
    std::string kind;
    std::string business_id;
    std::string name;
    std::optional<std::string> organization_id;
    std::optional<std::string> activated_at;
    std::string added_at;
    bool operator==(const Workspace&) const = default;
};

// Reads one record: unknown keys ignored, null or missing optionals absent;
// a missing required key or a value that is not text fails with the JSON
// reader's usual words ("missing field `addedAt`").
Result<Workspace> workspace_from_json(const nlohmann::ordered_json& record);
// The record with its keys in the registry's order, optionals only when set.
nlohmann::ordered_json workspace_to_json(const Workspace& w);

// The registry text for these records: two-space indent, no final newline.
std::string serialize_registry(const std::vector<Workspace>& list);
// A registry text as records; nullopt when it is not a sound registry (bad
// JSON, not an array, a bad record, a repeated key).
std::optional<std::vector<Workspace>> parse_registry(std::string_view text);

Result<std::vector<Workspace>> list_workspaces(const std::filesystem::path& data_dir);
Status save_workspaces(const std::filesystem::path& data_dir, const std::vector<Workspace>& list);

// The file names derived from a branch's database stem, removed with it.
std::vector<std::string> branch_side_file_names(std::string_view id);

// Removes a branch's database (retrying while it is held), its side files and
// its key. `pause` waits between attempts (tests pass a no-op).
Status delete_workspace_files(db_crypto::KeyCustody& keys, std::string_view id,
                              const std::function<void(std::chrono::milliseconds)>& pause);

// The device's factory reset of files; see the command. `keep_backup`, a file
// name in the backups folder, is spared (the safety backup made just before).
Status purge_local_business_files(const std::filesystem::path& data_dir, const std::vector<std::string>& media_paths,
                                  const std::optional<std::string>& workspace,
                                  const std::optional<std::string>& keep_backup = std::nullopt);

inline constexpr const char* kOwnDeleteRefused = "the device's own database cannot be deleted this way";
inline constexpr const char* kPurgeBranchRefused =
    "this purge is a factory reset of the device \xE2\x80\x94 a branch is removed with delete_workspace_data";
inline constexpr const char* kDeleteInUse =
    "This shop's data file is still in use, so it was not removed. Close any other Quillmer window and try again.";

}  // namespace qm::workspaces
