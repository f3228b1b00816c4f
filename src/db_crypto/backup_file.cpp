/*
 * Writes and reads database backups, either as one plain gzip member or as the same member cut
 * into AES-256-GCM records behind a magic, a header length and a JSON header. On writing, a Feed
 * pushes the source through Deflater into a Sink, which leads to Sealer or straight to
 * BufferedWriter. On reading, inflate_image pulls bytes from Opener or BufferedReader and appends
 * what it unpacks to an ImageWriter. The layers must be finished from the source outwards:
 * compressor, sealer, write buffer, descriptor. Failures travel as texts, and an empty optional
 * means success.
 */
#include "db_crypto/backup_file.h"

#include "db_crypto/key_wrap.h"
#include "db_crypto/sealed_image.h"
#include "db_crypto/text_util.h"
#include "lib/services/base64.h"
#include "lib/services/compression.h"
#include "sql/wrapper/limits.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBuffer = 1 << 20;
// A gzip member begins with the bytes 0x1F 0x8B, so the first 8 bytes are enough to tell the two
// kinds of backup apart.
constexpr unsigned char kMagic[8] = {'Q', 'L', 'B', 'K', '1', 0, 0, 0};
// Identifies what the key check is computed over; 28 ASCII bytes.
constexpr std::string_view kKeyCheckLabel = "Quillmer backup key check v1";
static_assert(kKeyCheckLabel.size() == 28);
// Written into each header and compared on reading; with another text here, files already written
// would be refused as newer.
constexpr const char* kKdf = "pbkdf2-hmac-sha256";
constexpr const char* kEof = "unexpected end of file";
constexpr const char* kSealFailed = "backup encryption failed";

using Sink = std::function<std::optional<std::string>(const unsigned char*, std::size_t)>;
// Fills up to n bytes; 0 at the end of the data.
using Pull = std::function<Result<std::size_t>(unsigned char*, std::size_t)>;

// write may accept fewer bytes than asked, so the loop advances by what was taken. A call
// interrupted by a signal is repeated and does not count as a failure.
std::optional<std::string> write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno_text(errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return std::nullopt;
}

// Owns one descriptor. It can't be copied, since two owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now and reports the failure (a delayed write error shows here).
    std::optional<std::string> close() {
        int f = fd;
        // Given up before the call, even if closing fails: the destructor must not close the
        // number again, as it may by then belong to another open file.
        fd = -1;
        if (::close(f) != 0) return errno_text(errno);
        return std::nullopt;
    }
};

// A 1 MiB write buffer over a descriptor.
class BufferedWriter {
public:
    // The descriptor is borrowed, and there is no flush on destruction: bytes still in the buffer
    // are lost unless flush or sync is called.
    explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(kBuffer); }
    std::optional<std::string> write(const unsigned char* p, std::size_t n) {
        // With 1,000,000 bytes held, a piece of 100,000 would pass 1,048,576, so the held bytes go
        // out first and the piece is then buffered. A piece of a whole buffer or more is written
        // directly, but only after that flush, which keeps the bytes in order.
        if (buf_.size() + n > kBuffer) {
            if (auto e = flush()) return e;
            if (n >= kBuffer) return write_all(fd_, p, n);
        }
        buf_.insert(buf_.end(), p, p + n);
        return std::nullopt;
    }
    std::optional<std::string> flush() {
        auto e = write_all(fd_, buf_.data(), buf_.size());
        // Emptied even after a failed write, of which an unknown part may be in the file; the
        // writer can't be carried on with after an error.
        buf_.clear();
        return e;
    }
    std::optional<std::string> sync() {
        if (auto e = flush()) return e;
        // Success is reported only once the kernel has passed the data to the device; a write that
        // fails late would otherwise go unnoticed.
        if (::fsync(fd_) != 0) return errno_text(errno);
        return std::nullopt;
    }

private:
    int fd_;
    std::vector<unsigned char> buf_;
};

// A 1 MiB read buffer over a descriptor.
class BufferedReader {
public:
    // Nothing is read until the first request. From then on the descriptor's position runs ahead
    // of what was handed out, so any seek has to happen before that.
    explicit BufferedReader(int fd) : fd_(fd), buf_(kBuffer) {}
    Result<std::size_t> read_some(unsigned char* out, std::size_t n) {
        // The file is read only when the buffer is used up, so a call may give fewer than n bytes
        // although more follow. For n above 0, a result of 0 means the end of the file.
        if (pos_ == end_) {
            pos_ = end_ = 0;
            for (;;) {
                ssize_t r = ::read(fd_, buf_.data(), buf_.size());
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) return Result<std::size_t>::fail(errno_text(errno));
                end_ = static_cast<std::size_t>(r);
                break;
            }
            if (end_ == 0) return std::size_t{0};
        }
        std::size_t take = std::min(n, end_ - pos_);
        std::memcpy(out, buf_.data() + pos_, take);
        pos_ += take;
        return take;
    }
    // Repeats read_some until n bytes are there; an end before that is an error, unlike in
    // read_some.
    std::optional<std::string> read_exact(unsigned char* out, std::size_t n) {
        while (n > 0) {
            auto got = read_some(out, n);
            if (!got) return got.error();
            if (*got == 0) return std::string(kEof);
            out += *got;
            n -= *got;
        }
        return std::nullopt;
    }

