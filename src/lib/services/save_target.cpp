/*
 * Decides whether a path may be written, and puts files there so that the final name never shows a
 * half-written one. usable_save_target normalises the wanted path, resolves its folder, applies
 * refused_save_place and answers the path and replace flag that place_file and place_copy take.
 * Both of these fill a temporary file in the target's folder and then move it into place. Two sets
 * shared by the whole process, under one mutex, hold what the save and folder dialogs answered: a
 * save answer is used up when taken, a folder answer stays.
 */
#include "lib/services/save_target.h"

#include "lib/text.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>

namespace qm {

namespace fs = std::filesystem;

namespace {

std::mutex answers_mutex;
std::set<std::string>& dialog_answers() {
    static std::set<std::string> answers;
    return answers;
}
std::set<std::string>& folder_answers() {
    static std::set<std::string> answers;
    return answers;
}

// Works on the text alone: "/a/./b/../x.csv" becomes "/a/x.csv", but links are not resolved. A
// path reached through a link is therefore a different key from the resolved one.
std::string answer_key(const fs::path& path) { return path.lexically_normal().string(); }
// A folder is the same with or without a trailing separator.
std::string folder_key(const fs::path& path) {
    // Normalising keeps a trailing slash, so "/a/b/" and "/a/b" would differ without the loop
    // below. Its size test keeps the root "/" from becoming empty.
    std::string key = answer_key(path);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// Compares whole path parts: against "/data", "/data/x" gives "x" and is inside, while "/database"
// gives "../database" and is not, though the text begins alike. The folder itself gives "." and
// counts as inside. Both paths must have their links resolved beforehand.
bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// The running program's own file, links resolved; empty when it cannot be told.
fs::path own_program() {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

std::string random_suffix() {
    static std::mutex m;
    static std::mt19937_64 gen{std::random_device{}()};
    // The generator changes its state on each call, so threads must take turns.
    std::lock_guard lock(m);
    // Sixteen hexadecimal digits and the closing NUL.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// Leaves the descriptor open on success and on failure; place_file, which opened it, closes it.
std::optional<std::string> write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// Moves the written file into its place; without `replace`, never over a file.
int move_into_place(const fs::path& from, const fs::path& to, bool replace) {
    // A rename swaps the name in one step and replaces a link at the target itself, not what it
    // points to.
    if (replace) return ::rename(from.c_str(), to.c_str());
    // The system checks for an existing name and moves in one step, so a file that appeared after
    // usable_save_target looked is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only the errors that mean the flag is not supported lead on to the fallbacks. Others, such
    // as EEXIST, stay in errno for place_file to report.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace move: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        (void)::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    // Nor links (a memory stick's FAT): looked at just before the move.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

}  // namespace

std::optional<std::string> refused_save_place(const fs::path& data_dir, const fs::path& place) {
    std::error_code ec;
    // Whatever links lead to its folder: the place as the system will reach
    // it. A link by its own name is replaced, never followed.
    const fs::path real = fs::weakly_canonical(place.parent_path(), ec) / place.filename();
    if (ec) return os_error_text(ec.value());
    if (!data_dir.empty()) {
        const fs::path home = fs::weakly_canonical(data_dir, ec);
        // A data folder that cannot be resolved refuses the place as well, since nothing then
        // shows that the place lies outside it.
        if (ec || real == home || inside(real, home)) return std::string("it is inside the application's own data folder");
    }
    if (const fs::path exe = own_program(); !exe.empty() && real == exe) return std::string("it is the program's own file");
    return std::nullopt;
}

Result<SaveTarget> usable_save_target(const fs::path& data_dir, const fs::path& wanted, Replacing replacing) {
    using R = Result<SaveTarget>;
    // The system calls take c_str(), which ends at the first NUL, so the path checked and the path
    // opened would differ.
    if (wanted.native().find('\0') != std::string::npos) return R::fail("the path holds a NUL character");
    if (wanted.empty() || !wanted.is_absolute()) return R::fail("give the file's full path");
    const fs::path normal = wanted.lexically_normal();
    const fs::path name = normal.filename();
    if (name.empty() || name == "." || name == "..") return R::fail("give the file's full path");
    std::error_code ec;
    const fs::path parent = normal.parent_path();
    // Unlike the weak form, this fails when the folder is missing; nothing is created here.
    const fs::path real_parent = fs::canonical(parent, ec);
    if (ec || !fs::is_directory(real_parent, ec)) return R::fail(os_error_text(ENOENT));
    // The name is joined unresolved, so a link by that name is judged as the link it is.
    const fs::path target = real_parent / name;
    if (auto why = refused_save_place(data_dir, target)) return R::fail(*why);
    struct stat st {};
    // lstat also finds a link whose target is gone, so such a name counts as taken. ENOENT alone
    // means the name is free.
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return R::fail(os_error_text(errno));
        return R::ok(SaveTarget{target, false});
    }
    if (S_ISDIR(st.st_mode)) return R::fail(target.string() + " is a folder");
    // The dialog's answer is taken only when something is there to replace, and is then used up.
    // It is looked up by the path as given, because the key is made without resolving links.
    const bool may_replace = replacing == Replacing::Allowed ||
                             (replacing == Replacing::Confirmed && take_save_dialog_answer(wanted));
    if (!may_replace) return R::fail(utf8_lossy(wanted.string()) + " already exists");
    return R::ok(SaveTarget{target, true});
}

std::optional<std::string> place_file(const fs::path& target, bool replace,
                                      const std::function<std::optional<std::string>(int fd)>& fill) {
    fs::path part;
    int fd = -1;
    // Only a name clash leads to another try, at most eight in all; other errors end the save at
    // once.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        // In the target's own folder, because a rename cannot cross file systems.
        part = target.parent_path() / (".quillmer-save-" + random_suffix() + ".part");
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return os_error_text(errno);
    }
    if (fd < 0) return os_error_text(EEXIST);
    std::optional<std::string> failed = fill(fd);
    // The content is flushed to disk before the move, so the final name does not come to stand for
    // data still unwritten.
    if (!failed && ::fsync(fd) != 0) failed = os_error_text(errno);
    // The close runs even after a failure, and the first error is the one kept.
    if (::close(fd) != 0 && !failed) failed = os_error_text(errno);
    if (!failed && move_into_place(part, target, replace) != 0) failed = os_error_text(errno);
    if (failed) (void)::unlink(part.c_str());
    return failed;
}

std::optional<std::string> place_file(const fs::path& target, bool replace, std::string_view data) {
    // The view is captured without copying the bytes, which holds because the lambda runs before
    // this call returns.
    return place_file(target, replace, [data](int fd) { return write_all(fd, data); });
}

std::optional<std::string> place_copy(const fs::path& source, const fs::path& target, bool replace) {
    // Opened first, so an unreadable source fails before a temporary file is made.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return os_error_text(errno);
    auto copied = place_file(target, replace, [in](int out) -> std::optional<std::string> {
        char buf[256 * 1024];
        for (;;) {
            const ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return os_error_text(errno);
            }
            if (n == 0) return std::nullopt;
            if (auto err = write_all(out, std::string_view(buf, static_cast<std::size_t>(n)))) return err;
        }
    });
    ::close(in);
    return copied;
}

void remember_save_dialog_answer(const fs::path& path) {
    std::lock_guard lock(answers_mutex);
    dialog_answers().insert(answer_key(path));
}

bool take_save_dialog_answer(const fs::path& path) {
    std::lock_guard lock(answers_mutex);
    // True once for each remembered path: a second call finds it gone, until the dialog answers it
    // again.
    return dialog_answers().erase(answer_key(path)) > 0;
}

void remember_folder_dialog_answer(const fs::path& path) {
    std::lock_guard lock(answers_mutex);
    folder_answers().insert(folder_key(path));
}

bool chosen_in_folder_dialog(const fs::path& path) {
    std::lock_guard lock(answers_mutex);
    return folder_answers().count(folder_key(path)) > 0;
}

}  // namespace qm
