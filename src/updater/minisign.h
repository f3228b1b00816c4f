#pragma once
// Minisign signatures (Ed25519), the form update packages are signed in.
// A public key is given as the base64 text of its two-line key file, a
// signature as the base64 text of its four-line signature file.
#include "lib/services/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view base64_key_file);

// Nothing when `signature` (base64 of a signature file) is a good signature of
// `data` by `key`, with a good signature of its trusted comment; otherwise
// why it is refused.
std::optional<std::string> verify_signature(const PublicKey& key, std::string_view data,
                                            std::string_view base64_signature_file);

}  // namespace qm::updater
