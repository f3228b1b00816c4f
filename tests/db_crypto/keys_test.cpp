/*
 * Exercises how database keys are made, stored, wrapped, replaced and forgotten. A key lives in
 * three places: the cache of the running process, a wrapped key file in the data folder, and a
 * mirror entry in the credential store, which also holds the wrapping key. Tests therefore change
 * one place, relaunch to empty the cache, and see which of the others decides. A forced adoption
 * adds a fourth place, the previous key's file, which stays until the database shows which key
 * fits. The last tests check the sealing itself, without files.
 */
#include "db_crypto/keys.h"

#include "../platform/fake_secret_service.h"
#include "custody_fixture.h"
#include "db_crypto/key_wrap.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <thread>

using namespace qm::testing;
using qm::db_crypto::KeyCustody;
namespace fs = std::filesystem;

namespace {

const char* const kOwnFile = "quillmer.dbkey";

// Keys made here are 64 lower-case hex digits. Adopted keys may have upper-case ones, so this
// check suits only newly made keys.
bool is_lower_hex_key(const std::string& k) {
    return k.size() == 64 && k.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A store whose reads or writes fail, to see what the key operations make of it.
class BrokenStore final : public qm::platform::CredentialStore {
public:
    // The first two flags cause failures; unreachable merely changes the kind reported, and has no
    // effect while reads and writes succeed.
    bool reads_fail = false, writes_fail = false, unreachable = false;
    std::string_view backend() const override { return "broken"; }
    // Without a failure the result has no text either, which means that the entry does not exist.
    // Written values are never remembered.
    qm::platform::CredentialRead read(std::string_view, std::string_view) override {
        qm::platform::CredentialRead r;
        if (reads_fail) r.failure = failure("locked keyring");
        return r;
    }
    // An empty optional means that the write succeeded.
    std::optional<qm::platform::CredentialFailure> write(std::string_view, std::string_view, std::string_view) override {
        if (writes_fail) return failure("read-only keyring");
        return std::nullopt;
    }

private:
    qm::platform::CredentialFailure failure(const char* text) const {
        return {unreachable ? qm::platform::CredentialFailure::Kind::Unreachable
                            : qm::platform::CredentialFailure::Kind::Access,
                text};
    }
};

struct Backend {
    const char* name;
    // May return null when the backend cannot run on this machine; the test is then skipped, not
    // failed.
    std::function<std::shared_ptr<qm::platform::CredentialStore>(const fs::path&)> make;
};

class KeysThroughBackend : public ::testing::TestWithParam<Backend> {};

}  // namespace

// The key made at the first open comes back in later launches from the
// wrapped key file, and the store holds both the mirror and the wrapping key.
TEST_P(KeysThroughBackend, KeysRoundTrip) {
    TempDir dir;
    // The store outlives the custody object that is replaced below, so the second one finds what
    // the first one wrote.
    auto store = GetParam().make(dir.path);
    if (!store) GTEST_SKIP() << "backend not available here";
    auto keys = std::make_unique<KeyCustody>(dir.path, store);
    auto own = keys->load_or_create_db_key("own");
    auto branch = keys->load_or_create_db_key("b-1");
    ASSERT_TRUE(own.ok()) << own.error();
    ASSERT_TRUE(branch.ok()) << branch.error();
    EXPECT_TRUE(is_lower_hex_key(*own));
    EXPECT_NE(*own, *branch);

    const std::string file = slurp(dir / kOwnFile);
    EXPECT_EQ(file.rfind("QMKW1:", 0), 0u);
    // The prefix alone would not prove the wrapping, so the clear key is also searched for in the
    // whole file.
    EXPECT_EQ(file.find(*own), std::string::npos);
    EXPECT_EQ(file.back() == '\n', false);
    struct stat st {};
    ASSERT_EQ(::stat((dir / kOwnFile).c_str(), &st), 0);
    // The mask keeps the nine permission bits: read and write for the owner, nothing for anyone
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A branch's entry has its id after a colon, while the own workspace's entry has no suffix.
    auto mirror = store->read(qm::platform::kCredentialService, "db-encryption-key:b-1");
    EXPECT_EQ(mirror.text.value_or(""), *branch);
    auto wrapping = store->read(qm::platform::kCredentialService, qm::db_crypto::kWrappingKeyAccount);
    EXPECT_EQ(wrapping.text.value_or("").size(), 64u);

    // A later launch: the cache is empty, the mirror is gone; the key file decides.
    EXPECT_FALSE(store->write(qm::platform::kCredentialService, "db-encryption-key", ""));
    // A new custody object begins with an empty cache, so the answer has to come from the disk.
    keys = std::make_unique<KeyCustody>(dir.path, store);
    auto again = keys->load_or_create_db_key("own");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *own);
    EXPECT_EQ(slurp(dir / kOwnFile), file);  // already in its wrapped form: not rewritten
    // Reading the key file also fills the emptied mirror again.
    EXPECT_EQ(store->read(qm::platform::kCredentialService, "db-encryption-key").text.value_or(""), *own);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KeysThroughBackend,
    ::testing::Values(Backend{"file", [](const fs::path& d) { return qm::platform::make_file_credential_store(d); }},
                      Backend{"secret_service",
                              [](const fs::path&) -> std::shared_ptr<qm::platform::CredentialStore> {
                                  // The fake service is shared within the test process, so its
                                  // entries are cleared before a store is made on it.
                                  auto* fake = FakeSecretService::get();
                                  if (fake == nullptr) return nullptr;
                                  fake->clear();
                                  return qm::platform::make_secret_service_store();
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeysTest, WorkspaceIdsNameFilesAndAccounts) {
    using qm::db_crypto::credential_account;
    using qm::db_crypto::db_key_file_name;
    using qm::db_crypto::workspace_or_own;
    EXPECT_EQ(workspace_or_own(std::nullopt), "own");
    EXPECT_EQ(workspace_or_own(std::string()), "own");
    // The own workspace is matched exactly, so "OWN" is an ordinary branch id.
    EXPECT_EQ(workspace_or_own(std::string("OWN")), "OWN");
    EXPECT_EQ(credential_account("device-token", std::nullopt), "device-token");
    EXPECT_EQ(credential_account("device-token", std::string("")), "device-token");
    // Account names keep the id as it is, whereas file names have to replace characters that are
    // unfit for a path.
    EXPECT_EQ(credential_account("device-token", std::string("a b/c")), "device-token:a b/c");
    EXPECT_EQ(db_key_file_name("own"), "quillmer.dbkey");
    // Blank, slash and dot each become an underscore. The last two bytes are one UTF-8 character
    // and give one underscore, not two, so the name ends in "c__".
    EXPECT_EQ(db_key_file_name("a b/c.\xD8\xB9"), "quillmer-ws-a_b_c__.dbkey");

    TempDir dir;
    Custody c(dir.path);
    auto key = c->load_or_create_db_key("a b/c");
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_TRUE(fs::exists(dir / "quillmer-ws-a_b_c.dbkey"));
    EXPECT_EQ(c.entry("db-encryption-key:a b/c").value_or(""), *key);
}

// Each row sets up a key file, a store entry, both or neither usable, and states which key must
// win. A valid key file comes first, then the stored key, and a new key is made when neither has
// the right form.
TEST(KeysTest, WhereTheKeyComesFrom) {
    struct Case {
        const char* what;
        std::optional<std::string> file;   // key file content before
        std::optional<std::string> store;  // mirror entry before
        std::optional<std::string> want;   // expected key; nullopt: a new one
    };
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    const Case cases[] = {
        {"a clear key file with a newline (an older installation)", kKeyA + "\n", std::nullopt, kKeyA},
        {"upper-case digits stay upper-case", "  " + upper + "\r\n", std::nullopt, upper},
        {"the key file wins over a different stored key", kKeyA, kKeyB, kKeyA},
        {"no key file: the stored key", std::nullopt, kKeyB, kKeyB},
        {"63 characters are no key", kKeyA.substr(1), std::nullopt, std::nullopt},
        {"a stored key with a newline is not taken", std::nullopt, kKeyB + "\n", std::nullopt},
        {"not UTF-8 is no key", std::string("\xFF") + kKeyA, std::nullopt, std::nullopt},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        TempDir dir;
        Custody c(dir.path);
        if (tc.file) spit(dir / kOwnFile, *tc.file);
        // The entry has to be in place before the first load, because afterwards the cache would
        // answer.
        if (tc.store) c.put("db-encryption-key", *tc.store);
        auto key = c->load_or_create_db_key("own");
        ASSERT_TRUE(key.ok()) << key.error();
        if (tc.want) EXPECT_EQ(*key, *tc.want);
        else EXPECT_TRUE(is_lower_hex_key(*key)) << *key;
        EXPECT_EQ(c.entry("db-encryption-key").value_or(""), *key);
        // Whatever the source, the file now holds the key wrapped, never in the clear.
        const std::string file = slurp(dir / kOwnFile);
        EXPECT_EQ(file.rfind("QMKW1:", 0), 0u);
        EXPECT_EQ(file.find(*key), std::string::npos);
        // After the relaunch the key comes from the rewritten file, which shows that the wrapping
        // kept it unchanged.
        c.relaunch();
        auto later = c->load_or_create_db_key("own");
        ASSERT_TRUE(later.ok()) << later.error();
        EXPECT_EQ(*later, *key);
    }
}

TEST(KeysTest, TheCacheAnswersForTheRestOfTheProcess) {
    TempDir dir;
    Custody c(dir.path);
    auto first = c->load_or_create_db_key("own");
    ASSERT_TRUE(first.ok());
    // With the file gone, the same key can only come from memory. The cached answer does not write
    // the file again either.
    fs::remove(dir / kOwnFile);
    auto second = c->load_or_create_db_key("own");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
    EXPECT_FALSE(fs::exists(dir / kOwnFile));
}

TEST(KeysTest, ConcurrentFirstOpensMakeOneKey) {
    TempDir dir;
    Custody c(dir.path);
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            auto k = c->load_or_create_db_key("new-branch");
            got[i] = k.ok() ? *k : "error: " + k.error();
        });
    for (auto& t : threads) t.join();
    // A thread that made its own key, or got an error while others succeeded, would add a second
    // element to the set.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 1u) << got[0];
    c.relaunch();
    // Matching after a relaunch shows that the key on disk is the one handed out, not one written
    // over it by another thread.
    EXPECT_EQ(*c->load_or_create_db_key("new-branch"), got[0]);
}

// The key file's key is wrapped under a key that lives in the credential
// store; without that key the file cannot be opened, and nothing may replace
// it, or the database would be lost for good.
TEST(KeysTest, AWrappedKeyFileWithoutItsWrappingKeyIsAClearError) {
    TempDir dir;
    Custody c(dir.path);
    auto key = c->load_or_create_db_key("own");
    ASSERT_TRUE(key.ok());
    // The database is what makes the key irreplaceable: a new key would be accepted by the store
    // but could not open this file.
    make_encrypted(dir / "quillmer.db", *key);
    const std::string file = slurp(dir / kOwnFile);
    // The credential store is emptied (another user account, a reset keyring).
    fs::remove(dir / qm::platform::kCredentialFile);
    c.relaunch();

    auto again = c->load_or_create_db_key("own");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "cannot unlock key file quillmer.dbkey: its wrapping key is missing from the credential store");
    // Adopting a key is refused with the same error, since it cannot be told whether the locked
    // file holds the same key or a different one.
    auto adopt = c->store_db_key("own", kKeyB, false);
    ASSERT_FALSE(adopt.ok());
    EXPECT_EQ(adopt.error(), again.error());
    EXPECT_EQ(slurp(dir / kOwnFile), file);
    EXPECT_TRUE(fs::exists(dir / "quillmer.db"));
    // Nothing was made up in the store either.
    EXPECT_FALSE(c.entry(qm::db_crypto::kWrappingKeyAccount).has_value());
    EXPECT_FALSE(c.entry("db-encryption-key").has_value());
}

