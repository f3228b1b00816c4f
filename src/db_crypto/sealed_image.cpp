/*
 * Holds a database image that arrives piece by piece, in memory while it is small and past a limit
 * in a nameless temporary file encrypted with AES-256 in counter mode, and lets SQLite read it
 * there. ImageWriter::append fills the image and finish registers a sealed one by name;
 * DatabaseImage::open then gives SQLite that name through a read-only VFS, whose reads find the
 * image in the registry and decrypt just the range asked for. The registry holds bare pointers, so
 * an image has to outlive each connection opened on it. The key lives only in the image object and
 * is wiped with it.
 */
#include "db_crypto/sealed_image.h"

#include "db_crypto/inspect.h"
#include "db_crypto/key_wrap.h"
#include "db_crypto/text_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHead = std::size_t{64} << 10;
constexpr const char* kVfsName = "quillmer-sealed-image";
// The names the VFS gives its images; any other name is the system's file.
constexpr std::string_view kNamePrefix = "/quillmer-sealed-image-";

}  // namespace

// The part of an image that lives on disk. It is held by pointer, so its address stays the same
// when the owning DatabaseImage is moved; the registry and open SQLite files rely on that.
struct DatabaseImage::Sealed {
    int fd = -1;
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 16> iv{};
    // Bytes written in full so far. Counter mode adds no padding, so this is both the plaintext
    // length and the file's length, and an offset means the same place in either.
    std::uint64_t size = 0;
    std::string head;
    // Registry key and the file name SQLite sees. It is set when sealing begins but can be looked
    // up only after finish().
    std::string name;
    ~Sealed();
    // Encrypts or decrypts (the same in counter mode) `n` bytes at `offset` of the image.
    bool crypt(std::uint64_t offset, const unsigned char* in, unsigned char* out, std::size_t n) const;
};