private:
    int fd_;
    std::vector<unsigned char> buf_;
    std::size_t pos_ = 0, end_ = 0;
};

std::string zlib_text(const z_stream& z, int rc) { return zlib_error_text(z.msg, rc); }

// A gzip member (no name, time 0, system byte 255) written through a sink.
class Deflater {
public:
    std::optional<std::string> start(int level) {
        if (level < 0 || level > 9) return std::string("gzip level must be 0 to 9");
        // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer
        // instead of its own.
        int rc = deflateInit2(&z_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) return zlib_text(z_, rc);
        // Set before the header call, so the destructor frees zlib's state even when that call
        // fails.
        started_ = true;
        header_.os = 255;
        // zlib keeps the pointer and reads the header at the first deflate, which is why header_
        // is a member and is set before any data is fed.
        if ((rc = deflateSetHeader(&z_, &header_)) != Z_OK) return zlib_text(z_, rc);
        out_.resize(kBuffer);
        return std::nullopt;
    }
    ~Deflater() {
        if (started_) deflateEnd(&z_);
    }
    std::optional<std::string> feed(const unsigned char* p, std::size_t n, const Sink& sink) {
        // zlib's input pointer is not const, though deflate does not write through it. The length
        // must fit uInt; both feeds hand over at most 1 MiB at a time.
        z_.next_in = const_cast<unsigned char*>(p);
        z_.avail_in = static_cast<uInt>(n);
        return run(Z_NO_FLUSH, sink);
    }
    // To be called once, after the last feed. It also brings out what zlib still holds and the
    // trailer with checksum and length; without it the member is cut short.
    std::optional<std::string> finish(const Sink& sink) {
        z_.next_in = nullptr;
        z_.avail_in = 0;
        return run(Z_FINISH, sink);
    }

private:
    std::optional<std::string> run(int flush, const Sink& sink) {
        int rc;
        // A completely filled output buffer means more may be waiting, so deflate is called again.
        // When finishing, the loop also runs until zlib reports the end of the stream.
        do {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            rc = deflate(&z_, flush);
            // Z_BUF_ERROR is let through: it only says that there was nothing left to do, as after
            // output that exactly filled the buffer.
            if (rc == Z_STREAM_ERROR) return zlib_text(z_, rc);
            std::size_t have = out_.size() - z_.avail_out;
            if (have > 0)
                if (auto e = sink(out_.data(), have)) return e;
        } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        return std::nullopt;
    }
    z_stream z_{};
    gz_header header_{};
    bool started_ = false;
    std::vector<unsigned char> out_;
};

// Streams a source file through the compressor; read and compress failures
// are the stream's own texts.
std::optional<std::string> compress_file(int in, Deflater& deflater, const Sink& sink) {
    // Reads from the descriptor's present position to its end. The compressor is left unfinished,
    // as finish is the caller's step.
    std::vector<unsigned char> buf(kBuffer);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_text(errno);
        }
        if (n == 0) return std::nullopt;
        if (auto e = deflater.feed(buf.data(), static_cast<std::size_t>(n), sink)) return e;
    }
}

// Builds the 12-byte nonce from the file's 4-byte prefix and the record's number, lowest byte
// first: record 258 (0x0102) ends in 02 01 00 00 00 00 00 00. GCM breaks down when a nonce is used
// twice under one key, so the number must differ for each record of a file.
std::array<unsigned char, 12> record_nonce(const std::array<unsigned char, 4>& prefix, std::uint64_t index) {
    std::array<unsigned char, 12> nonce{};
    std::memcpy(nonce.data(), prefix.data(), 4);
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(index >> (8 * i));
    return nonce;
}