TEST(KeysTest, AnAlteredOrMovedKeyFileDoesNotOpen) {
    TempDir dir;
    Custody c(dir.path);
    ASSERT_TRUE(c->load_or_create_db_key("own").ok());
    const std::string file = slurp(dir / kOwnFile);
    std::string altered = file;
    // Position 20 lies behind the six-character prefix. Both replacements are Base64 letters and
    // one of them always differs from what was there, so the text still decodes and the seal has
    // to notice the change.
    altered[20] = altered[20] == 'A' ? 'B' : 'A';
    const std::pair<const char*, std::string> cases[] = {
        {"one character changed", altered},
        {"cut short", file.substr(0, 40)},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        spit(dir / kOwnFile, content);
        c.relaunch();
        auto key = c->load_or_create_db_key("own");
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error().rfind("cannot unlock key file quillmer.dbkey: ", 0), 0u) << key.error();
        // A file that does not open is kept byte for byte, so that it can still be used if a good
        // copy or the wrapping key turns up.
        EXPECT_EQ(slurp(dir / kOwnFile), content);
    }
    // The own key file copied over a branch's: bound to its name, so refused.
    spit(dir / "quillmer-ws-b.dbkey", file);
    c.relaunch();
    EXPECT_FALSE(c->load_or_create_db_key("b").ok());
}

