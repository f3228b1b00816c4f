/*
 * Checks, draws, reads and writes the five-digit server PIN. The same digit check decides what a
 * stored file may yield, while a drawn PIN has the right form by construction. Saving writes the
 * text as given, so a malformed one is only refused when it is next loaded.
 */
#include "lib/server_pin.h"

#include "lib/text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qm {

bool is_server_pin(std::string_view text) {
    if (text.size() != 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> generate_server_pin(const RandomSource& random) {
    // 4,294,900,000 = 42,949 x 100,000: draws at or above it are discarded so
    // that the remainder is uniform.
    constexpr std::uint32_t kLimit = 4'294'900'000u;
    for (;;) {
        unsigned char b[4];
        if (!random || !random(b, sizeof b)) return std::nullopt;
        const std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        // Drops 67,296 of the 4,294,967,296 possible draws, so a second round is rare.
        if (v >= kLimit) continue;
        std::string pin = std::to_string(v % 100'000);
        // The remainder is at most 99,999, so the padding count cannot go below zero: a draw of
        // 1,200,042 leaves 42 and gives "00042".
        return std::string(5 - pin.size(), '0') + pin;
    }
}

std::optional<std::string> load_server_pin(const std::filesystem::path& folder) {
    std::ifstream in(folder / kServerPinFile, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = trim_white_space(text);
    if (!is_server_pin(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> save_server_pin(const std::filesystem::path& folder, const std::string& pin) {
    std::ofstream out(folder / kServerPinFile, std::ios::binary | std::ios::trunc);
    if (!out) return "Could not save PIN: " + os_error_text(errno);
    // A PIN is a secret: the owner's only, as every file of the data folder,
    // before anything is written into it.
    std::error_code ec;
    std::filesystem::permissions(folder / kServerPinFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    out << pin;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in the check below.
    out.close();
    if (!out) return "Could not save PIN: " + os_error_text(errno);
    return std::nullopt;
}

}  // namespace qm