namespace {

// Guards the map alone: take it before calling registry(). It does not keep an image alive once
// find_image has returned its pointer.
std::mutex registry_mutex;
std::map<std::string, const DatabaseImage::Sealed*, std::less<>>& registry() {
    static std::map<std::string, const DatabaseImage::Sealed*, std::less<>> images;
    return images;
}

const DatabaseImage::Sealed* find_image(std::string_view name) {
    std::lock_guard hold(registry_mutex);
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

// One open image: the VFS's own file; every other file a connection opens
// (its sorter's temporary files) is the system VFS's, in the same room.
struct SealedFile {
    // Has to stay the first member: SQLite hands back a sqlite3_file pointer, which the methods
    // cast to SealedFile.
    sqlite3_file base;
    const DatabaseImage::Sealed* image;
};

sqlite3_vfs* system_vfs() { return sqlite3_vfs_find(nullptr); }

// The descriptor belongs to the image, not to the connection, so closing the connection leaves the
// image ready to be opened again.
int sealed_close(sqlite3_file*) { return SQLITE_OK; }

// Reads with pread and decrypts from the exact offset, so no file position or cipher state is kept
// between calls. Past the end the buffer is filled with zeros, as SQLite requires of a short read:
// with an image of 10000 bytes, 4096 bytes asked at 8192 give 1808 real bytes, 2288 zeros and
// SQLITE_IOERR_SHORT_READ.
int sealed_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    const auto* image = reinterpret_cast<SealedFile*>(f)->image;
    auto* dest = static_cast<unsigned char*>(out);
    const auto want = static_cast<std::uint64_t>(amount);
    const auto at = static_cast<std::uint64_t>(offset);
    const std::uint64_t have = at >= image->size ? 0 : std::min(want, image->size - at);
    std::vector<unsigned char> sealed(have);
    std::size_t got = 0;
    while (got < have) {
        ssize_t r = ::pread(image->fd, sealed.data() + got, have - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        // `have` is already cut to the image's size, so an end of file here means the file is
        // shorter than recorded: an error, not a short read.
        if (r <= 0) return SQLITE_IOERR_READ;
        got += static_cast<std::size_t>(r);
    }
    if (have > 0 && !image->crypt(at, sealed.data(), dest, have)) return SQLITE_IOERR_READ;
    // A write-ahead-log image reads as the rollback form: the log is not part of a backup.
    for (std::uint64_t i : {18u, 19u})
        if (i >= at && i < at + have && dest[i - at] == 2) dest[i - at] = 1;
    if (have < want) {
        std::memset(dest + have, 0, want - have);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int sealed_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int sealed_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int sealed_sync(sqlite3_file*, int) { return SQLITE_OK; }
int sealed_size(sqlite3_file* f, sqlite3_int64* size) {
    *size = static_cast<sqlite3_int64>(reinterpret_cast<SealedFile*>(f)->image->size);
    return SQLITE_OK;
}
// Locks always succeed because nothing can change a finished image; the write methods above
// refuse.
int sealed_lock(sqlite3_file*, int) { return SQLITE_OK; }
int sealed_check_lock(sqlite3_file*, int* out) {
    *out = 0;
    return SQLITE_OK;
}
int sealed_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int sealed_sector(sqlite3_file*) { return 4096; }
int sealed_characteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

// Version 1 has no shared-memory methods, which a write-ahead-log database would need. It suffices
// because sealed_read shows such an image in rollback form.
const sqlite3_io_methods sealed_methods = {
    1, sealed_close, sealed_read, sealed_write, sealed_truncate, sealed_sync, sealed_size, sealed_lock, sealed_lock,
    sealed_check_lock, sealed_control, sealed_sector, sealed_characteristics,
};

// Besides the image, a connection may open temporary files (with a null name) and attached
// databases, such as the one a plaintext restore is exported into. Those go to the system VFS,
// which puts its own methods into `file`, so their later reads and writes bypass this code.
int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    if (name != nullptr && std::string_view(name).rfind(kNamePrefix, 0) == 0) {
        // Only a main database may bear an image's name; a journal or log under that prefix is
        // refused.
        const auto* image = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? find_image(name) : nullptr;
        if (image == nullptr) return SQLITE_CANTOPEN;
        auto* sealed = reinterpret_cast<SealedFile*>(file);
        sealed->base.pMethods = &sealed_methods;
        sealed->image = image;
        if (out_flags != nullptr) *out_flags = SQLITE_OPEN_READONLY;
        return SQLITE_OK;
    }
    sqlite3_vfs* sys = system_vfs();
    return sys->xOpen(sys, name, file, flags, out_flags);
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync) {
    if (std::string_view(name).rfind(kNamePrefix, 0) == 0) return SQLITE_IOERR_DELETE;
    return system_vfs()->xDelete(system_vfs(), name, sync);
}
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    // An image has no journal nor log beside it.
    if (std::string_view(name).rfind(kNamePrefix, 0) == 0) {
        *out = 0;
        return SQLITE_OK;
    }
    return system_vfs()->xAccess(system_vfs(), name, flags, out);
}
// An image's name is kept as it is, since find_image needs the exact string that finish()
// registered.
int vfs_full_path(sqlite3_vfs*, const char* name, int n, char* out) {
    if (std::string_view(name).rfind(kNamePrefix, 0) == 0) {
        sqlite3_snprintf(n, out, "%s", name);
        return SQLITE_OK;
    }
    return system_vfs()->xFullPathname(system_vfs(), name, n, out);
}
// Extensions cannot be loaded through this VFS: opening one yields null and the error text below.
void* vfs_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void vfs_dl_error(sqlite3_vfs*, int n, char* out) { sqlite3_snprintf(n, out, "no extensions"); }
void (*vfs_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void vfs_dl_close(sqlite3_vfs*, void*) {}
int vfs_randomness(sqlite3_vfs*, int n, char* out) { return system_vfs()->xRandomness(system_vfs(), n, out); }
int vfs_sleep(sqlite3_vfs*, int us) { return system_vfs()->xSleep(system_vfs(), us); }
int vfs_time(sqlite3_vfs*, double* out) { return system_vfs()->xCurrentTime(system_vfs(), out); }
int vfs_last_error(sqlite3_vfs*, int, char*) { return 0; }
int vfs_time64(sqlite3_vfs*, sqlite3_int64* out) {
    sqlite3_vfs* sys = system_vfs();
    if (sys->iVersion >= 2 && sys->xCurrentTimeInt64 != nullptr) return sys->xCurrentTimeInt64(sys, out);
    double now = 0;
    // The older call answers in days, the newer one in milliseconds: half a day becomes 43200000.
    const int rc = sys->xCurrentTime(sys, &now);
    *out = static_cast<sqlite3_int64>(now * 86400000.0);
    return rc;
}

// Registered once, never as the default.
const char* sealed_vfs() {
    static sqlite3_vfs vfs = [] {
        // sqlite3_vfs_find needs an initialized library, and the sizes below are taken from the
        // system VFS.
        sqlite3_initialize();
        sqlite3_vfs v{};
        v.iVersion = 2;
        // SQLite allocates this many bytes for a file before xOpen decides whose it is, so the
        // room must fit the larger of the two kinds.
        v.szOsFile = std::max<int>(static_cast<int>(sizeof(SealedFile)), system_vfs()->szOsFile);
        v.mxPathname = std::max(512, system_vfs()->mxPathname);
        v.zName = kVfsName;
        v.xOpen = vfs_open;
        v.xDelete = vfs_delete;
        v.xAccess = vfs_access;
        v.xFullPathname = vfs_full_path;
        v.xDlOpen = vfs_dl_open;
        v.xDlError = vfs_dl_error;
        v.xDlSym = vfs_dl_sym;
        v.xDlClose = vfs_dl_close;
        v.xRandomness = vfs_randomness;
        v.xSleep = vfs_sleep;
        v.xCurrentTime = vfs_time;
        v.xGetLastError = vfs_last_error;
        v.xCurrentTimeInt64 = vfs_time64;
        return v;
    }();
    static std::once_flag registered;
    // The 0 keeps the system VFS the default. Were this one the default, system_vfs() would return
    // it and each forwarded call would call itself without end.
    std::call_once(registered, [] { sqlite3_vfs_register(&vfs, 0); });
    return kVfsName;
}

// A file in `dir` that no name leads to: gone when it is closed, or when the
// process ends however it ends. Where the file system cannot make one, a
// named file is made and unlinked at once.
int nameless_file(const fs::path& dir) {
#ifdef O_TMPFILE
    // The flag may be known to the build and still be refused by the folder's file system; the
    // named file below is then tried.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string templ = (dir / "quillmer.image-XXXXXX").string();
    int fd2 = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd2 >= 0) ::unlink(templ.c_str());
    return fd2;
}

}  // namespace

// The name leaves the registry before the descriptor closes, so no new lookup can reach a dying
// image. An image that was never finished is not in the map, and erasing it does nothing.
DatabaseImage::Sealed::~Sealed() {
    if (!name.empty()) {
        std::lock_guard hold(registry_mutex);
        registry().erase(name);
    }
    if (fd >= 0) ::close(fd);
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(head.data(), head.size());
}

// Works from any offset, without the bytes before it. For offset 4100 the block index is 256 and 4
// bytes of keystream are skipped; adding 256 to the start value raises its second-last byte by
// one.
bool DatabaseImage::Sealed::crypt(std::uint64_t offset, const unsigned char* in, unsigned char* out, std::size_t n) const {
    // The counter block of the 16 bytes that hold `offset`: the random start plus their index.
    std::array<unsigned char, 16> counter = iv;
    std::uint64_t add = offset / 16;
    unsigned carry = 0;
    // Adds the index as a big-endian number, last byte first, to match how the cipher steps its
    // counter. A last byte of 0xFF plus 1 becomes 0 and carries 1 into the byte before it.
    for (int i = 15; i >= 0; --i) {
        const unsigned sum = counter[i] + static_cast<unsigned>(add & 0xFF) + carry;
        counter[i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
        add >>= 8;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), counter.data()) != 1) return false;
    int len = 0;
    const int skip = static_cast<int>(offset % 16);
    // Encrypting throwaway bytes moves the keystream to the position of `offset` within its block.
    if (skip > 0) {
        unsigned char pad[16] = {};
        if (EVP_EncryptUpdate(ctx.get(), pad, &len, pad, skip) != 1) return false;
    }
    while (n > 0) {
        // OpenSSL takes the length as an int, so larger amounts go in pieces of at most 1 GiB.
        const int piece = static_cast<int>(std::min<std::size_t>(n, 1u << 30));
        if (EVP_EncryptUpdate(ctx.get(), out, &len, in, piece) != 1) return false;
        in += piece;
        out += piece;
        n -= static_cast<std::size_t>(piece);
    }
    return true;
}