TEST(KeysTest, AdoptingAKey) {
    TempDir dir;
    Custody c(dir.path);
    // The list holds 63 digits, 65 digits, 64 letters that are not hex, 64 characters with a
    // leading blank, and nothing. Force is set, yet it does not get past the check of the form,
    // and unlike a key file the argument is not trimmed.
    for (const std::string& bad : std::vector<std::string>{kKeyA.substr(1), kKeyA + "a", std::string(64, 'g'), " " + kKeyA.substr(1), ""})
        EXPECT_EQ(c->store_db_key("own", bad, true).error(), "malformed key") << bad;

    // Into an empty place, without force.
    ASSERT_TRUE(c->store_db_key("own", kKeyA, false).ok());
    EXPECT_EQ(*c->load_or_create_db_key("own"), kKeyA);
    EXPECT_EQ(c.entry("db-encryption-key").value_or(""), kKeyA);

    // The same key again changes nothing, not even a missing mirror.
    c.put("db-encryption-key", "");
    const std::string file = slurp(dir / kOwnFile);
    ASSERT_TRUE(c->store_db_key("own", kKeyA, false).ok());
    EXPECT_EQ(slurp(dir / kOwnFile), file);
    EXPECT_EQ(c.entry("db-encryption-key").value_or("<absent>"), "");

    // A different one needs force; the comparison is exact.
    EXPECT_EQ(c->store_db_key("own", kKeyB, false).error(), "a different DB key already exists on this device");
    std::string upper = kKeyA;
    // The same hex value in capitals is a different key here, because keys are compared as text.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(c->store_db_key("own", upper, false).error(), "a different DB key already exists on this device");
    EXPECT_EQ(*c->load_or_create_db_key("own"), kKeyA);
    ASSERT_TRUE(c->store_db_key("own", kKeyB, true).ok());
    EXPECT_EQ(*c->load_or_create_db_key("own"), kKeyB);
    EXPECT_EQ(c.entry("db-encryption-key").value_or(""), kKeyB);
}

