/*
 * Packs and unpacks gzip data with zlib, wholly in memory. gzip_compress writes one member into a
 * string sized up front and grown when full; gzip_decompress walks the input member by member
 * through a fixed buffer and stops once the output would pass its limit. Both keep zlib's order:
 * init the stream, loop until Z_STREAM_END, then end the stream, also on the error paths inside
 * the loops. Failures come back as Result texts.
 */
#include "lib/services/compression.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace qm {

namespace {

std::string zlib_text(const z_stream& zs, int code) { return zlib_error_text(zs.msg, code); }

}  // namespace

std::string zlib_error_text(const char* message, int code) {
    // A null message is normal: zlib sets msg for some errors only, and the code then picks the
    // text.
    if (message != nullptr) return message;
    switch (code) {
        case Z_MEM_ERROR: return "out of memory";
        case Z_BUF_ERROR: return "unexpected end of stream";
        case Z_DATA_ERROR: return "corrupt data";
        case Z_STREAM_ERROR: return "stream error";
        case Z_NEED_DICT: return "a preset dictionary is needed";
        default: return "zlib error " + std::to_string(code);
    }
}

// Empty input is valid: the feeding loop is skipped and the Z_FINISH loop still writes a complete
// member.
Result<std::string> gzip_compress(std::string_view input, int level) {
    z_stream zs{};
    // 15 + 16: a gzip wrapper around a full-window deflate stream.
    int rc = deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return Result<std::string>::fail("gzip write: " + zlib_text(zs, rc));
    gz_header header{};
    header.os = 255;  // "unknown": the stream does not depend on the system that wrote it
    header.time = 0;
    // Must follow deflateInit2 and precede the first deflate call. The stream keeps the pointer,
    // so header has to outlive the deflate calls.
    deflateSetHeader(&zs, &header);

    std::string out;
    // Asked after the header is set, because the gzip wrapper counts towards the bound.
    out.resize(deflateBound(&zs, static_cast<uLong>(input.size())) + 32);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    std::size_t offset = 0;
    // Feed in pieces that fit zlib's 32-bit counters.
    while (offset < input.size()) {
        std::size_t piece = std::min<std::size_t>(input.size() - offset, 1u << 30);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
        zs.avail_in = static_cast<uInt>(piece);
        while (zs.avail_in > 0) {
            if (zs.avail_out == 0) {
                std::size_t used = out.size();
                out.resize(used * 2);
                // resize may move the storage, so next_out is derived afresh from data().
                zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
                zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT_MAX));
            }
            rc = deflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that this call could make no progress; the loop goes round
            // again.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                std::string text = zlib_text(zs, rc);
                deflateEnd(&zs);
                return Result<std::string>::fail("gzip write: " + text);
            }
        }
        offset += piece;
    }
    // With Z_NO_FLUSH zlib may hold data back. Z_FINISH is repeated until Z_STREAM_END, or the
    // tail and the trailer would be missing.
    for (;;) {
        if (zs.avail_out == 0) {
            std::size_t used = out.size();
            out.resize(used * 2);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT_MAX));
        }
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            std::string text = zlib_text(zs, rc);
            deflateEnd(&zs);
            return Result<std::string>::fail("gzip finish: " + text);
        }
    }
    // next_out points just past the last byte written, which gives the final length.
    out.resize(static_cast<std::size_t>(reinterpret_cast<char*>(zs.next_out) - out.data()));
    deflateEnd(&zs);
    return Result<std::string>::ok(std::move(out));
}

Result<std::string> gzip_decompress(std::string_view input, std::size_t limit) {
    if (input.size() < 2 || static_cast<unsigned char>(input[0]) != 0x1F || static_cast<unsigned char>(input[1]) != 0x8B)
        return Result<std::string>::fail("invalid gzip header");
    std::string out;
    std::size_t offset = 0;
    char buf[64 * 1024];
    // One member after another, as gzip allows; anything else after the
    // first member is refused rather than ignored.
    while (offset < input.size()) {
        if (offset > 0 && (input.size() - offset < 2 || static_cast<unsigned char>(input[offset]) != 0x1F ||
                           static_cast<unsigned char>(input[offset + 1]) != 0x8B))
            return Result<std::string>::fail("trailing data after the gzip stream");
        z_stream zs{};
        int rc = inflateInit2(&zs, 15 + 16);
        if (rc != Z_OK) return Result<std::string>::fail(zlib_text(zs, rc));
        bool ended = false;
        while (!ended) {
            if (zs.avail_in == 0 && offset < input.size()) {
                std::size_t piece = std::min<std::size_t>(input.size() - offset, 1u << 30);
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
                zs.avail_in = static_cast<uInt>(piece);
                // offset counts bytes handed to zlib, not bytes used. With 100 bytes of input and
                // a first member of 60, it goes to 100 here, avail_in ends at 40, and offset
                // returns to 60 for the next member.
                offset += piece;
            }
            // Every call gets the whole buffer empty, so Z_BUF_ERROR below can only mean missing
            // input.
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                // No progress with all input given: the stream stops early.
                std::string text = rc == Z_BUF_ERROR ? std::string("unexpected end of stream")
                                   : rc == Z_NEED_DICT ? std::string("a preset dictionary is needed")
                                                       : zlib_text(zs, rc);
                inflateEnd(&zs);
                return Result<std::string>::fail(text);
            }
            std::size_t produced = sizeof buf - zs.avail_out;
            // Tested before appending, so out never passes the limit; reaching it exactly is
            // allowed.
            if (out.size() + produced > limit) {
                inflateEnd(&zs);
                return Result<std::string>::fail("the decompressed data exceeds the limit of " + std::to_string(limit) +
                                                 " bytes");
            }
            out.append(buf, produced);
            ended = rc == Z_STREAM_END;
        }
        // Give back what the member did not use.
        offset -= zs.avail_in;
        inflateEnd(&zs);
    }
    return Result<std::string>::ok(std::move(out));
}

}  // namespace qm
