// The backup container byte by byte, and the reader against damaged,
// truncated and hostile files.
#include "db_crypto/backup_file.h"

#include "custody_fixture.h"
#include "lib/services/compression.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <zlib.h>

#include <chrono>
#include <fstream>
#include <cstring>
#include <random>

using namespace qm::testing;
namespace dc = qm::db_crypto;
namespace fs = std::filesystem;

namespace {

const std::string kPass = "correct horse-battery staple 7!";
// Built byte by byte because the first byte is zero, which would end a string made from a plain
// literal.
const std::string kSalt = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += static_cast<char>(i);
    return s;
}();
// The first four bytes of each record's nonce; in the header they stand as base64 under
// "noncePrefix".
const std::string kPrefix = "\xA0\xA1\xA2\xA3";
// Computed apart from this code (Python's hashlib and hmac) for kPass,
// kSalt and kPrefix.
const std::string kHeader =
    R"({"v":1,"kdf":"pbkdf2-hmac-sha256","iter":120000,"salt":"AAECAwQFBgcICQoLDA0ODw==","noncePrefix":"oKGiow==",)"
    R"("chunk":1048576,"check":"PbKPb/jJ3KXH/SPVJHFdEL/w07nWbGKQpv75ltRzLF4="})";
// Lets the records be opened without the code's own key derivation, so a mistake made alike in
// writer and reader still shows.
const std::string kKeyHex = "68816684ab1932df638ea7d072fc097c00c1c3dcde82b0f834e301a85fae129d";

// The same size and seed give the same bytes on each call, so a test may call it again instead of
// keeping a copy. The bytes hardly compress, which makes stream sizes predictable.
std::string noise(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Little-endian, read from the highest byte down. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended. Four bytes must exist at the offset.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
// The inverse of u32_at: 178 becomes B2 00 00 00.
std::string u32_le(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// The flag is 1 on the last record of a file and 0 on those before it.
struct Record {
    unsigned char flag;
    std::string plain;
};

// An independent reading of the records: AES-256-GCM with the nonce and
// associated data the format fixes.
std::vector<Record> open_records(const std::string& file, const std::string& key_hex, const std::string& prefix) {
    std::vector<Record> out;
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(std::stoi(key_hex.substr(2 * i, 2), nullptr, 16));
    // Records start after 8 bytes of magic, 4 of header length and the header itself: at 12 + 178
    // = 190 for the fixed header.
    std::size_t at = 12 + u32_at(file, 8);
    for (std::uint64_t i = 0; at < file.size(); ++i) {
        const unsigned char flag = static_cast<unsigned char>(file[at]);
        // The length counts the ciphertext and its 16-byte tag but not the 5 bytes of flag and
        // length, so the next record starts 5 + len further on.
        const std::uint32_t len = u32_at(file, at + 1);
        const std::string ct = file.substr(at + 5, len - 16), tag = file.substr(at + 5 + len - 16, 16);
        unsigned char nonce[12];
        std::memcpy(nonce, prefix.data(), 4);
        // The record's index fills the other eight bytes, lowest first: record 1 has the prefix,
        // then 01 and seven zero bytes. A record moved to another place would therefore not open.
        for (int b = 0; b < 8; ++b) nonce[4 + b] = static_cast<unsigned char>(i >> (8 * b));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::string plain(ct.size(), '\0');
        int l = 0;
        // The order matters: key and nonce, then the flag as associated data (no output buffer),
        // then the ciphertext, then the expected tag. Decryption yields bytes before anything is
        // verified; it is the final call that checks the tag.
        bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                  EVP_DecryptUpdate(ctx, nullptr, &l, &flag, 1) == 1 &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &l,
                                    reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(ct.size())) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) == 1 &&
                  EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + l, &l) == 1;
        EVP_CIPHER_CTX_free(ctx);
        EXPECT_TRUE(ok) << "record " << i;
        out.push_back({flag, plain});
        at += 5 + len;
    }
    return out;
}