TEST(KeysTest, AnOldClearKeyFileIsWrappedWhenTheSameKeyIsAdopted) {
    TempDir dir;
    Custody c(dir.path);
    spit(dir / kOwnFile, kKeyA);
    // Adopting the key that is already there normally writes nothing; a key file in the clear is
    // the exception and is rewritten in wrapped form.
    ASSERT_TRUE(c->store_db_key("own", kKeyA, false).ok());
    const std::string file = slurp(dir / kOwnFile);
    EXPECT_EQ(file.rfind("QMKW1:", 0), 0u);
    EXPECT_EQ(file.find(kKeyA), std::string::npos);
    c.relaunch();
    EXPECT_EQ(*c->load_or_create_db_key("own"), kKeyA);
}

TEST(KeysTest, ForgettingAKey) {
    TempDir dir;
    Custody c(dir.path);
    auto own = *c->load_or_create_db_key("own");
    auto branch = *c->load_or_create_db_key("b");
    // Forgetting the own key has no effect: the file, the mirror and the answer stay as they were.
    c->forget_db_key("own");
    EXPECT_TRUE(fs::exists(dir / kOwnFile));
    EXPECT_EQ(*c->load_or_create_db_key("own"), own);
    EXPECT_EQ(c.entry("db-encryption-key").value_or(""), own);

    c->forget_db_key("b");
    EXPECT_FALSE(fs::exists(dir / "quillmer-ws-b.dbkey"));
    // The mirror entry is emptied, not removed, so an empty text has to count as no key when the
    // next one is looked for.
    EXPECT_EQ(c.entry("db-encryption-key:b").value_or("<absent>"), "");
    auto fresh = c->load_or_create_db_key("b");
    ASSERT_TRUE(fresh.ok());
    // A different key shows that the cache was cleared too, and not just the file and the mirror.
    EXPECT_NE(*fresh, branch);
}

