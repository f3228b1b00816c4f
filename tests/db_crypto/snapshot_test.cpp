// Snapshot packaging, the key probe, and the download that stages a
// snapshot, against real SQLCipher files and an HTTP host on 127.0.0.1.
#include "custody_fixture.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/restore.h"
#include "db_crypto/snapshot.h"
#include "lib/services/base64.h"
#include "lib/services/compression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace qm::testing {
namespace {

namespace dc = db_crypto;
using host::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// What the host saw of one request.
struct Seen {
    std::string method, path;
    // Stays nullopt when the request had no Authorization header, which is different from a header
    // with an empty value. The redirect and empty-token tests compare against nullopt to prove
    // that nothing was sent.
    std::optional<std::string> authorization;
};

// An HTTP host on 127.0.0.1 whose answers each test writes.
struct FakeHost {
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    httplib::Server server;
    int port = 0;
    std::thread thread;
    // Guards seen, handler and released. The server's threads and the test thread both touch them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    // Until a test calls on(), requests are recorded and answered with 404.
    Handler handler = [](const httplib::Request&, httplib::Response& res) { res.status = 404; };
    // A one-way latch: nothing sets it back to false, so a wait_released() that starts after
    // release() returns at once.
    bool released = false;

    // Binds before the listening thread starts, so port is already known when the constructor
    // returns and url() can use it. The first request therefore never races for an address.
    FakeHost() {
        // HEAD requests reach the GET routes too; the handler tells them apart.
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler is copied under the lock but run after the lock is gone. A handler may
            // block in wait_released(), which takes the same mutex. Running it inside the lock
            // would deadlock there and would also hold up on() and requests().
            Handler h;
            {
                std::lock_guard lock(mutex);
                std::optional<std::string> auth;
                if (req.has_header("Authorization")) auth = req.get_header_value("Authorization");
                seen.push_back({req.method, req.path, auth});
                h = handler;
            }
            h(req, res);
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Polls for at most about a second (500 rounds of 2 ms) until the server reports that it
        // is running, so the test starts with a live host.
        for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The order matters. release() frees an answer stalled in wait_released(), stop() then ends
    // the listening loop, and join() waits for the thread. Without the release, shutting down
    // could take until the 10 s limit. Destroying the thread object unjoined would end the
    // process.
    ~FakeHost() {
        release();
        server.stop();
        thread.join();
    }
    // Applies to requests that arrive from now on. A request that has already copied the old
    // handler finishes with it.
    void on(Handler h) {
        std::lock_guard lock(mutex);
        handler = std::move(h);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Returns a copy taken under the lock, so a caller can walk the list while further requests
    // are being recorded.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
    // A stalled answer waits for this (at most 10 s, so a failed test never hangs).
    void wait_released() {
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // Neither a lost notification nor an early one changes the outcome.
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

struct Event {
    std::string name;
    Json payload;
    // Taken when the subscriber receives the event. The trickle test measures the spacing of
    // progress events from it.
    Clock::time_point at;
};

// Runs the snapshot commands against a temporary shop folder, with two outside effects replaced. A
// restart is only counted, and bridge events are collected with their arrival time. Tests call
// stage() or call(), then compare the answer, restarts, the events and the files in the folder.
struct SnapshotCommands : CustodyCommands {
    host::Bridge bridge{host::Grants{}};
    int restarts = 0;
    std::mutex mutex;
    std::vector<Event> events;
    SnapshotCommands() {
        app.bridge = &bridge;
        // Answers nullopt without restarting anything, so the process lives on and the test can
        // look at what was staged. One successful staging adds one to restarts.
        app.schedule_restart = [this]() -> std::optional<std::string> {
            ++restarts;
            return std::nullopt;
        };
        // A reference into the app's own custody state, so these assignments reach the commands.
        // Tests change the same object later through settings().
        auto& s = dc::custody(app).snapshot;
        s.loopback_http = true;
        // Generous defaults, so a slow machine does not fail tests that are not about time-outs.
        // The trickle and stall tests lower the read time-out themselves.
        s.read_timeout = std::chrono::seconds(10);
        s.connect_timeout = std::chrono::seconds(5);
        bridge.subscribe("main", [this](const std::string& name, const Json& payload) {
            // Some tests run stage() through std::async, so an event can arrive while the test
            // thread reads the list in named().
            std::lock_guard lock(mutex);
            events.push_back({name, payload, Clock::now()});
        });
    }
    dc::SnapshotSettings& settings() { return dc::custody(app).snapshot; }
    dc::KeyCustody& keys() { return dc::custody(app).keys; }
    // The first call creates the key and later calls load it, so repeated calls also show whether
    // a staging has changed the key. It dereferences the result without a check, so it is meant
    // for folders where loading works.
    std::string own_key() { return *keys().load_or_create_db_key("own"); }
    std::vector<Event> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }
    std::pair<bool, Json> stage(const std::string& url, const Json& candidates = Json::array(),
                                std::optional<std::uint64_t> expected = std::nullopt, const std::string& token = "tok",
                                const std::string& workspace = "") {
        // The token is passed even when empty, which is how the test without an Authorization
        // header asks for it. expectedTotal and workspace are left out altogether when they are
        // not given, so the command sees a missing argument and not a zero or an empty name.
        Json args = {{"url", url}, {"token", token}, {"keyCandidates", candidates}};
        if (expected) args["expectedTotal"] = *expected;
        if (!workspace.empty()) args["workspace"] = workspace;
        return call("download_and_stage_snapshot", args);
    }
};

// A shop database with one table; plaintext when `key` is empty.
std::string database_bytes(const fs::path& dir, const std::string& key, int rows = 20) {
    // Built under a name of its own in the test's folder and removed again at the end. Tests that
    // list the folder or look for leftovers do not see it, and a shop database already there is
    // not touched.
    const fs::path p = dir / "made.db";
    fs::remove(p);
    if (key.empty()) {
        make_plain_shop(p, rows);
    } else {
        make_encrypted(p, key, rows);
    }
    {
        // The business a staged restore proves it holds.
        auto db = key.empty() ? dc::open_plain_database(p) : dc::open_db_with_key(p, key);
        // The connection is closed at the end of this block, before the file is read below. What
        // SQLite writes on closing is then part of the returned bytes.
        exec(db->get(), "CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
                        "INSERT INTO businesses VALUES ('b-1', 'Shop', 'retail', '2025');");
    }
    std::string bytes = slurp(p);
    fs::remove(p);
    return bytes;
}

// An empty input still gives a well-formed gzip member, one that unpacks to zero bytes. The "empty
// database" cases rely on that to get past the gzip check.
std::string gz(const std::string& bytes) { return qm::gzip_compress(bytes, 6).value(); }

// An empty key opens the file as plaintext. If the file does not open, the failure is recorded and
// -1 is returned. No row count equals -1, so the caller's comparison fails as well and the test
// does not go on with a missing connection.
long long rows_in(const fs::path& db, const std::string& key, const std::string& table) {
    auto conn = key.empty() ? dc::open_plain_database(db) : dc::open_db_with_key(db, key);
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.error());
    return conn.ok() ? scalar(conn->get(), "SELECT count(*) FROM " + table) : -1;
}

void serve_whole(FakeHost& host, const std::string& body) {
    // The body is captured by value, because callers pass temporaries that are gone long before
    // the request arrives. set_content also sends a Content-Length, so a download from this
    // handler knows its total from the start.
    host.on([body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/gzip"); });
}

// Gives the permission bits alone, without the file type. A file that cannot be examined gives 0,
// so callers read 0 as "not there".
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The whole answer for a snapshot that the current key opens. The 0 in bytes is filled in by the
// tests with the size of the compressed body before they compare.
const std::pair<bool, Json> kStagedCurrent{true, {{"status", "staged"}, {"willExit", true}, {"bytes", 0}, {"keyUsed", "current"}}};

// Leftovers that no call may leave behind in the own shop's folder.
void expect_no_probe_or_staging(const fs::path& dir) {
    // The -wal and -shm names are the companions SQLite may create beside the probe database.
    // EXPECT is used so that one leftover does not hide the next, and the message names the file.
    for (const char* name : {"quillmer.snapshot_probe.db", "quillmer.snapshot_probe.db-wal",
                             "quillmer.snapshot_probe.db-shm", "quillmer.db.restoring"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

}  // namespace

TEST(SnapshotUploadTest, PackagesAPlaintextCopyAndLeavesNothing) {
    SnapshotCommands cmd;
    const std::string key = cmd.own_key();
    // Encrypted with the key fetched just above, because the command exports with the shop's own
    // key. A database under another key makes it fail, as a later test shows.
    make_encrypted(cmd.dir / "quillmer.db", key, 40);
    auto [ok, answer] = cmd.call("prepare_snapshot_upload");
    ASSERT_TRUE(ok) << answer;
    ASSERT_EQ(std::vector<std::string>({"data_b64", "size"}),
              (std::vector<std::string>{answer.begin().key(), std::next(answer.begin()).key()}));
    // The reported size is that of the compressed package after base64 decoding, not of the base64
    // text and not of the database.
    const std::string packed = qm::base64_decode(answer["data_b64"].get<std::string>()).value();
    EXPECT_EQ(answer["size"].get<std::uint64_t>(), packed.size());
    ASSERT_GE(packed.size(), 2u);
    // The two bytes that open a gzip member.
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);
    const std::string db = dc::gunzip_member(packed).value();
    // The length is given explicitly because the header of a SQLite file ends in a NUL byte, which
    // a plain C string would drop. A SQLCipher file does not begin with this text by default, so a
    // match also shows that the copy is plaintext.
    EXPECT_EQ(db.substr(0, 16), std::string("SQLite format 3\0", 16));
    spit(cmd.dir / "check.db", db);
    // The empty key opens the unpacked copy without decryption, and all 40 rows made above must
    // have come through the export.
    EXPECT_EQ(rows_in(cmd.dir / "check.db", "", "t"), 40);
    fs::remove(cmd.dir / "check.db");
    for (const char* name : {dc::kSnapshotUploadCopy, dc::kSnapshotUploadPackage, "quillmer.snapshot_upload_tmp.db-wal",
                             "quillmer.snapshot_upload_tmp.db-shm"})
        EXPECT_FALSE(fs::exists(cmd.dir / name)) << name;

    // The package opens whatever key is given, and with the own key.
    for (const Json& args : {Json{{"dataB64", answer["data_b64"]}, {"key", kKeyC}},
                             Json{{"dataB64", answer["data_b64"]}, {"key", ""}}, Json{{"dataB64", answer["data_b64"]}}})
        EXPECT_EQ(cmd.call("snapshot_decryptable", args), (std::pair<bool, Json>{true, true})) << args;
}

// Both files are gone when the command returns, so their permissions can be seen only while it
// runs. A second thread samples the modes during the call, and the samples are checked afterwards.
TEST(SnapshotUploadTest, TheCopyAndPackageAreOwnerOnlyEvenOverALeftOver) {
    SnapshotCommands cmd;
    const std::string key = cmd.own_key();
    // Enough incompressible rows that the copy and the package live long enough to be seen.
    {
        auto db = dc::open_db_with_key(cmd.dir / "quillmer.db", key);
        ASSERT_TRUE(db.ok());
        // 6000 rows of 4000 random bytes make about 24 MB. Random data hardly compresses, so
        // writing the package takes time as well as writing the copy.
        exec(db->get(), "CREATE TABLE blobs(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 6000) INSERT INTO blobs SELECT randomblob(4000) FROM n;");
    }
    // Left-overs of an earlier run that anyone may read.
    spit(cmd.dir / dc::kSnapshotUploadPackage, "old");
    // Set explicitly so that the starting mode does not depend on the umask. Writing into the
    // existing file without changing its mode would leave the package at 0644, and the watcher
    // would see it.
    fs::permissions(cmd.dir / dc::kSnapshotUploadPackage, fs::perms(0644));
    std::atomic<bool> finished{false};
    std::vector<unsigned> copy_modes, package_modes;
    std::thread watch([&] {
        while (!finished.load()) {
            // A mode of 0 means the copy does not exist at this moment, so it is not recorded.
            if (unsigned m = mode_of(cmd.dir / dc::kSnapshotUploadCopy)) copy_modes.push_back(m);
            // The left-over is exactly "old"; anything else is this run's package.
            std::error_code ec;
            // The error_code form is needed because the file can vanish between two looks, and an
            // exception leaving this thread would end the process.
            const auto size = fs::file_size(cmd.dir / dc::kSnapshotUploadPackage, ec);
            // The size was read before the mode. A size other than 3 means that the old file had
            // already been changed, so the mode read now belongs to this run. In the other order,
            // the mode 0644 of the left-over could be paired with the size of the new package.
            if (unsigned m = mode_of(cmd.dir / dc::kSnapshotUploadPackage); m && !ec && size != 3) package_modes.push_back(m);
        }
    });
    auto [ok, answer] = cmd.call("prepare_snapshot_upload");
    finished = true;
    // After the join nobody writes to the two vectors any more, so they are read without a lock.
    watch.join();
    ASSERT_TRUE(ok) << answer;
    // Without a sample the loops below would pass without checking anything, so each file must
    // have been seen at least once.
    ASSERT_FALSE(copy_modes.empty());
    ASSERT_FALSE(package_modes.empty());
    for (unsigned m : copy_modes) EXPECT_EQ(m, 0600u);
    for (unsigned m : package_modes) EXPECT_EQ(m, 0600u);
    EXPECT_FALSE(fs::exists(cmd.dir / dc::kSnapshotUploadPackage));
}

TEST(SnapshotUploadTest, FailuresAnswerTheExportsTextAndLeaveNoPackage) {
    SnapshotCommands cmd;
    // At this point the folder has no database to export.
    auto missing = cmd.call("prepare_snapshot_upload");
    EXPECT_FALSE(missing.first);
    // The database under another key: the export cannot read it.
    make_encrypted(cmd.dir / "quillmer.db", kKeyB, 3);
    cmd.own_key();
    auto foreign = cmd.call("prepare_snapshot_upload");
    EXPECT_FALSE(foreign.first);
    EXPECT_NE(foreign.second.get<std::string>(), "");
    EXPECT_FALSE(fs::exists(cmd.dir / dc::kSnapshotUploadCopy));
    EXPECT_FALSE(fs::exists(cmd.dir / dc::kSnapshotUploadPackage));
}

// The first half of the expected pair says that the call succeeded, the second is its answer. A
// snapshot that no key opens is therefore a normal false, while a payload that is not base64 or
// not gzip is a failed call with a text.
TEST(SnapshotDecryptableTest, AnswersByPayloadAndKey) {
    SnapshotCommands cmd;
    const std::string own = cmd.own_key();
    const std::string other_device = qm::base64_encode(gz(database_bytes(cmd.dir.path, kKeyB)));
    const std::string mine = qm::base64_encode(gz(database_bytes(cmd.dir.path, own)));
    const std::string empty = qm::base64_encode(gz(""));
    struct Case {
        const char* what;
        std::string data;
        // nullopt leaves the argument out, while an empty string is sent as it is. The cases
        // contain both forms, because a missing key and an empty one are separate inputs.
        std::optional<std::string> key;
        std::pair<bool, Json> expected;
    };
    // The empty-database cases separate the form of the key from what it can open. Nothing has to
    // be decrypted there, so kKeyC gives true although it made nothing, while 64 times 'z' still
    // gives false because it is not a hexadecimal key.
    const std::vector<Case> cases = {
        {"another device's snapshot without a key", other_device, std::nullopt, {true, false}},
        {"another device's snapshot with its key", other_device, kKeyB, {true, true}},
        {"another device's snapshot with a wrong key", other_device, kKeyC, {true, false}},
        {"this device's snapshot without a key", mine, std::nullopt, {true, true}},
        {"an empty database with the own key", empty, std::nullopt, {true, true}},
        {"an empty database with another valid key", empty, kKeyC, {true, true}},
        {"an empty database with a key that is not hexadecimal", empty, std::string(64, 'z'), {true, false}},
        {"an encrypted snapshot with an empty key", other_device, std::string(), {true, false}},
    };
    for (const auto& c : cases) {
        Json args = {{"dataB64", c.data}};
        if (c.key) args["key"] = *c.key;
        EXPECT_EQ(cmd.call("snapshot_decryptable", args), c.expected) << c.what;
        // Checked after each case, so a false answer has to clean up its probe just as a true one
        // does.
        expect_no_probe_or_staging(cmd.dir.path);
    }
    // The character $ is not in the base64 alphabet, so this input fails at the first step, before
    // any unpacking.
    auto not_b64 = cmd.call("snapshot_decryptable", {{"dataB64", "ab$d"}});
    EXPECT_THAT(not_b64.second.get<std::string>(), StartsWith("base64 decode: "));
    // Valid base64 of a text that is not gzip: decoding succeeds and unpacking fails. That the
    // text looks like the start of a database does not help it.
    auto not_gzip = cmd.call("snapshot_decryptable", {{"dataB64", qm::base64_encode("SQLite format 3")}});
    EXPECT_THAT(not_gzip.second.get<std::string>(), StartsWith("Not a valid snapshot: "));
    // Bounded like a backup's unpacking.
    cmd.settings().unpack_limit = 64 << 10;
    auto too_big = cmd.call("snapshot_decryptable", {{"dataB64", qm::base64_encode(gz(std::string(1 << 20, 'x')))}});
    EXPECT_EQ(too_big, (std::pair<bool, Json>{false, "Not a valid snapshot: it would unpack to more than 0 MiB, more "
                                                     "than this device can restore"}));
    expect_no_probe_or_staging(cmd.dir.path);
}

TEST(SnapshotAddressTest, OnlyHttpsOrLoopbackHttpForTests) {
    struct Case {
        std::string url;
        bool loopback_http;
        // nullopt means that the address must be refused.
        std::optional<std::pair<std::string, std::string>> expected;  // origin, target
    };
    const std::vector<Case> cases = {
        {"https://sync.example.com/snap/1.gz?sig=abc#frag", false, {{"https://sync.example.com", "/snap/1.gz?sig=abc"}}},
        {"HTTPS://sync.example.com:8443", false, {{"https://sync.example.com:8443", "/"}}},
        {"https://sync.example.com?x=1", false, {{"https://sync.example.com", "/?x=1"}}},
        {"http://sync.example.com/a", true, std::nullopt},
        {"http://127.0.0.1:9/a", false, std::nullopt},
        {"http://127.0.0.1:9/a", true, {{"http://127.0.0.1:9", "/a"}}},
        {"http://127.9.8.7/a", true, {{"http://127.9.8.7", "/a"}}},
        {"http://localhost:5/a", true, {{"http://localhost:5", "/a"}}},
        {"http://[::1]:5/a", true, {{"http://[::1]:5", "/a"}}},
        {"http://127.0.0.1.example.com/a", true, std::nullopt},
        {"http://1127.0.0.1/a", true, std::nullopt},
        {"https://user:pw@sync.example.com/a", false, std::nullopt},
        {"http://127.0.0.1@evil.example.com/a", true, std::nullopt},
        {"ftp://sync.example.com/a", false, std::nullopt},
        {"https:///a", false, std::nullopt},
        {"/api/sync/snapshot", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto a = dc::snapshot_address(c.url, c.loopback_http);
        if (!c.expected) {
            EXPECT_FALSE(a.ok()) << c.url;
            // The error must not repeat the address. The host names in the refused cases mostly
            // contain "example", so its absence from the text shows this.
            if (!a.ok()) EXPECT_THAT(a.error(), ::testing::Not(HasSubstr("example"))) << c.url;
            continue;
        }
        ASSERT_TRUE(a.ok()) << c.url << ": " << a.error();
        EXPECT_EQ(a->origin, c.expected->first) << c.url;
        EXPECT_EQ(a->target, c.expected->second) << c.url;
    }
}

// How the total of the progress events is found.
TEST(SnapshotDownloadTest, TheProgressTotalComesFromTheLengthTheCallerOrAHead) {
    struct Case {
        const char* what;
        std::string how;  // "length", "empty", "chunked"
        std::string head;  // "none" (not expected), "answers", "fails"
        std::optional<std::uint64_t> expected_total;
        bool staged;
    };
    // The caller's totals, 999, 4242 and 777, are made up, so a match shows where the total came
    // from. 999 must lose to the real Content-Length, while 4242 is used because a length of 0
    // tells nothing. Without either source a HEAD is sent, and if that fails the total is 0.
    const std::vector<Case> cases = {
        {"a known length", "length", "none", 999, true},
        {"a length of 0 counts as unknown", "empty", "none", 4242, false},
        {"no length, the caller's total", "chunked", "none", 777, true},
        {"no length and no total: a HEAD answers", "chunked", "answers", std::nullopt, true},
        {"no length and no total: the HEAD fails", "chunked", "fails", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SnapshotCommands cmd;
        FakeHost host;
        const std::string body = gz(database_bytes(cmd.dir.path, ""));
        const std::string head_length = std::to_string(body.size() + 5);
        host.on([&](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "HEAD") {
                if (c.head == "fails") {
                    res.status = 500;
                    return;
                }
                // Announces five bytes more than the real body. A total taken from the HEAD can
                // then be told from one counted during the download.
                res.set_content_provider(body.size() + 5, "application/gzip",
                                         [](std::size_t, std::size_t, httplib::DataSink&) { return true; });
                return;
            }
            if (c.how == "length") {
                res.set_content(body, "application/gzip");
            } else if (c.how == "empty") {
                res.set_content("", "application/gzip");
            } else {
                // A chunked answer has no Content-Length, which is what makes the download look
                // for its total elsewhere.
                res.set_chunked_content_provider("application/gzip", [&body](std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size());
                    sink.done();
                    return true;
                });
            }
        });
        auto [ok, answer] = cmd.stage(host.url("/snap.gz"), Json::array(), c.expected_total);
        // Repeats the expected order of sources: the length of the answer, then the caller's
        // total, then the HEAD. It stays 0 when none of them gives a number.
        std::uint64_t total = c.how == "length" ? body.size() : 0;
        if (c.expected_total && c.how != "length") total = *c.expected_total;
        if (c.head == "answers") total = body.size() + 5;
        const auto progress = cmd.named("snapshot-download");
        // Holds for the empty body too: at least one progress event is sent in each case.
        ASSERT_FALSE(progress.empty());
        // The payload is a pair of bytes received and total. The total must be the same from the
        // first event to the last, so it has to be settled before progress is reported.
        for (const auto& e : progress) EXPECT_EQ(e.payload[1].get<std::uint64_t>(), total) << e.payload;
        const auto seen = host.requests();
        const bool headed = std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.method == "HEAD"; });
        // The extra request may be made only when both the length and the caller's total are
        // missing.
        EXPECT_EQ(headed, c.head != "none");
        // The HEAD goes to the same address as the GET and must carry the same bearer.
        for (const auto& s : seen) EXPECT_EQ(s.authorization, std::optional<std::string>("Bearer tok")) << s.method;
        if (c.staged) {
            ASSERT_TRUE(ok) << answer;
            EXPECT_EQ(answer["status"], "staged");
            // bytes counts what was received, so it is the true size even where the announced
            // total was different.
            EXPECT_EQ(answer["bytes"].get<std::uint64_t>(), body.size());
            EXPECT_EQ(progress.back().payload[0].get<std::uint64_t>(), body.size());
        } else {
            // An empty body is no snapshot: nothing is staged.
            EXPECT_EQ(std::make_pair(ok, answer), (std::pair<bool, Json>{false, "Not a valid snapshot: unexpected end of stream"}));
            expect_no_probe_or_staging(cmd.dir.path);
        }
    }
}

TEST(SnapshotDownloadTest, WhichKeyOpensTheSnapshot) {
    SnapshotCommands cmd;
    FakeHost host;
    const std::string own = cmd.own_key();
    make_encrypted(cmd.dir / "quillmer.db", own, 2);

    // Plaintext: the current key, whatever the candidates are; no key changes.
    const std::string plain = gz(database_bytes(cmd.dir.path, ""));
    // The candidates sent along are valid keys but do not open anything here. Neither may be
    // adopted when the snapshot needs no key.
    serve_whole(host, plain);
    auto answer = cmd.stage(host.url("/plain"), Json::array({kKeyB, kKeyC}));
    Json expected = kStagedCurrent.second;
    expected["bytes"] = plain.size();
    EXPECT_EQ(answer, (std::pair<bool, Json>{true, expected}));
    EXPECT_EQ(cmd.own_key(), own);
    // Staged encrypted with the current key: no plaintext copy on the disk.
    EXPECT_EQ(rows_in(cmd.dir / "quillmer.db.restoring", own, "products"), 20);
    EXPECT_EQ(cmd.restarts, 1);

    // Encrypted with the uploader's key, offered second after a key that is
    // not hexadecimal and one that is wrong: the candidate is adopted.
    const std::string foreign = gz(database_bytes(cmd.dir.path, kKeyB, 7));
    serve_whole(host, foreign);
    // 64 characters of which the last is not a hexadecimal digit, so the length alone does not
    // give it away.
    const std::string not_hex = std::string(63, 'a') + "g";
    answer = cmd.stage(host.url("/foreign"), Json::array({"", not_hex, kKeyC, kKeyB}));
    // The answer says that a candidate was used but not which one. The stored key, checked next,
    // shows that it was kKeyB.
    EXPECT_EQ(answer, (std::pair<bool, Json>{true, {{"status", "staged"}, {"willExit", true}, {"bytes", foreign.size()}, {"keyUsed", "candidate"}}}));
    EXPECT_EQ(cmd.own_key(), kKeyB);
    EXPECT_EQ(rows_in(cmd.dir / "quillmer.db.restoring", kKeyB, "t"), 7);
    EXPECT_EQ(cmd.restarts, 2);
    // After the restart the swapped database opens with the adopted key, which stays.
    ::testing::internal::CaptureStderr();
    // Finishes the swap in this process, as a start of the program would. The callback it is given
    // for waiting does nothing, so no time is spent here.
    dc::finish_staged_restores(cmd.dir.path, [](std::chrono::milliseconds) {});
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("restored"));
    // A new custody object over the same folder has nothing in memory from the staging. The
    // adopted key it returns must therefore have been stored.
    dc::KeyCustody after(cmd.dir.path, platform::make_file_credential_store(cmd.dir.path));
    EXPECT_EQ(*after.load_or_create_db_key("own"), kKeyB);
    EXPECT_EQ(rows_in(cmd.dir / "quillmer.db", kKeyB, "t"), 7);
    expect_no_probe_or_staging(cmd.dir.path);
    EXPECT_FALSE(fs::exists(cmd.dir / "quillmer.snapshot_download.db.gz"));
}

// A downloaded snapshot is unpacked and proven only while no backup is being read, as inspections and restores wait
// for each other: their memory never adds up. The download itself does not wait.
TEST(SnapshotDownloadTest, ASnapshotIsUnpackedOnlyOnceNoBackupIsBeingRead) {
    SnapshotCommands cmd;
    FakeHost host;
    make_encrypted(cmd.dir / "quillmer.db", cmd.own_key(), 2);
    const std::string plain = gz(database_bytes(cmd.dir.path, ""));
    serve_whole(host, plain);

    // The test holds the lock itself, in place of a backup being read.
    std::unique_lock reading(dc::custody(cmd.app).backup_reading);
    // std::launch::async forces a separate thread. Under a deferred policy the command would not
    // start before get(), and the wait for the download below would run out.
    auto staging = std::async(std::launch::async, [&] { return cmd.stage(host.url("/plain")); });
    const fs::path downloaded = cmd.dir / "quillmer.snapshot_download.db.gz";
    // Downloaded whole while a backup is read...
    const auto whole = [&] {
        std::error_code ec;
        // On an error file_size returns a value that means nothing, so the error code is checked
        // too. A missing file counts as not yet whole.
        return fs::file_size(downloaded, ec) == plain.size() && !ec;
    };
    // Up to 30 s (3000 rounds of 10 ms), ending as soon as the file has its full size.
    for (int i = 0; i < 3000 && !whole(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(whole()) << "the download waited too";
    // ...but not unpacked until that reading ends.
    EXPECT_EQ(staging.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(cmd.named("snapshot-stage").empty() ||
                cmd.named("snapshot-stage").back().payload != Json("unpacking"));
    EXPECT_EQ(cmd.restarts, 0);
    // Must come before get(): the staging thread needs this lock to go on, and get() would
    // otherwise wait for it without end.
    reading.unlock();
    Json expected = kStagedCurrent.second;
    expected["bytes"] = plain.size();
    EXPECT_EQ(staging.get(), (std::pair<bool, Json>{true, expected}));
    EXPECT_EQ(cmd.restarts, 1);
}

TEST(SnapshotDownloadTest, UndecryptableAndBadDownloadsChangeNothing) {
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> body;  // what the host sends
        Json candidates;
        std::function<void(FakeHost&)> serve;              // or a whole answer of its own
        // When the call succeeds, the second half is compared with the status. When it fails, it
        // is the start of the error text, because the rest can come from the library.
        std::pair<bool, std::string> expected;             // ok and status, or the error's start
    };
    const std::string not_hex = std::string(64, 'Z');
    const std::vector<Case> cases = {
        {"no key opens it", [](const fs::path& d) { return gz(database_bytes(d, kKeyB)); }, Json::array({kKeyC}), nullptr,
         {true, "undecryptable"}},
        {"only a candidate that is not hexadecimal", [](const fs::path& d) { return gz(database_bytes(d, kKeyB)); },
         Json::array({std::string(64, 'Z')}), nullptr, {true, "undecryptable"}},
        {"not gzip", [](const fs::path& d) { return database_bytes(d, ""); }, Json::array(), nullptr,
         {false, "Not a valid snapshot: "}},
        {"a gzip member cut short", [](const fs::path& d) { auto g = gz(database_bytes(d, "")); return g.substr(0, g.size() / 2); },
         Json::array(), nullptr, {false, "Not a valid snapshot: "}},
        {"more than the device may unpack", [](const fs::path&) { return gz(std::string(1 << 20, 'q')); }, Json::array(),
         nullptr, {false, "Not a valid snapshot: it would unpack to more than"}},
        {"an empty database", [](const fs::path&) { return gz(""); }, Json::array(), nullptr,
         {false, "Not a valid snapshot: it holds no database"}},
        {"a body shorter than its length", nullptr, Json::array(),
         [](FakeHost& host) {
             host.on([](const httplib::Request&, httplib::Response& res) {
                 // Promises 100000 bytes, sends 50000 and then returns false, which makes the
                 // server drop the connection. The client has to notice the missing half and must
                 // not take the end of the data for the end of the body.
                 res.set_content_provider(100000, "application/gzip", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                     const std::string half(50000, 'x');
                     sink.write(half.data(), half.size());
                     return false;
                 });
             });
         },
         {false, "snapshot download interrupted: "}},
        {"a length beyond what the device may restore", nullptr, Json::array(),
         [](FakeHost& host) {
             host.on([](const httplib::Request&, httplib::Response& res) {
                 // Announces 64 MiB but never sends a byte, so the refusal can rest on the
                 // announced length alone. Had the client begun to read the body, the error would
                 // be the one for an interrupted download.
                 res.set_content_provider(64u << 20, "application/gzip", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
             });
         },
         {false, "snapshot download failed: the snapshot is larger than this device can restore"}},
        {"a 401 answer", nullptr, Json::array(),
         [](FakeHost& host) {
             host.on([](const httplib::Request&, httplib::Response& res) {
                 res.status = 401;
                 res.set_content("no", "text/plain");
             });
         },
         {false, "snapshot download failed: HTTP 401 Unauthorized"}},
        {"a status without a phrase", nullptr, Json::array(),
         [](FakeHost& host) { host.on([](const httplib::Request&, httplib::Response& res) { res.status = 499; }); },
         {false, "snapshot download failed: HTTP 499 <unknown status code>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SnapshotCommands cmd;
        // 256 KiB: enough for the small shops made here and too little for the case that unpacks
        // to 1 MiB.
        cmd.settings().unpack_limit = 256 << 10;
        FakeHost host;
        const std::string own = cmd.own_key();
        make_encrypted(cmd.dir / "quillmer.db", own, 2);
        // The bytes of the live database, compared again at the end. Equal bytes show that a
        // failed or undecryptable download did not write to it at all.
        const std::string live = slurp(cmd.dir / "quillmer.db");
        // An old download file is removed first.
        spit(cmd.dir / "quillmer.snapshot_download.db.gz", "old");
        if (c.serve)
            c.serve(host);
        else
            serve_whole(host, c.body(cmd.dir.path));
        // The query stands for a signed address. The marker in it must not turn up in an error
        // text, which is checked below.
        auto [ok, answer] = cmd.stage(host.url("/s.gz?sig=SECRET"), c.candidates);
        EXPECT_EQ(ok, c.expected.first) << answer;
        if (ok) {
            // bytes is copied from the answer itself, so this comparison covers the other fields
            // exactly. The next line then checks that bytes is not zero.
            EXPECT_EQ(answer, (Json{{"status", c.expected.second}, {"willExit", false}, {"bytes", answer["bytes"]}, {"keyUsed", ""}}));
            EXPECT_GT(answer["bytes"].get<std::uint64_t>(), 0u);
            // The download served its purpose and went.
            EXPECT_FALSE(fs::exists(cmd.dir / "quillmer.snapshot_download.db.gz"));
        } else {
            EXPECT_THAT(answer.get<std::string>(), StartsWith(c.expected.second));
            EXPECT_THAT(answer.get<std::string>(), ::testing::Not(HasSubstr("SECRET")));
            // Whether a failed download leaves a file of its own is not fixed here, only that the
            // old content is no longer there.
            EXPECT_NE(slurp(cmd.dir / "quillmer.snapshot_download.db.gz"), "old");
        }
        // With an error status no body is stored. The folder must then hold just the key files and
        // the database, without the old download that was put there at the start.
        if (c.expected.second == "snapshot download failed: HTTP 401 Unauthorized")
            EXPECT_EQ(names_in(cmd.dir.path), (std::vector<std::string>{"credentials.json", "quillmer.db", "quillmer.dbkey"}))
                << "nothing written besides the removal";
        expect_no_probe_or_staging(cmd.dir.path);
        EXPECT_EQ(cmd.restarts, 0);
        EXPECT_EQ(cmd.own_key(), own);
        // The file that keeps the previous key during a change must not be there, so no
        // half-finished change of keys is left for the next start.
        EXPECT_FALSE(fs::exists(dc::KeyCustody::previous_key_path(cmd.dir / "quillmer.dbkey")));
        EXPECT_EQ(slurp(cmd.dir / "quillmer.db"), live);
    }
}

TEST(SnapshotDownloadTest, AFailedStagingPutsThePreviousKeyBack) {
    SnapshotCommands cmd;
    FakeHost host;
    const std::string own = cmd.own_key();
    make_encrypted(cmd.dir / "quillmer.db", own, 2);
    serve_whole(host, gz(database_bytes(cmd.dir.path, kKeyB)));
    // A folder where the staged file must go: the staging cannot write it.
    fs::create_directories(cmd.dir / "quillmer.db.restoring" / "in-the-way");
    auto [ok, answer] = cmd.stage(host.url("/s"), Json::array({kKeyB}));
    EXPECT_FALSE(ok);
    EXPECT_THAT(answer.get<std::string>(), StartsWith("Write restore file: "));
    // Checked in the running custody object first. The new object further down repeats it from
    // what is stored, so memory and disk must agree on the old key.
    EXPECT_EQ(cmd.own_key(), own);
    EXPECT_FALSE(fs::exists(dc::KeyCustody::previous_key_path(cmd.dir / "quillmer.dbkey")));
    dc::KeyCustody after(cmd.dir.path, platform::make_file_credential_store(cmd.dir.path));
    EXPECT_EQ(*after.load_or_create_db_key("own"), own);
    EXPECT_EQ(cmd.restarts, 0);
    // The stages were announced in order up to the one that failed.
    std::vector<std::string> stages;
    for (const auto& e : cmd.named("snapshot-stage")) stages.push_back(e.payload.get<std::string>());
    // "staging" is announced before the write that fails, so the list includes the stage in which
    // the error happened.
    EXPECT_EQ(stages, (std::vector<std::string>{"unpacking", "checking", "staging"}));
}

TEST(SnapshotDownloadTest, ABranchStagesIntoItsOwnFiles) {
    SnapshotCommands cmd;
    FakeHost host;
    // Creates a key for the branch beforehand, so the adoption below replaces an existing key and
    // does not merely fill an empty place.
    const std::string branch_key = *cmd.keys().load_or_create_db_key("b_1");
    serve_whole(host, gz(database_bytes(cmd.dir.path, kKeyC, 4)));
    auto [ok, answer] = cmd.stage(host.url("/b"), Json::array({kKeyC}), std::nullopt, "tok", "b_1");
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer["keyUsed"], "candidate");
    // The workspace name becomes part of the file name, which keeps the staged file of a branch
    // apart from that of the own shop.
    EXPECT_EQ(rows_in(cmd.dir / "quillmer-ws-b_1.db.restoring", kKeyC, "t"), 4);
    EXPECT_EQ(*cmd.keys().load_or_create_db_key("b_1"), kKeyC);
    EXPECT_NE(branch_key, kKeyC);
    EXPECT_EQ(cmd.own_key(), *cmd.keys().load_or_create_db_key("own"));
    EXPECT_FALSE(fs::exists(cmd.dir / "quillmer.db.restoring"));
}

TEST(SnapshotDownloadTest, TheTokenGoesOnlyToTheNamedAddressOverHttps) {
    SnapshotCommands cmd;
    // Two hosts with the same address but different ports, so a redirect from one to the other
    // leaves the origin.
    FakeHost host, elsewhere;
    const std::string body = gz(database_bytes(cmd.dir.path, ""));
    serve_whole(elsewhere, body);
    // Together the answers form a chain: /moved-here leads to /moved on the same host by a
    // relative Location, and /moved leads to the other host by an absolute one. One call thus
    // covers both kinds of redirect.
    host.on([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/moved") {
            res.status = 302;
            res.set_header("Location", elsewhere.url("/stored.gz?sig=1"));
        } else if (req.path == "/moved-here") {
            res.status = 307;
            res.set_header("Location", "/moved");
        } else if (req.path == "/to-plain-http") {
            res.status = 302;
            res.set_header("Location", "http://sync.example.com/stored.gz");
        } else {
            res.set_content(body, "application/gzip");
        }
    });

    // A redirect, even on the same host, carries no bearer.
    auto moved = cmd.stage(host.url("/moved-here"));
    ASSERT_TRUE(moved.first) << moved.second;
    auto seen = host.requests();
    // Two requests here and one at the other host: the chain was followed step by step, without a
    // repeat or a HEAD.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].authorization, std::optional<std::string>("Bearer tok"));
    EXPECT_EQ(seen[1].path, "/moved");
    EXPECT_EQ(seen[1].authorization, std::nullopt);
    auto there = elsewhere.requests();
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].authorization, std::nullopt);

    // An empty token sends no Authorization header at all.
    auto anonymous = cmd.stage(host.url("/direct"), Json::array(), std::nullopt, "");
    ASSERT_TRUE(anonymous.first) << anonymous.second;
    // The header must be missing altogether. One that holds just the word Bearer would fail this
    // comparison.
    EXPECT_EQ(host.requests().back().authorization, std::nullopt);

    // A redirect to plain http elsewhere is refused before anything is sent there.
    auto plain = cmd.stage(host.url("/to-plain-http"));
    EXPECT_THAT(plain.second.get<std::string>(), StartsWith("snapshot download failed: a redirect leads to a refused address"));

    // Plain http is refused outright unless the tests' setting allows loopback.
    cmd.settings().loopback_http = false;
    // The number of requests before and after shows that the refusal came before anything was
    // sent, which the error text alone would not prove.
    const auto before = host.requests().size();
    auto refused = cmd.stage(host.url("/direct"));
    EXPECT_EQ(refused, (std::pair<bool, Json>{false, "http client: the snapshot address is not an https address"}));
    EXPECT_EQ(host.requests().size(), before);
    // The redirected and the anonymous download were staged. The two refused calls must not have
    // asked for a restart.
    EXPECT_EQ(cmd.restarts, 2);
}

// Data that arrives steadily for about a second, past a shorter read
// time-out: progress at most every 200 ms, and the download completes.
TEST(SnapshotDownloadTest, ASteadyTrickleOutlastsTheReadTimeoutWithSpacedProgress) {
    SnapshotCommands cmd;
    // Well above the 50 ms between pieces but below the second that the whole body takes. The
    // download succeeds only if the limit applies to the gaps and not to the total time.
    cmd.settings().read_timeout = std::chrono::milliseconds(400);
    FakeHost host;
    std::string body = gz(database_bytes(cmd.dir.path, "", 2000));
    // Adding 1 rounds the piece up, so 20 pieces are enough. With 1000 bytes a piece is 51: 19
    // pieces carry 969 bytes and the last one carries 31.
    const std::size_t pieces = 20, piece = body.size() / pieces + 1;
    host.on([&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/gzip",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     // The last piece is shorter, and without the limit the write
                                     // would run past the end of body.
                                     const std::size_t n = std::min(piece, body.size() - offset);
                                     sink.write(body.data() + offset, n);
                                     return true;
                                 });
    });
    const auto started = Clock::now();
    auto [ok, answer] = cmd.stage(host.url("/slow"));
    ASSERT_TRUE(ok) << answer;
    // 20 pieces at 50 ms make 1000 ms. The bound is somewhat lower, and it proves that the body
    // really outlasted the 400 ms time-out.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
    const auto progress = cmd.named("snapshot-download");
    ASSERT_GE(progress.size(), 2u);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(progress.back().at - started).count();
    // The final event is left out of the count because it is sent on completion, whatever the
    // spacing. If the last event comes after 1050 ms, at most 1050 / 200 = 5 events may precede
    // it.
    EXPECT_LE(progress.size() - 1, static_cast<std::size_t>(spent / 200)) << spent << " ms";
    // Stops before the last pair for the same reason. The 5 ms below the 200 allow for small
    // delays between sending an event and noting its time.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i)
        EXPECT_GE(progress[i].at - progress[i - 1].at, std::chrono::milliseconds(195)) << i;
    EXPECT_EQ(progress.back().payload, Json::array({body.size(), body.size()}));
    EXPECT_EQ(answer["bytes"].get<std::uint64_t>(), body.size());
}

TEST(SnapshotDownloadTest, AStallLongerThanTheReadTimeoutFailsAndASecondCallIsRefused) {
    SnapshotCommands cmd;
    cmd.settings().read_timeout = std::chrono::milliseconds(500);
    FakeHost host;
    const std::string body = gz(database_bytes(cmd.dir.path, ""));
    // Set on a server thread and polled by the test thread, hence atomic.
    std::atomic<bool> sent_half{false};
    host.on([&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/gzip",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The provider is called again after the first half has gone
                                     // out. This second call blocks without sending, so the client
                                     // sees an open connection on which nothing arrives. Returning
                                     // false afterwards ends the answer.
                                     if (offset > 0) {
                                         host.wait_released();
                                         return false;
                                     }
                                     sink.write(body.data(), body.size() / 2);
                                     sent_half = true;
                                     return true;
                                 });
    });
    auto first = std::async(std::launch::async, [&] { return cmd.stage(host.url("/stall")); });
    while (!sent_half.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // While the body stalls: the download file is the owner's only, and a
    // second call is refused.
    for (int i = 0; i < 1000 && !fs::exists(cmd.dir / "quillmer.snapshot_download.db.gz"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Looked at while the transfer is still under way, so the file must be restricted from the
    // start and not only when it is complete.
    EXPECT_EQ(mode_of(cmd.dir / "quillmer.snapshot_download.db.gz"), 0600u);
    // Has to be reached while the first call is still waiting out its 500 ms. The exact text shows
    // that the second call was turned away as busy and did not run into the stall itself.
    EXPECT_EQ(cmd.stage(host.url("/stall")), (std::pair<bool, Json>{false, dc::kSnapshotDownloadBusy}));
    // Collected before release(), so the failure comes from the read time-out. Releasing first
    // would let the host drop the connection, and the test would pass for another reason.
    auto [ok, answer] = first.get();
    host.release();
    EXPECT_FALSE(ok);
    EXPECT_THAT(answer.get<std::string>(), StartsWith("snapshot download interrupted: "));
    expect_no_probe_or_staging(cmd.dir.path);
    // Once it has ended, the next call runs.
    serve_whole(host, body);
    // Succeeds only if the failed call has given up its claim on the download. A claim left behind
    // would make this call answer busy.
    EXPECT_TRUE(cmd.stage(host.url("/whole")).first);
}

}  // namespace qm::testing
