/*
 * Checks how a data folder keeps several workspaces apart: the file names derived from workspace
 * ids, the JSON registry of branches, deletion of one branch, purging of the own shop's side
 * files, and the snapshot state documents. The tests work on real files in temporary folders and
 * judge a call by what is left on disk as well as by its result. Registry tests feed records from
 * one helper through save and read them back through another, so writer and reader are held to the
 * same format. Deletion tests first create a key and an encrypted database through the custody
 * fixture, because the outcome depends on whether that database can still be opened elsewhere.
 * Many tests also plant neighbouring files that must survive, since names in the folder share
 * prefixes.
 */
#include "workspaces/workspaces.h"

#include "../db_crypto/custody_fixture.h"
#include "db_crypto/keys.h"
#include "workspaces/snapshot_state.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm::testing;
using qm::workspaces::Workspace;
namespace fs = std::filesystem;

namespace {

// Builds a record whose fields depend only on the id, so two calls with the same arguments compare
// equal. The initialiser is positional: the two nullopt values are the organization and activation
// time, and the date after them is the time added. With full set, both optional fields are filled,
// which lets a test cover their presence and absence.
Workspace branch(const std::string& id, bool full = false) {
    Workspace w{id, "branch", "biz-" + id, "Shop " + id, std::nullopt, std::nullopt, "2025-03-01 14:05:09"};
    if (full) {
        w.organization_id = "org-1";
        w.activated_at = "2025-03-02 09:00:00";
    }
    return w;
}

// A failed read is recorded as a test failure before the empty list is returned, so a test that
// expects an empty registry cannot pass because of an error.
std::vector<Workspace> listed(const fs::path& dir) {
    auto r = qm::workspaces::list_workspaces(dir);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::vector<Workspace>{};
}

}  // namespace

TEST(WorkspaceNamesTest, IdsBecomeFileNames) {
    // An empty id counts as the own shop, and the match on "own" is case-sensitive, so "OWN" is a
    // branch. Dots and slashes become underscores: the six characters of "../../" give six of
    // them, which keeps the name inside the folder. Different ids can therefore meet in one name,
    // as "a.b" and "a_b" do.
    const std::pair<std::string, std::string> cases[] = {
        {"own", "quillmer.db"},
        {"", "quillmer.db"},
        {"OWN", "quillmer-ws-OWN.db"},
        {"9b2c0c6e-2a1b-4d6e-9f00-0123456789ab", "quillmer-ws-9b2c0c6e-2a1b-4d6e-9f00-0123456789ab.db"},
        {"a/b c", "quillmer-ws-a_b_c.db"},
        {"../../etc/passwd", "quillmer-ws-______etc_passwd.db"},
        {"a.b", "quillmer-ws-a_b.db"},
        {"a_b", "quillmer-ws-a_b.db"},
        {"\xD8\xB9\xF0\x9F\x98\x80x", "quillmer-ws-__x.db"},  // one "_" per character, not per byte
    };
    for (const auto& [id, file] : cases) EXPECT_EQ(qm::workspaces::workspace_db_file_name(id), file) << id;
    // An empty data folder is an error even for the own shop, instead of yielding a path relative
    // to the working directory.
    EXPECT_FALSE(qm::workspaces::workspace_db_path({}, "own").ok());
}

TEST(WorkspaceRegistryTest, AMissingRegistryIsEmptyAndMakesTheFolder) {
    TempDir root;
    // Two levels are absent, so listing has to create the parent folder as well.
    const fs::path dir = root / "deeper" / "data";
    EXPECT_TRUE(listed(dir).empty());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(qm::workspaces::list_workspaces({}).ok());
}

