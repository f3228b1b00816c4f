// A replay killed with SIGKILL part-way leaves a sound database whose batch is
// either wholly in (events, their effects, the cursor) or wholly out; and
// opening a workspace database never drops the locks that other connections
// of this process hold on it.
#include "sync_fixture.h"

#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>

namespace qm::testing {
namespace {

TEST(ApplyCrash, AKilledReplayLeavesEachBatchWhollyInOrWhollyOut) {
    for (int delay_ms : {5, 40, 120}) {
        SyncDb t;
        t.run("PRAGMA journal_mode=WAL");
        t.db.reset();  // the child opens its own; nothing of ours is open on the file
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sync_apply::set_log_sink([](const std::string&) {});
            for (int batch = 0;; ++batch) {
                std::vector<sync_apply::SyncEvent> events;
                for (int i = 0; i < 50; ++i) {
                    const std::string id = std::to_string(batch) + "-" + std::to_string(i);
                    events.push_back(event("e" + id, 100 + batch * 50 + i,
                                           {product_insert("p" + id, "", std::string(2000, 'x')),
                                            {"INSERT INTO stocks (id, variant_id, qty) VALUES (?, ?, MAX(0, 0 + ?))",
                                             Json::array({"s" + id, "p" + id, 5})}}));
                }
                auto r = sync_apply::apply_pulled_events(t.path, kKey, events, kMe);
                if (!r || r->applied != 50) _exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own: " << status;

        auto reopened = db_crypto::open_app_database(t.path, kKey);
        ASSERT_TRUE(reopened) << reopened.error();
        t.db = std::move(*reopened);
        EXPECT_EQ(t.one("PRAGMA integrity_check"), "ok");
        const int events = std::stoi(t.one("SELECT COUNT(*) FROM event_log"));
        EXPECT_EQ(events % 50, 0) << "after " << delay_ms << " ms";
        EXPECT_EQ(t.one("SELECT COUNT(*) FROM products"), std::to_string(events));
        EXPECT_EQ(t.one("SELECT COUNT(*) FROM stocks"), std::to_string(events));
        EXPECT_EQ(t.one("SELECT cloud_pull_cursor FROM meta"), events == 0 ? "10" : std::to_string(99 + events));
    }
}

// Whether another process sees a lock on the byte that a writer's RESERVED
// lock takes (1 GiB + 1 in SQLite's rollback-journal locking).
bool another_process_sees_reserved_lock(const fs::path& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000001;
        lock.l_len = 1;
        if (fd < 0 || fcntl(fd, F_GETLK, &lock) != 0) _exit(2);
        _exit(lock.l_type == F_UNLCK ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OpenAppDatabase, OpeningBesideAWriterKeepsTheWritersLock) {
    SyncDb t;
    t.run("BEGIN IMMEDIATE");
    ASSERT_TRUE(another_process_sees_reserved_lock(t.path));
    {
        auto second = db_crypto::open_app_database(t.path, kKey);
        ASSERT_TRUE(second) << second.error();
    }
    EXPECT_TRUE(another_process_sees_reserved_lock(t.path));
    t.run("ROLLBACK");
}

}  // namespace
}  // namespace qm::testing
