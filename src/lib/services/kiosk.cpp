/*
 * Keeps the kiosk-printing switch as a small file in the data folder and restarts the program in
 * place with execve. Setting the switch writes or removes that file. The restart asks for the
 * flag's state, builds the new environment from it, picks the program to start and then replaces
 * the process, so the switch has to be set before relaunch_process is called.
 */
#include "lib/services/kiosk.h"

#include "lib/kiosk_flag.h"
#include "lib/services/save_files.h"
#include "lib/text.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <cstdlib>

extern char** environ;

namespace qm {

namespace fs = std::filesystem;

Result<fs::path> kiosk_flag_path(const fs::path& app_data_dir) {
    if (app_data_dir.empty()) return Result<fs::path>::fail("no application data folder");
    if (auto err = platform::create_private_dirs(app_data_dir)) return Result<fs::path>::fail(*err);
    return Result<fs::path>::ok(app_data_dir / kKioskFlagFile);
}

// A folder that cannot be made or a file that cannot be read counts as off; the caller sees no
// error.
bool get_kiosk_printing(const fs::path& app_data_dir) {
    auto path = kiosk_flag_path(app_data_dir);
    if (!path) return false;
    auto content = read_whole_file(path.value());
    return content && kiosk_flag_content_on(content.value());
}

std::optional<std::string> set_kiosk_printing(const fs::path& app_data_dir, bool enabled) {
    auto path = kiosk_flag_path(app_data_dir);
    if (!path) return path.error();
    if (enabled) return write_whole_file(path.value(), "1");
    // ENOENT counts as success: switching off twice ends in the same state, no file.
    if (::unlink(path.value().c_str()) != 0 && errno != ENOENT) return os_error_text(errno);
    return std::nullopt;
}

std::vector<std::string> relaunch_environment(char** env, bool flag_on) {
    const std::string ours = std::string(kKioskEnvVar) + "=" + kKioskEnvValue;
    std::vector<std::string> out;
    for (char** e = env; e != nullptr && *e != nullptr; ++e) {
        // The whole NAME=value entry is compared, so the same variable with a different value is
        // kept.
        if (!flag_on && ours == *e) continue;
        out.emplace_back(*e);
    }
    return out;
}

namespace {

// Every descriptor but the standard three is closed by the exec: the new
// start opens its own (the instance lock among them).
void close_on_exec_above_stderr() {
    // The entries here are named by descriptor number; the strtol test skips "." and "..". The
    // listing's own descriptor is left to closedir.
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return;
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(d);
}

}  // namespace

namespace {

constexpr std::string_view kDeleted = " (deleted)";

std::string exe_link() {
    char exe[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
}

bool replaced(const std::string& link) {
    return link.size() > kDeleted.size() && link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0;
}

bool program_file_is_running_image() { return !replaced(exe_link()); }

}  // namespace

fs::path running_program() {
    std::string link = exe_link();
    if (replaced(link)) link.resize(link.size() - kDeleted.size());
    return link;
}

void relaunch_process(const std::vector<std::string>& args, const fs::path& app_data_dir) {
    std::vector<std::string> env = relaunch_environment(environ, kiosk_flag_on(app_data_dir));
    std::vector<char*> envp;
    // These pointers reach into the strings of env, which must stay unchanged until execve.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // This link opens the running image even after its file was removed, so it remains the choice
    // when nothing executable lies at the path.
    std::string self = "/proc/self/exe";
    const fs::path file = running_program();
    std::string program = file.empty() ? std::string("quillmer") : file.string();
    // An installed update has replaced the program's file: the running image
    // is the old one, so the new start goes by the path.
    if (!program_file_is_running_image() && access(program.c_str(), X_OK) == 0) self = program;
    std::vector<std::string> argv_store;
    argv_store.push_back(program);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A successful exec discards this process's memory, unwritten stdio buffers included.
    std::fflush(nullptr);
    close_on_exec_above_stderr();
    // The new start must not inherit signals blocked by this thread.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execve(self.c_str(), argv.data(), envp.data());
    std::fprintf(stderr, "relaunch failed: %s\n", os_error_text(errno).c_str());
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors.
    _exit(0);
}

}  // namespace qm
