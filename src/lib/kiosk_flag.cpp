#include "lib/kiosk_flag.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qm {

namespace {

// Decodes UTF-8 strictly (no overlongs, no surrogates); nullopt when invalid.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        int len;
        char32_t cp;
        if (b < 0x80) { len = 1; cp = b; }
        else if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
        else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
        else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
        else return std::nullopt;
        if (i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
        for (int k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool kiosk_flag_content_on(std::string_view bytes) {
    auto cps = decode_utf8(bytes);
    if (!cps) return false;
    std::size_t b = 0, e = cps->size();
    while (b < e && is_white_space((*cps)[b])) ++b;
    while (e > b && is_white_space((*cps)[e - 1])) --e;
    return e - b == 1 && (*cps)[b] == U'1';
}

bool kiosk_flag_on(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / kKioskFlagFile, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
