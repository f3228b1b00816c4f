// The whole program in serve mode ends cleanly on SIGTERM whichever of its
// threads the kernel hands the signal to. Libraries start threads of their
// own before the program can block signals in them (the web engine's script
// runtime does, at load), so a signal landing there must not end the process
// by the default action, as it did when the main thread was between printing
// its launch line and waiting for the signal.
#include "../db_crypto/custody_fixture.h"
#include "../program_child.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace qm::testing;
using qm::test::ProgramChild;
namespace fs = std::filesystem;

namespace {

// The ids of the process's threads, other than its main thread, that do not
// block `sig` and so may be picked to take a signal sent to the process.
std::vector<pid_t> threads_taking(pid_t pid, int sig) {
    std::vector<pid_t> found;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const pid_t tid = std::stoi(task.path().filename().string());
        if (tid == pid) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            if ((blocked & (1ULL << (sig - 1))) == 0) found.push_back(tid);
        }
    }
    return found;
}

}  // namespace

TEST(ExitSignalProcessTest, TerminateOnAnyThreadThatTakesItEndsTheProgramCleanly) {
    TempDir data;
    ProgramChild program(QM_BINARY, data.path, data.path / "stderr.log");
    ASSERT_TRUE(program.serving());
    const auto takers = threads_taking(program.pid(), SIGTERM);
    // Without any such thread the kernel could only pick the main thread,
    // and the case this test is about would not arise on this machine.
    if (takers.empty()) GTEST_SKIP() << "every thread but the main one blocks SIGTERM";
    ASSERT_EQ(syscall(SYS_tgkill, program.pid(), takers.front(), SIGTERM), 0);
    const int status = program.wait_for_exit();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
}