TEST(WorkspaceRegistryTest, UnsoundFilesReadAsEmpty) {
    // This record is valid once wrapped in an array, so the cases built on it fail for the one
    // thing they change. The organizationId case cuts off the closing brace to append another
    // member.
    const std::string good = R"({"id":"a","kind":"branch","businessId":"b","name":"n","addedAt":"t"})";
    const std::pair<const char*, std::string> cases[] = {
        {"white space only", " \n\t "},
        {"an object, not an array", good},
        {"a record without addedAt", R"([{"id":"a","kind":"branch","businessId":"b","name":"n"}])"},
        {"a repeated key", R"([{"id":"a","id":"b","kind":"branch","businessId":"b","name":"n","addedAt":"t"}])"},
        {"a number for a name", R"([{"id":"a","kind":"branch","businessId":"b","name":5,"addedAt":"t"}])"},
        {"an object for organizationId", "[" + good.substr(0, good.size() - 1) + R"(,"organizationId":{}}])"},
        {"one bad record among good ones", "[" + good + ",{}]"},
        {"not JSON", "[{"},
        {"not UTF-8", "[\"\xFF\"]"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        spit(dir / "workspaces.json", content);
        EXPECT_TRUE(listed(dir.path).empty());
        // Reading must not repair or replace a file it cannot use.
        EXPECT_EQ(slurp(dir / "workspaces.json"), content);  // left for the next save
    }
}

TEST(WorkspaceRegistryTest, ReadsRecordsInFileOrder) {
    TempDir dir;
    // The first record has its keys in another order, a null organizationId and an unknown "extra"
    // member, all of which are accepted. It also has the later addedAt and the greater id, so
    // sorting by either would swap the two records.
    spit(dir / "workspaces.json", R"([
      {"name":"Second","id":"b","kind":"branch","businessId":"bb","addedAt":"2025-01-02 00:00:00",
       "organizationId":null,"activatedAt":"2025-01-03 00:00:00","extra":[1,2]},
      {"id":"a","kind":"branch","businessId":"ab","name":"First","organizationId":"o","addedAt":"2025-01-01 00:00:00"}
    ])");
    auto list = listed(dir.path);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (Workspace{"b", "branch", "bb", "Second", std::nullopt, "2025-01-03 00:00:00", "2025-01-02 00:00:00"}));
    EXPECT_EQ(list[1], (Workspace{"a", "branch", "ab", "First", "o", std::nullopt, "2025-01-01 00:00:00"}));
}

TEST(WorkspaceRegistryTest, SavesPrettyJsonInTheRecordOrder) {
    TempDir dir;
    ASSERT_TRUE(qm::workspaces::save_workspaces(dir.path, {}).ok());
    EXPECT_EQ(slurp(dir / "workspaces.json"), "[]");

    ASSERT_TRUE(qm::workspaces::save_workspaces(dir.path, {branch("x")}).ok());
    // Optional fields without a value are left out, not written as null. The indent is two spaces
    // and there is no newline at the end.
    EXPECT_EQ(slurp(dir / "workspaces.json"), "[\n  {\n    \"id\": \"x\",\n    \"kind\": \"branch\",\n    \"businessId\": "
                                              "\"biz-x\",\n    \"name\": \"Shop x\",\n    \"addedAt\": \"2025-03-01 "
                                              "14:05:09\"\n  }\n]");

    // Not validated: duplicates and an "own" entry are kept as given.
    std::vector<Workspace> all = {branch("a", true), branch("a"), Workspace{"own", "own", "o", "\xD8\xB9 Shop", {}, {}, "t"}};
    ASSERT_TRUE(qm::workspaces::save_workspaces(dir.path, all).ok());
    EXPECT_EQ(listed(dir.path), all);
    const std::string text = slurp(dir / "workspaces.json");
    // find gives the first match, which lies in the first record, the one with both optional
    // fields. A missing optional key would give npos and fail one of the next two comparisons.
    EXPECT_LT(text.find("\"name\""), text.find("\"organizationId\""));
    EXPECT_LT(text.find("\"organizationId\""), text.find("\"activatedAt\""));
    EXPECT_LT(text.find("\"activatedAt\""), text.find("\"addedAt\""));
    // A successful save renames the temporary file into place, so none remains.
    EXPECT_FALSE(fs::exists(dir / "workspaces.json.tmp"));
}