TEST(KeysTest, CredentialStoreFailures) {
    TempDir dir;
    auto store = std::make_shared<BrokenStore>();
    KeyCustody keys(dir.path, store);
    store->reads_fail = true;
    // A refused read gets the prefix "keystore read failed: ", but when the service is unreachable
    // its text is passed on bare. A failed write has its prefix in both cases.
    EXPECT_EQ(keys.keystore_read("device-token").error(), "keystore read failed: locked keyring");
    store->unreachable = true;
    EXPECT_EQ(keys.keystore_read("device-token").error(), "locked keyring");
    store->writes_fail = true;
    EXPECT_EQ(keys.keystore_write("device-token", "t").error(), "keystore write failed: read-only keyring");

    // Without the store no wrapping key can be had, so no key file is written
    // and nothing is cached.
    store->unreachable = false;
    auto key = keys.load_or_create_db_key("own");
    ASSERT_FALSE(key.ok());
    // The failed read of the mirror does not stop the call. It goes on to write the key file,
    // needs the wrapping key for that, and fails there.
    EXPECT_EQ(key.error(), "cannot write key file: keystore read failed: locked keyring");
    // Reads now succeed but find nothing, so a new wrapping key has to be stored first, and that
    // write is what fails. It shows that the key file is not written before its wrapping key is
    // kept.
    store->reads_fail = false;
    key = keys.load_or_create_db_key("own");
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), "cannot write key file: keystore write failed: read-only keyring");
    EXPECT_FALSE(fs::exists(dir / kOwnFile));

    // An older clear key file is still answered; only its rewrite fails.
    spit(dir / kOwnFile, kKeyA);
    // The call returns the error of the rewrite. The clear file stays as it was, so the key it
    // holds is not lost.
    EXPECT_EQ(keys.load_or_create_db_key("own").error(), "cannot write key file: keystore write failed: read-only keyring");
    EXPECT_EQ(slurp(dir / kOwnFile), kKeyA);
}

TEST(KeysTest, WithoutADataFolder) {
    // An empty path stands for having no data folder; loading and adopting both have to say so.
    KeyCustody keys({}, qm::platform::make_file_credential_store({}));
    EXPECT_EQ(keys.load_or_create_db_key("own").error(), qm::db_crypto::kNoDataDirText);
    EXPECT_EQ(keys.store_db_key("own", kKeyA, false).error(), qm::db_crypto::kNoDataDirText);
    keys.forget_db_key("b");  // never fails
}

// A forced adoption keeps the replaced key until the database has been
// opened with the new one.
TEST(KeysTest, AForcedAdoptionIsSettledByTheDatabase) {
    struct Case {
        const char* what;
        bool swapped;  // the live database is the new key's by the next launch
        bool pending;  // a staged restore still waits beside it
        std::string want_after_launch;
        bool previous_kept;
    };
    const Case cases[] = {
        {"the staged database was swapped in", true, false, kKeyB, false},
        {"the swap failed: the live database keeps its key", false, false, kKeyA, false},
        {"the swap is still waiting: answer the live key, settle nothing", false, true, kKeyA, true},
    };
    // Every row starts with key A in place and a database made with it, then forces key B. If the
    // database opens with B, B stays; if it still needs A, A comes back; in both cases the
    // previous key's file goes. While a staged restore waits, A is answered and both keys are
    // kept.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        TempDir dir;
        Custody c(dir.path);
        ASSERT_TRUE(c->store_db_key("own", kKeyA, false).ok());
        make_encrypted(dir / "quillmer.db", kKeyA);
        ASSERT_TRUE(c->store_db_key("own", kKeyB, true).ok());
        const fs::path previous = KeyCustody::previous_key_path(dir / kOwnFile);
        ASSERT_TRUE(fs::exists(previous));
        EXPECT_EQ(slurp(previous).find(kKeyA), std::string::npos);  // wrapped too
        // The cache takes the new key at once, although the live database still needs the old one.
        // The choice between them is made at the next launch.
        EXPECT_EQ(*c->load_or_create_db_key("own"), kKeyB);  // this process goes on with the new key

        if (tc.swapped) {
            fs::remove(dir / "quillmer.db");
            make_encrypted(dir / "quillmer.db", kKeyB);
        }
        // The content is no database; that the file exists is enough to mark the swap as still to
        // come.
        if (tc.pending) spit(dir / "quillmer.db.restoring", "staged");
        c.relaunch();
        auto key = c->load_or_create_db_key("own");
        ASSERT_TRUE(key.ok()) << key.error();
        EXPECT_EQ(*key, tc.want_after_launch);
        EXPECT_EQ(fs::exists(previous), tc.previous_kept);
        // Whatever the row, the answered key has to open the live database, which is the point of
        // keeping the previous one.
        auto db = qm::db_crypto::open_db_with_key(dir / "quillmer.db", *key);
        EXPECT_TRUE(db.ok());

        if (tc.pending) {
            // The swap happens at the next start: then the new key settles it.
            fs::remove(dir / "quillmer.db.restoring");
            fs::remove(dir / "quillmer.db");
            make_encrypted(dir / "quillmer.db", kKeyB);
            c.relaunch();
            EXPECT_EQ(*c->load_or_create_db_key("own"), kKeyB);
            EXPECT_FALSE(fs::exists(previous));
        }
        // One more launch, now without a previous key, shows that the decision was written to the
        // key file and the mirror and not just held in memory.
        c.relaunch();
        EXPECT_EQ(*c->load_or_create_db_key("own"), tc.pending ? kKeyB : tc.want_after_launch);
        EXPECT_EQ(c.entry("db-encryption-key").value_or(""), tc.pending ? kKeyB : tc.want_after_launch);
    }
}

