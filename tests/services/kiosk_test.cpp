#include "lib/kiosk_flag.h"
#include "lib/services/kiosk.h"
#include "service_fixture.h"
#include "../program_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>

namespace fs = std::filesystem;
using qm::Json;

TEST(KioskCommandsTest, FlagFileContentDecidesTheAnswer) {
    qm::test::ServiceFixture f;
    const fs::path flag = f.data / qm::kKioskFlagFile;
    EXPECT_EQ(f.call("get_kiosk_printing").value, false);  // no file
    const std::pair<std::string, bool> cases[] = {
        {"1", true}, {"1\n", true}, {"  1  ", true}, {"\r\n1\t", true},
        {"11", false}, {"yes", false}, {"true", false}, {"0", false}, {"", false}, {"\xff" "1", false},
    };
    for (const auto& [content, on] : cases) {
        qm::test::write_file(flag, content);
        EXPECT_EQ(f.call("get_kiosk_printing").value, on) << "[" << content << "]";
    }
}

TEST(KioskCommandsTest, SetWritesOneByteOrRemovesTheFile) {
    qm::test::ServiceFixture f;
    const fs::path flag = f.data / qm::kKioskFlagFile;
    EXPECT_EQ(f.call("set_kiosk_printing", {{"enabled", false}}).value, nullptr);  // nothing there yet
    EXPECT_FALSE(fs::exists(flag));
    EXPECT_TRUE(f.call("set_kiosk_printing", {{"enabled", true}}).ok);
    EXPECT_EQ(qm::test::read_file(flag), "1");
    EXPECT_EQ(f.call("get_kiosk_printing").value, true);
    qm::test::write_file(flag, "1\n\n\n");
    EXPECT_TRUE(f.call("set_kiosk_printing", {{"enabled", true}}).ok);
    EXPECT_EQ(qm::test::read_file(flag), "1");
    EXPECT_TRUE(f.call("set_kiosk_printing", {{"enabled", false}}).ok);
    EXPECT_FALSE(fs::exists(flag));
    EXPECT_EQ(f.call("get_kiosk_printing").value, false);
}

TEST(KioskCommandsTest, SetFailsWithTheSystemText) {
    qm::test::ServiceFixture f;
    // The data folder's place is taken by a file, so it cannot be created.
    fs::remove_all(f.data);
    qm::test::write_file(f.data, "");
    auto on = f.call("set_kiosk_printing", {{"enabled", true}});
    EXPECT_FALSE(on.ok);
    EXPECT_FALSE(on.error().empty());
    EXPECT_EQ(f.call("get_kiosk_printing").value, false);
    fs::remove(f.data);
    fs::create_directories(f.data / qm::kKioskFlagFile / "inside");  // a folder cannot be unlinked
    auto off = f.call("set_kiosk_printing", {{"enabled", false}});
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.error(), "Is a directory");
}

TEST(KioskCommandsTest, OpenDevtoolsAnswersNull) {
    qm::test::ServiceFixture f;
    EXPECT_EQ(f.call("open_devtools", Json::object(), "ivra").value, nullptr);
}

TEST(RelaunchTest, DropsTheBrowserVariableThisProgramSetOnlyWhenTheFlagIsOff) {
    std::string a = "PATH=/bin", b = std::string(qm::kKioskEnvVar) + "=" + qm::kKioskEnvValue,
                c = std::string(qm::kKioskEnvVar) + "=--other", d = "HOME=/h";
    char* env_ours[] = {a.data(), b.data(), d.data(), nullptr};
    char* env_other[] = {a.data(), c.data(), nullptr};
    using V = std::vector<std::string>;
    EXPECT_EQ(qm::relaunch_environment(env_ours, false), (V{a, d}));
    EXPECT_EQ(qm::relaunch_environment(env_ours, true), (V{a, b, d}));
    EXPECT_EQ(qm::relaunch_environment(env_other, false), (V{a, c}));  // someone else's value stays
}

using qm::test::LineReader;

// The whole program: relaunch_app replaces the process with a new start
// of the same program and arguments, which reads the flag file afresh and,
// under --serve, serves on the same port with the same token.
TEST(RelaunchTest, TheProgramStartsAgainWithItsArguments) {
    auto root = qm::test::fresh_dir("relaunch");
    // Everything the child needs is prepared before fork.
    std::vector<std::string> env_store = qm::test::child_environment(
        {"QUILLMER_DATA_DIR=" + root.string(), "HOME=" + root.string(), "QUILLMER_CREDENTIALS=file"});
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {QM_BINARY, "--serve", "--port", "0", nullptr};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execve(QM_BINARY, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    close(out[1]);
    LineReader lines{out[0], {}};
    const std::regex serving(R"(^Serving http://127\.0\.0\.1:(\d+)/#token=(\w+)$)");
    auto serving_at = [&](std::smatch& m, std::string& line) {
        auto l = lines.next(30000);
        if (!l) return false;
        line = *l;
        return std::regex_match(line, m, serving);
    };
    std::smatch m1;
    std::string line1;
    ASSERT_TRUE(serving_at(m1, line1)) << line1;
    const int port1 = std::stoi(m1[1]);
    const std::string token1 = m1[2];

    httplib::Client client("127.0.0.1", port1);
    client.set_read_timeout(2, 0);
    httplib::Headers auth{{"Authorization", "Bearer " + token1}};
    auto on = client.Post("/ipc/set_kiosk_printing", auth, R"({"enabled":true})", "application/json");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status, 200);
    // Answered before the restart, which then waits for the serve loop.
    auto relaunch = client.Post("/ipc/relaunch_app", auth, "{}", "application/json");
    ASSERT_TRUE(relaunch);
    EXPECT_EQ(relaunch->status, 200);

    std::smatch m2;
    std::string line2;
    ASSERT_TRUE(serving_at(m2, line2)) << line2;
    // A new start where the open page finds it: the same port and the token the page holds.
    EXPECT_EQ(std::stoi(m2[1]), port1);
    EXPECT_EQ(std::string(m2[2]), token1);
    httplib::Client again("127.0.0.1", std::stoi(m2[1]));
    auto kiosk = again.Post("/ipc/get_kiosk_printing", {{"Authorization", "Bearer " + std::string(m2[2])}}, "{}",
                            "application/json");
    ASSERT_TRUE(kiosk);
    EXPECT_EQ(kiosk->body, "true");
    // Same process id: the exec replaced the image, the lock passed to the new start.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    close(out[0]);
    fs::remove_all(root);
}
