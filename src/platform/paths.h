#pragma once
// Where the application keeps its files on Linux. Everything that lives in the
// application data folder goes through app_data_dir().
#include <filesystem>
#include <optional>
#include <string>

namespace qm::platform {

inline constexpr const char* kAppIdentifier = "co.lorvinhaus.quillmer";

// QUILLMER_DATA_DIR, else $XDG_DATA_HOME/<id>, else ~/.local/share/<id>.
// Empty when none can be determined (no HOME at all).
std::optional<std::filesystem::path> app_data_dir();

// An XDG user folder ("DOWNLOAD", "DOCUMENTS") from user-dirs.dirs, with the
// usual fallbacks under the home folder.
std::optional<std::filesystem::path> user_dir(const std::string& name);

}  // namespace qm::platform
