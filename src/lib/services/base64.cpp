/*
 * Turns bytes into padded base64 and back. Encoding takes three bytes at a time and pads the
 * remainder; decoding gathers six bits per symbol and emits a byte whenever eight are there. The
 * lookup table is built from the encoder's alphabet at compile time, so the two directions cannot
 * drift apart. Decoding stops at the first fault and returns its offset instead of partial bytes.
 */
#include "lib/services/base64.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace qm {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    // Bytes outside the alphabet stay at -1, "=" among them, so the decoder has to treat padding
    // separately.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

std::string symbol_text(unsigned char c) {
    char buf[48];
    // Only visible ASCII is quoted; spaces, control codes and bytes from 0x7F up appear as hex
    // alone, which keeps the message printable.
    if (c >= 0x21 && c < 0x7F)
        std::snprintf(buf, sizeof buf, "'%c' (0x%02X)", c, c);
    else
        std::snprintf(buf, sizeof buf, "0x%02X", c);
    return buf;
}

}  // namespace

std::string base64_encode(std::string_view in) {
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes make two groups, so 8.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                          static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = in.size() - i;
    if (rest == 1) {
        std::uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        // Two bytes fill 16 of the 18 bits of three symbols, so the last symbol ends in two zero
        // bits: "Ma" becomes "TWE=".
        std::uint32_t v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view in) {
    if (in.size() % 4 != 0) {
        // Report a foreign character before the length, as it is the likelier cause.
        for (std::size_t i = 0; i < in.size(); ++i) {
            auto c = static_cast<unsigned char>(in[i]);
            if (kTable[c] < 0 && c != '=')
                return Result<std::string>::fail("invalid symbol " + symbol_text(c) + " at offset " + std::to_string(i));
        }
        return Result<std::string>::fail("invalid length " + std::to_string(in.size()) +
                                         " (padded base64 is a multiple of 4 characters)");
    }
    std::size_t pad = 0;
    // At most two closing "=" count as padding. With "====" the other two stay in the body and are
    // refused in the loop.
    if (!in.empty() && in.back() == '=') pad = (in.size() >= 2 && in[in.size() - 2] == '=') ? 2 : 1;
    const std::size_t body = in.size() - pad;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < body; ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c == '=') return Result<std::string>::fail("invalid padding at offset " + std::to_string(i));
        int v = kTable[c];
        if (v < 0) return Result<std::string>::fail("invalid symbol " + symbol_text(c) + " at offset " + std::to_string(i));
        // Old bits may run off the top of the accumulator: at most six bits are still pending
        // before a symbol is added, and the mask below cuts out just one byte.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // The bits left over after the last whole byte must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return Result<std::string>::fail("invalid last symbol " + symbol_text(static_cast<unsigned char>(in[body - 1])) +
                                         " at offset " + std::to_string(body - 1) + " (its unused bits are not zero)");
    return Result<std::string>::ok(std::move(out));
}

}  // namespace qm
