#pragma once
// The whole program as a child process in serve mode on a data folder of
// its own: its launch line, calls over loopback HTTP, and its end.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace qm::test {

// Reads a descriptor line by line.
struct LineReader {
    int fd;
    std::string buffer;
    std::optional<std::string> next(int timeout_ms) {
        for (;;) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
            char b[4096];
            ssize_t n = read(fd, b, sizeof b);
            if (n <= 0) return std::nullopt;
            buffer.append(b, static_cast<std::size_t>(n));
        }
    }
};

// The environment of this process without the variables that choose the
// data folder and credential store, plus the given ones.
inline std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        bool drop = false;
        for (const char* name : {"QUILLMER_DATA_DIR=", "HOME=", "QUILLMER_CREDENTIALS=", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="})
            drop = drop || v.rfind(name, 0) == 0;
        if (!drop) env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

class ProgramChild {
public:
    // Starts `quillmer --serve --port 0` on `data_dir`; standard error goes
    // to `stderr_file` (appended).
    ProgramChild(const std::string& binary, const std::filesystem::path& data_dir, const std::filesystem::path& stderr_file) {
        std::vector<std::string> env = child_environment({"QUILLMER_DATA_DIR=" + data_dir.string(),
                                                          "HOME=" + data_dir.string(), "QUILLMER_CREDENTIALS=file"});
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = binary, serve = "--serve", port = "--port", zero = "0";
        char* argv[] = {program.data(), serve.data(), port.data(), zero.data(), nullptr};
        const std::string err_path = stderr_file.string();
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (err >= 0) dup2(err, 2);
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        close(out[1]);
        lines_.fd = out[0];
    }
    ~ProgramChild() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (lines_.fd >= 0) close(lines_.fd);
    }
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }

    // Waits for the next "Serving …" line (a restart prints a new one).
    bool serving(int timeout_ms = 30000) {
        static const std::regex line(R"(^Serving http://127\.0\.0\.1:(\d+)/#token=(\w+)$)");
        while (auto l = lines_.next(timeout_ms)) {
            std::smatch m;
            if (!std::regex_match(*l, m, line)) continue;
            port_ = std::stoi(m[1]);
            token_ = m[2];
            return true;
        }
        return false;
    }

    // One call; nullopt when no answer came (the process ended or restarted).
    httplib::Result call(const std::string& command, const std::string& json_args, int timeout_s = 60) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(timeout_s, 0);
        return client.Post("/ipc/" + command, {{"Authorization", "Bearer " + token_}}, json_args, "application/json");
    }

    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
    // Asks it to end and answers its exit status.
    int stop() {
        kill(pid_, SIGTERM);
        return wait_for_exit();
    }
    // Waits at most `limit` for it to end; its exit status, or none when it runs on.
    std::optional<int> wait_for_exit_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return status;
            }
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            usleep(5000);
        }
    }
    // Waits for it to end, however it was asked to, and answers its exit status.
    int wait_for_exit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    LineReader lines_{-1, {}};
    int port_ = 0;
    std::string token_;
};

// The program's resident memory in KiB from its /proc status: now ("VmRSS:"), or at its peak so far ("VmHWM:").
inline long child_kib(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

}  // namespace qm::test