DatabaseImage DatabaseImage::held(std::string bytes) {
    DatabaseImage image;
    image.memory_ = std::move(bytes);
    return image;
}

DatabaseImage::DatabaseImage() = default;
DatabaseImage::DatabaseImage(DatabaseImage&&) noexcept = default;
DatabaseImage& DatabaseImage::operator=(DatabaseImage&&) noexcept = default;
DatabaseImage::~DatabaseImage() = default;

std::uint64_t DatabaseImage::size() const { return sealed_ ? sealed_->size : memory_.size(); }
// A sealed image answers at most kHead bytes, one in memory answers all of them, so callers cannot
// count on a fixed length.
std::string_view DatabaseImage::head() const { return sealed_ ? std::string_view(sealed_->head) : std::string_view(memory_); }
bool DatabaseImage::in_memory() const { return !sealed_; }
// Empty for a sealed image, whose bytes have left memory_; the same holds for release(). Ask
// in_memory() first.
std::string_view DatabaseImage::bytes() const { return memory_; }
std::string DatabaseImage::release() && { return std::move(memory_); }

// Success does not yet prove a database, since SQLite reads the content only when it is first
// used.
Result<DbHandle> DatabaseImage::open() const {
    using R = Result<DbHandle>;
    if (!sealed_) return open_image_in_memory(memory_);
    const std::string uri = "file:" + sealed_->name + "?immutable=1&mode=ro";
    sqlite3* raw = nullptr;
    // The URI makes the image itself read-only, while the read-write and create flags remain in
    // force for databases attached later, which a restore needs to create its staging file.
    const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   sealed_vfs());
    DbHandle db(raw);
    // Reduces an extended code to its primary one: SQLITE_IOERR_READ, 266, becomes 10.
    if (rc != SQLITE_OK) return R::fail(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc), rc & 0xFF);
    return db;
}

