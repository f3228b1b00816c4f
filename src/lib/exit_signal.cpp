#include "lib/exit_signal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qm {
namespace {

int pipe_fds[2] = {-1, -1};

// Async-signal-safe: one write of one byte; a full pipe already holds a
// signal the waiter has not read, which is all it needs.
void on_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(pipe_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool install_exit_signals() {
    if (pipe_fds[0] >= 0) return true;
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

int wait_for_exit_signal() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(pipe_fds[0], &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return SIGTERM;  // the pipe is gone: nothing else can wake this thread
    }
}

}  // namespace qm
