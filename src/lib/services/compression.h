#pragma once
// Gzip (one RFC 1952 member, no name or comment, time 0, system byte 255)
// in memory.
#include "lib/services/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// The most that decompression answers: well above any stored attachment,
// and low enough that a small hostile stream cannot exhaust memory.
inline constexpr std::size_t kMaxDecompressedSize = std::size_t{256} << 20;

// zlib's own message when it gave one, else a description of the code.
std::string zlib_error_text(const char* message, int code);

// Level 0-9 (0 stores without compressing). Errors carry their step's
// prefix ("gzip write: ", "gzip finish: ").
Result<std::string> gzip_compress(std::string_view input, int level);

// Decompresses every member of a gzip stream. Errors are descriptions
// without a prefix.
Result<std::string> gzip_decompress(std::string_view input, std::size_t limit = kMaxDecompressedSize);

}  // namespace qm
