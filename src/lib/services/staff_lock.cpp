/*
 * Reads a salt and a digest from a JSON file in the data folder and answers them to the page.
 * Whatever goes wrong, from a missing file to a wrong length, ends in the same empty result,
 * answered as null. The file is read anew on each call, so a changed one counts without a restart.
 */
#include "lib/services/staff_lock.h"

#include "lib/app.h"
#include "lib/commands.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace qm {

namespace {

bool printable_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// An empty text passes here as in printable_ascii; the exact length tests in read_staff_lock rule
// it out.
bool lower_hex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::optional<StaffLock> read_staff_lock(const std::filesystem::path& data_dir) {
    if (data_dir.empty()) return std::nullopt;
    std::ifstream in(data_dir / kStaffLockFile);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so fails the next test.
    auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object() || !j.contains("salt") || !j.contains("digest") || !j["salt"].is_string() ||
        !j["digest"].is_string())
        return std::nullopt;
    StaffLock lock{j["salt"].get<std::string>(), j["digest"].get<std::string>()};
    if (lock.salt.size() != 23 || !printable_ascii(lock.salt)) return std::nullopt;
    if (lock.digest.size() != 64 || !lower_hex(lock.digest)) return std::nullopt;
    return lock;
}

void register_staff_lock_command(Dispatcher& d) {
    d.set_body("read_staff_lock", [](CommandContext& ctx) {
        auto lock = read_staff_lock(ctx.app.data_dir);
        if (!lock) return Outcome::of(nullptr);
        host::Json out = host::Json::object();
        out["salt"] = lock->salt;
        out["digest"] = lock->digest;
        return Outcome::of(std::move(out));
    });
}

}  // namespace qm