TEST(KeysTest, PuttingThePreviousKeyBackSettlesTheAdoption) {
    TempDir dir;
    Custody c(dir.path);
    ASSERT_TRUE(c->store_db_key("b", kKeyA, false).ok());
    ASSERT_TRUE(c->store_db_key("b", kKeyB, true).ok());
    const fs::path previous = KeyCustody::previous_key_path(dir / "quillmer-ws-b.dbkey");
    ASSERT_TRUE(fs::exists(previous));
    // Staging failed: the caller puts the old key back.
    ASSERT_TRUE(c->store_db_key("b", kKeyA, true).ok());
    EXPECT_FALSE(fs::exists(previous));
    c.relaunch();
    EXPECT_EQ(*c->load_or_create_db_key("b"), kKeyA);
}

TEST(KeyWrapTest, SealsAndOpens) {
    qm::db_crypto::WrappingKey k{}, other{};
    // One differing byte is enough to make the second wrapping key fail.
    other[0] = 1;
    auto sealed = qm::db_crypto::wrap_secret(kKeyA, k, "quillmer.dbkey");
    ASSERT_TRUE(sealed.ok());
    auto again = qm::db_crypto::wrap_secret(kKeyA, k, "quillmer.dbkey");
    EXPECT_NE(*sealed, *again);  // a fresh nonce each time
    EXPECT_EQ(*qm::db_crypto::unwrap_secret(*sealed, k, "quillmer.dbkey"), kKeyA);
    EXPECT_FALSE(qm::db_crypto::unwrap_secret(*sealed, other, "quillmer.dbkey").ok());
    // The name given when sealing has to be given again when opening, which is what ties a key
    // file to its workspace.
    EXPECT_FALSE(qm::db_crypto::unwrap_secret(*sealed, k, "quillmer-ws-x.dbkey").ok());
    EXPECT_FALSE(qm::db_crypto::unwrap_secret("QMKW1:not base64!", k, "quillmer.dbkey").ok());
}

TEST(KeyWrapTest, Base64IsCanonical) {
    qm::db_crypto::WrappingKey k{};
    auto sealed = qm::db_crypto::wrap_secret(kKeyA, k, "quillmer.dbkey");
    ASSERT_TRUE(sealed.ok());
    const std::string text = *sealed;
    // 12 + 64 + 16 bytes end in one "=", so the symbol before it has two unused bits.
    ASSERT_EQ(text.back(), '=');
    ASSERT_NE(text[text.size() - 2], '=');
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string stray_bits = text;
    // The unused bits are zero in a proper encoding, so setting the lowest one always gives a
    // different symbol. A lenient decoder would drop the bit and get the same bytes.
    stray_bits[text.size() - 2] = kAlphabet[kAlphabet.find(text[text.size() - 2]) | 1];
    const std::pair<const char*, std::string> damaged[] = {
        {"a line break after it", text + "\n"},
        {"its padding left off", text.substr(0, text.size() - 1)},
        {"a blank inside", std::string(qm::db_crypto::kWrappedPrefix) + " " + text.substr(qm::db_crypto::kWrappedPrefix.size())},
        {"unused bits set", stray_bits},
    };
    // A tolerant decoder could read the right bytes from each of these texts and the seal would
    // then match, so the refusal has to come from the strict check of the text itself.
    for (const auto& [why, bad] : damaged) {
        auto r = qm::db_crypto::unwrap_secret(bad, k, "quillmer.dbkey");
        ASSERT_FALSE(r.ok()) << why;
        EXPECT_NE(r.error().find("damaged"), std::string::npos) << why << ": " << r.error();
    }
    // The unchanged text still opens, so the refusals above come from the changes made to it.
    EXPECT_EQ(*qm::db_crypto::unwrap_secret(text, k, "quillmer.dbkey"), kKeyA);
}
