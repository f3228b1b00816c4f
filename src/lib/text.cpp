/*
 * Checks, trims and repairs UTF-8 text, and turns system error codes into text. The three UTF-8
 * functions walk their input through one strict decoder, whose length of 0 marks bad bytes:
 * validation then fails, trimming stops and the lossy copy puts in a replacement character. No
 * state is shared between calls.
 */
#include "lib/text.h"

#include <cstring>

namespace qm {

namespace {

// Decodes one strict UTF-8 sequence at s[i]; returns its length, or 0 when
// the bytes there are not a valid sequence.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // The lead byte gives the length and the top bits, and each later byte adds six. E2 82 AC
    // starts as 2, becomes 0x82, then 0x20AC.
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
    // the view.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong.
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t len = decode_at(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        char32_t cp;
        std::size_t len = decode_at(s, b, cp);
        if (len == 0 || !is_unicode_white_space(cp)) break;
        b += len;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the lead byte of the last sequence (at most 4 bytes).
        std::size_t start = e - 1;
        while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        char32_t cp;
        std::size_t len = decode_at(s, start, cp);
        // The sequence must end exactly at e. For "a" followed by a stray 0x80, the decoded length
        // is 1 but the span is 2, so trimming stops.
        if (len != e - start || !is_unicode_white_space(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t len = decode_at(s, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so decoding resumes at the very next one: E2 82 41 becomes
            // two replacement characters and "A".
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string os_error_text(int code) {
    char buf[256];
    // The GNU strerror_r answers a pointer that may or may not be buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    // Converting to std::string copies the text before buf goes out of scope.
    return text;
}

}  // namespace qm