// Lowest byte first whatever the processor's order: 65552 (0x00010010) is stored as 10 00 01 00.
void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The record sealer: pieces of exactly one chunk, then a final record.
class Sealer {
public:
    // Key and writer are held by reference and must outlive the sealer.
    Sealer(const BackupKey& key, const std::array<unsigned char, 4>& prefix, BufferedWriter& out)
        : key_(key), prefix_(prefix), out_(out), ctx_(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {
        pending_.reserve(2 * kBuffer);
    }
    std::optional<std::string> write(const unsigned char* p, std::size_t n) {
        pending_.insert(pending_.end(), p, p + n);
        std::size_t used = 0;
        // Only whole chunks are sealed here; what is left, always less than a chunk, waits for the
        // next write or for finish.
        while (pending_.size() - used >= kBackupChunk) {
            if (auto e = seal(pending_.data() + used, kBackupChunk, 0)) return e;
            used += kBackupChunk;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        return std::nullopt;
    }
    // The last record carries flag 1 and may be empty: data of exactly two chunks gives two full
    // records and a final one of just the 16-byte tag. It lets a reader tell a complete file from
    // one cut off between two records.
    std::optional<std::string> finish() { return seal(pending_.data(), pending_.size(), 1); }

private:
    std::optional<std::string> seal(const unsigned char* p, std::size_t n, unsigned char flag) {
        const auto nonce = record_nonce(prefix_, index_);
        sealed_.resize(n + 16);
        int len = 0, fin = 0;
        // The flag goes in as additional authenticated data: it stays readable in the file, but a
        // changed flag makes the tag check fail. Opener has to make the same calls in the same
        // order.
        bool ok = ctx_ && EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce.data()) == 1 &&
                  EVP_EncryptUpdate(ctx_.get(), nullptr, &len, &flag, 1) == 1 &&
                  EVP_EncryptUpdate(ctx_.get(), sealed_.data(), &len, p, static_cast<int>(n)) == 1 &&
                  EVP_EncryptFinal_ex(ctx_.get(), sealed_.data() + len, &fin) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed_.data() + n) == 1;
        // GCM output is as long as its input, so any other length counts as a failure.
        if (!ok || static_cast<std::size_t>(len + fin) != n) return std::string(kSealFailed);
        unsigned char head[5];
        // Each record starts with the flag and a 4-byte length that includes the tag: 100 bytes of
        // data are announced as 116.
        head[0] = flag;
        put_u32(head + 1, static_cast<std::uint32_t>(n + 16));
        if (auto e = out_.write(head, 5)) return e;
        if (auto e = out_.write(sealed_.data(), sealed_.size())) return e;
        ++index_;
        return std::nullopt;
    }
    const BackupKey& key_;
    std::array<unsigned char, 4> prefix_;
    BufferedWriter& out_;
    CipherCtx ctx_;
    std::vector<unsigned char> pending_, sealed_;
    std::uint64_t index_ = 0;
};

// The record opener: hands out the plaintext of each record once its tag
// has been checked; nothing after the final record is read.
class Opener {
public:
    Opener(const BackupKey& key, const std::array<unsigned char, 4>& prefix, BufferedReader& in)
        : key_(key), prefix_(prefix), in_(in), ctx_(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free) {}
    // Serves bytes from the current record and opens the next one when that is used up. A 0 is
    // given only after the final record, so a file cut short ends in an error and not in an early
    // end of data.
    Result<std::size_t> pull(unsigned char* out, std::size_t n) {
        using R = Result<std::size_t>;
        // A loop and not a single test, because a record may hold no data; the empty final record
        // then leads on to the end check.
        while (pos_ == plain_.size()) {
            if (final_) {
                // The container ends with its final record.
                unsigned char more = 0;
                auto after = in_.read_some(&more, 1);
                if (!after) return R::fail(after.error());
                if (*after > 0) return R::fail(kBackupDamaged);
                return std::size_t{0};
            }
            unsigned char head[5];
            if (auto e = in_.read_exact(head, 5)) return R::fail(*e);
            const std::uint32_t len = get_u32(head + 1);
            // 16 bytes are the tag alone, the smallest record there can be. The range is checked
            // before the buffer is sized by a number from the file.
            if (len < 16 || len > kMaxBackupRecord) return R::fail(kBackupDamaged);
            record_.resize(len);
            if (auto e = in_.read_exact(record_.data(), len)) return R::fail(*e);
            const std::size_t n_ct = len - 16;
            plain_.resize(n_ct);
            // The nonce comes from this side's own count and not from the file, so a record that
            // was moved, repeated or left out fails its tag check.
            const auto nonce = record_nonce(prefix_, index_);
            int l = 0, fin = 0;
            bool ok = ctx_ && EVP_DecryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce.data()) == 1 &&
                      EVP_DecryptUpdate(ctx_.get(), nullptr, &l, head, 1) == 1 &&
                      EVP_DecryptUpdate(ctx_.get(), plain_.data(), &l, record_.data(), static_cast<int>(n_ct)) == 1 &&
                      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, 16, record_.data() + n_ct) == 1 &&
                      EVP_DecryptFinal_ex(ctx_.get(), plain_.data() + l, &fin) == 1;
            // The data was already decrypted into plain_ before the tag was compared, so it is
            // wiped and dropped; none of it reaches the caller.
            if (!ok) {
                OPENSSL_cleanse(plain_.data(), plain_.size());
                plain_.clear();
                pos_ = 0;
                return R::fail(kBackupDamaged);
            }
            ++index_;
            // Read only now that the tag has vouched for the flag. Any value other than 1 means
            // that more records must follow.
            final_ = head[0] == 1;
            pos_ = 0;
        }
        std::size_t take = std::min(n, plain_.size() - pos_);
        std::memcpy(out, plain_.data() + pos_, take);
        pos_ += take;
        return take;
    }

private:
    const BackupKey& key_;
    std::array<unsigned char, 4> prefix_;
    BufferedReader& in_;
    CipherCtx ctx_;
    std::vector<unsigned char> record_, plain_;
    std::size_t pos_ = 0;
    std::uint64_t index_ = 0;
    bool final_ = false;
};

