/*
 * Exercises the conversion of plaintext SQLite databases into keyed ones, and the functions that
 * open them, inside temporary folders. A conversion test lays out files, starts a Launch, compares
 * the short answer of ensure, and then checks file names, headers and rows. Calls on one Launch
 * share an EncryptionState and so count as one process, while a new Launch over the same Custody
 * acts as the next start of the program. The checks fetch the key from that same custody, so a
 * database is reopened with the key it was converted under.
 */
#include "db_crypto/encrypt.h"

#include "custody_fixture.h"
#include "db_crypto/backup_job.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <thread>

using namespace qm::testing;
using qm::db_crypto::EncryptionState;
namespace fs = std::filesystem;

namespace {

// Runs the work at once on the calling thread, so the files have reached their final state when
// the call returns.
const qm::db_crypto::BlockingRunner kInline = [](const std::function<void()>& fn) { fn(); };

std::string header16(const fs::path& p) { return slurp(p).substr(0, 16); }
// The length is spelled out because the sixteenth byte is a NUL. Without it the string would stop
// at 15 bytes and could never equal a 16-byte header.
const std::string kPlainHeader("SQLite format 3\0", 16);

// gzread returns 0 at the end of the data and a negative number on an error; either ends the loop,
// so a damaged archive yields just the part read before the damage.
std::string gunzip(const fs::path& p) {
    gzFile f = gzopen(p.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return out;
}


// One start of the program: the constructor relaunches the shared custody and the state begins
// empty, while the folder keeps what earlier starts left. The answer is the status word, or the
// error text behind "error: ", so a test can compare a single string for both outcomes.
struct Launch {
    Custody& custody;
    EncryptionState state;  // new per launch, as in a new process
    explicit Launch(Custody& c) : custody(c) { c.relaunch(); }
    std::string ensure(const std::optional<std::string>& ws = std::nullopt) {
        auto r = qm::db_crypto::ensure_db_encrypted(state, *custody.keys, ws, kInline);
        return r.ok() ? *r : "error: " + r.error();
    }
};

// Row counts of the shop made by make_plain_shop, through any connection.
void expect_shop(sqlite3* db, int rows) {
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM products"), rows);
    // The sum fits prices of 0, 100, 200 and so on: 3 rows give 300, 200 rows give 1990000. A
    // lost, doubled or altered price therefore shows even when the row count is right.
    EXPECT_EQ(scalar(db, "SELECT sum(price_cents) FROM products"), 100LL * rows * (rows - 1) / 2);
    // In SQL a doubled quote inside a quoted name stands for one quote, so this table is called
    // odd "name. It fails if a copy pastes table names into statements without escaping them.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM \"odd \"\"name\""), 3);
    // A table without rows has to survive as well; copying rows alone would drop it.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM empty_one"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name = 'products_name'"), 1);
}

}  // namespace

// No workspace and an empty workspace id both mean the own database. The key file and the
// credential store appear although there is no database yet, so the key is made before the first
// database is.
TEST(EnsureEncryptedTest, AFreshInstallationCreatesNoDatabase) {
    TempDir dir;
    Custody c(dir.path);
    Launch launch(c);
    EXPECT_EQ(launch.ensure(), "fresh");
    EXPECT_EQ(launch.ensure(std::string("")), "fresh");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"credentials.json", "quillmer.dbkey"}));
}

