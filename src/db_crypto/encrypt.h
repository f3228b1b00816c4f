#pragma once
// Turning a plaintext workspace database into an SQLCipher one in place,
// with the one-time safety backup of the own shop and the plaintext copy kept
// for two further launches.
#include "db_crypto/keys.h"
#include "db_crypto/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qm::db_crypto {

// A mutual-exclusion lock that lets waiters in by order of arrival.
class FifoLock {
public:
    class Guard {
    public:
        explicit Guard(FifoLock& lock) : lock_(&lock) {}
        Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_ != nullptr) lock_->unlock();
        }

    private:
        FifoLock* lock_;
    };
    Guard lock();

private:
    void unlock();
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

// Process-wide state of the migration.
struct EncryptionState {
    FifoLock lock;                               // one for all workspaces
    std::atomic<bool> boot_count_bumped{false};  // set by the first "encrypted" answer
};

// Runs a closure on a blocking worker thread and waits for it; an exception
// of the closure (or of the hand-off) comes back as an exception.
using BlockingRunner = std::function<void(const std::function<void()>&)>;

// Answers "migrated", "encrypted" or "fresh".
Result<std::string> ensure_db_encrypted(EncryptionState& state, KeyCustody& keys,
                                        const std::optional<std::string>& workspace, const BlockingRunner& run_blocking);

// True when the database was converted, false when there was nothing to do.
Result<bool> encrypt_plain_database(const std::filesystem::path& db, std::string_view key);

std::filesystem::path pre_encryption_bak_path(const std::filesystem::path& db);
std::filesystem::path encrypted_tmp_path(const std::filesystem::path& db);
std::filesystem::path boot_count_path(const std::filesystem::path& db);
void bump_encryption_boot_count(const std::filesystem::path& db);
Result<bool> has_pre_encryption_backup(const std::filesystem::path& folder);

// The id of a process (this one included) that has the file open, if any.
// Linux lets an open file be renamed away under its users, so the migration
// asks before it moves the database.
std::optional<long> process_holding(const std::filesystem::path& file);

}  // namespace qm::db_crypto