// Highest byte first, as SQLite stores its header numbers; the backup container's own lengths run
// the other way.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// How far a database image may unpack, decided from its first bytes and
// the compressed bytes read so far; 0 when they cannot be a database. A
// plaintext SQLite header states the file's size (page size times page
// count, trusted when its valid-for number matches the change counter)
// beside fields that every database has the same (the payload fractions 64,
// 32 and 32, format versions 1 or 2): the image may reach twice that size and
// 1 MiB, room for pages beyond the count, and a header without a size it can
// be held to is no database. Once its first page is in, that page must be
// the root of the schema's table (a b-tree page of a table): a header with
// nothing behind it is no database either, however large it says it is. An
// encrypted database does not compress, so it may not unpack to more than
// twice what was read and 1 MiB either: a small file that unpacks into
// gigabytes is neither.
std::uint64_t database_image_bound(std::string_view head, std::uint64_t used, std::uint64_t read) {
    constexpr std::uint64_t kRoom = 1u << 20;
    const auto* out = reinterpret_cast<const unsigned char*>(head.data());
    static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    // Also taken while fewer than 16 bytes are there. 1,000 bytes read allow 2,000 + 1,048,576 =
    // 1,049,576 + 1,000 = 1,050,576 bytes.
    if (head.size() < 16 || std::memcmp(out, header, 16) != 0) return read * 2 + kRoom;
    // The header has begun but is not complete, so there is no bound yet; the caller asks again
    // after the next piece.
    if (head.size() < 100) return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t page = (std::uint64_t{out[16]} << 8) | out[17];
    // The field has 16 bits and can't hold 65536, which SQLite stores as 1.
    if (page == 1) page = 65536;
    const std::uint64_t pages = be32(out + 28);
    const bool versions = (out[18] == 1 || out[18] == 2) && (out[19] == 1 || out[19] == 2);
    const bool fractions = out[21] == 64 && out[22] == 32 && out[23] == 32;
    // A page size must be a power of two: 4096 & 4095 is 0, while 5000 & 4999 is not. The bound of
    // 0 returned here is exceeded by any output, so the image is refused at once.
    if (!versions || !fractions || page < 512 || page > 65536 || (page & (page - 1)) != 0 || pages == 0 ||
        be32(out + 92) != be32(out + 24))
        return 0;
    // 0x0D: a leaf page of a table; 0x05: an interior one.
    if (used >= page && head.size() >= page && out[100] != 0x0D && out[100] != 0x05) return 0;
    // 100 pages of 4096 bytes allow 409,600 * 2 + 1,048,576 = 1,867,776 bytes. Even the largest
    // values, 65536 and 2^32 - 1, stay far below the range of 64 bits.
    return page * pages * 2 + kRoom;
}

constexpr const char* kTrailingText = "something follows the end of its compressed data";

// One gzip member from `pull` into `writer`, at most `limit` bytes of
// output; a database image also no more than its header allows
// (database_image_bound), and nothing may follow its member: the whole of
// what `pull` gives is the one member.
Result<DatabaseImage> inflate_image(const Pull& pull, std::size_t limit, bool database, ImageWriter writer) {
    using R = Result<DatabaseImage>;
    z_stream z{};
    // 15 + 16 accepts a gzip wrapper only; raw or zlib-wrapped data fails as a bad header.
    int rc = inflateInit2(&z, 15 + 16);
    if (rc != Z_OK) return R::fail(zlib_text(z, rc));
    // Frees zlib's state on every way out below.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, &inflateEnd);
    std::vector<unsigned char> in(64 * 1024), out(1u << 20);
    std::uint64_t used = 0;
    for (;;) {
        // More is pulled only once zlib has used all it was given. At the end of the source
        // avail_in stays 0, which the Z_BUF_ERROR test below turns into an error.
        if (z.avail_in == 0) {
            auto got = pull(in.data(), in.size());
            if (!got) return R::fail(got.error());
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(*got);
        }
        // One byte beyond the limit is room enough to notice it.
        const std::uint64_t left = limit >= used ? limit - used + 1 : 1;
        // With a limit of 10 and 10 bytes made, room is 1: a further byte raises used to 11 and is
        // refused, while a member that ends at 10 passes.
        const auto room = static_cast<uInt>(std::min<std::uint64_t>(out.size(), left));
        z.next_out = out.data();
        z.avail_out = room;
        const uInt had_in = z.avail_in;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = room - z.avail_out;
        used += made;
        // Tested before the append, so a piece that passes the limit does not reach the writer.
        if (used > limit) return R::fail(unpack_limit_text(limit));
        if (made > 0)
            if (auto err = writer.append(out.data(), made)) return R::fail(*err);
        // Tested after the append, because the bound is judged from the first bytes the writer
        // holds. It is repeated for each piece, as both the header and the count of compressed
        // bytes grow.
        if (database && used > database_image_bound(writer.head(), used, z.total_in)) return R::fail(kBackupNotValid);
        // zlib reports the end only after the trailer's checksum and length have matched the
        // output.
        if (rc == Z_STREAM_END) break;
        // No progress without any input means the source ended inside the member. With input,
        // Z_BUF_ERROR is no failure and the loop goes on.
        if (rc == Z_BUF_ERROR && had_in == 0) return R::fail("unexpected end of stream");
        if (rc != Z_OK && rc != Z_BUF_ERROR) return R::fail(zlib_text(z, rc));
    }
    if (database) {
        unsigned char more = 0;
        if (z.avail_in > 0) return R::fail(kTrailingText);
        // Asking for one byte more also matters for an encrypted backup: the member can end before
        // the final record was read, and this pull makes Opener check that record and the end of
        // the file.
        auto got = pull(&more, 1);
        if (!got) return R::fail(got.error());
        if (*got > 0) return R::fail(kTrailingText);
    }
    return std::move(writer).finish();
}

