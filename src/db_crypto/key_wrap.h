#pragma once
// The wrapped form in which a key file holds its database key: AES-256-GCM
// under the device's wrapping key, bound to the key file's name, as one line
//   "QMKW1:" + base64(nonce 12 bytes || ciphertext || tag 16 bytes)
// so that a copied data folder without the credential store reveals nothing.
#include "db_crypto/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::db_crypto {

inline constexpr std::string_view kWrappedPrefix = "QMKW1:";

using WrappingKey = std::array<std::uint8_t, 32>;

// True when the text claims the wrapped form (whether or not it is sound).
bool looks_wrapped(std::string_view text);

// Seals `secret` under `key`; `binding` (the key file's name) is
// authenticated with it.
Result<std::string> wrap_secret(std::string_view secret, const WrappingKey& key, std::string_view binding);

// Opens a sealed text; fails when it is malformed, was sealed under another
// key or for another binding, or was altered.
Result<std::string> unwrap_secret(std::string_view wrapped, const WrappingKey& key, std::string_view binding);

// Cryptographically secure random bytes from the operating system.
Status random_bytes(std::uint8_t* out, std::size_t n);

std::string to_hex(const std::uint8_t* bytes, std::size_t n);
// 64 hexadecimal characters into 32 bytes; false when the text is not that.
bool wrapping_key_from_hex(std::string_view hex, WrappingKey& out);

}  // namespace qm::db_crypto