TEST(WorkspaceRegistryTest, AFailedWriteLeavesTheOldRegistry) {
    TempDir dir;
    ASSERT_TRUE(qm::workspaces::save_workspaces(dir.path, {branch("old")}).ok());
    const std::string before = slurp(dir / "workspaces.json");

    // A crash left half a temporary file behind: readers never see it.
    spit(dir / "workspaces.json.tmp", "[{\"id\": \"ha");
    EXPECT_EQ(listed(dir.path), std::vector<Workspace>{branch("old")});

    // The temporary file cannot be written.
    fs::remove(dir / "workspaces.json.tmp");
    // A directory at the temporary path cannot be opened as a file, and its child keeps a plain
    // remove from clearing it away.
    fs::create_directories(dir / "workspaces.json.tmp" / "in-the-way");
    auto w = qm::workspaces::save_workspaces(dir.path, {branch("new")});
    ASSERT_FALSE(w.ok());
    // rfind with position 0 tests for a prefix only, leaving the detail after it free to vary.
    EXPECT_EQ(w.error().rfind("cannot write workspace registry: ", 0), 0u) << w.error();
    EXPECT_EQ(slurp(dir / "workspaces.json"), before);
    fs::remove_all(dir / "workspaces.json.tmp");

    // It cannot be renamed into place: the temporary file stays.
    fs::remove(dir / "workspaces.json");
    // Renaming a file onto a directory fails, so this save gets past writing and stops at the
    // commit step. The old registry had to be removed first to free the name.
    fs::create_directories(dir / "workspaces.json" / "in-the-way");
    auto c = qm::workspaces::save_workspaces(dir.path, {branch("new")});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().rfind("cannot commit workspace registry: ", 0), 0u) << c.error();
    EXPECT_TRUE(fs::exists(dir / "workspaces.json.tmp"));
}

// A process killed at an arbitrary moment of a save leaves one of the whole
// registries it was writing, never a torn one.
TEST(WorkspaceRegistryTest, AKilledWriterLeavesAWholeRegistry) {
    TempDir dir;
    std::vector<Workspace> small = {branch("a")}, large;
    // The long list makes a save take longer, which gives the kill a better chance of landing in
    // the middle of one. Even numbers carry the optional fields, so records differ in size.
    for (int i = 0; i < 3000; ++i) large.push_back(branch("w" + std::to_string(i), i % 2 == 0));
    // A registry exists before the first fork, so a child killed before it completes any save
    // still leaves the small list to be found.
    ASSERT_TRUE(qm::workspaces::save_workspaces(dir.path, small).ok());
    // The delay grows by 7 ms a round, from 20 ms to 48 ms, so the kills fall at different points
    // of the save loop.
    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must never leave this loop, or it would go on to run the rest of the tests as
        // a second process.
        if (pid == 0) {
            for (;;) {
                qm::workspaces::save_workspaces(dir.path, large);
                qm::workspaces::save_workspaces(dir.path, small);
            }
        }
        // Let the writer get going, then kill it wherever it is.
        usleep(static_cast<useconds_t>(20000 + round * 7000));
        kill(pid, SIGKILL);
        // Waiting for the child to end ensures that nothing is still writing when the registry is
        // read, and leaves no zombie behind.
        waitpid(pid, nullptr, 0);
        auto list = listed(dir.path);
        EXPECT_TRUE(list == small || list == large) << "round " << round << ": " << list.size() << " records";
    }
}

