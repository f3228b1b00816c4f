/*
 * Reads whole files or descriptors, examines and removes paths, and replaces files so that the new
 * content survives a crash. The replacing path runs in a fixed order: write_file_synced fills and
 * flushes a temporary file, then commit_rename puts it in place and flushes the folder. Mind the
 * two meanings of nullopt: from the writing functions it is success, from read_whole_file it is
 * failure.
 */
#include "db_crypto/text_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qm::db_crypto {

namespace fs = std::filesystem;

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

std::string errno_text(int err) { return os_error_text(err); }

std::size_t read_up_to(int fd, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, out + got, n - got);
        // A signal interrupted the read before any byte came; nothing is lost by asking again.
        if (r < 0 && errno == EINTR) continue;
        // End of file (0) and an error (-1) both end the loop, so a short count does not say which
        // it was. With n = 16 and 10 bytes left, the reads give 10, then 0, and the answer is 10.
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

bool path_exists(const fs::path& path) {
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

fs::path with_suffix(fs::path path, const char* suffix) {
    // += appends to the text as it is, where /= would start a new path component.
    path += suffix;
    return path;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::optional<std::string> write_file_synced(const fs::path& path, std::string_view bytes, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno_text(errno);
    // A file left from earlier keeps its mode through O_TRUNC; a secret must not.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        return errno_text(err);
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return errno_text(err);
        }
        // write may take fewer bytes than asked: of 100 bytes with 60 taken, p moves on by 60 and
        // 40 are left for the next round.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A write that succeeded may still be in the system's cache. Flushing here lets a device error
    // show before a caller renames the file into place.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return errno_text(err);
    }
    if (::close(fd) != 0) return errno_text(errno);
    return std::nullopt;
}

std::optional<std::string> commit_rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_text(errno);
    fs::path folder = to.parent_path();
    // A bare file name has an empty parent path, which means the current folder.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already taken effect, so failing to open or flush the folder is not reported
    // as a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view bytes, unsigned mode) {
    // A sibling is in the same folder as the target, as rename cannot move a file across file
    // systems.
    fs::path tmp = path;
    tmp += ".tmp";
    if (auto err = write_file_synced(tmp, bytes, mode)) {
        ::unlink(tmp.c_str());
        return err;
    }
    if (auto err = commit_rename(tmp, path)) {
        ::unlink(tmp.c_str());
        return err;
    }
    return std::nullopt;
}

}  // namespace qm::db_crypto