TEST(EnsureEncryptedTest, TheOwnPlaintextDatabaseIsBackedUpAndEncryptedInPlace) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.db", 200);
    Launch launch(c);
    ASSERT_EQ(launch.ensure(), "migrated");
    // This is the key the conversion used, not a new one: the custody already holds it for this
    // launch.
    const std::string key = *c->load_or_create_db_key("own");

    // The encrypted database: random header, the same rows, opened with the key.
    EXPECT_NE(header16(dir / "quillmer.db"), kPlainHeader);
    {
        auto db = qm::db_crypto::open_db_with_key(dir / "quillmer.db", key);
        ASSERT_TRUE(db.ok()) << db.error();
        expect_shop(db->get(), 200);
        // Failing under another key shows that the file is really bound to its key, and
        // SQLITE_NOTADB is the code that tells a wrong key from other trouble.
        EXPECT_EQ(qm::db_crypto::open_db_with_key(dir / "quillmer.db", kKeyC).code(), SQLITE_NOTADB);
    }
    // The kept plaintext and the counter.
    EXPECT_EQ(header16(dir / "quillmer.pre-encryption.bak"), kPlainHeader);
    {
        auto bak = open_plain(dir / "quillmer.pre-encryption.bak");
        expect_shop(bak.get(), 200);
    }
    EXPECT_EQ(slurp(dir / "enc-boot-count.txt"), "0");
    // The one-time backup: a gzip of a sound copy.
    auto backups = names_in(dir / "backups");
    ASSERT_EQ(backups.size(), 1u);
    // regex_match has to cover the whole name, so a further suffix or a missing part of the time
    // stamp fails. The time is written with hyphens instead of colons.
    EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(pre-encryption-quillmer-backup-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.db\.gz)")))
        << backups[0];
    // SQLite opens files, not memory buffers, so the unpacked backup goes to disk for the check.
    // It has to be removed again before the exact folder listing below.
    spit(dir / "unpacked.db", gunzip(dir / "backups" / backups[0]));
    {
        auto copy = open_plain(dir / "unpacked.db");
        expect_shop(copy.get(), 200);
    }
    fs::remove(dir / "unpacked.db");
    // No work files are left.
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"backups", "credentials.json", "enc-boot-count.txt", "quillmer.db",
                                        "quillmer.dbkey", "quillmer.pre-encryption.bak"}));
}

TEST(EnsureEncryptedTest, EachConversionHasItsOwnRandomHeader) {
    TempDir a, b;
    Custody ca(a.path), cb(b.path);
    // Both folders get the same key, so a difference between the two headers cannot come from the
    // key.
    ASSERT_TRUE(ca->store_db_key("own", kKeyA, false).ok());
    ASSERT_TRUE(cb->store_db_key("own", kKeyA, false).ok());
    make_plain_shop(a / "quillmer.db", 5);
    make_plain_shop(b / "quillmer.db", 5);
    Launch la(ca), lb(cb);
    ASSERT_EQ(la.ensure(), "migrated");
    ASSERT_EQ(lb.ensure(), "migrated");
    EXPECT_NE(header16(a / "quillmer.db"), header16(b / "quillmer.db"));
}

// The counter runs 0 at the conversion, then 1 and 2 at the next two launches. The third launch
// after the conversion would pass 2, so it removes the kept plaintext and the counter together.
TEST(EnsureEncryptedTest, TheKeptPlaintextGoesAtTheThirdLaunchAfter) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.db", 3);
    {
        Launch launch(c);
        ASSERT_EQ(launch.ensure(), "migrated");
        EXPECT_EQ(slurp(dir / "enc-boot-count.txt"), "0");
    }
    for (const char* expected : {"1", "2"}) {
        Launch launch(c);
        EXPECT_EQ(launch.ensure(), "encrypted");
        // The second call shares the launch's state, so it must not count again; otherwise the
        // plaintext would go after fewer real starts than intended.
        EXPECT_EQ(launch.ensure(), "encrypted");  // once per process
        EXPECT_EQ(slurp(dir / "enc-boot-count.txt"), expected);
        // The owner's only, as every file of the data folder.
        EXPECT_EQ(fs::status(dir / "enc-boot-count.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(fs::exists(dir / "quillmer.pre-encryption.bak"));
    }
    {
        Launch launch(c);
        EXPECT_EQ(launch.ensure(), "encrypted");
        EXPECT_FALSE(fs::exists(dir / "quillmer.pre-encryption.bak"));
        EXPECT_FALSE(fs::exists(dir / "enc-boot-count.txt"));
    }
    // With the kept plaintext gone there is nothing left to count down, so no new counter may
    // appear.
    Launch later(c);
    EXPECT_EQ(later.ensure(), "encrypted");
    EXPECT_FALSE(fs::exists(dir / "enc-boot-count.txt"));
}

// Calls the counter directly, without keys or a conversion. Text that is no unsigned number counts
// as 0 and becomes 1, and "-1" belongs there too. 4294967295 is the largest 32-bit unsigned value,
// so adding one must not wrap round to 0 and keep the plaintext for longer.
TEST(EnsureEncryptedTest, TheLaunchCounterReadsForgivingly) {
    const std::pair<std::string, bool> cases[] = {
        {"abc", false},        // unreadable: the next count is 1
        {" +1\n", true},       // 2, then the third launch removes
        {"4294967295", true},  // past 2 at once
        {"-1", false},
    };
    for (const auto& [content, removes_next] : cases) {
        SCOPED_TRACE(content);
        TempDir dir;
        spit(dir / "quillmer.db", "");
        spit(dir / "quillmer.pre-encryption.bak", "x");
        spit(dir / "enc-boot-count.txt", content);
        qm::db_crypto::bump_encryption_boot_count(dir / "quillmer.db");
        // Blanks, a plus sign and a newline are accepted, so this reads as 1. The first call
        // writes 2 and keeps the plaintext; the second one removes it.
        if (content == " +1\n") {
            EXPECT_EQ(slurp(dir / "enc-boot-count.txt"), "2");
            qm::db_crypto::bump_encryption_boot_count(dir / "quillmer.db");
        }
        EXPECT_EQ(fs::exists(dir / "quillmer.pre-encryption.bak"), !removes_next);
        if (!removes_next) EXPECT_EQ(slurp(dir / "enc-boot-count.txt"), "1");
    }
}

TEST(EnsureEncryptedTest, AnExistingPreEncryptionBackupIsNotRepeated) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.db", 3);
    fs::create_directories(dir / "backups");
    // The content is no gzip at all, so the name alone is enough to count as the earlier backup.
    spit(dir / "backups" / "pre-encryption-older.db.gz", "kept");
    Launch launch(c);
    ASSERT_EQ(launch.ensure(), "migrated");
    EXPECT_EQ(names_in(dir / "backups"), std::vector<std::string>{"pre-encryption-older.db.gz"});
}

