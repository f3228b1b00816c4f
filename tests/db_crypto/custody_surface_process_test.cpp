// The custody commands and the SQL bridge as a caller meets them, through the
// real program's loopback calls: an export never lands on the shop's own
// files, a refused upload does not stay behind, paths and workspace ids are
// taken only in their allowed forms, and the bridge refuses what would stop
// backups or take all the memory while it keeps serving.
#include "../program_child.h"
#include "custody_fixture.h"
#include "db_crypto/backup_file.h"
#include "lib/services/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace qm::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using qm::test::ProgramChild;
using qm::test::child_kib;

namespace {

// One call's status and body; status 0 when nothing answered.
std::pair<int, json> ask(ProgramChild& child, const std::string& command, const json& args) {
    auto r = child.call(command, args.dump());
    if (!r) return {0, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
}

void make_plain_shop(const fs::path& p) {
    auto db = open_plain(p);
    exec(db.get(), "PRAGMA journal_mode=WAL; CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
                   "INSERT INTO businesses VALUES ('shop', 'Shop', 'retail', '2025');");
}

std::vector<std::string> workspace_files(const fs::path& data) {
    std::vector<std::string> out;
    for (const auto& name : names_in(data))
        if (name.rfind("quillmer-ws-", 0) == 0) out.push_back(name);
    return out;
}

struct Program {
    TempDir root;
    fs::path data = root / "data";
    std::unique_ptr<ProgramChild> child;
    std::string key;
    Program() {
        fs::create_directories(data);
        make_plain_shop(data / "quillmer.db");
        child = std::make_unique<ProgramChild>(QM_BINARY, data, root / "stderr.txt");
        EXPECT_TRUE(child->serving());
        key = ask(*child, "get_or_create_db_key", json::object()).second.get<std::string>();
        EXPECT_EQ(ask(*child, "ensure_db_encrypted", json::object()).second, "migrated");
    }
};

}  // namespace

TEST(CustodySurfaceTest, AnExportNeverWritesOverTheShopsOwnFilesNorAnUnconfirmedFile) {
    Program p;
    auto [made, backup] = ask(*p.child, "create_manual_backup", json::object());
    ASSERT_EQ(made, 200) << backup;
    const std::string credentials = slurp(p.data / "credentials.json");
    ASSERT_FALSE(credentials.empty());
    fs::create_directories(p.root / "out");
    fs::create_directory_symlink(p.data, p.root / "out" / "shortcut");
    spit(p.root / "out" / "taken.db.gz", "the user's file");
    const std::pair<fs::path, std::string> refused[] = {
        {p.data / "credentials.json", "it is inside the application's own data folder"},
        {p.root / "out" / "shortcut" / "credentials.json", "it is inside the application's own data folder"},
        {p.data / "quillmer.db", "it is inside the application's own data folder"},
        {"credentials.json", "give the file's full path"},
        {p.root / "out" / "taken.db.gz", (p.root / "out" / "taken.db.gz").string() + " already exists"},
    };
    for (const auto& [dest, why] : refused) {
        EXPECT_EQ(ask(*p.child, "export_backup_to_path", {{"filename", backup}, {"destPath", dest.string()}}),
                  (std::pair<int, json>{400, "Export failed: " + why}))
            << dest;
    }
    EXPECT_EQ(slurp(p.data / "credentials.json"), credentials);
    EXPECT_EQ(slurp(p.root / "out" / "taken.db.gz"), "the user's file");
    EXPECT_EQ(ask(*p.child, "export_backup_to_path", {{"filename", backup}, {"destPath", (p.root / "out" / "new.db.gz").string()}}),
              (std::pair<int, json>{200, nullptr}));
    struct stat st {};
    ASSERT_EQ(::stat((p.root / "out" / "new.db.gz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The shop still opens with its key after a restart.
    ASSERT_EQ(p.child->stop(), 0);
    ProgramChild again(QM_BINARY, p.data, p.root / "stderr.txt");
    ASSERT_TRUE(again.serving());
    EXPECT_EQ(ask(again, "get_or_create_db_key", json::object()).second, p.key);
}

TEST(CustodySurfaceTest, PathsWithANulAndHostileWorkspaceIdsAreRefusedAndMakeNothing) {
    Program p;
    const std::string cut = (p.root / "usb").string() + std::string("\0tail", 5);
    auto [status, text] = ask(*p.child, "check_backup_dir_writable", {{"dir", cut}});
    EXPECT_EQ(status, 400);
    EXPECT_THAT(text.get<std::string>(), testing::HasSubstr("a path without a NUL character")) << text;
    EXPECT_EQ(ask(*p.child, "copy_backup_to_dir", {{"filename", "x.db.gz"}, {"dir", cut}}).first, 400);
    EXPECT_FALSE(fs::exists(p.root / "usb"));

    for (const std::string& id : std::vector<std::string>{"../x", "/", "a b", "ا", std::string(129, 'a'), std::string("w\0x", 3)}) {
        for (const char* command : {"get_or_create_db_key", "ensure_db_encrypted", "create_manual_backup", "read_snapshot_state"}) {
            auto [s, t] = ask(*p.child, command, {{"workspace", id}});
            EXPECT_EQ(s, 400) << command << " " << id;
            EXPECT_THAT(t.dump(), testing::HasSubstr("expected a workspace id")) << command << " " << id;
        }
    }
    EXPECT_EQ(workspace_files(p.data), std::vector<std::string>{});
    // A business id is a workspace id.
    EXPECT_EQ(ask(*p.child, "get_or_create_db_key", {{"workspace", "b7e1c2d0-41aa-4c3e-9a51-6f0f2d3e4b5a"}}).first, 200);
}

TEST(CustodySurfaceTest, ARefusedUploadDoesNotStayInTheIncomingFolder) {
    Program p;
    // A plain SQLite file picked on the set-up screen: someone's shop, unencrypted.
    const std::string plain = std::string("SQLite format 3\0", 16) + std::string(4080, 'x');
    auto [kept_status, kept] = ask(*p.child, "keep_uploaded_backup", {{"dataB64", qm::base64_encode(plain)}});
    ASSERT_EQ(kept_status, 200) << kept;
    ASSERT_TRUE(fs::exists(kept.get<std::string>()));
    EXPECT_EQ(ask(*p.child, "inspect_backup_file", {{"srcPath", kept}}).first, 400);
    EXPECT_FALSE(fs::exists(kept.get<std::string>()));

    std::tie(kept_status, kept) = ask(*p.child, "keep_uploaded_backup", {{"dataB64", qm::base64_encode("not a backup at all")}});
    ASSERT_EQ(kept_status, 200);
    EXPECT_EQ(ask(*p.child, "restore_backup_from_file", {{"srcPath", kept}}).first, 400);
    EXPECT_FALSE(fs::exists(kept.get<std::string>()));
    EXPECT_EQ(names_in(p.data / "backups-incoming"), std::vector<std::string>{});

    // A locked upload waits for its key; once the key dialog is closed without
    // one, the page lets it go and nothing of it stays.
    spit(p.root / "shop.db", "a copy of the shop");
    ASSERT_TRUE(qm::db_crypto::write_encrypted_backup(p.root / "shop.db", p.root / "locked.db.gz", 1,
                                                      "ANOTHERSHOPSKEY1234").ok());
    const std::string locked = slurp(p.root / "locked.db.gz");
    std::tie(kept_status, kept) = ask(*p.child, "keep_uploaded_backup", {{"dataB64", qm::base64_encode(locked)}});
    ASSERT_EQ(kept_status, 200);
    EXPECT_EQ(ask(*p.child, "inspect_backup_file", {{"srcPath", kept}}).first, 400);
    ASSERT_TRUE(fs::exists(kept.get<std::string>()));
    // Another file named instead is never removed.
    spit(p.root / "mine.db.gz", "the user's own");
    EXPECT_EQ(ask(*p.child, "discard_uploaded_backup", {{"srcPath", (p.root / "mine.db.gz").string()}}),
              (std::pair<int, json>{200, nullptr}));
    EXPECT_EQ(slurp(p.root / "mine.db.gz"), "the user's own");
    ASSERT_TRUE(fs::exists(kept.get<std::string>()));
    EXPECT_EQ(ask(*p.child, "discard_uploaded_backup", {{"srcPath", kept}}), (std::pair<int, json>{200, nullptr}));
    EXPECT_EQ(names_in(p.data / "backups-incoming"), std::vector<std::string>{});
}

// A locked upload whose page went away after a wrong key (the tab closed on
// the key dialog) does not wait for the next start: it goes once unused for
// the idle limit, shortened here.
TEST(CustodySurfaceTest, ALockedUploadLeftAfterAWrongKeyGoesOnceUnused) {
    ::setenv("QUILLMER_UPLOAD_IDLE_MS", "300", 1);
    Program p;
    ::unsetenv("QUILLMER_UPLOAD_IDLE_MS");
    spit(p.root / "shop.db", "a copy of the shop");
    ASSERT_TRUE(qm::db_crypto::write_encrypted_backup(p.root / "shop.db", p.root / "locked.db.gz", 1,
                                                      "ANOTHERSHOPSKEY1234").ok());
    auto [kept_status, kept] =
        ask(*p.child, "keep_uploaded_backup", {{"dataB64", qm::base64_encode(slurp(p.root / "locked.db.gz"))}});
    ASSERT_EQ(kept_status, 200) << kept;
    EXPECT_EQ(ask(*p.child, "inspect_backup_file", {{"srcPath", kept}, {"backupPassphrase", "WRONGKEY12345"}}).first, 400);
    ASSERT_TRUE(fs::exists(kept.get<std::string>()));
    // Waits for the file to go, within a bound far above the limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(kept.get<std::string>()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(kept.get<std::string>()));
    EXPECT_EQ(names_in(p.data / "backups-incoming"), std::vector<std::string>{});
}

TEST(CustodySurfaceTest, TheBridgeRefusesWhatStopsBackupsAndStatementsThatTakeAllTheMemory) {
    Program p;
    ASSERT_EQ(ask(*p.child, "plugin:sql|load", {{"db", "sqlite:quillmer.db"}, {"key", p.key}}).first, 200);
    auto run = [&](const std::string& command, const std::string& query) {
        return ask(*p.child, "plugin:sql|" + command, {{"db", "sqlite:quillmer.db"}, {"query", query}, {"values", json::array()}});
    };
    // As the front end opens it.
    ASSERT_EQ(run("execute", "PRAGMA journal_mode=WAL").first, 200);
    for (const char* query : {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=OFF", "PRAGMA journal_mode=MEMORY",
                              "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=OFF", "ATTACH DATABASE '' AS x"}) {
        auto [status, text] = run("execute", query);
        EXPECT_EQ(status, 400) << query;
        EXPECT_THAT(text.dump(), testing::HasSubstr("not authorized: the database bridge refuses")) << query;
    }
    EXPECT_EQ(run("execute", "INSERT INTO businesses VALUES ('b', 'B', 'retail', '2025')").first, 200);
    // Backups still run, and the database is still in the write-ahead log.
    EXPECT_EQ(ask(*p.child, "create_local_backup", json::object()).first, 200);
    EXPECT_EQ(run("select", "PRAGMA journal_mode").second, json::parse(R"([{"journal_mode":"wal"}])"));

    auto [big, why] = run("select", "SELECT randomblob(300000000) AS b");
    EXPECT_EQ(big, 400);
    EXPECT_THAT(why.dump(), testing::HasSubstr("the result is too large to answer"));
    EXPECT_EQ(run("select", "SELECT count(*) AS n FROM businesses").second, json::parse(R"([{"n":2}])"));
}

namespace {

// Sends only a request's head and answers the status line the program
// gives back before any of the body it announces.
std::string head_only(int port, const std::string& token, std::size_t length) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "no connection";
    const std::string head = "POST /ipc/plugin:sql%7Cexecute HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(length) + "\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The program closes the connection once it has answered.
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
}

}  // namespace

// Large calls: one larger than any value the bridge takes is refused before
// its body is read, and values are held once on their way in, so several
// large ones at once stay within a bound.
TEST(CustodySurfaceTest, LargeCallsAreRefusedAsTheyArriveAndHeldWithinABound) {
    Program p;
    ASSERT_EQ(ask(*p.child, "plugin:sql|load", {{"db", "sqlite:quillmer.db"}, {"key", p.key}}).first, 200);
    ASSERT_EQ(ask(*p.child, "plugin:sql|execute",
                  {{"db", "sqlite:quillmer.db"}, {"query", "CREATE TABLE media (v TEXT)"}, {"values", json::array()}})
                  .first,
              200);
    const std::string refused = head_only(p.child->port(), p.child->token(), std::size_t{400} << 20);
    EXPECT_THAT(refused, testing::StartsWith("HTTP/1.1 400"));
    EXPECT_THAT(refused, testing::HasSubstr("larger than the largest value the database takes"));

    ASSERT_GT(child_kib(p.child->pid(), "VmRSS:"), 0);
    // Two that together are more than the largest call: the second waits.
    const std::string value(std::size_t{161} << 20, 'v');
    const std::string body =
        json({{"db", "sqlite:quillmer.db"}, {"query", "INSERT INTO media (v) VALUES (?)"}, {"values", {value}}}).dump();
    std::vector<std::thread> senders;
    std::vector<int> statuses(2, 0);
    for (int i = 0; i < 2; ++i)
        senders.emplace_back([&, i] {
            auto r = p.child->call("plugin:sql|execute", body);
            statuses[static_cast<std::size_t>(i)] = r ? r->status : 0;
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
    // One at a time, each held as its arguments and the engine's record: the
    // program stays well under 1.5 GB (each alone takes about 0.8 GB).
    EXPECT_LT(child_kib(p.child->pid(), "VmHWM:"), 1280 * 1024) << "KiB at the peak";
    EXPECT_EQ(ask(*p.child, "plugin:sql|select",
                  {{"db", "sqlite:quillmer.db"}, {"query", "SELECT count(*) AS n, sum(length(v)) AS b FROM media"},
                   {"values", json::array()}})
                  .second,
              json::parse("[{\"n\":2,\"b\":" + std::to_string(2 * value.size()) + "}]"));
}

namespace {

// A backup of `total` bytes whose header tells that size truthfully (4096-byte
// pages, the change counter equal to its valid-for number): the first pages
// of a real shop, then zeros. Packed a piece at a time, so that the test
// itself holds little of it.
void write_claiming_backup(const fs::path& root, const fs::path& backup, std::uint64_t total) {
    {
        auto db = open_plain(root / "claim.db");
        exec(db.get(), "PRAGMA page_size = 4096; CREATE TABLE businesses(id TEXT, name TEXT, type TEXT, created_at TEXT);"
                       "INSERT INTO businesses VALUES ('shop', 'Shop', 'retail', '2025');");
    }
    std::string first = slurp(root / "claim.db");
    ASSERT_EQ(first.size() % 4096, 0u);
    const auto pages = static_cast<std::uint32_t>(total / 4096);
    for (int i = 0; i < 4; ++i) first[28 + i] = static_cast<char>(pages >> (24 - 8 * i));
    ASSERT_EQ(first.substr(24, 4), first.substr(92, 4));
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::ofstream out(backup, std::ios::binary);
    std::string chunk(1u << 20, '\0');
    std::vector<unsigned char> packed(1u << 16);
    chunk.replace(0, first.size(), first);
    for (std::uint64_t at = 0; at < total; at += chunk.size()) {
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        const int flush = at + chunk.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, flush);
            out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (at == 0) chunk.replace(0, first.size(), std::string(first.size(), '\0'));
    }
    deflateEnd(&z);
}

}  // namespace

// A backup whose header claims a large size truthfully and holds nothing
// behind its first pages: inspections and restores, two at once, each read
// it within a fixed share of memory (the rest goes sealed to a file that no
// name leads to) and refuse it as damaged, leaving nothing in the data folder.
TEST(CustodySurfaceTest, ABackupThatClaimsALargeSizeIsReadWithinAFixedShareOfMemory) {
    Program p;
    const std::uint64_t total = std::uint64_t{768} << 20;
    const fs::path backup = p.root / "claims.db.gz";
    write_claiming_backup(p.root.path, backup, total);
    ASSERT_LT(fs::file_size(backup), std::uintmax_t{8} << 20);
    const auto before = names_in(p.data);
    std::vector<std::pair<int, json>> answers(3);
    std::vector<std::thread> callers;
    const char* commands[] = {"inspect_backup_file", "inspect_backup_file", "restore_backup_from_file"};
    for (std::size_t i = 0; i < 3; ++i)
        callers.emplace_back([&, i] { answers[i] = ask(*p.child, commands[i], {{"srcPath", backup.string()}}); });
    for (auto& t : callers) t.join();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i].first, 400) << commands[i];
        EXPECT_THAT(answers[i].second.dump(), testing::HasSubstr("This backup file is damaged and cannot be restored: "))
            << commands[i];
    }
    // It unpacked to 768 MiB; held whole, one reading alone took more than that.
    EXPECT_LT(child_kib(p.child->pid(), "VmHWM:"), 480 * 1024) << "KiB at the peak";
    EXPECT_EQ(names_in(p.data), before);
}