TEST(DeleteWorkspaceTest, RemovesTheBranchFilesAndForgetsItsKey) {
    TempDir dir;
    Custody c(dir.path);
    const std::string id = "b.1";  // sanitised to b_1 in file names
    const std::string key = *c->load_or_create_db_key(id);
    // The database is created but not held open, so deletion should succeed at the first try.
    make_encrypted(dir / "quillmer-ws-b_1.db", key);
    const std::vector<std::string> sides = {"quillmer-ws-b_1.db-wal", "quillmer-ws-b_1.db-shm",
                                            "quillmer-ws-b_1.db.restoring", "quillmer-ws-b_1.snapshot_download.db.gz",
                                            "quillmer-ws-b_1.snapshot_probe.db", "quillmer-ws-b_1.snapshot_probe.db-wal",
                                            "quillmer-ws-b_1.snapshot_probe.db-shm", "quillmer-ws-b_1.enc.tmp.db",
                                            "quillmer-ws-b_1.pre-encryption.bak", "quillmer-ws-b_1.enc-boot-count.txt",
                                            "snapshot-state-b_1.json"};
    for (const auto& s : sides) spit(dir / s, "x");
    const std::vector<std::string> others = {"quillmer.db", "quillmer.dbkey", "quillmer-ws-other.db", "snapshot-state.json"};
    for (const auto& s : others)
        if (!fs::exists(dir / s)) spit(dir / s, "keep");

    int pauses = 0;
    auto r = qm::workspaces::delete_workspace_files(*c.keys, id, [&](auto) { ++pauses; });
    ASSERT_TRUE(r.ok()) << r.error();
    // The callback stands in for waiting between tries, so a count of zero shows that no retry was
    // needed.
    EXPECT_EQ(pauses, 0);
    EXPECT_FALSE(fs::exists(dir / "quillmer-ws-b_1.db"));
    for (const auto& s : sides) EXPECT_FALSE(fs::exists(dir / s)) << s;
    for (const auto& s : others) EXPECT_TRUE(fs::exists(dir / s)) << s;
    EXPECT_FALSE(fs::exists(dir / "quillmer-ws-b_1.dbkey"));
    // The credential entry uses the raw id "b.1", unlike the file names. It is blanked, not
    // removed: the fallback text would show up here if the entry were absent.
    EXPECT_EQ(c.entry("db-encryption-key:b.1").value_or("<absent>"), "");
    // With both copies of the key gone, asking again makes a fresh one.
    EXPECT_NE(*c->load_or_create_db_key(id), key);
}

TEST(DeleteWorkspaceTest, ABranchThatNeverHadADatabaseStillLosesItsFiles) {
    TempDir dir;
    Custody c(dir.path);
    ASSERT_TRUE(c->load_or_create_db_key("b").ok());
    spit(dir / "snapshot-state-b.json", "{}");
    // The missing database file is not an error, and the key and side files are still cleared.
    ASSERT_TRUE(qm::workspaces::delete_workspace_files(*c.keys, "b", [](auto) {}).ok());
    EXPECT_FALSE(fs::exists(dir / "snapshot-state-b.json"));
    EXPECT_FALSE(fs::exists(dir / "quillmer-ws-b.dbkey"));
}

TEST(DeleteWorkspaceTest, ADatabaseStillOpenIsLeftWithItsKey) {
    TempDir dir;
    Custody c(dir.path);
    const std::string key = *c->load_or_create_db_key("b");
    make_encrypted(dir / "quillmer-ws-b.db", key);
    spit(dir / "quillmer-ws-b.db-wal", "x");
    // This handle stays open until the test ends, so every try at deletion finds the database in
    // use.
    auto held = qm::db_crypto::open_db_with_key(dir / "quillmer-ws-b.db", key);
    ASSERT_TRUE(held.ok());
    int pauses = 0;
    // The callback is handed the length of the pause and returns at once, so the test does not
    // spend the 19 pauses of 100 ms, 1.9 seconds in all, that a sleeping caller would.
    auto r = qm::workspaces::delete_workspace_files(*c.keys, "b", [&](auto ms) {
        EXPECT_EQ(ms.count(), 100);
        ++pauses;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), qm::workspaces::kDeleteInUse);
    EXPECT_EQ(pauses, 19);
    EXPECT_TRUE(fs::exists(dir / "quillmer-ws-b.db"));
    // The side files must outlive a refused deletion too, as a write-ahead log can hold data that
    // is not yet in the main file.
    EXPECT_TRUE(fs::exists(dir / "quillmer-ws-b.db-wal"));
    c.relaunch();
    // The key must still be the one the database was encrypted with, otherwise the file left
    // behind could not be opened.
    EXPECT_EQ(*c->load_or_create_db_key("b"), key);
}