// A plain file named backups makes it impossible to create the folder. The backup comes before the
// conversion, so its failure has to stop everything while the plaintext is still in place.
TEST(EnsureEncryptedTest, AFailedBackupLeavesThePlaintextDatabaseAlone) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.db", 3);
    spit(dir / "backups", "a file where the folder belongs");
    Launch launch(c);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The same test is used throughout for messages whose ending varies.
    EXPECT_EQ(launch.ensure().rfind("error: ", 0), 0u);
    EXPECT_EQ(header16(dir / "quillmer.db"), kPlainHeader);
    EXPECT_FALSE(fs::exists(dir / "quillmer.pre-encryption.bak"));
}

// The one-time backup is for the own database; a branch gets just the kept plaintext and a
// counter. Both names begin with the branch's file name, so several workspaces can count down in
// one folder without mixing.
TEST(EnsureEncryptedTest, ABranchPlaintextDatabaseIsConvertedWithoutBackup) {
    TempDir dir;
    Custody c(dir.path);
    const std::string id = "7f9c2ba4-e88f-4d2a-9a1e-000000000001";
    const fs::path db = dir / ("quillmer-ws-" + id + ".db");
    make_plain_shop(db, 10);
    Launch launch(c);
    ASSERT_EQ(launch.ensure(id), "migrated");
    EXPECT_FALSE(fs::exists(dir / "backups"));
    EXPECT_EQ(slurp(dir / ("quillmer-ws-" + id + ".enc-boot-count.txt")), "0");
    EXPECT_TRUE(fs::exists(dir / ("quillmer-ws-" + id + ".pre-encryption.bak")));
    auto opened = qm::db_crypto::open_db_with_key(db, *c->load_or_create_db_key(id));
    ASSERT_TRUE(opened.ok());
    expect_shop(opened->get(), 10);
}

// A file of 0 bytes has no plaintext header, so it is not converted, and it must not be filled or
// replaced either.
TEST(EnsureEncryptedTest, AnEmptyFileIsLeftAlone) {
    TempDir dir;
    Custody c(dir.path);
    spit(dir / "quillmer.db", "");
    Launch launch(c);
    EXPECT_EQ(launch.ensure(), "encrypted");
    EXPECT_EQ(fs::file_size(dir / "quillmer.db"), 0u);
}

// The conversion first renames the database to the .bak name and then moves the encrypted file
// into its place. A stop between the two leaves only the .bak; answering "fresh" here would lose
// the shop, so it has to be picked up and converted.
TEST(EnsureEncryptedTest, AConversionStoppedBetweenItsRenamesIsFinished) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.pre-encryption.bak", 4);
    fs::create_directories(dir / "backups");
    Launch launch(c);
    ASSERT_EQ(launch.ensure(), "migrated");
    auto opened = qm::db_crypto::open_db_with_key(dir / "quillmer.db", *c->load_or_create_db_key("own"));
    ASSERT_TRUE(opened.ok());
    expect_shop(opened->get(), 4);
}