// The paths are built from dir, so dir must stay the first member. Reading goes through a file of
// its own, which leaves the last written backup in target untouched.
struct Files {
    TempDir dir;
    fs::path source = dir / "copy.db", target = dir / "backup.db.gz";
    // Passphrase, salt and prefix are fixed, so kKeyHex opens whatever this writes. Real backups
    // draw the salt and prefix at random.
    std::string write(const std::string& content, int level = 1) {
        spit(source, content);
        auto r = dc::write_encrypted_backup_with(source, target, level, kPass, kSalt, kPrefix);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return slurp(target);
    }
    // Passing std::nullopt means that no passphrase was given, which is not the same as leaving
    // the argument out: that uses kPass.
    dc::Result<std::string> read(const std::string& bytes, std::optional<std::string> pass = kPass,
                                 std::size_t limit = dc::backup_unpack_limit()) {
        spit(dir / "read.db.gz", bytes);
        return dc::read_encrypted_backup(dir / "read.db.gz", pass, limit);
    }
};

// A read that wrongly succeeds gives a text no error has, so one comparison covers both the
// failure and its message.
std::string error_of(const dc::Result<std::string>& r) { return r.ok() ? "(read succeeded)" : r.error(); }

// Faults in the records carry this outer sentence around the inner one; faults in the header are
// reported with the inner sentence alone.
const std::string kDamagedInside = "This backup file is damaged and cannot be restored: This backup file is damaged.";

}  // namespace

TEST(BackupFileTest, FixedVectorOfHeaderKeyCheckAndRecords) {
    Files f;
    // The noise does not shrink, so its gzip stream is a little longer than two chunks of 1 MiB
    // and spills into a third record.
    const std::string content = noise(2 * 1024 * 1024 + 12345);  // incompressible: three records
    const std::string file = f.write(content);
    // Guards the fixed offsets read below.
    ASSERT_GT(file.size(), 12 + kHeader.size());
    EXPECT_EQ(file.substr(0, 8), std::string("QLBK1\0\0\0", 8));
    EXPECT_EQ(u32_at(file, 8), 178u);
    EXPECT_EQ(file.substr(12, 178), kHeader);

    const auto records = open_records(file, kKeyHex, kPrefix);
    ASSERT_EQ(records.size(), 3u);
    std::string stream;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].flag, i + 1 == records.size() ? 1 : 0);
        if (i + 1 < records.size()) EXPECT_EQ(records[i].plain.size(), 1u << 20);
        stream += records[i].plain;
    }
    // One gzip member: no name, time 0, extra flags 4 at level 1, system 255.
    EXPECT_EQ(stream.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x04\xFF", 10));
    // The gzip stream runs on across records, so it can be unpacked only after they have been
    // joined in order.
    auto unpacked = qm::gzip_decompress(stream, 1u << 30);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked.value(), content);

    auto back = f.read(file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, content);
    // Random salt and nonce prefix from the public writer; it reads back too.
    ASSERT_TRUE(dc::write_encrypted_backup(f.source, f.dir / "random.db.gz", 9, kPass).ok());
    // Salt, nonce prefix and check value all stand in these 178 bytes, so equality would mean the
    // random values were not used.
    EXPECT_NE(slurp(f.dir / "random.db.gz").substr(12, 178), kHeader);
    EXPECT_EQ(*dc::read_encrypted_backup(f.dir / "random.db.gz", kPass), content);
}

TEST(BackupFileTest, AStreamOfExactlyOneChunkEndsWithAnEmptyFinalRecord) {
    Files f;
    // Stored (level 0) blocks grow with the input byte for byte; find the
    // size whose gzip stream is exactly one chunk long.
    std::size_t n = (1u << 20) - 200;
    std::vector<Record> records;
    // Each round adds the shortfall to n: a stream 100 bytes short makes n grow by 100. A longer
    // input may need another block header, hence the repeats. If the stream is too long, the
    // unsigned difference wraps and n shrinks as it should.
    for (int tries = 0; tries < 20; ++tries) {
        records = open_records(f.write(noise(n), 0), kKeyHex, kPrefix);
        std::size_t stream = 0;
        for (const auto& r : records) stream += r.plain.size();
        if (stream == (1u << 20)) break;
        n += (1u << 20) - stream;
    }
    // The full chunk is not flagged as final, so an empty record has to mark the end. Its length
    // field is 16, for the tag alone.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].flag, 0);
    EXPECT_EQ(records[0].plain.size(), 1u << 20);
    EXPECT_EQ(records[1].flag, 1);
    EXPECT_EQ(records[1].plain.size(), 0u);
    EXPECT_EQ(*f.read(slurp(f.target)), noise(n));
    // A small copy: one record, flagged final.
    records = open_records(f.write("tiny"), kKeyHex, kPrefix);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flag, 1);
}

