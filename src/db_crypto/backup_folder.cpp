#include "db_crypto/backup_folder.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/text_util.h"

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

std::string not_found(std::string_view filename) { return "Backup '" + std::string(filename) + "' not found."; }

Status copy_over(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return Status::fail(ec.message());
    return done();
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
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

Status check_backup_dir_writable(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Status::fail("Cannot use that folder: " + ec.message());
    const fs::path probe = dir / ".quillmer-write-test";
    if (auto err = write_file_synced(probe, "ok")) return Status::fail("Cannot write to that folder: " + *err);
    remove_quietly(probe);
    return done();
}

Result<std::string> copy_backup_to_dir(const fs::path& data_dir, std::string_view filename, const fs::path& dir) {
    using R = Result<std::string>;
    auto source = locate_backup(data_dir, filename);
    if (!source) return R::fail(source.error());
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return R::fail("Cannot use that folder: " + ec.message());
    const fs::path target = dir / std::string(filename);
    if (auto r = copy_over(*source, target); !r) return R::fail("Cannot write to that folder: " + r.error());
    return utf8_lossy(target.string());
}

Status export_backup_to_path(const fs::path& data_dir, std::string_view filename, const fs::path& dest) {
    auto source = locate_backup(data_dir, filename);
    if (!source) return Status::fail(source.error());
    if (auto r = copy_over(*source, dest); !r) return Status::fail("Export failed: " + r.error());
    return done();
}

}  // namespace qm::db_crypto
