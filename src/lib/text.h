#pragma once
// UTF-8 and error-text helpers shared by every native module.
#include <string>
#include <string_view>

namespace qm {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// True for the characters of Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end. Bytes that are not
// valid UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view utf8);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD (paths on
// Linux are bytes, answers are text).
std::string utf8_lossy(std::string_view bytes);

// The text of the last operating-system error (errno), or of `code`.
std::string os_error_text(int code);

}  // namespace qm
