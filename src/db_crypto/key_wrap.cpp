/*
 * Encrypts a secret into printable text with AES-256-GCM and opens it again, using OpenSSL. The
 * text is a fixed prefix followed by the base64 of nonce, ciphertext and tag, in that order. Both
 * directions authenticate the same label and binding, which are not stored in the text, so
 * unwrapping needs the key and the binding used for wrapping.
 */
#include "db_crypto/key_wrap.h"

#include "lib/services/base64.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace qm::db_crypto {

namespace {

// 12 bytes is OpenSSL's default nonce length for GCM, which is why neither direction sets one.
// Another value would need that call and would no longer fit texts already stored.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
constexpr std::string_view kLabel = "quillmer key file v1";

std::string openssl_error() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// The NUL marks where the label ends and the binding begins. A binding of "own" gives 20 + 1 + 3 =
// 24 bytes. Any change here makes existing wrapped texts fail to open.
std::string associated_data(std::string_view binding) {
    std::string aad(kLabel);
    aad.push_back('\0');
    aad.append(binding);
    return aad;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// substr shortens itself to the text's end, so a text shorter than the prefix compares unequal and
// does not throw.
bool looks_wrapped(std::string_view text) { return text.substr(0, kWrappedPrefix.size()) == kWrappedPrefix; }

Status random_bytes(std::uint8_t* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) return Status::fail(openssl_error());
    return done();
}

std::string to_hex(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

// Accepts exactly two digits per key byte, in either case: "a7" gives 10 * 16 + 7 = 167. On a bad
// digit the bytes before it are already written, so out must not be used after false.
bool wrapping_key_from_hex(std::string_view hex, WrappingKey& out) {
    if (hex.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

Result<std::string> wrap_secret(std::string_view secret, const WrappingKey& key, std::string_view binding) {
    // One buffer holds all three parts; a 32-byte secret takes 12 + 32 + 16 = 60 bytes. GCM does
    // not pad, so the ciphertext is as long as the secret.
    std::vector<std::uint8_t> sealed(kNonce + secret.size() + kTag);
    // Each wrapping draws a new nonce, because repeating one under the same key breaks GCM.
    if (auto r = random_bytes(sealed.data(), kNonce); !r) return Result<std::string>::fail("rng failed: " + r.error());
    const std::string aad = associated_data(binding);
    Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The order is fixed: key and nonce, then the associated data (a null output marks it as
    // such), then the secret. The tag exists only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), sealed.data() + kNonce, &len, reinterpret_cast<const unsigned char*>(secret.data()),
                          static_cast<int>(secret.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag),
                            sealed.data() + kNonce + secret.size()) != 1)
        return Result<std::string>::fail("key wrapping failed: " + openssl_error());
    std::string out(kWrappedPrefix);
    out += qm::base64_encode(std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
    OPENSSL_cleanse(sealed.data(), sealed.size());
    return out;
}

Result<std::string> unwrap_secret(std::string_view wrapped, const WrappingKey& key, std::string_view binding) {
    if (!looks_wrapped(wrapped)) return Result<std::string>::fail("not a wrapped key");
    auto decoded = qm::base64_decode(wrapped.substr(kWrappedPrefix.size()));
    // At least 28 bytes are required, which keeps the subtraction for n from wrapping around;
    // exactly 28 is an empty secret.
    if (!decoded || decoded.value().size() < kNonce + kTag) return Result<std::string>::fail("the wrapped key is damaged");
    const std::string sealed = std::move(decoded.value());
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t n = sealed.size() - kNonce - kTag;
    std::string plain(n, '\0');
    const std::string aad = associated_data(binding);
    Ctx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The update fills plain before anything is verified. Only the final step compares the tag,
    // which must be set before it, so plain may not leave this function until ok is true.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + kNonce,
                                static_cast<int>(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag),
                                  const_cast<unsigned char*>(bytes + kNonce + n)) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    // A failed attempt leaves entries in the thread's OpenSSL queue, which a later openssl_error
    // would report as its own.
    ERR_clear_error();
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return Result<std::string>::fail("the wrapped key does not open with this device's wrapping key");
    }
    return plain;
}

}  // namespace qm::db_crypto
