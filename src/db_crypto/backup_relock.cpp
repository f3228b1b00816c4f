// Re-locking the kept backups after a key change, and keeping an uploaded backup file.
#include "db_crypto/backup_relock.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/restore.h"
#include "db_crypto/text_util.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

constexpr int kRelockLevel = 6;

// One file sealed again: read whole with the old passphrase, written beside
// itself with the new one, given the old modification time, renamed over.
bool relock_one(const fs::path& path, std::string_view old_passphrase, std::string_view new_passphrase) {
    // A file the old passphrase does not open ends here, before anything is written, and the
    // caller counts it as left.
    auto bytes = read_encrypted_backup(path, std::string(old_passphrase));
    if (!bytes) return false;
    fs::path tmp = path;
    tmp += ".relock.tmp";
    std::error_code ec;
    // Read before the rename, because afterwards the path names the rewritten file and the old
    // time is gone.
    const auto mtime = fs::last_write_time(path, ec);
    bool ok = !ec && write_encrypted_backup_of(*bytes, tmp, kRelockLevel, new_passphrase);
    if (ok) {
        // The time is set on the temporary file, so the path never shows a re-locked backup with a
        // fresh date. If it cannot be set, the rename is not tried.
        fs::last_write_time(tmp, mtime, ec);
        ok = !ec && !commit_rename(tmp, path);
    }
    if (!ok) fs::remove(tmp, ec);
    return ok;
}

}  // namespace

Result<RelockCount> relock_backups(const fs::path& backups, std::string_view old_passphrase, std::string_view new_passphrase) {
    // Checked before the folder is listed, so a refused new passphrase leaves each file as it was.
    if (auto strong = check_backup_passphrase(new_passphrase); !strong) return Result<RelockCount>::fail(strong.error());
    auto files = list_backup_files(backups);
    if (!files) return Result<RelockCount>::fail("The backups folder cannot be read.");
    RelockCount count;
    // Compared in normalised form: two spellings of one passphrase need no rewriting, and both
    // counts stay 0.
    if (normalize_backup_passphrase(old_passphrase) == normalize_backup_passphrase(new_passphrase)) return count;
    for (const auto& file : *files) {
        // A plain backup is skipped and appears in neither count.
        if (!is_encrypted_backup(file.path)) continue;
        if (relock_one(file.path, old_passphrase, new_passphrase))
            ++count.relocked;
        else
            ++count.left;
    }
    return count;
}

Result<fs::path> keep_uploaded_backup(const fs::path& data_dir, std::string_view bytes) {
    if (data_dir.empty()) return Result<fs::path>::fail("There is no folder for the application data.");
    const fs::path dir = data_dir / kIncomingDir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Result<fs::path>::fail(ec.message());
    // create_directories leaves the mode of an existing folder alone, so the owner-only mode is
    // set on each upload.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    const fs::path target = dir / kIncomingFile;
    if (auto err = write_file_atomically(target, bytes, 0600)) return Result<fs::path>::fail(*err);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return target;
}

bool is_uploaded_backup(const fs::path& data_dir, const fs::path& path) {
    if (data_dir.empty() || path.empty()) return false;
    std::error_code ec;
    // weakly_canonical also accepts a path whose last part does not exist, so the comparison still
    // works once the upload is removed.
    const fs::path kept = fs::weakly_canonical(data_dir / kIncomingDir / kIncomingFile, ec);
    if (ec) return false;
    const fs::path given = fs::weakly_canonical(path, ec);
    return !ec && given == kept;
}

bool refusal_awaits_user(std::string_view error) {
    // The two key texts may stand anywhere inside a longer message; the other-business text must
    // be the whole message.
    return error.find(kBackupLocked) != std::string_view::npos || error.find(kBackupKeyWrong) != std::string_view::npos ||
           error == kOtherBusinessText;
}

void discard_uploaded_backup(const fs::path& data_dir) {
    if (data_dir.empty()) return;
    (void)::unlink((data_dir / kIncomingDir / kIncomingFile).c_str());
}

std::chrono::milliseconds upload_idle_limit_from_environment() {
    if (const char* ms = std::getenv("QUILLMER_UPLOAD_IDLE_MS"); ms != nullptr && *ms != '\0') {
        char* end = nullptr;
        const long v = std::strtol(ms, &end, 10);
        // The whole text must be a positive number: "500" gives 500 ms, while "500ms" and "0" fall
        // back to the ten-minute default.
        if (*end == '\0' && v > 0) return std::chrono::milliseconds(v);
    }
    return kUploadIdleLimit;
}

UploadExpiry::UploadExpiry(fs::path data_dir, std::chrono::milliseconds limit, Clock now)
    : data_dir_(std::move(data_dir)), limit_(limit), now_(now ? std::move(now) : Clock(std::chrono::steady_clock::now)) {}

UploadExpiry::~UploadExpiry() {
    {
        // Set under the mutex, so the watcher cannot test the flag, miss the wake-up and then
        // sleep on. The join comes after the lock is released, because the watcher needs the mutex
        // to leave its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

void UploadExpiry::used() {
    {
        std::lock_guard lock(mutex_);
        last_use_ = now_();
        // Tested under the mutex, so two first uses at once start one thread. The new thread waits
        // for the mutex until this block ends.
        if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
    }
    woken_.notify_all();
}

bool UploadExpiry::sweep() {
    std::lock_guard lock(mutex_);
    // Tested under the mutex that used() takes, so a use recorded just before keeps the file.
    if (!last_use_ || now_() - *last_use_ < limit_) return false;
    last_use_.reset();
    discard_uploaded_backup(data_dir_);
    return true;
}

// Looks again one limit after each use; sleeps while nothing is kept.
void UploadExpiry::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!last_use_) {
            woken_.wait(lock, [this] { return stopping_ || last_use_.has_value(); });
            continue;
        }
        // A use also ends this wait early, which does no harm as sweep() measures the time itself.
        // With a limit of 10 minutes and uses at minutes 0 and 4, the wake-up at 4 removes nothing
        // and the next wait runs to minute 14.
        woken_.wait_for(lock, limit_);
        if (stopping_) break;
        // sweep() locks the same non-recursive mutex, so holding it here would deadlock.
        lock.unlock();
        sweep();
        lock.lock();
    }
}

}  // namespace qm::db_crypto
