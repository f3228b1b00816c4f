#pragma once
// SHA-256 as 64 lower-case hexadecimal digits: the checksum of stored bytes.
#include <string>
#include <string_view>

namespace qm {

std::string sha256_hex(std::string_view bytes);

}  // namespace qm

namespace qm {

// A random version-4 UUID, 36 characters, lower case with hyphens.
std::string random_uuid_v4();

}  // namespace qm