TEST(EnsureEncryptedTest, ABranchDatabaseItsKeyCannotOpenIsDiscarded) {
    TempDir dir;
    Custody c(dir.path);
    const fs::path db = dir / "quillmer-ws-b.db";
    // The file is made with a key the custody does not hold for this branch, so it cannot be
    // opened with the branch's own key.
    make_encrypted(db, kKeyC);
    spit(dir / "quillmer-ws-b.db-wal", "w");
    {
        Launch launch(c);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(launch.ensure(std::string("b")), "fresh");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[workspace] " + db.string() + " cannot be opened with this workspace's key"), std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(db));
        // The write-ahead log goes with its database, or it would lie beside the next database of
        // that name.
        EXPECT_FALSE(fs::exists(dir / "quillmer-ws-b.db-wal"));
    }
    // With the plaintext of an interrupted conversion beside it: back, and converted.
    make_encrypted(db, kKeyC);
    make_plain_shop(dir / "quillmer-ws-b.pre-encryption.bak", 2);
    Launch launch(c);
    ASSERT_EQ(launch.ensure(std::string("b")), "migrated");
    auto opened = qm::db_crypto::open_db_with_key(db, *c->load_or_create_db_key("b"));
    ASSERT_TRUE(opened.ok());
    expect_shop(opened->get(), 2);
}

// Only "not a database under this key" discards a branch; a database that is
// merely busy or unreadable right now is reported and kept.
TEST(EnsureEncryptedTest, ABusyOrUnreadableBranchDatabaseIsKept) {
    TempDir dir;
    Custody c(dir.path);
    const std::string key = *c->load_or_create_db_key("b");
    const fs::path db = dir / "quillmer-ws-b.db";
    // Five rows go in here and the open transaction adds one more, so the count of 6 further down
    // proves that this very file survived.
    make_encrypted(db, key, 5);
    auto holder = qm::db_crypto::open_db_with_key(db, key);
    ASSERT_TRUE(holder.ok());
    // While the exclusive transaction is open, the launch cannot read the database even though its
    // key is right.
    exec(holder->get(), "BEGIN EXCLUSIVE; INSERT INTO t VALUES (99);");
    {
        Launch launch(c);
        const std::string answer = launch.ensure(std::string("b"));
        EXPECT_EQ(answer.rfind("error: cannot read database: ", 0), 0u) << answer;
        EXPECT_TRUE(fs::exists(db));
    }
    exec(holder->get(), "COMMIT");
    holder->reset();
    auto opened = qm::db_crypto::open_db_with_key(db, key);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(scalar(opened->get(), "SELECT count(*) FROM t"), 6);

    // A folder where the file should be cannot be read as a database at all.
    fs::create_directories(dir / "quillmer-ws-d.db");
    Launch launch(c);
    EXPECT_EQ(launch.ensure(std::string("d")).rfind("error: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir / "quillmer-ws-d.db"));
}

TEST(EnsureEncryptedTest, AKeyThatCannotBeUnlockedDiscardsNothing) {
    TempDir dir;
    Custody c(dir.path);
    const std::string key = *c->load_or_create_db_key("b");
    make_encrypted(dir / "quillmer-ws-b.db", key);
    // The wrapping key goes with the credential file. The key file stays but cannot be opened,
    // which must not be taken for a database with a wrong key.
    fs::remove(dir / qm::platform::kCredentialFile);
    Launch launch(c);
    const std::string answer = launch.ensure(std::string("b"));
    EXPECT_EQ(answer, "error: cannot unlock key file quillmer-ws-b.dbkey: its wrapping key is missing from the credential store");
    auto opened = qm::db_crypto::open_db_with_key(dir / "quillmer-ws-b.db", key);
    EXPECT_TRUE(opened.ok());
}

// Linux would let the rename move the file away under an open connection,
// which would then keep writing into the kept plaintext.
TEST(EnsureEncryptedTest, ADatabaseOpenElsewhereIsNotMovedAway) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.db", 3);
    // This connection is never used for a query; holding the file open is enough to block the
    // conversion.
    auto other = open_plain(dir / "quillmer.db");
    {
        Launch launch(c);
        const std::string answer = launch.ensure();
        EXPECT_EQ(answer.rfind("error: bak rename failed \xE2\x80\x94 is another Quillmer window/instance or the LAN server "
                               "holding the database? the database file is open in process ",
                               0),
                  0u)
            << answer;
        EXPECT_EQ(header16(dir / "quillmer.db"), kPlainHeader);
        EXPECT_FALSE(fs::exists(dir / "quillmer.pre-encryption.bak"));
    }
    // Once the file is released, the next launch converts it, and the work file must be gone at
    // the end even though an attempt failed before.
    other.reset();
    Launch launch(c);
    EXPECT_EQ(launch.ensure(), "migrated");
    EXPECT_FALSE(fs::exists(dir / "quillmer.enc.tmp.db"));
}

TEST(EnsureEncryptedTest, CallsRunOneAtATime) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer.db", 20);
    make_plain_shop(dir / "quillmer-ws-b.db", 20);
    EncryptionState state;
    std::atomic<int> running{0}, most{0};
    // Counts how many pieces of work are inside the runner at once and keeps the highest number.
    // When the exchange fails, it loads the current maximum into seen, so the loop tries again
    // only while this thread's number is still higher.
    qm::db_crypto::BlockingRunner counting = [&](const std::function<void()>& fn) {
        int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        fn();
        --running;
    };
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    const std::optional<std::string> ids[] = {std::nullopt, std::string("b"), std::string("own"), std::string("b")};
    // The threads share one state, as calls within one process do. Each writes to its own element
    // of answers, so no lock is needed, and i is captured by value because the loop goes on
    // changing it.
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] {
            auto r = qm::db_crypto::ensure_db_encrypted(state, *c.keys, ids[i], counting);
            answers[i] = r.ok() ? *r : r.error();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(most.load(), 1);
    // Two first opens of one workspace: one conversion, one key, one backup.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"encrypted", "encrypted", "migrated", "migrated"}));
    EXPECT_EQ(names_in(dir / "backups").size(), 1u);
    EXPECT_TRUE(qm::db_crypto::open_db_with_key(dir / "quillmer-ws-b.db", *c->load_or_create_db_key("b")).ok());
}