// Writes the image's bytes unsealed, exactly as they were appended, without the format change
// sealed_read makes. stage_restore therefore uses it only for images that are not plaintext
// databases. A failure can leave a partial target, which the caller has to remove.
std::optional<std::string> DatabaseImage::copy_to(const fs::path& target) const {
    if (!sealed_) return write_file_synced(target, memory_, 0600);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return errno_text(errno);
    std::vector<unsigned char> sealed(1u << 20), plain(1u << 20);
    std::optional<std::string> err;
    for (std::uint64_t at = 0; at < sealed_->size && !err;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sealed.size(), sealed_->size - at));
        const ssize_t r = ::pread(sealed_->fd, sealed.data(), n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            err = r < 0 ? errno_text(errno) : std::string("the image ended early");
            break;
        }
        const auto got = static_cast<std::size_t>(r);
        if (!sealed_->crypt(at, sealed.data(), plain.data(), got)) err = std::string("the image could not be read");
        for (std::size_t done = 0; !err && done < got;) {
            const ssize_t w = ::write(out, plain.data() + done, got - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) err = errno_text(errno);
            else done += static_cast<std::size_t>(w);
        }
        // Moves on by what was really read; crypt accepts any offset, so a short read needs no
        // alignment.
        at += got;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    // Flushed before closing, so success means the data was handed to the disk. The descriptor is
    // closed in any case, and the first error is the one reported.
    if (!err && ::fsync(out) != 0) err = errno_text(errno);
    if (::close(out) != 0 && !err) err = errno_text(errno);
    return err;
}

