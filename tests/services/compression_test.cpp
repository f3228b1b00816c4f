/*
 * Tests gzip packing and unpacking first by direct calls, then through the commands that wrap
 * them. The commands take and return bytes as base64 inside JSON, so the command tests decode an
 * answer before looking at its stream. Each command test builds its own fixture, whose call
 * answers with an ok flag, a value and an error text.
 */
#include "lib/services/base64.h"
#include "lib/services/compression.h"
#include "lib/services/digest.h"
#include "service_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

using qm::Json;
using ::testing::StartsWith;

namespace {

// The lines repeat after 37, roughly every kilobyte, which is well inside deflate's 32 KiB window.
// The size check at level 9 depends on that repetition.
std::string text_sample() {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "line " + std::to_string(i % 37) + " of the ledger export\n";
    return s;
}

// The cast keeps bytes from 0x80 up positive where char is signed; without it 0x8B would turn into
// a huge unsigned number. The index must lie inside the string.
unsigned byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

TEST(GzipTest, HeaderIsFixedAndExtraFlagsFollowTheLevel) {
    const std::string input = text_sample();
    struct Case {
        int level;
        unsigned xfl;
    };
    // The extra-flags byte is 4 for the fastest levels, 2 for the strongest and 0 between; levels
    // 1 and 2 sit on either side of a change.
    for (auto [level, xfl] : {Case{0, 4}, Case{1, 4}, Case{2, 0}, Case{6, 0}, Case{9, 2}}) {
        auto gz = qm::gzip_compress(input, level);
        ASSERT_TRUE(gz) << gz.error();
        const std::string& g = gz.value();
        // Ten header bytes and eight trailer bytes are the least a gzip member holds, so the fixed
        // offsets below stay in range.
        ASSERT_GE(g.size(), 18u);
        EXPECT_EQ(byte(g, 0), 0x1Fu);
        EXPECT_EQ(byte(g, 1), 0x8Bu);
        EXPECT_EQ(byte(g, 2), 8u);  // deflate
        EXPECT_EQ(byte(g, 3), 0u);  // no name, comment or extra field
        // With no time stored, equal input and level can give equal bytes, which the level tests
        // below compare.
        EXPECT_EQ(g.substr(4, 4), std::string(4, '\0'));  // no time
        EXPECT_EQ(byte(g, 8), xfl) << "level " << level;
        EXPECT_EQ(byte(g, 9), 255u);
        // Trailer: CRC-32 and length, little-endian.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size()));
        // The CRC starts at t and the length at t + 4, both taken over the unpacked input. The
        // lowest byte comes first: 01 02 00 00 reads as 513.
        const std::size_t t = g.size() - 8;
        EXPECT_EQ(byte(g, t) | byte(g, t + 1) << 8 | byte(g, t + 2) << 16 | static_cast<uLong>(byte(g, t + 3)) << 24, crc);
        EXPECT_EQ(byte(g, t + 4) | byte(g, t + 5) << 8 | byte(g, t + 6) << 16 | static_cast<uLong>(byte(g, t + 7)) << 24,
                  input.size());
        auto back = qm::gzip_decompress(g);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back.value(), input);
    }
    // Level 0 stores: the stream is longer than its input; level 9 shrinks this text.
    EXPECT_GT(qm::gzip_compress(input, 0).value().size(), input.size());
    EXPECT_LT(qm::gzip_compress(input, 9).value().size(), input.size() / 10);
}

TEST(GzipTest, DecompressionRefusesDamageTruncationAndTrailingJunk) {
    const std::string input = text_sample();
    const std::string good = qm::gzip_compress(input, 6).value();
    std::string flipped = good;
    // The CRC fills the bytes from size - 8 to size - 5, so this hits its third byte and leaves
    // the deflate body whole.
    flipped[good.size() - 6] ^= 0x55;  // inside the trailer's CRC
    std::string body_damaged = good;
    // With no optional header fields the body starts at offset 10, so byte 20 is compressed data.
    body_damaged[20] ^= 0xFF;
    // Cutting three bytes leaves body and CRC complete but the length short; keeping twelve leaves
    // the header and two body bytes. The second string only labels a failure and is not compared
    // with the error.
    const std::pair<std::string, std::string> cases[] = {
        {"not gzip at all", "not gzip"},
        {good.substr(0, good.size() - 3), "truncated"},
        {good.substr(0, 12), "truncated header/body"},
        {flipped, "checksum mismatch"},
        {body_damaged, "damaged body"},
        {good + "junk", "trailing junk"},
    };
    for (const auto& [bytes, what] : cases) EXPECT_FALSE(qm::gzip_decompress(bytes)) << what;
    // Two members one after another are one gzip file.
    auto two = qm::gzip_decompress(good + qm::gzip_compress("tail", 1).value());
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(two.value(), input + "tail");
}