TEST(EnsureEncryptedTest, AWorkerFailureIsTheAnswer) {
    TempDir dir;
    Custody c(dir.path);
    make_plain_shop(dir / "quillmer-ws-b.db", 2);
    EncryptionState state;
    // Throws without ever running the work. The exception has to come back as an error result
    // instead of leaving the call, with the database untouched.
    qm::db_crypto::BlockingRunner failing = [](const std::function<void()>&) { throw std::runtime_error("pool stopped"); };
    auto r = qm::db_crypto::ensure_db_encrypted(state, *c.keys, std::string("b"), failing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the encryption worker failed: pool stopped");
    EXPECT_EQ(header16(dir / "quillmer-ws-b.db"), kPlainHeader);
}

TEST(OpenDatabaseTest, HeaderTestAndOpening) {
    TempDir dir;
    spit(dir / "short", std::string("SQLite format 3", 15));
    // Fifteen bytes match the text but lack the closing NUL, so the answer is a plain false. A
    // missing file is an error instead, which keeps "not plaintext" apart from "could not look".
    EXPECT_FALSE(*qm::db_crypto::read_file_header16(dir / "short"));
    EXPECT_FALSE(qm::db_crypto::read_file_header16(dir / "missing").ok());
    make_plain_shop(dir / "plain.db", 1);
    EXPECT_TRUE(*qm::db_crypto::read_file_header16(dir / "plain.db"));

    // A plaintext file opens without a key, whatever key is given.
    auto plain = qm::db_crypto::open_app_database(dir / "plain.db", kKeyC);
    ASSERT_TRUE(plain.ok());
    expect_shop(plain->get(), 1);
    // A missing file becomes a keyed database.
    {
        auto fresh = qm::db_crypto::open_app_database(dir / "new.db", kKeyA);
        ASSERT_TRUE(fresh.ok());
        // SQLite writes a new database file only when something is stored, so without this table
        // there would be no header to test.
        exec(fresh->get(), "CREATE TABLE x(y)");
    }
    EXPECT_FALSE(*qm::db_crypto::read_file_header16(dir / "new.db"));
    EXPECT_TRUE(qm::db_crypto::open_app_database(dir / "new.db", kKeyA).ok());
    auto wrong = qm::db_crypto::open_app_database(dir / "new.db", kKeyB);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), qm::db_crypto::kWrongKeyText);
    EXPECT_EQ(wrong.code(), SQLITE_NOTADB);
    // A key of the wrong form is refused for its form, with a different message from the one for a
    // well-formed key that does not fit.
    EXPECT_EQ(qm::db_crypto::open_db_with_key(dir / "new.db", "x").error(), "malformed key");
}
