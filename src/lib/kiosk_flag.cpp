/*
 * Carries the setting from a small file into the process environment. The whole file is read as
 * raw bytes and judged as text, and the environment changes only on a positive answer.
 */
#include "lib/kiosk_flag.h"

#include "lib/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qm {

bool kiosk_flag_content_on(std::string_view bytes) {
    return is_valid_utf8(bytes) && trim_white_space(bytes) == "1";
}

bool kiosk_flag_on(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / kKioskFlagFile, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that broke off could have left just "1" in the content, so it counts as off.
    if (in.bad()) return false;
    return kiosk_flag_content_on(content);
}

void apply_kiosk_flag(const std::filesystem::path& data_dir) {
    if (!kiosk_flag_on(data_dir)) return;
    if (setenv(kKioskEnvVar, kKioskEnvValue, 1) != 0) {
        std::fprintf(stderr, "cannot set %s\n", kKioskEnvVar);
        std::exit(101);
    }
}

}  // namespace qm
