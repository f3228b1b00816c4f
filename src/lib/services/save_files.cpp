/*
 * Turns a requested file name and some bytes into a file in the first folder that answers, and
 * holds the plain helpers that read and write a whole file. save_to_folder leads the way: it
 * cleans the name, picks a folder, refuses one that resolves into the data folder, makes the
 * folder, and then has the target checked and the bytes placed. The refusal must come before the
 * folder is made, because making it would already change the place being protected.
 * write_whole_file and read_whole_file work directly on descriptors and take no part in that path.
 */
#include "lib/services/save_files.h"

#include "lib/services/save_target.h"
#include "lib/text.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

namespace fs = std::filesystem;

bool is_safe_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    // The length 3 keeps the NUL in the searched set; a view made from the literal alone would end
    // before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    if (name == "." || name == "..") return false;
    auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // "C:a.csv" is refused here, while "ab:c" passes because its colon comes third.
    if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return false;
    return true;
}

std::optional<std::string> sanitize_save_filename(std::string_view requested) {
    auto cut = requested.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? requested : requested.substr(cut + 1);
    std::string_view name = trim_white_space(last);
    if (!is_safe_file_name(name)) return std::nullopt;
    return std::string(name);
}

SaveFolders SaveFolders::platform(fs::path app_data_dir) {
    // The inner lambda keeps only the pointer, which stays valid because the arguments below are
    // string literals.
    auto user = [](const char* which) {
        return [which]() -> Result<fs::path> {
            if (auto p = platform::user_dir(which)) return Result<fs::path>::ok(*p);
            return Result<fs::path>::fail(std::string("no ") + which + " folder: HOME is not set");
        };
    };
    SaveFolders f;
    f.downloads = user("DOWNLOAD");
    f.documents = user("DOCUMENTS");
    f.app_data = [dir = std::move(app_data_dir)]() -> Result<fs::path> {
        if (dir.empty()) return Result<fs::path>::fail("no application data folder");
        return Result<fs::path>::ok(dir);
    };
    return f;
}

Result<fs::path> resolve_save_folder(const SaveFolders& folders) {
    // An unset entry is passed over like a failing one, and the reason of a failed entry is
    // dropped. Only the data folder's own failure reaches the caller.
    if (folders.downloads)
        if (auto r = folders.downloads()) return r;
    if (folders.documents)
        if (auto r = folders.documents()) return r;
    if (!folders.app_data) return Result<fs::path>::fail("no application data folder");
    return folders.app_data();
}

std::optional<std::string> write_whole_file(const fs::path& path, std::string_view data, bool follow_links) {
    // O_TRUNC empties an existing file at the open, before any new byte arrives. The mode 0600
    // counts only for a file created here; an existing one keeps its own. With O_NOFOLLOW the open
    // fails when the last part of the path is a link.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return os_error_text(errno);
    std::size_t done = 0;
    while (done < data.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers
        // the 6 that start at offset 4.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before the close, which may set errno itself.
            int e = errno;
            ::close(fd);
            return os_error_text(e);
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at the close, so its result counts too.
    if (::close(fd) != 0) return os_error_text(errno);
    return std::nullopt;
}

Result<std::string> read_whole_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<std::string>::fail(os_error_text(errno));
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return Result<std::string>::fail(os_error_text(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Result<std::string>::ok(std::move(out));
}

Result<std::string> save_to_folder(const SaveFolders& folders, std::string_view filename, std::string_view data) {
    using R = Result<std::string>;
    auto name = sanitize_save_filename(filename);
    if (!name) return R::fail("Invalid filename");
    auto folder = resolve_save_folder(folders);
    if (!folder) return R::fail("Could not resolve save directory: " + folder.error());
    fs::path data_dir;
    if (folders.app_data)
        if (auto own = folders.app_data()) data_dir = own.value();
    // The same rule as for a path the page names: a folder that leads into
    // the data folder (a link, or the last fallback itself) takes nothing,
    // and nothing is made there.
    std::error_code ec;
    // The folder may not exist yet, so only the existing part has its links resolved. It is
    // resolved here in full because refused_save_place resolves only the parent of what it is
    // given.
    const fs::path real_folder = fs::weakly_canonical(folder.value(), ec);
    if (ec) return R::fail("Could not create directory: " + ec.message());
    if (auto why = refused_save_place(data_dir, real_folder)) return R::fail("Failed to write file: " + *why);
    // A folder made here (Downloads, on a fresh account) is the user's alone, like the file.
    if (auto err = platform::create_private_dirs(folder.value())) return R::fail("Could not create directory: " + *err);
    // A file of that name is replaced without asking; a link by that name is
    // replaced, never followed, and the file is the owner's only.
    struct stat st {};
    if (::lstat((folder.value() / *name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return R::fail("Failed to write file: " + os_error_text(EISDIR));
    // Needs the folder to exist by now, as the target's parent is resolved strictly.
    auto target = usable_save_target(data_dir, folder.value() / *name, Replacing::Allowed);
    if (!target) return R::fail("Failed to write file: " + target.error());
    if (auto err = place_file(target.value().path, target.value().replaces, data)) return R::fail("Failed to write file: " + *err);
    return R::ok(utf8_lossy((folder.value() / *name).string()));
}

}  // namespace qm