TEST(BackupFileTest, PassphrasesAreNormalisedAndShortOnesRefused) {
    // ASCII letters are raised to capitals and digits kept; the rest goes. Of the third example
    // only "x1" is left.
    const std::pair<std::string, std::string> normalised[] = {
        {"Correct Horse-7", "CORRECTHORSE7"}, {"  a.b,c  ", "ABC"}, {"\xD9\x85\xDB\x8C\xD8\xB1\xD8\xA7 x1", "X1"}, {"", ""}};
    for (const auto& [in, out] : normalised) EXPECT_EQ(dc::normalize_backup_passphrase(in), out) << in;

    // Urdu and Arabic letters, spaces and punctuation are dropped by the
    // format, so such a passphrase would protect (almost) nothing.
    const std::pair<std::string, bool> strong[] = {
        {"abcd-efgh", true},
        {"ab cd 12 34", true},
        {"abc-def-1", false},
        {"\xD9\x85\xDB\x8C\xD8\xB1\xD8\xA7 \xD8\xAE\xD9\x81\xDB\x8C\xDB\x81 \xD9\x84\xD9\x81\xD8\xB8", false},
        {"!!!!!!!!!!!!", false},
    };
    Files f;
    spit(f.source, "content");
    // What counts is the length after normalising: "abcd-efgh" leaves 8 characters and passes,
    // "abc-def-1" leaves 7 and is refused.
    for (const auto& [pass, ok] : strong) {
        EXPECT_EQ(dc::check_backup_passphrase(pass).ok(), ok) << pass;
        auto written = dc::write_encrypted_backup(f.source, f.target, 1, pass);
        EXPECT_EQ(written.ok(), ok) << pass;
        if (!ok) {
            EXPECT_EQ(written.error(), dc::kBackupPassphraseTooShort);
            // The refusal has to come before the target is created, or an unusable file would be
            // left behind.
            EXPECT_FALSE(fs::exists(f.target)) << pass;
        }
        // Clears the way for the next case, whose check that no file exists would otherwise see
        // this one. Removing a file that is not there is no error.
        fs::remove(f.target);
    }

    // Case, spaces, dashes and surrounding white space do not change the key.
    const std::string file = f.write("shop data");
    for (const char* other : {"CORRECT HORSE BATTERY STAPLE 7", "  correcthorsebatterystaple-7 \t"})
        EXPECT_EQ(*f.read(file, std::string(other)), "shop data") << other;
}

