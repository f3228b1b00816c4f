#pragma once
// Base64 with the standard alphabet and "=" padding. Only canonical text is
// accepted: padding present and correct, no white space, unused bits zero.
#include "lib/services/result.h"

#include <string>
#include <string_view>

namespace qm {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or a description of the first fault found.
Result<std::string> base64_decode(std::string_view text);

}  // namespace qm