// The same, held whole in memory.
Result<std::string> inflate_member(const Pull& pull, std::size_t limit, bool database = false) {
    auto image = inflate_image(pull, limit, database, ImageWriter({}, std::numeric_limits<std::size_t>::max()));
    if (!image) return Result<std::string>::fail(image.error(), image.code());
    return std::move(*image).release();
}

// Reads the header's keys once each, with their types; nullopt when unsound.
struct ParsedHeader {
    std::uint32_t v = 0, iter = 0, chunk = 0;
    std::string kdf, salt, nonce_prefix, check;
};
std::optional<ParsedHeader> parse_header(std::string_view text) {
    // The parser keeps a single value for a repeated key, so repeats would not show in its result.
    // The callback counts the keys of the outermost object (depth 1) while parsing.
    std::map<std::string, int> seen;
    auto count_keys = [&seen](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1) ++seen[parsed.get<std::string>()];
        return true;
    };
    // The last argument turns exceptions off; broken JSON comes back as a discarded value.
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), count_keys, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    ParsedHeader h;
    auto u32 = [&](const char* key, std::uint32_t& out) {
        // Refuses a missing key (0) as well as a repeated one (2 or more), before j is touched.
        if (seen[key] != 1) return false;
        const auto& v = j[key];
        // -1, 1.0 and 4294967296 are all refused; the last is one more than 32 bits hold.
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFull) return false;
        out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        return true;
    };
    auto text_of = [&](const char* key, std::string& out) {
        if (seen[key] != 1 || !j[key].is_string()) return false;
        out = j[key].get<std::string>();
        return true;
    };
    if (!u32("v", h.v) || !text_of("kdf", h.kdf) || !u32("iter", h.iter) || !text_of("salt", h.salt) ||
        !text_of("noncePrefix", h.nonce_prefix) || !u32("chunk", h.chunk) || !text_of("check", h.check))
        return std::nullopt;
    // Keys other than these seven are ignored.
    return h;
}

// Whether the descriptor's next 8 bytes are the magic (a short or failed
// read is not).
bool starts_with_magic(int fd) {
    // Moves the descriptor 8 bytes on, so a caller that reads the file afterwards has to seek
    // back.
    unsigned char first[8];
    return read_up_to(fd, first, sizeof first) == sizeof first && std::memcmp(first, kMagic, 8) == 0;
}

// A header field's bytes; false when the field is not canonical base64.
bool from_b64(std::string_view text, std::string& out) {
    auto decoded = qm::base64_decode(text);
    if (!decoded) return false;
    out = std::move(decoded.value());
    return true;
}