TEST(BackupFileTest, PassphraseAndHeaderFaultsAreToldApart) {
    Files f;
    const std::string file = f.write("shop data");
    // The sound records are kept apart, so that each altered header below is followed by data that
    // would open.
    const std::string records = file.substr(12 + 178);
    // The length field is worked out anew for the given header, so a case fails for its content
    // and not for a wrong length.
    auto with_header = [&](const std::string& h) { return std::string("QLBK1\0\0\0", 8) + u32_le(h.size()) + h + records; };
    // Changes the first occurrence. The text must occur: if it does not, find gives npos and the
    // string's replace throws.
    auto replace = [&](std::string h, const std::string& from, const std::string& to) {
        h.replace(h.find(from), from.size(), to);
        return h;
    };
    // 65,536 bytes of header, padded with a key the reader ignores.
    std::string big = replace(kHeader, "{", R"({"pad":")" + std::string(65536 - kHeader.size() - 9, 'x') + R"(",)");
    // The added key costs 9 characters besides its x's: seven for "pad":" and two for the closing
    // quote and comma. This is the largest header accepted; the case with one more space is
    // refused.
    ASSERT_EQ(big.size(), 65536u);
    EXPECT_EQ(*f.read(with_header(big)), "shop data");

    const std::string newer = "This backup was made by a newer version of Quillmer. Update the app, then restore it.";
    struct Case {
        std::string what, bytes;
        std::optional<std::string> pass;
        std::string error;
    };
    // The expected errors also fix the order of checks. Version and key derivation name come
    // before the passphrase, so a newer file says so even without one. A blank passphrase is
    // reported before broken base64 is. A check value of the wrong length counts as a mismatch,
    // not as damage.
    const Case cases[] = {
        {"wrong passphrase", file, std::string("another passphrase"), "BACKUP_KEY_WRONG"},
        {"no passphrase", file, std::nullopt, "BACKUP_LOCKED"},
        {"blank passphrase", file, std::string(" \t "), "BACKUP_LOCKED"},
        {"blank passphrase, broken base64", with_header(replace(kHeader, "oKGiow==", "oKGi*w==")), std::string(""),
         "BACKUP_LOCKED"},
        {"version 2 without passphrase", with_header(replace(kHeader, "\"v\":1", "\"v\":2")), std::nullopt, newer},
        {"another kdf", with_header(replace(kHeader, "pbkdf2-hmac-sha256", "scrypt")), kPass, newer},
        {"header length 0", with_header(""), kPass, "This backup file is damaged."},
        {"header length 65,537", with_header(big + " "), kPass, "This backup file is damaged."},
        {"header cut short", file.substr(0, 100), kPass, "This backup file is damaged."},
        {"not JSON", with_header(replace(kHeader, "}", "")), kPass, "This backup file is damaged."},
        {"a key twice", with_header(replace(kHeader, "{", R"({"v":1,)")), kPass, "This backup file is damaged."},
        {"a key missing", with_header(replace(kHeader, ",\"chunk\":1048576", "")), kPass, "This backup file is damaged."},
        {"iter as text", with_header(replace(kHeader, "120000", "\"120000\"")), kPass, "This backup file is damaged."},
        {"nonce prefix of 3 bytes", with_header(replace(kHeader, "oKGiow==", "oKGi")), kPass,
         "This backup file is damaged."},
        {"salt padding not canonical", with_header(replace(kHeader, "Dw==", "Dx==")), kPass,
         "This backup file is damaged."},
        {"check of 31 bytes", with_header(replace(kHeader, "PbKPb/jJ3KXH/SPVJHFdEL/w07nWbGKQpv75ltRzLF4=",
                                                  "PbKPb/jJ3KXH/SPVJHFdEL/w07nWbGKQpv75ltRzLA==")),
         kPass, "BACKUP_KEY_WRONG"},
        // Iteration counts are bounded before any key is derived.
        {"iter 0", with_header(replace(kHeader, "120000", "0")), kPass, "This backup file is damaged."},
        {"iter 4294967295", with_header(replace(kHeader, "120000", "4294967295")), kPass,
         "This backup file is damaged."},
        {"iter beyond 32 bits", with_header(replace(kHeader, "120000", "4294967296")), kPass,
         "This backup file is damaged."},
        {"magic but nothing else", std::string("QLBK1\0\0\0", 8), kPass, "This backup file is damaged."},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(error_of(f.read(c.bytes, c.pass)), c.error) << c.what;
        // Deriving a key with 4294967295 iterations would take far longer than this, so the time
        // limit shows that the count is refused first.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    }
}

TEST(BackupFileTest, DamagedRecordsTruncationAndTrailingBytes) {
    Files f;
    const std::string content = noise(1500 * 1024, 3);  // two records
    const std::string file = f.write(content);
    // The first record starts at 190. It takes 5 bytes of flag and length, a full chunk and the
    // tag, so the second starts at 1048787.
    const std::size_t first = 12 + 178, second = first + 5 + (1u << 20) + 16;
    ASSERT_EQ(u32_at(file, first + 1), (1u << 20) + 16);

    // Every bit of a record that the reader reaches is authenticated.
    for (std::size_t at : {first, first + 5, first + 5 + 1000, second - 1, second, second + 5, file.size() - 1})
        for (int bit : {0, 7}) {
            // A fresh copy each time, so exactly one bit differs from the sound file. The places
            // cover flags, ciphertext and tags of both records; the length field is tried
            // separately below.
            std::string bad = file;
            bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
            EXPECT_EQ(error_of(f.read(bad)), kDamagedInside) << "byte " << at << " bit " << bit;
        }
    // Record lengths: 16 to 4 MiB + 16 KiB.
    auto with_length = [&](std::uint32_t len) {
        std::string bad = file;
        bad.replace(first + 1, 4, u32_le(len));
        return bad;
    };
    // One above the upper bound and one below the lower, which is a tag with no ciphertext. Both
    // are refused for the length itself.
    EXPECT_EQ(error_of(f.read(with_length(4210689))), kDamagedInside);
    EXPECT_EQ(error_of(f.read(with_length(15))), kDamagedInside);
    // The largest length allowed, 4 * 1048576 + 16384. It passes the range check, and the reader
    // then runs out of file, hence the different message.
    EXPECT_EQ(error_of(f.read(with_length(4210688))),
              "This backup file is damaged and cannot be restored: unexpected end of file");

    // Cut anywhere after the header: an error, never a short database.
    for (std::size_t keep : {first, first + 3, first + 5, first + 100000, second, second + 5, file.size() - 1}) {
        // The cut at the start of the second record is the telling one: what is left is whole and
        // authentic, and just the missing final flag shows that data is gone.
        const std::string err = error_of(f.read(file.substr(0, keep)));
        EXPECT_EQ(err.rfind("This backup file is damaged and cannot be restored: ", 0), 0u) << keep << ": " << err;
    }
    // Bytes after a complete file refuse it.
    EXPECT_EQ(error_of(f.read(file + "trailing bytes")), kDamagedInside);
}

// `size` bytes that start as a plaintext SQLite file whose header states
// `stated_pages` pages of 4096 bytes (the rest zeros).
std::string sqlite_like(std::size_t size, std::uint32_t stated_pages) {
    std::string out(size, '\0');
    out.replace(0, 16, std::string("SQLite format 3\0", 16));
    // The page size is a big-endian pair of bytes: 0x10 0x00 is 4096.
    out[16] = 0x10;  // 4096-byte pages
    out[18] = out[19] = 1;  // format versions
    out[21] = 64;  // payload fractions, the same in every database
    out[22] = out[23] = 32;
    // SQLite stores header numbers with the highest byte first, unlike the container's own fields:
    // 768 becomes 00 00 03 00.
    auto put = [&out](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    put(24, 1);  // change counter
    put(28, stated_pages);
    // SQLite trusts the page count at 28 only while this number equals the change counter at 24,
    // so both are set to 1.
    put(92, 1);  // valid for that change
    out[100] = 0x0D;  // the first page: the schema's table, a leaf
    return out;
}

TEST(BackupFileTest, PlainFormAndUnpackLimits) {
    Files f;
    // 768 pages of 4096 bytes are exactly 3 MiB, so the header agrees with the size.
    const std::string zeros = sqlite_like(3u << 20, 768);
    auto gz = qm::gzip_compress(zeros, 6);
    ASSERT_TRUE(gz);
    EXPECT_EQ(*f.read(gz.value(), std::nullopt), zeros);
    EXPECT_EQ(error_of(f.read(gz.value() + "after the member", std::string("any"))),
              "Not a valid backup file: something follows the end of its compressed data");
    // Half the magic does not make a file an encrypted one, so "QLBK" is judged as gzip and fails
    // there.
    for (const std::string& bad : {std::string("QLBK"), std::string("plain text, not gzip")})
        EXPECT_EQ(error_of(f.read(bad, std::nullopt)).rfind("Not a valid backup file: ", 0), 0u) << bad;
    // The last four bytes of gzip hold the unpacked length. The whole database has come out by
    // then, yet the file is still refused.
    EXPECT_EQ(error_of(f.read(gz.value().substr(0, gz.value().size() - 4))),
              "Not a valid backup file: unexpected end of stream");

    // A small file that unpacks beyond the limit is refused, plain or sealed.
    const std::size_t limit = 2u << 20;
    EXPECT_EQ(error_of(f.read(gz.value(), std::nullopt, limit)), dc::unpack_limit_text(limit));
    EXPECT_EQ(error_of(f.read(f.write(zeros), kPass, limit)), dc::unpack_limit_text(limit));
    EXPECT_EQ(*f.read(f.write(zeros), kPass, 3u << 20), zeros);  // exactly at the limit

    EXPECT_EQ(error_of(dc::read_encrypted_backup(f.dir / "missing.db.gz", kPass)),
              "Cannot open file: No such file or directory");
}

// A few kilobytes of gzip that unpack far beyond what a database of their
// kind holds stop early, in either form, whatever the device could hold.
TEST(BackupFileTest, ABombStopsAtTheSizeItsDatabaseCouldHave) {
    Files f;
    // 16 GiB, far above the 64 MiB that the bombs unpack to, so the caller's limit cannot be what
    // stops them.
    const std::size_t roomy = std::size_t{1} << 34;
    const std::pair<std::string, const char*> bombs[] = {
        {std::string(64u << 20, '\0'), "zeros: no database header, and far more than was read"},
        {sqlite_like(64u << 20, 1), "a header that states one page"},
        {std::string("SQLite format 3\0", 16) + std::string(64u << 20, '\0'), "a header whose fields are all zero"},
        {[] {
             std::string no_count = sqlite_like(64u << 20, 0);
             return no_count;
         }(),
         "a header that states no page count"},
        {[] {
             // 16384 pages of 4096 bytes are the full 64 MiB, so the page count is right; clearing
             // byte 100 takes away the type of the first page.
             std::string nothing_behind = sqlite_like(64u << 20, 16384);
             nothing_behind[100] = 0;
             return nothing_behind;
         }(),
         "a header that tells its size truthfully with nothing behind it"},
        {[] {
             std::string bad_page = sqlite_like(64u << 20, 16384);
             bad_page[16] = 0x0F;  // 3840-byte pages: no power of two
             return bad_page;
         }(),
         "a page size no database has"},
    };
    for (const auto& [bytes, what] : bombs) {
        const std::string packed = qm::gzip_compress(bytes, 9).value();
        // Makes sure the case is what it claims to be: less than 1 MiB that stands for 64 MiB.
        EXPECT_LT(packed.size(), 1u << 20) << what;
        EXPECT_EQ(error_of(f.read(packed, std::nullopt, roomy)), dc::kBackupNotValid) << what;
        EXPECT_EQ(error_of(f.read(f.write(bytes), kPass, roomy)), dc::kBackupNotValid) << what;
        EXPECT_EQ(error_of(dc::gunzip_database(packed, roomy)), dc::kBackupNotValid) << what;
    }
    // What a header states (and room beyond it) unpacks; data that does not compress, too.
    EXPECT_TRUE(f.read(qm::gzip_compress(sqlite_like(4u << 20, 1024), 6).value(), std::nullopt, roomy).ok());
    // These bytes have no database header, but their packed size is close to their unpacked size,
    // so the guard against bombs must let them through.
    std::string random(3u << 20, '\0');
    std::mt19937 bits(7);
    for (char& c : random) c = static_cast<char>(bits());
    EXPECT_TRUE(dc::gunzip_database(qm::gzip_compress(random, 6).value(), roomy).ok());
}

namespace {

// The process's peak resident memory in KiB.
long peak_kib() {
    // Linux gives the peak as "VmHWM:" with a number in kB; stol skips the blanks before the
    // number and stops at the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // The caller asserts a value above 0, so a system without this line fails the test instead of
    // passing it unmeasured.
    return -1;
}
// The same after resetting the peak to what is resident now.
long reset_peak_kib() {
    // Writing 5 resets the peak. The temporary stream closes at the end of the statement, so the
    // reset has happened before the peak is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_kib();
}

}  // namespace

// The header alone and gigabytes of zeros behind it: refused at the header,
// before the image takes memory (a 3 GiB one reached 4 GiB resident).
TEST(BackupFileTest, AHeaderThatCannotDescribeTheImageIsRefusedBeforeItTakesMemory) {
    Files f;
    // A 256 MiB image, packed a piece at a time so that the test itself holds little.
    z_stream z{};
    // Adding 16 to the 15 window bits asks zlib for a gzip wrapper instead of its own.
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed, chunk(1u << 20, '\0');
    std::vector<unsigned char> out(1u << 16);
    chunk.replace(0, 16, std::string("SQLite format 3\0", 16));
    for (int i = 0; i < 256; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        const int flush = i == 255 ? Z_FINISH : Z_NO_FLUSH;
        // Full output may mean that more is waiting, so deflate is called again until it leaves
        // room. The last piece uses Z_FINISH, which also writes the trailer.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        // The signature belongs to the first piece alone; the other 255 are plain zeros.
        if (i == 0) chunk.replace(0, 16, std::string(16, '\0'));
    }
    deflateEnd(&z);
    spit(f.dir / "crafted.db.gz", packed);
    // Measured after the packing, so memory the test itself used does not count against the
    // reader.
    const long before = reset_peak_kib();
    ASSERT_GT(before, 0);
    auto r = dc::read_encrypted_backup(f.dir / "crafted.db.gz", std::nullopt, std::size_t{1} << 34);
    EXPECT_EQ(error_of(r), dc::kBackupNotValid);
    // Unpacking the image whole would take 256 MiB; 32 MiB leaves room for buffers but not for
    // that.
    EXPECT_LT(peak_kib() - before, 32 * 1024) << "KiB taken beyond what was resident before";
}

// A backup is its one compressed database and nothing after it, in either
// form: a file with anything appended is refused, however whole its
// database is.
TEST(BackupFileTest, NothingMayFollowTheCompressedDatabase) {
    Files f;
    const std::string image = sqlite_like(1u << 20, 256);
    const std::string packed = qm::gzip_compress(image, 6).value();
    // The whole file is read first, so a refusal below can only come from what was appended.
    ASSERT_EQ(*f.read(packed, std::nullopt), image);
    const std::string sealed = f.write(image);
    ASSERT_EQ(*f.read(sealed), image);
    const std::string trailing = "Not a valid backup file: something follows the end of its compressed data";
    // The gzip format itself allows several members in a row, so the second member is a tail that
    // a general unpacker could accept.
    const std::pair<std::string, std::string> appended[] = {
        {std::string(100, 'j'), "100 bytes of junk"},
        {std::string(1, '\0'), "one zero byte"},
        {qm::gzip_compress("more", 6).value(), "a second gzip member"},
    };
    for (const auto& [tail, what] : appended) {
        EXPECT_EQ(error_of(f.read(packed + tail, std::nullopt)), trailing) << what;
        EXPECT_EQ(error_of(dc::gunzip_database(packed + tail)), "something follows the end of its compressed data") << what;
        // In the sealed form the tail follows the final record, so it is reported as damage to the
        // container and not as a gzip fault.
        EXPECT_EQ(error_of(f.read(sealed + tail)), kDamagedInside) << what;
    }
}

TEST(BackupFileTest, EncryptedOnlyWhenTheMagicLeads) {
    Files f;
    spit(f.dir / "plain.db.gz", qm::gzip_compress("x", 1).value());
    spit(f.dir / "magic.db.gz", std::string("QLBK1\0\0\0", 8));
    // Seven of the eight bytes of magic: a file too short to hold it is not an encrypted backup.
    spit(f.dir / "short.db.gz", std::string("QLBK1\0\0", 7));
    EXPECT_FALSE(dc::is_encrypted_backup(f.dir / "missing.db.gz"));
    EXPECT_FALSE(dc::is_encrypted_backup(f.dir / "plain.db.gz"));
    EXPECT_FALSE(dc::is_encrypted_backup(f.dir / "short.db.gz"));
    // The magic alone decides. A file with nothing after it still counts as encrypted here,
    // although reading it reports damage.
    EXPECT_TRUE(dc::is_encrypted_backup(f.dir / "magic.db.gz"));
}
