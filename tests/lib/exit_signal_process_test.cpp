// The whole program in serve mode ends cleanly on SIGTERM whichever of its
// threads the kernel hands the signal to. Libraries start threads of their
// own before the program can block signals in them (the web engine's script
// runtime does, at load), so a signal landing there must not end the process
// by the default action, as it did when the main thread was between printing
// its launch line and waiting for the signal.
#include "../db_crypto/custody_fixture.h"
#include "../program_child.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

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

// Stopping the program interrupts a statement of the page that never ends:
// it exits within 2 s.
TEST(ExitSignalProcessTest, TerminateWithAStatementRunningEndsTheProgramWithinTwoSeconds) {
    TempDir data;
    ProgramChild program(QM_BINARY, data.path, data.path / "stderr.log");
    ASSERT_TRUE(program.serving());
    const std::string key(64, 'a');
    auto call = [&](const std::string& command, const std::string& args) {
        auto r = program.call("plugin:sql|" + command, args);
        return r ? r->status : 0;
    };
    ASSERT_EQ(call("load", R"({"db":"sqlite:busy.db","key":")" + key + R"("})"), 200);
    ASSERT_EQ(call("execute", R"j({"db":"sqlite:busy.db","query":"CREATE TABLE t (x INTEGER)","values":[]})j"), 200);
    // It takes the write lock first, then counts for ever.
    std::thread running([&] {
        call("execute", R"j({"db":"sqlite:busy.db","query":"INSERT INTO t (x) WITH RECURSIVE c(x) AS )j"
                        R"j((SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c","values":[]})j");
    });
    sqlite3* own = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data.path / "busy.db").c_str(), &own, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(own, ("PRAGMA key = \"x'" + key + "'\"").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    bool held = false;
    for (int i = 0; i < 10'000 && !held; ++i) {
        held = sqlite3_exec(own, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
        if (!held) {
            sqlite3_exec(own, "ROLLBACK", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    sqlite3_close(own);
    EXPECT_TRUE(held) << "the statement never began";
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    const auto status = program.wait_for_exit_within(std::chrono::milliseconds(2000));
    if (!status) program.kill_hard();
    running.join();
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status));
}
