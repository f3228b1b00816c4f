#pragma once
// What follows a change of the backup key, and backups that arrive as bytes.
//
// Re-locking: every locked backup kept in the backups folder is opened with
// the key it was made with and sealed again with the new one, so the only key
// the user is shown opens every backup this device keeps. A file is replaced
// only once its new form is whole, and keeps its modification time (the list's
// date and the pruning order go by it). A file the old key does not open (made
// with a key from before) is left as it is and counted.
//
// Uploads: a backup file chosen in a browser (no native file dialog there)
// arrives as bytes and is kept, owner-only, as the one file of the folder
// "backups-incoming", from where it is read and restored like any chosen file.
#include "db_crypto/result.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qm::db_crypto {

struct RelockCount {
    int relocked = 0;
    // Locked files the old key does not open, or that could not be rewritten.
    int left = 0;
};

// Runs over the "*.db.gz" files directly in `backups`; plain (unlocked) files
// are not touched. Fails only when the folder cannot be listed or the new
// passphrase is too short.
Result<RelockCount> relock_backups(const std::filesystem::path& backups, std::string_view old_passphrase,
                                   std::string_view new_passphrase);

inline constexpr const char* kIncomingDir = "backups-incoming";
inline constexpr const char* kIncomingFile = "chosen-backup.db.gz";

// Writes `bytes` as data_dir/backups-incoming/chosen-backup.db.gz (0600 in a
// 0700 folder), replacing an earlier upload; answers its path.
Result<std::filesystem::path> keep_uploaded_backup(const std::filesystem::path& data_dir, std::string_view bytes);

// Whether `path` names the kept upload (links resolved).
bool is_uploaded_backup(const std::filesystem::path& data_dir, const std::filesystem::path& path);

// Whether a refusal of the kept upload waits on the user, who may still
// give its passphrase or confirm its business: then the file stays.
bool refusal_awaits_user(std::string_view error);

// Removes the kept upload, once it is restored or refused, and at start
// (an upload from an earlier run is of no use); failures are ignored.
void discard_uploaded_backup(const std::filesystem::path& data_dir);

// How long a kept upload may go unused before it is removed: the page that
// handed it over may be gone (a tab closed on the key dialog) and nobody
// else can use it. QUILLMER_UPLOAD_IDLE_MS shortens it for tests.
inline constexpr std::chrono::milliseconds kUploadIdleLimit{10 * 60 * 1000};
std::chrono::milliseconds upload_idle_limit_from_environment();

// Removes the kept upload once it has gone unused for the idle limit, on a
// thread of its own started by the first use and ended with the object.
class UploadExpiry {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    UploadExpiry(std::filesystem::path data_dir, std::chrono::milliseconds limit, Clock now = {});
    ~UploadExpiry();
    UploadExpiry(const UploadExpiry&) = delete;
    UploadExpiry& operator=(const UploadExpiry&) = delete;

    // The upload was kept, or used and kept for the user.
    void used();
    // Removes the upload when it has gone unused for the limit by the clock;
    // answers whether it did.
    bool sweep();

private:
    void watch();
    const std::filesystem::path data_dir_;
    const std::chrono::milliseconds limit_;
    const Clock now_;
    std::mutex mutex_;
    std::condition_variable woken_;
    std::optional<std::chrono::steady_clock::time_point> last_use_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace qm::db_crypto
