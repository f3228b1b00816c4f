/*
 * Checks an update package against a minisign signature and an Ed25519 public key, leaving the
 * cryptography to OpenSSL. Key and signature each arrive as base64 of a whole minisign text file
 * whose own lines hold base64 again, so both are decoded in two stages. The key has to be parsed
 * first, since verification needs its id and its key bytes. Verification returns the reason for a
 * refusal, so an empty optional is the success.
 */
#include "updater/minisign.h"

#include "lib/services/base64.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qm::updater {

namespace {

// The file's lines without their line ends ("\r\n" or "\n"); a last empty line is dropped.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Blank lines in the middle are kept, because the callers pick lines by their index.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

Result<std::string> decode_file(std::string_view base64_text, const char* what) {
    std::string trimmed(base64_text);
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.pop_back();
    auto decoded = base64_decode(trimmed);
    if (!decoded) return Result<std::string>::fail(std::string(what) + " is not base64: " + decoded.error());
    return decoded;
}

// Reads 64 bytes at `sig` without a length to check, so callers test the decoded size first. An
// OpenSSL failure counts as a mismatch.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing and takes the message in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Compared with 1 because errors can be negative, which a plain truth test would accept.
    return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Gives the 64 raw bytes, not hex, since these are the message that a prehashed signature covers.
std::string blake2b512(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), n);
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix: the signed comment text starts after it.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_key_file) {
    using R = Result<PublicKey>;
    auto file = decode_file(base64_key_file, "the updater's public key");
    if (!file) return R::fail(file.error());
    const auto lines = lines_of(file.value());
    if (lines.size() < 2 || lines[0].rfind(kUntrusted, 0) != 0)
        return R::fail("the updater's public key is not a minisign key file");
    auto raw = base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The exact size keeps
    // the copies below within bounds.
    if (!raw || raw.value().size() != 42 || raw.value().compare(0, 2, "Ed") != 0)
        return R::fail("the updater's public key is not a minisign Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw.value().data() + 2, 8);
    std::memcpy(key.key.data(), raw.value().data() + 10, 32);
    return R::ok(key);
}

std::optional<std::string> verify_signature(const PublicKey& key, std::string_view data,
                                            std::string_view base64_signature_file) {
    if (base64_signature_file.empty()) return "the update has no signature";
    auto file = decode_file(base64_signature_file, "the update's signature");
    if (!file) return file.error();
    const auto lines = lines_of(file.value());
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature.
    if (lines.size() < 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
        return "the update's signature is not a minisign signature";
    auto sig = base64_decode(lines[1]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, which therefore
    // starts at offset 10.
    if (!sig || sig.value().size() != 74) return "the update's signature is not a minisign signature";
    const std::string& s = sig.value();
    // The two marks differ only in case: "ED" signs the BLAKE2b-512 digest of the data, "Ed" the
    // data itself.
    const bool prehashed = s.compare(0, 2, "ED") == 0;
    if (!prehashed && s.compare(0, 2, "Ed") != 0) return "the update's signature uses an unknown algorithm";
    // The id only picks out a wrong key with a clearer message; the proof is the signature check
    // below.
    if (std::memcmp(s.data() + 2, key.key_id.data(), 8) != 0)
        return "the update was signed with another key than the configured one";
    const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(s.data() + 10);
    // Held in a named string because the view passed to the check points into it.
    const std::string digest = prehashed ? blake2b512(data) : std::string();
    if (!ed25519_verify(key.key, sig_bytes, prehashed ? std::string_view(digest) : data))
        return "the update's signature does not match the downloaded package";
    // The trusted comment is signed together with the signature itself.
    auto global = base64_decode(lines[3]);
    if (!global || global.value().size() != 64) return "the update's signature is not a minisign signature";
    // The signed message is the 64 signature bytes followed by the comment without its prefix or
    // line end, so "timestamp:1" gives 75 bytes. The untrusted comment is covered by neither
    // signature.
    const std::string signed_comment = std::string(s.data() + 10, 64) + lines[2].substr(kTrusted.size());
    if (!ed25519_verify(key.key, reinterpret_cast<const std::uint8_t*>(global.value().data()), signed_comment))
        return "the update's signature has a forged trusted comment";
    return std::nullopt;
}

}  // namespace qm::updater