TEST(PurgeTest, ABranchIsRefused) {
    TempDir dir;
    spit(dir / "server_pin.txt", "1234");
    EXPECT_EQ(qm::workspaces::purge_local_business_files(dir.path, {}, std::string("b")).error(),
              qm::workspaces::kPurgeBranchRefused);
    // The refusal comes before anything is deleted.
    EXPECT_TRUE(fs::exists(dir / "server_pin.txt"));
}

TEST(PurgeTest, WipesTheOwnShopsSideFilesOnly) {
    TempDir root;
    // The data folder sits one level down so that a file can lie outside it but still within the
    // temporary folder.
    const fs::path dir = root / "data";
    fs::create_directories(dir / "media" / "sub");
    fs::create_directories(dir / "backups");
    const std::vector<std::string> gone = {
        "quillmer.db.restoring", "quillmer.snapshot_upload_tmp.db", "quillmer.snapshot_probe.db-wal",
        "quillmer.inspect_tmp.db", "quillmer.backup_tmp.db-shm", "quillmer.backup_tmp_manual.db",
        "quillmer.backup_tmp_preenc.db", "quillmer.enc.tmp.db", "quillmer.pre-encryption.bak",
        "quillmer.snapshot_upload.db.gz", "quillmer.snapshot_download.db.gz", "snapshot-state.json",
        "enc-boot-count.txt", "server_pin.txt"};
    // Several of these share a prefix with files that must go: quillmer.db stays while
    // quillmer.db.restoring goes, and snapshot-state-b.json stays while snapshot-state.json goes.
    const std::vector<std::string> kept = {"quillmer.db", "quillmer.db-wal", "quillmer.db-shm", "quillmer.dbkey",
                                           "workspaces.json", "quillmer-ws-b.db", "snapshot-state-b.json",
                                           "credentials.json"};
    for (const auto& f : gone) spit(dir / f, "x");
    for (const auto& f : kept) spit(dir / f, "x");
    spit(dir / "media" / "a.jpg", "x");
    spit(dir / "backups" / "quillmer-backup-1.db.gz", "x");
    // Files outside the media folder that rows might name.
    spit(root / "outside.txt", "precious");
    spit(dir / "quillmer-ws-b.db-named", "precious");
    fs::create_symlink(root / "outside.txt", dir / "media" / "sub" / "link.jpg");

    // The media paths come from the caller and are not to be trusted: a path counts only if it
    // really leads into the media folder, after ".." has been resolved.
    const std::vector<std::string> rows = {
        (dir / "media" / "a.jpg").string(),
        (dir / "media" / "sub" / "link.jpg").string(),        // the link goes, its target stays
        (root / "outside.txt").string(),                      // not in the media folder
        (dir / "quillmer-ws-b.db-named").string(),             // in the data folder, not in media
        (dir / "media" / ".." / "quillmer.dbkey").string(),    // climbs out
        "relative/path.jpg",
    };
    ASSERT_TRUE(qm::workspaces::purge_local_business_files(dir, rows, std::nullopt).ok());
    for (const auto& f : gone) EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(dir / f)) << f;
    EXPECT_FALSE(fs::exists(dir / "media"));
    EXPECT_FALSE(fs::exists(dir / "backups"));
    // The content is compared because a purge that followed the link could empty the target
    // without removing it.
    EXPECT_EQ(slurp(root / "outside.txt"), "precious");
    EXPECT_EQ(slurp(dir / "quillmer-ws-b.db-named"), "precious");
    // With no data folder there is nothing to purge.
    EXPECT_TRUE(qm::workspaces::purge_local_business_files({}, rows, std::string("own")).ok());
}