TEST(GzipTest, DecompressionStopsAtTheSizeLimit) {
    // 8 MiB of zeros pack into a few KiB: a small input that unpacks large.
    const std::string zeros(8u << 20, '\0');
    const std::string bomb = qm::gzip_compress(zeros, 9).value();
    // Shows that the input is far below the 1 MiB limit used next, so the refusal must come from
    // the unpacked size.
    ASSERT_LT(bomb.size(), 64u * 1024);
    auto refused = qm::gzip_decompress(bomb, 1u << 20);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::HasSubstr("limit of 1048576 bytes"));
    // The limit is inclusive: output of exactly that many bytes is accepted.
    auto fits = qm::gzip_decompress(bomb, zeros.size());
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits.value().size(), zeros.size());
    EXPECT_EQ(qm::kMaxDecompressedSize, std::size_t{256} << 20);
}

TEST(CompressionCommandsTest, CompressAnswersAProcessedMediaRecordThatRoundTrips) {
    qm::test::ServiceFixture f;
    // The fixed seed gives the same bytes on every run. Values 0 to 6 include NULs, so the data is
    // binary.
    std::mt19937 rng(7);
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(rng() % 7);
    const std::string b64 = qm::base64_encode(bytes);
    auto a = f.call("compress_bytes", {{"dataB64", b64}});
    ASSERT_TRUE(a.ok) << a.error();
    const Json& m = a.value;
    auto stored = qm::base64_decode(m["data_b64"].get<std::string>());
    ASSERT_TRUE(stored);
    EXPECT_EQ(m["mime_type"], "application/gzip");
    EXPECT_EQ(m["file_ext"], "gz");
    EXPECT_EQ(m["compression"], "gzip");
    EXPECT_TRUE(m["width"].is_null());
    EXPECT_TRUE(m["height"].is_null());
    EXPECT_TRUE(m["quality"].is_null());
    EXPECT_EQ(m["original_size"], bytes.size());
    // Counts the bytes of the gzip stream, not the longer base64 text that carries it.
    EXPECT_EQ(m["stored_size"], stored.value().size());
    EXPECT_EQ(m["checksum"], qm::sha256_hex(stored.value()));  // of the stream, not the input
    // The nine fields checked above and data_b64 make ten, so an added field fails here.
    EXPECT_EQ(m.size(), 10u);

    auto back = f.call("decompress_bytes", {{"dataB64", m["data_b64"]}});
    ASSERT_TRUE(back.ok) << back.error();
    // Decompressing answers a bare base64 string, hence the comparison with b64 and not with
    // bytes.
    EXPECT_EQ(back.value, b64);
}

TEST(CompressionCommandsTest, LevelsAndEmptyInput) {
    qm::test::ServiceFixture f;
    // Empty input is not an error: it yields a stream that unpacks to empty text again.
    auto empty = f.call("compress_bytes", {{"dataB64", ""}});
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value["original_size"], 0);
    auto stream = qm::base64_decode(empty.value["data_b64"].get<std::string>()).value();
    EXPECT_EQ(empty.value["stored_size"], stream.size());
    EXPECT_EQ(f.call("decompress_bytes", {{"dataB64", empty.value["data_b64"]}}).value, "");

    const std::string b64 = qm::base64_encode(text_sample());
    // Takes the level as JSON so that null can be sent too, and returns the decoded stream. It
    // uses EXPECT because ASSERT can't be used in a lambda that returns a value.
    auto at = [&](Json level) {
        auto a = f.call("compress_bytes", {{"dataB64", b64}, {"level", level}});
        EXPECT_TRUE(a.ok) << a.error();
        return qm::base64_decode(a.value["data_b64"].get<std::string>()).value();
    };
    // Offset 8 is the extra-flags byte, where 2 marks level 9.
    EXPECT_EQ(byte(at(12), 8), 2u);             // above 9 is 9
    EXPECT_EQ(at(12), at(9));
    EXPECT_EQ(at(nullptr), at(6));              // absent is 6
    EXPECT_GT(at(0).size(), text_sample().size());
    // Levels too high are lowered to 9, but a negative one is refused, with an error naming the
    // argument and the command.
    auto bad = f.call("compress_bytes", {{"dataB64", b64}, {"level", -1}});
    EXPECT_FALSE(bad.ok);
    EXPECT_THAT(bad.error(), StartsWith("invalid args `level` for command `compress_bytes`"));
}

TEST(CompressionCommandsTest, ErrorsCarryTheirPrefixes) {
    qm::test::ServiceFixture f;
    for (const char* cmd : {"compress_bytes", "decompress_bytes", "checksum_bytes"}) {
        // "YWJj" alone is valid; the stray '=' makes five characters, which is not a whole number
        // of quads.
        auto a = f.call(cmd, {{"dataB64", "YWJj="}});
        EXPECT_FALSE(a.ok) << cmd;
        EXPECT_THAT(a.error(), StartsWith("base64 decode: ")) << cmd;
    }
    // This is valid base64, so the failure comes from the gzip step and carries that step's
    // prefix.
    auto notgz = f.call("decompress_bytes", {{"dataB64", qm::base64_encode("plain text")}});
    EXPECT_FALSE(notgz.ok);
    EXPECT_THAT(notgz.error(), StartsWith("gzip decompress: "));
    // "YWJj" decodes to "abc", and the digest expected is that of the decoded bytes, not of the
    // base64 text.
    auto sum = f.call("checksum_bytes", {{"dataB64", "YWJj"}});
    EXPECT_EQ(sum.value, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(f.call("checksum_bytes", {{"dataB64", ""}}).value,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
