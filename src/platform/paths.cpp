/*
 * Works out the data folder and the user's folders from the environment, and creates folders
 * closed to other users. prepare_app_data_dir first runs create_private_dirs, which leaves
 * existing folders alone, and then tightens the data folder itself.
 */
#include "platform/paths.h"

#include "lib/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace qm::platform {

namespace fs = std::filesystem;

static std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so the callers move on to their next choice.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> app_data_dir() {
    if (auto p = env_path("QUILLMER_DATA_DIR")) return p;
    // A relative XDG_DATA_HOME is passed over and HOME is used.
    if (auto p = env_path("XDG_DATA_HOME"); p && p->is_absolute()) return *p / kAppIdentifier;
    if (auto home = env_path("HOME")) return *home / ".local" / "share" / kAppIdentifier;
    return std::nullopt;
}

std::optional<fs::path> user_dir(const std::string& name) {
    auto home = env_path("HOME");
    if (!home) return std::nullopt;
    fs::path config = env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream in(config / "user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Position 6 skips the slash too, since joining "/Music" would replace the home path:
        // "$HOME/Music" gives "Music". A bare "$HOME" has only 5 characters, so it is cut at 5.
        if (value.rfind("$HOME", 0) == 0) return *home / fs::path(value.substr(value.size() > 5 ? 6 : 5));
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    if (name == "DOWNLOAD") return *home / "Downloads";
    if (name == "DOCUMENTS") return *home / "Documents";
    if (name == "DESKTOP") return *home / "Desktop";
    return std::nullopt;
}

std::optional<std::string> create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return std::string("no folder given");
    fs::path level;
    // For "/a/b" the levels are "/", "/a" and "/a/b", so each parent exists before its child is
    // made.
    for (const auto& part : dir) {
        level /= part;
        if (::mkdir(level.c_str(), 0700) == 0) {
            // The umask can only take bits away, the owner's included.
            if (::chmod(level.c_str(), 0700) != 0) return os_error_text(errno);
        } else if (errno != EEXIST) {
            return os_error_text(errno);
        }
    }
    // EEXIST is also what mkdir gives for a plain file, so the end result is checked to be a
    // folder.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return os_error_text(errno);
    if (!S_ISDIR(st.st_mode)) return os_error_text(ENOTDIR);
    return std::nullopt;
}

std::optional<std::string> prepare_app_data_dir(const fs::path& dir) {
    if (auto err = create_private_dirs(dir)) return err;
    // The mask picks the group and other bits: 0755 leaves 055 and is changed to 0700, while 0500
    // leaves 0 and stays.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return os_error_text(errno);
    // Tighter than owner-only (the user's own choice) is kept.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return os_error_text(errno);
    return std::nullopt;
}

}  // namespace qm::platform