// Checks the file in order of cost: magic, header, version, passphrase, then the slow key
// derivation, and the records last. Each step has its own error, so the user learns whether the
// file is foreign, damaged, newer, locked or given the wrong key.
Result<DatabaseImage> read_encrypted(BufferedReader& in, int fd, const std::optional<std::string>& passphrase,
                                     std::size_t limit, ImageWriter writer) {
    using R = Result<DatabaseImage>;
    // Undoes the move made by the magic test. It works only because the reader has not buffered
    // anything yet.
    if (::lseek(fd, 0, SEEK_SET) != 0) return R::fail(kBackupNotOurs);
    unsigned char magic[8];
    // read_exact gives a value on failure, so a true result here means the bytes could not be
    // read.
    if (in.read_exact(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return R::fail(kBackupNotOurs);
    unsigned char len_bytes[4];
    if (in.read_exact(len_bytes, 4)) return R::fail(kBackupDamaged);
    const std::uint32_t n = get_u32(len_bytes);
    // Bounds the header before memory is set aside for it.
    if (n < 1 || n > kMaxBackupHeader) return R::fail(kBackupDamaged);
    std::string text(n, '\0');
    if (in.read_exact(reinterpret_cast<unsigned char*>(text.data()), n)) return R::fail(kBackupDamaged);
    auto header = parse_header(text);
    if (!header) return R::fail(kBackupDamaged);
    // Comes before the passphrase test, so nobody is asked for a key to a file that could not be
    // read anyway.
    if (header->v != 1 || header->kdf != kKdf) return R::fail(kBackupNewer);
    if (!backup_passphrase_given(passphrase)) return R::fail(kBackupLocked);
    std::string salt, prefix, check;
    if (!from_b64(header->salt, salt) || !from_b64(header->nonce_prefix, prefix) || !from_b64(header->check, check) ||
        prefix.size() != 4)
        return R::fail(kBackupDamaged);
    // The count is taken from the file, so backups written with another count still open. Its
    // upper bound limits how long the derivation can run.
    if (header->iter < 1 || header->iter > kMaxBackupIterations) return R::fail(kBackupDamaged);
    BackupKey key = derive_backup_key(normalize_backup_passphrase(*passphrase), salt, header->iter);
    const BackupKey expected = backup_key_check(key);
    // The length is tested first because the comparison reads 32 bytes. A wrong passphrase is
    // recognised here, before any record is opened, and so is not mistaken for damage.
    if (check.size() != 32 || CRYPTO_memcmp(check.data(), expected.data(), 32) != 0) {
        OPENSSL_cleanse(key.data(), key.size());
        return R::fail(kBackupKeyWrong);
    }
    std::array<unsigned char, 4> nonce_prefix{};
    std::memcpy(nonce_prefix.data(), prefix.data(), 4);
    Opener opener(key, nonce_prefix, in);
    auto out = inflate_image([&opener](unsigned char* p, std::size_t k) { return opener.pull(p, k); }, limit, true,
                             std::move(writer));
    // The opener refers to this key, so it can be wiped only after the unpacking has ended, on
    // success and failure alike.
    OPENSSL_cleanse(key.data(), key.size());
    // These two texts already say what is wrong and pass unchanged; other causes get the sentence
    // about damage in front.
    if (!out && out.error() != unpack_limit_text(limit) && out.error() != kBackupNotValid)
        return R::fail("This backup file is damaged and cannot be restored: " + out.error());
    return out;
}

}  // namespace

// Drops everything but ASCII letters and digits and raises the letters: "ab3d-9 f" becomes
// "AB3D9F", so spacing, dashes and case don't matter when typing. The key is derived from this
// form; a different rule here would leave existing backups unopenable with their own passphrase.
std::string normalize_backup_passphrase(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

// White space alone counts as no passphrase. A text such as "--" counts as given, although it
// normalizes to nothing.
bool backup_passphrase_given(const std::optional<std::string>& passphrase) {
    return passphrase && !trim_white_space(*passphrase).empty();
}

Status check_backup_passphrase(std::string_view passphrase) {
    // Measures the normalized text, since only that enters the key: "a-b-c" counts as 3.
    if (normalize_backup_passphrase(passphrase).size() < kMinBackupPassphrase)
        return Status::fail(kBackupPassphraseTooShort);
    return done();
}

// Expects an already normalized passphrase. The returned key is the caller's to wipe.
BackupKey derive_backup_key(std::string_view normalized, std::string_view salt, std::uint32_t iterations) {
    BackupKey key{};
    PKCS5_PBKDF2_HMAC(normalized.data(), static_cast<int>(normalized.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()), key.data());
    return key;
}

// Computes an HMAC of the fixed label under the key. Kept in the header, it lets a reader confirm
// a passphrase without the file holding the key itself.
BackupKey backup_key_check(const BackupKey& key) {
    BackupKey out{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(kKeyCheckLabel.data()), kKeyCheckLabel.size(), out.data(), &len);
    return out;
}

// Written by hand to keep the order and spacing of the keys fixed; base64 has no character that
// JSON must escape. It states kBackupIterations, so the key has to be derived with that same
// count, as seal does.
std::string backup_header_text(std::string_view salt, std::string_view nonce_prefix, const BackupKey& check) {
    return std::string("{\"v\":1,\"kdf\":\"") + kKdf + "\",\"iter\":" + std::to_string(kBackupIterations) +
           ",\"salt\":\"" + qm::base64_encode(salt) + "\",\"noncePrefix\":\"" + qm::base64_encode(nonce_prefix) +
           "\",\"chunk\":" + std::to_string(kBackupChunk) + ",\"check\":\"" +
           qm::base64_encode(std::string_view(reinterpret_cast<const char*>(check.data()), check.size())) + "\"}";
}

namespace {

// Hands the whole source to the compressor; its failures are the source's
// own texts.
using Feed = std::function<std::optional<std::string>(Deflater&, const Sink&)>;

// Keeps a view and not a copy, so the source must outlive the feed. 2.5 MiB go out as pieces of 1,
// 1 and 0.5 MiB; an empty source feeds nothing and still becomes a valid, empty member.
Feed feed_bytes(std::string_view source) {
    return [source](Deflater& deflater, const Sink& sink) -> std::optional<std::string> {
        for (std::size_t at = 0; at < source.size(); at += kBuffer) {
            const std::size_t n = std::min(kBuffer, source.size() - at);
            if (auto e = deflater.feed(reinterpret_cast<const unsigned char*>(source.data() + at), n, sink)) return e;
        }
        return std::nullopt;
    };
}

Status seal(const Feed& feed, const fs::path& target, int level, std::string_view passphrase, std::string_view salt,
            std::string_view nonce_prefix) {
    // This and the prefix test come before the target is opened, because opening empties an
    // existing file.
    if (auto strong = check_backup_passphrase(passphrase); !strong) return strong;
    if (nonce_prefix.size() != 4) return Status::fail("random: the nonce prefix must be 4 bytes");
    std::string normalized = normalize_backup_passphrase(passphrase);
    BackupKey key = derive_backup_key(normalized, salt, kBackupIterations);
    OPENSSL_cleanse(normalized.data(), normalized.size());
    // Wipes the key on every return below. It is declared before the sealer, which refers to the
    // key, and so is destroyed after it.
    struct Wipe {
        BackupKey& k;
        ~Wipe() { OPENSSL_cleanse(k.data(), k.size()); }
    } wipe{key};
    const std::string header = backup_header_text(salt, nonce_prefix, backup_key_check(key));

    // The mode applies only when the file is created; an existing one keeps its own. A failure
    // after this point leaves a partial file for the caller to deal with.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.fd < 0) return Status::fail("Create backup file: " + errno_text(errno));

    BufferedWriter writer(out.fd);
    unsigned char len[4];
    put_u32(len, static_cast<std::uint32_t>(header.size()));
    // The magic, length and header go to the writer unencrypted, since a reader needs them to
    // derive the key.
    std::optional<std::string> err = writer.write(kMagic, 8);
    if (!err) err = writer.write(len, 4);
    if (!err) err = writer.write(reinterpret_cast<const unsigned char*>(header.data()), header.size());
    if (err) return Status::fail("Write backup: " + *err);

    std::array<unsigned char, 4> prefix{};
    std::memcpy(prefix.data(), nonce_prefix.data(), 4);
    Sealer sealer(key, prefix, writer);
    Sink sink = [&sealer](const unsigned char* p, std::size_t n) { return sealer.write(p, n); };
    Deflater deflater;
    if (auto e = deflater.start(level)) return Status::fail("Compress: " + *e);
    if (auto e = feed(deflater, sink)) return Status::fail("Compress: " + *e);
    // The order matters: the compressor's last bytes still pass through the sealer, whose final
    // record goes into the write buffer, which is then flushed and synced before closing. After a
    // failure the remaining steps are skipped and the first error is kept.
    err = deflater.finish(sink);
    if (!err) err = sealer.finish();
    if (!err) err = writer.sync();
    if (!err) err = out.close();
    if (err) return Status::fail("Finalize backup: " + *err);
    return done();
}

Status seal_with_random(const Feed& feed, const fs::path& target, int level, std::string_view passphrase) {
    if (auto strong = check_backup_passphrase(passphrase); !strong) return strong;
    std::uint8_t random[20];
    if (auto r = random_bytes(random, sizeof random); !r) return Status::fail("random: " + r.error());
    const std::string_view bytes(reinterpret_cast<const char*>(random), sizeof random);
    // The first 16 bytes are the salt, the last 4 the nonce prefix. A fresh salt gives each file
    // its own key, so record numbers may start at 0 every time.
    return seal(feed, target, level, passphrase, bytes.substr(0, 16), bytes.substr(16, 4));
}

Status gzip_into(const Feed& feed, const fs::path& target, int level) {
    // Owner-only, like the database: a plain backup is the whole shop, compressed.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.fd < 0) return Status::fail("Create backup file: " + errno_text(errno));
    BufferedWriter writer(out.fd);
    // Compressed bytes go straight to the write buffer; the rest runs as in seal, without header
    // and records.
    Sink sink = [&writer](const unsigned char* p, std::size_t n) { return writer.write(p, n); };
    Deflater deflater;
    if (auto e = deflater.start(level)) return Status::fail("Compress: " + *e);
    if (auto e = feed(deflater, sink)) return Status::fail("Compress: " + *e);
    std::optional<std::string> err = deflater.finish(sink);
    if (!err) err = writer.sync();
    if (!err) err = out.close();
    if (err) return Status::fail("Finalize gzip: " + *err);
    return done();
}

// Runs `write` with a feed of the source file, opened before the target is made.
template <typename Write>
Status from_file(const fs::path& source, Write write) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return Status::fail("Read temp DB: " + errno_text(errno));
    // The feed holds just the number. It stays valid because write runs to its end before the Fd
    // above closes the file.
    const int fd = in.fd;
    return write([fd](Deflater& deflater, const Sink& sink) { return compress_file(fd, deflater, sink); });
}

}  // namespace

Status write_encrypted_backup(const fs::path& source, const fs::path& target, int level, std::string_view passphrase) {
    // Tested before the source is opened, so a weak passphrase is reported even when the source is
    // missing.
    if (auto strong = check_backup_passphrase(passphrase); !strong) return strong;
    return from_file(source, [&](const Feed& feed) { return seal_with_random(feed, target, level, passphrase); });
}

// Salt and prefix come from the caller. The same pair with the same passphrase must not serve two
// different contents, as key and nonces would repeat.
Status write_encrypted_backup_with(const fs::path& source, const fs::path& target, int level,
                                   std::string_view passphrase, std::string_view salt, std::string_view nonce_prefix) {
    if (auto strong = check_backup_passphrase(passphrase); !strong) return strong;
    return from_file(source, [&](const Feed& feed) { return seal(feed, target, level, passphrase, salt, nonce_prefix); });
}

Status write_encrypted_backup_of(std::string_view source, const fs::path& target, int level, std::string_view passphrase) {
    return seal_with_random(feed_bytes(source), target, level, passphrase);
}

Status write_gzip_file(const fs::path& source, const fs::path& target, int level) {
    return from_file(source, [&](const Feed& feed) { return gzip_into(feed, target, level); });
}

Status write_gzip_of(std::string_view source, const fs::path& target, int level) {
    return gzip_into(feed_bytes(source), target, level);
}

std::size_t backup_unpack_limit() { return static_cast<std::size_t>(sql::largest_backup_in_memory()); }

// The readers compare errors with this text to recognise the limit, so it must depend on the limit
// alone. 2147483648 >> 20 shows as 2048 MiB.
std::string unpack_limit_text(std::size_t limit) {
    return "This backup would unpack to more than " + std::to_string(limit >> 20) +
           " MiB, more than this device can restore.";
}

Result<DatabaseImage> read_backup_image(const fs::path& path, const std::optional<std::string>& passphrase,
                                        const fs::path& scratch_dir, std::size_t limit, std::size_t in_memory) {
    using R = Result<DatabaseImage>;
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return R::fail("Cannot open file: " + errno_text(errno));
    // The content decides the kind of backup, not the file's name.
    const bool encrypted = starts_with_magic(file.fd);
    BufferedReader in(file.fd);
    ImageWriter writer(scratch_dir, in_memory);
    if (encrypted) return read_encrypted(in, file.fd, passphrase, limit, std::move(writer));
    // A plain backup starts with the 8 bytes that the magic test has already taken.
    if (::lseek(file.fd, 0, SEEK_SET) != 0) return R::fail("Not a valid backup file: " + errno_text(errno));
    auto out = inflate_image([&in](unsigned char* p, std::size_t n) { return in.read_some(p, n); }, limit, true,
                             std::move(writer));
    if (!out && out.error() != unpack_limit_text(limit) && out.error() != kBackupNotValid)
        return R::fail("Not a valid backup file: " + out.error());
    return out;
}

Result<std::string> read_encrypted_backup(const fs::path& path, const std::optional<std::string>& passphrase,
                                          std::size_t limit) {
    // A plain gzip backup is accepted as well, since the kind is chosen inside. The largest
    // in-memory size goes with the empty scratch folder, as the image is returned as one string.
    auto image = read_backup_image(path, passphrase, {}, limit, std::numeric_limits<std::size_t>::max());
    if (!image) return Result<std::string>::fail(image.error(), image.code());
    return std::move(*image).release();
}

// Takes any content and ignores bytes after the member; gunzip_database refuses both trailing
// bytes and what cannot be a database.
Result<std::string> gunzip_member(std::string_view bytes, std::size_t limit) { return gunzip_bytes(bytes, limit, false); }

Result<std::string> gunzip_database(std::string_view bytes, std::size_t limit) { return gunzip_bytes(bytes, limit, true); }

Result<std::string> gunzip_fd_database(int fd, std::size_t limit) {
    // Starts at the descriptor's present position and reads ahead, so that position means nothing
    // afterwards. Closing it stays with the caller.
    BufferedReader in(fd);
    return inflate_member([&in](unsigned char* p, std::size_t n) { return in.read_some(p, n); }, limit, true);
}

Result<std::string> gunzip_bytes(std::string_view bytes, std::size_t limit, bool database) {
    std::size_t pos = 0;
    return inflate_member(
        [&](unsigned char* p, std::size_t n) -> Result<std::size_t> {
            // Once all bytes are given out take is 0, which inflate_image understands as the end
            // of the source.
            std::size_t take = std::min(n, bytes.size() - pos);
            std::memcpy(p, bytes.data() + pos, take);
            pos += take;
            return take;
        },
        limit, database);
}

Result<DatabaseImage> gunzip_database_image(std::string_view bytes, const fs::path& scratch_dir, std::size_t limit,
                                            std::size_t in_memory) {
    // Captured by reference, which holds because the pull is used only during this call.
    std::size_t pos = 0;
    return inflate_image(
        [&](unsigned char* p, std::size_t n) -> Result<std::size_t> {
            std::size_t take = std::min(n, bytes.size() - pos);
            std::memcpy(p, bytes.data() + pos, take);
            pos += take;
            return take;
        },
        limit, true, ImageWriter(scratch_dir, in_memory));
}

Result<DatabaseImage> gunzip_fd_database_image(int fd, const fs::path& scratch_dir, std::size_t limit, std::size_t in_memory) {
    BufferedReader in(fd);
    return inflate_image([&in](unsigned char* p, std::size_t n) { return in.read_some(p, n); }, limit, true,
                         ImageWriter(scratch_dir, in_memory));
}

Result<std::string> gunzip_fd_member(int fd, std::size_t limit) {
    BufferedReader in(fd);
    return inflate_member([&in](unsigned char* p, std::size_t n) { return in.read_some(p, n); }, limit);
}

bool is_encrypted_backup(const fs::path& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A file that can't be opened gives the same answer as a plain one.
    if (file.fd < 0) return false;
    return starts_with_magic(file.fd);
}

}  // namespace qm::db_crypto
