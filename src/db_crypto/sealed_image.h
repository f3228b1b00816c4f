#pragma once
// A database image unpacked from a backup, held so that its size never
// decides the memory it takes: in memory up to kImageInMemory bytes, and
// past that in a scratch file of the data folder that has no name (it goes
// with the process, however that ends) and holds the image sealed with a key
// that only this object knows (AES-256-CTR, written once, front to back). No
// plaintext byte of a large image reaches the disk; SQLite reads it through
// a read-only VFS that opens the seal page by page.
#include "db_crypto/database.h"
#include "db_crypto/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::db_crypto {

// Past this many bytes an unpacking image goes to its sealed file.
inline constexpr std::size_t kImageInMemory = std::size_t{128} << 20;

class DatabaseImage {
public:
    // An image held in memory.
    static DatabaseImage held(std::string bytes);

    DatabaseImage();
    DatabaseImage(DatabaseImage&&) noexcept;
    DatabaseImage& operator=(DatabaseImage&&) noexcept;
    ~DatabaseImage();

    std::uint64_t size() const;
    // Its first bytes (all of it when held, else at least the first 64 KiB).
    std::string_view head() const;
    // Whether it is held in memory; bytes() is then the whole image.
    bool in_memory() const;
    std::string_view bytes() const;
    // The bytes of an image held in memory, given up.
    std::string release() &&;

    // A read-only connection on the image: in place in memory, or through
    // the sealed file. A write-ahead-log image reads as the rollback form.
    // The image must outlive the handle.
    Result<DbHandle> open() const;
    // The whole image written into a new owner-only file at `target`
    // (used for an image that is itself an encrypted database), flushed.
    std::optional<std::string> copy_to(const std::filesystem::path& target) const;

    // The sealed file behind a large image (its VFS reads it).
    struct Sealed;

private:
    friend class ImageWriter;
    std::string memory_;
    std::unique_ptr<Sealed> sealed_;
};

// Builds an image piece by piece as it unpacks: in memory until it passes
// `in_memory` bytes, then into a sealed file in `scratch_dir`.
class ImageWriter {
public:
    explicit ImageWriter(std::filesystem::path scratch_dir, std::size_t in_memory = kImageInMemory);
    std::optional<std::string> append(const unsigned char* p, std::size_t n);
    std::uint64_t size() const;
    // The first bytes written (at least 64 KiB once that many were).
    std::string_view head() const;
    DatabaseImage finish() &&;

private:
    std::filesystem::path dir_;
    std::size_t in_memory_;
    DatabaseImage image_;
};

}  // namespace qm::db_crypto
