#include "db_crypto/backup_folder.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/text_util.h"
#include "lib/services/save_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

std::string not_found(std::string_view filename) { return "Backup '" + std::string(filename) + "' not found."; }


}  // namespace

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<fs::path> locate_backup(const fs::path& data_dir, std::string_view filename) {
    auto dir = resolve_backups_dir(data_dir);
    if (!dir) return dir;
    if (!is_plain_file_name(filename)) return Result<fs::path>::fail(not_found(filename));
    fs::path path = *dir / std::string(filename);
    if (!path_exists(path)) return Result<fs::path>::fail(not_found(filename));
    return path;
}

Result<nlohmann::ordered_json> list_local_backups(const fs::path& data_dir) {
    using R = Result<nlohmann::ordered_json>;
    auto dir = resolve_backups_dir(data_dir);
    if (!dir) return R::fail(dir.error());
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    auto list = list_backup_files(*dir);
    if (!list) return out;
    for (const auto& e : *list) {
        if (e.mtime_seconds < 0) continue;
        out.push_back({{"filename", e.name},
                       {"size", e.size},
                       {"created_at", rfc3339_utc(e.mtime_seconds, e.mtime_nanos)},
                       {"backup_type", e.name.rfind("manual-", 0) == 0 ? "manual" : "auto"},
                       {"locked", is_encrypted_backup(e.path)}});
    }
    return out;
}

std::optional<std::string> get_last_backup_time(const fs::path& data_dir) {
    auto dir = resolve_backups_dir(data_dir);
    if (!dir) return std::nullopt;
    auto text = read_whole_file(*dir / kLastBackupFile);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    std::string_view t = trim_white_space(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

void write_last_backup_time(const fs::path& backups, std::chrono::system_clock::time_point at) {
    (void)write_file_atomically(backups / kLastBackupFile, rfc3339_utc(at));
}

Result<fs::path> usable_backup_folder(const fs::path& data_dir, const fs::path& dir) {
    using R = Result<fs::path>;
    auto refuse = [](const std::string& why) { return R::fail("Cannot use that folder: " + why); };
    if (dir.native().find('\0') != std::string::npos) return refuse("the path holds a NUL character");
    if (dir.empty() || !dir.is_absolute()) return refuse("give the folder's full path");
    const fs::path wanted = dir.lexically_normal();
    fs::path name = wanted.filename();
    fs::path parent = wanted.parent_path();
    if (name.empty()) {  // a trailing separator
        name = parent.filename();
        parent = parent.parent_path();
    }
    if (name.empty()) return refuse("give a folder, not the root of the disk");
    std::error_code ec;
    // The folder's own parent must be there already: only the last folder is ever made.
    const fs::path real_parent = fs::canonical(parent, ec);
    if (ec || !fs::is_directory(real_parent, ec)) return refuse("the folder " + parent.string() + " does not exist");
    fs::path target = real_parent / name;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISDIR(st.st_mode)) return refuse(target.string() + " is a file, not a folder");
        target = fs::canonical(target, ec);
        if (ec) return refuse(ec.message());
    }
    // The data folder's own files are never a place for copies, nor made into folders.
    if (auto why = refused_save_place(data_dir, target)) return refuse(*why);
    if (!exists) {
        // Only the folder the user picked in the folder dialog is made, and
        // it is the user's alone, as the backups themselves are.
        if (!chosen_in_folder_dialog(wanted)) return refuse(errno_text(ENOENT));
        if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) return refuse(errno_text(errno));
    }
    return target;
}

Status check_backup_dir_writable(const fs::path& data_dir, const fs::path& dir) {
    auto folder = usable_backup_folder(data_dir, dir);
    if (!folder) return Status::fail(folder.error());
    const fs::path probe = *folder / ".quillmer-write-test";
    // Never through a link someone left under the probe's name.
    (void)::unlink(probe.c_str());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Status::fail("Cannot write to that folder: " + errno_text(errno));
    const bool written = ::write(fd, "ok", 2) == 2 && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    (void)::unlink(probe.c_str());
    if (!written) return Status::fail("Cannot write to that folder: " + errno_text(err));
    return done();
}

Result<std::string> copy_backup_to_dir(const fs::path& data_dir, std::string_view filename, const fs::path& dir) {
    using R = Result<std::string>;
    auto source = locate_backup(data_dir, filename);
    if (!source) return R::fail(source.error());
    auto folder = usable_backup_folder(data_dir, dir);
    if (!folder) return R::fail(folder.error());
    // A file of the backup's own name there is an earlier copy of the same
    // backup: it is replaced (a link by that name is replaced, not followed).
    auto target = usable_save_target(data_dir, *folder / std::string(filename), Replacing::Allowed);
    if (!target) return R::fail("Cannot use that folder: " + target.error());
    if (auto err = place_copy(*source, target.value().path, true)) return R::fail("Cannot write to that folder: " + *err);
    return utf8_lossy((dir.lexically_normal() / std::string(filename)).string());
}

Status export_backup_to_path(const fs::path& data_dir, std::string_view filename, const fs::path& dest) {
    auto source = locate_backup(data_dir, filename);
    if (!source) return Status::fail(source.error());
    // The path comes from the page: an existing file is replaced only when
    // the save dialog answered this path, having asked the user.
    auto target = usable_save_target(data_dir, dest, Replacing::Confirmed);
    if (!target) return Status::fail("Export failed: " + target.error());
    if (auto err = place_copy(*source, target.value().path, target.value().replaces)) return Status::fail("Export failed: " + *err);
    return done();
}

}  // namespace qm::db_crypto
