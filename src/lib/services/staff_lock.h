#pragma once
// The staff-tools lock's installation setting: a file "staff-lock.json" in
// the application data folder holding {"salt": 23 ASCII characters,
// "digest": 64 lower-case hexadecimal characters}, written by
// scripts/staff-lock from a passphrase. Neither value is in the program; the
// page derives and compares, this side only reads the file.
#include <filesystem>
#include <optional>
#include <string>

namespace qm {

inline constexpr const char* kStaffLockFile = "staff-lock.json";

struct StaffLock {
    std::string salt;
    std::string digest;
};

// The file's salt and digest; nothing when the file is missing, unreadable
// or malformed in any way, which keeps the lock shut.
std::optional<StaffLock> read_staff_lock(const std::filesystem::path& data_dir);

class Dispatcher;
// "read_staff_lock" {} -> {salt, digest} or null.
void register_staff_lock_command(Dispatcher& d);

}  // namespace qm