TEST(PurgeTest, SparesOnlyTheNamedSafetyBackup) {
    TempDir tmp;
    const fs::path dir = tmp.path;
    // A subfolder of backups is not spared either; the listing below must hold the one named file
    // alone.
    fs::create_directories(dir / "backups" / "old");
    spit(dir / "backups" / "quillmer-backup-safety.db.gz", "keep");
    spit(dir / "backups" / "quillmer-backup-1.db.gz", "x");
    spit(dir / "backups" / "last_backup.txt", "x");
    spit(dir / "quillmer.dbkey", "key");
    ASSERT_TRUE(qm::workspaces::purge_local_business_files(dir, {}, std::nullopt, std::string("quillmer-backup-safety.db.gz")).ok());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "backups")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"quillmer-backup-safety.db.gz"});
    EXPECT_EQ(slurp(dir / "backups" / "quillmer-backup-safety.db.gz"), "keep");
    EXPECT_TRUE(fs::exists(dir / "quillmer.dbkey"));

    // A name that climbs out, or one that is not there, spares nothing.
    for (const std::string name : {"../quillmer.dbkey", "missing.db.gz", ""}) {
        // The folder is made again because a purge that spares nothing removes it whole. In the
        // first round it still holds the safety backup from above, which now goes as well.
        fs::create_directories(dir / "backups");
        spit(dir / "backups" / "quillmer-backup-2.db.gz", "x");
        ASSERT_TRUE(qm::workspaces::purge_local_business_files(dir, {}, std::nullopt, name).ok());
        EXPECT_FALSE(fs::exists(dir / "backups")) << name;
        EXPECT_TRUE(fs::exists(dir / "quillmer.dbkey")) << name;
    }
}

TEST(SnapshotStateTest, OneFilePerWorkspace) {
    TempDir dir;
    using qm::workspaces::read_snapshot_state;
    using qm::workspaces::write_snapshot_state;
    // A state that was never written reads as an empty string, not as an error.
    EXPECT_EQ(*read_snapshot_state(dir.path, std::nullopt), "");
    const std::string doc = "{\n  \"applied\": []\n}";
    // An empty id, "own" and no id at all lead to the same file, as the reads below show.
    ASSERT_TRUE(write_snapshot_state(dir.path, doc, std::string("")).ok());
    EXPECT_EQ(slurp(dir / "snapshot-state.json"), doc);
    EXPECT_EQ(*read_snapshot_state(dir.path, std::nullopt), doc);
    EXPECT_EQ(*read_snapshot_state(dir.path, std::string("own")), doc);

    // The text is stored as given, without a check that it is JSON. Reading it back through "a_b"
    // shows that ids are sanitised here as in database names.
    ASSERT_TRUE(write_snapshot_state(dir.path, "not json at all", std::string("a.b")).ok());
    EXPECT_EQ(*read_snapshot_state(dir.path, std::string("a_b")), "not json at all");
    EXPECT_TRUE(fs::exists(dir / "snapshot-state-a_b.json"));

    // These two bytes are not valid UTF-8, and such a file reads as empty instead of failing.
    spit(dir / "snapshot-state-c.json", "\xC0\x80");
    EXPECT_EQ(*read_snapshot_state(dir.path, std::string("c")), "");
    EXPECT_FALSE(read_snapshot_state({}, std::nullopt).ok());

    // A non-empty directory in the place of the state file makes the write fail.
    fs::create_directories(dir / "snapshot-state-d.json" / "x");
    auto w = write_snapshot_state(dir.path, "x", std::string("d"));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().rfind("write snapshot state: ", 0), 0u);
}
