#include "db_crypto/restore.h"

#include "db_crypto/backup_job.h"
#include "db_crypto/database.h"
#include "db_crypto/keys.h"
#include "db_crypto/text_util.h"
#include "workspaces/workspaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

bool exists_at_all(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

Status prove_staged(KeyCustody& keys, std::string_view workspace, const fs::path& staged) {
    auto plain = read_file_header16(staged);
    if (!plain) return Status::fail(plain.error());
    if (*plain) {
        auto db = open_plain_database(staged);
        if (!db) return Status::fail("This backup file cannot be opened: " + db.error());
        if (auto r = exec_batch(db->get(), "SELECT count(*) FROM sqlite_master;"); !r)
            return Status::fail("This backup file is damaged and cannot be restored: " + r.error());
        return done();
    }
    auto key = keys.load_or_create_db_key(workspace);
    if (!key) return Status::fail(key.error());
    if (!open_db_with_key(staged, *key)) return Status::fail(kForeignStagedText);
    return done();
}

// A copy of the staged file beside the live one, flushed, then renamed over
// it: the live file is replaced in one step or not at all.
std::optional<std::string> copy_into_place(const fs::path& staged, const fs::path& live) {
    const fs::path tmp = with_suffix(live, ".restore-copy");
    remove_quietly(tmp);
    std::error_code ec;
    fs::copy_file(staged, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        remove_quietly(tmp);
        return ec.message();
    }
    int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        remove_quietly(tmp);
        return errno_text(err);
    }
    if (auto e = commit_rename(tmp, live)) {
        remove_quietly(tmp);
        return e;
    }
    return std::nullopt;
}

}  // namespace

Status stage_restore(KeyCustody& keys, std::string_view workspace, std::string_view bytes) {
    auto db = workspaces::workspace_db_path(keys.data_dir(), workspace);
    if (!db) return Status::fail(db.error());
    const fs::path staged = with_suffix(*db, kStagedSuffix);
    remove_quietly(staged);
    remove_db_side_files(staged);
    auto discard = [&staged] {
        remove_quietly(staged);
        remove_db_side_files(staged);
    };
    // Flushed to the device: the next start renames it over the live file.
    // Owner-only, like the database it becomes (a snapshot may be plaintext).
    if (auto err = write_file_synced(staged, bytes, 0600)) {
        discard();
        return Status::fail("Write restore file: " + *err);
    }
    Status proven = prove_staged(keys, workspace, staged);
    remove_db_side_files(staged);
    if (!proven) discard();
    return proven;
}

std::vector<fs::path> find_staged_restores(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    const std::string suffix = std::string(".db") + kStagedSuffix;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it->path());
    }
    return out;
}

bool clear_db_side_files_with_retry(const fs::path& wal, const fs::path& shm, const Pause& pause) {
    for (const fs::path* file : {&wal, &shm}) {
        for (int attempt = 1; attempt <= 20; ++attempt) {
            if (!exists_at_all(*file)) break;
            if (::unlink(file->c_str()) == 0) break;
            if (attempt < 20) pause(std::chrono::milliseconds(100));
        }
    }
    return !exists_at_all(wal) && !exists_at_all(shm);
}

void finish_staged_restores(const fs::path& data_dir, const Pause& pause) {
    if (data_dir.empty()) return;
    const std::string suffix = kStagedSuffix;
    for (const fs::path& staged : find_staged_restores(data_dir)) {
        std::string live_name = staged.string();
        while (live_name.size() >= suffix.size() &&
               live_name.compare(live_name.size() - suffix.size(), suffix.size(), suffix) == 0)
            live_name.resize(live_name.size() - suffix.size());
        const fs::path live = live_name;
        const fs::path wal = with_suffix(live, "-wal"), shm = with_suffix(live, "-shm");
        if (!clear_db_side_files_with_retry(wal, shm, pause)) {
            std::cerr << "[restore] Could not clear -wal/-shm beside the database " << live.string()
                      << ": the file is still locked, so the staged restore stays in place and is retried on the next"
                         " launch.\n";
            continue;
        }
        // The rename replaces the live file in one step; until then it stays
        // whole and in use, so no failure can leave neither.
        std::optional<std::string> renamed = commit_rename(staged, live);
        std::optional<std::string> copied;
        if (renamed) copied = copy_into_place(staged, live);
        if (renamed && copied) {
            std::cerr << "[restore] Could not put the restored database in place (" << *renamed << "; " << *copied
                      << "): the current database stays in use, and the staged restore is retried on the next"
                         " launch.\n";
            continue;
        }
        (void)clear_db_side_files_with_retry(wal, shm, pause);
        if (renamed) remove_quietly(staged);
        std::cerr << "[restore] Database restored successfully." << std::endl;
    }
}

}  // namespace qm::db_crypto
