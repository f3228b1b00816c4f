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

// Makes `dir` with every missing folder above it, each made owner-only (0700)
// whatever the umask; folders already there are left as they are. Nullopt
// when `dir` is a folder at the end, else the system's text.
std::optional<std::string> create_private_dirs(const std::filesystem::path& dir);

// The data folder at start: made as above, and closed to everyone but its
// owner (0700) when it was found open to others.
std::optional<std::string> prepare_app_data_dir(const std::filesystem::path& dir);

}  // namespace qm::platform