ImageWriter::ImageWriter(fs::path scratch_dir, std::size_t in_memory) : dir_(std::move(scratch_dir)), in_memory_(in_memory) {}

std::uint64_t ImageWriter::size() const { return image_.size(); }
std::string_view ImageWriter::head() const { return image_.head(); }

// With a limit of 1000 and 900 bytes held, 100 more stay in memory, but 200 more seal the image:
// the 900 go to offset 0 and the 200 to offset 900. Once sealed, an image never returns to memory.
std::optional<std::string> ImageWriter::append(const unsigned char* p, std::size_t n) {
    auto& sealed = image_.sealed_;
    if (!sealed && image_.memory_.size() + n <= in_memory_) {
        image_.memory_.append(reinterpret_cast<const char*>(p), n);
        return std::nullopt;
    }
    if (!sealed) {
        // Past the memory's share: what is held goes first, then the rest follows it.
        if (dir_.empty()) return std::string("there is no folder to unpack a large backup into");
        auto made = std::make_unique<DatabaseImage::Sealed>();
        made->fd = nameless_file(dir_);
        if (made->fd < 0) return "Write temp file: " + errno_text(errno);
        // Each image gets its own key and counter start. Up to here a failure drops only `made`,
        // and the bytes in memory stay as they were.
        if (auto r = random_bytes(made->key.data(), made->key.size()); !r) return "random: " + r.error();
        if (auto r = random_bytes(made->iv.data(), made->iv.size()); !r) return "random: " + r.error();
        static std::atomic<unsigned> next{0};
        // The process id and a running number keep names apart, so one image's entry cannot
        // replace another's in the registry.
        made->name = std::string(kNamePrefix) + std::to_string(::getpid()) + "-" + std::to_string(++next);
        std::string held = std::move(image_.memory_);
        image_.memory_ = std::string();
        made->head = held.substr(0, kHead);
        sealed = std::move(made);
        // `sealed` is set by now, so this call and the next take the path below and do not come
        // back here.
        auto err = append(reinterpret_cast<const unsigned char*>(held.data()), held.size());
        OPENSSL_cleanse(held.data(), held.size());
        if (err) return err;
        return append(p, n);
    }
    std::vector<unsigned char> out(n);
    if (!sealed->crypt(sealed->size, p, out.data(), n)) return std::string("the image could not be sealed");
    if (sealed->head.size() < kHead)
        sealed->head.append(reinterpret_cast<const char*>(p), std::min(n, kHead - sealed->head.size()));
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(sealed->fd, out.data() + done, n - done, static_cast<off_t>(sealed->size + done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return "Write temp file: " + errno_text(errno);
        done += static_cast<std::size_t>(w);
    }
    // Advanced only after the whole piece is written, so the size never covers bytes missing from
    // the file.
    sealed->size += n;
    return std::nullopt;
}

// Registration comes last, so SQLite cannot open an image that is still being filled. An image in
// memory needs no entry, as open() does not look it up by name.
DatabaseImage ImageWriter::finish() && {
    if (image_.sealed_) {
        std::lock_guard hold(registry_mutex);
        registry()[image_.sealed_->name] = image_.sealed_.get();
    }
    return std::move(image_);
}

}  // namespace qm::db_crypto
