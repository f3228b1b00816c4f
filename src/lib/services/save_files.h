#pragma once
// Saving files where the user expects them: into Downloads (or a fallback
// folder) under a cleaned name, or wherever the save dialog says.
#include "lib/services/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// A plain file name: 1-255 bytes, no "/", "\" or NUL, not "." or "..", and
// no drive prefix ("C:") that would make it a second path component on
// Windows, where the same names must behave the same.
bool is_safe_file_name(std::string_view name);

// The part after the last "/" or "\", trimmed of white space, when it is a
// safe file name.
std::optional<std::string> sanitize_save_filename(std::string_view requested);

// Where saving without a dialog may write, tried in order. Each answers the
// folder or fails with a reason.
struct SaveFolders {
    std::function<Result<std::filesystem::path>()> downloads;
    std::function<Result<std::filesystem::path>()> documents;
    std::function<Result<std::filesystem::path>()> app_data;

    // The XDG Downloads and Documents folders and the given data folder.
    static SaveFolders platform(std::filesystem::path app_data_dir);
};

Result<std::filesystem::path> resolve_save_folder(const SaveFolders& folders);

// The steps of save_csv_file and save_binary_file; answers the full path.
// The file is the owner's only; a folder or file that resolves into the data
// folder (the last fallback among them) or to the program is refused.
Result<std::string> save_to_folder(const SaveFolders& folders, std::string_view filename, std::string_view data);

// Writes the whole file, creating it (owner-only) or replacing its content;
// answers the system's error text on failure.
std::optional<std::string> write_whole_file(const std::filesystem::path& path, std::string_view data,
                                            bool follow_links = true);

// Reads the whole file; fails with the system's error text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qm
