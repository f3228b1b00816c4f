/*
 * Puts both credential stores through one shared round trip, then checks what is particular to
 * each: file mode, damaged files and a missing folder for the file store, item attributes for the
 * Secret Service. A read has three outcomes that the tests keep apart: a text, no entry, and a
 * failure with its kind. The Secret Service tests talk to the fake on a private bus and are
 * skipped when that bus cannot be started.
 */
#include "platform/credentials.h"

#include "../db_crypto/custody_fixture.h"
#include "fake_secret_service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using qm::platform::CredentialFailure;
using qm::platform::CredentialStore;
using qm::platform::kCredentialService;
using qm::testing::TempDir;

namespace {

// Turns a missing entry into "<absent>", so it cannot be confused with an entry whose text is
// empty. The failure's text is read only when the check fails, that is, when there is a failure to
// read it from.
std::string read_ok(CredentialStore& s, const std::string& account, const char* service = kCredentialService) {
    auto r = s.read(service, account);
    EXPECT_FALSE(r.failure) << r.failure->text;
    return r.text.value_or("<absent>");
}

// The same behaviour is asked of both backends.
void round_trips(CredentialStore& s) {
    // Needs a store with no such entry, so callers pass one that starts empty.
    EXPECT_EQ(read_ok(s, "never-written"), "<absent>");
    // The second account begins with the whole name of the first, so a store that matched by
    // prefix would mix them up. The others try a space and a slash in the account, text outside
    // ASCII, and an empty text.
    const std::pair<std::string, std::string> entries[] = {
        {"db-encryption-key", std::string(64, 'f')},
        {"db-encryption-key:9b2c0c6e-2a1b-4d6e-9f00-0123456789ab", "branch key"},
        {"device-token:with space/and slash", "t0k\xC3\xA9n \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
        {"cloud-sync-token", ""},  // cleared tokens are kept as the empty text
    };
    // A write returns its failure, so an empty result means success. All writes come before the
    // first read back, which shows up a write that drops earlier entries.
    for (const auto& [account, text] : entries) EXPECT_FALSE(s.write(kCredentialService, account, text));
    for (const auto& [account, text] : entries) EXPECT_EQ(read_ok(s, account), text) << account;
    // Replacing keeps one entry with the new text.
    EXPECT_FALSE(s.write(kCredentialService, "db-encryption-key", "second"));
    EXPECT_EQ(read_ok(s, "db-encryption-key"), "second");
    // The service name is part of the address.
    EXPECT_EQ(read_ok(s, "db-encryption-key", "some.other.app"), "<absent>");
    // From here on there are five entries: the four accounts above and this one under another
    // service. The Secret Service test counts on that number.
    EXPECT_FALSE(s.write("some.other.app", "db-encryption-key", "theirs"));
    EXPECT_EQ(read_ok(s, "db-encryption-key"), "second");
    EXPECT_EQ(read_ok(s, "db-encryption-key", "some.other.app"), "theirs");
}

// The mask drops the file type bits: a regular file's 0100600 becomes 0600.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

}  // namespace

TEST(FileCredentialStoreTest, RoundTripsEntries) {
    TempDir dir;
    auto store = qm::platform::make_file_credential_store(dir.path);
    EXPECT_EQ(store->backend(), "file");
    round_trips(*store);
    // A second store on the same folder (a later launch) sees the same entries.
    auto again = qm::platform::make_file_credential_store(dir.path);
    // These are the values round_trips leaves behind: the empty token, and the key after its
    // replacement.
    EXPECT_EQ(read_ok(*again, "cloud-sync-token"), "");
    EXPECT_EQ(read_ok(*again, "db-encryption-key"), "second");
}

TEST(FileCredentialStoreTest, OnlyTheUserCanReadTheFile) {
    TempDir dir;
    const auto file = dir / qm::platform::kCredentialFile;
    // A file left readable by others (copied in, say) is tightened on the next write.
    qm::testing::spit(file, "{}");
    ::chmod(file.c_str(), 0644);
    auto store = qm::platform::make_file_credential_store(dir.path);
    EXPECT_FALSE(store->write(kCredentialService, "org-session-token", "s"));
    EXPECT_EQ(mode_of(file), 0600u);
    // No temporary file with a copy of the secrets may stay next to the real one.
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(qm::platform::kCredentialFile) + ".tmp")));
}

TEST(FileCredentialStoreTest, ADamagedFileIsReportedAndNeverOverwritten) {
    TempDir dir;
    const auto file = dir / qm::platform::kCredentialFile;
    // A number where a text belongs, an array where an object belongs, broken JSON, and bytes that
    // are not UTF-8. The first two parse as JSON, so parsing alone does not tell a good file.
    for (const std::string damaged : {"{\"com.quillmer.app\": {\"a\": 1}}", "[1, 2]", "{not json", "\xFF\xFE"}) {
        qm::testing::spit(file, damaged);
        auto store = qm::platform::make_file_credential_store(dir.path);
        auto r = store->read(kCredentialService, "a");
        ASSERT_TRUE(r.failure) << damaged;
        EXPECT_EQ(r.failure->kind, CredentialFailure::Kind::Access);
        // The write goes to another account than the read, and must still fail and leave the
        // file's bytes as they were. Starting over from an empty file would lose the entries a
        // user might yet recover.
        auto w = store->write(kCredentialService, "b", "x");
        ASSERT_TRUE(w) << damaged;
        EXPECT_EQ(qm::testing::slurp(file), damaged);
    }
}

TEST(FileCredentialStoreTest, WithoutADataFolderTheStoreIsUnreachable) {
    // An empty path stands for having no data folder. The failure kind differs from that of a
    // damaged file, which is Access.
    auto store = qm::platform::make_file_credential_store({});
    auto r = store->read(kCredentialService, "a");
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, CredentialFailure::Kind::Unreachable);
    auto w = store->write(kCredentialService, "a", "b");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind, CredentialFailure::Kind::Unreachable);
}

TEST(SecretServiceStoreTest, RoundTripsEntriesThroughLibsecret) {
    auto* fake = qm::testing::FakeSecretService::get();
    if (fake == nullptr) GTEST_SKIP() << "no dbus-daemon to run a Secret Service on";
    fake->clear();
    // Asked first, so that a bus that cannot be reached shows here and not as a string of failed
    // reads and writes.
    ASSERT_TRUE(qm::platform::secret_service_reachable());
    auto store = qm::platform::make_secret_service_store();
    EXPECT_EQ(store->backend(), "secret-service");
    round_trips(*store);
    // Items are found by our schema, service and account, nothing else.
    auto stored = fake->find({{"xdg:schema", "co.lorvinhaus.quillmer.Credential"},
                              {"service", kCredentialService},
                              {"account", "db-encryption-key:9b2c0c6e-2a1b-4d6e-9f00-0123456789ab"}});
    EXPECT_EQ(stored.value_or("<absent>"), "branch key");
    EXPECT_EQ(fake->item_count(), 5u);  // four accounts, plus the other service's entry
}

TEST(SecretServiceStoreTest, TheEnvironmentChoosesTheStore) {
    auto* fake = qm::testing::FakeSecretService::get();
    if (fake == nullptr) GTEST_SKIP() << "no dbus-daemon to run a Secret Service on";
    TempDir dir;
    const char* before = std::getenv("QUILLMER_CREDENTIALS");
    // Copied because the setenv below may invalidate the pointer that getenv returned. After this,
    // `before` only tells whether the variable was set.
    std::string saved = before ? before : "";
    setenv("QUILLMER_CREDENTIALS", "file", 1);
    EXPECT_EQ(qm::platform::open_credential_store(dir.path)->backend(), "file");
    unsetenv("QUILLMER_CREDENTIALS");
    // With the variable gone and no credential file in the folder, the fake service on the session
    // bus is what gets chosen.
    EXPECT_EQ(qm::platform::open_credential_store(dir.path)->backend(), "secret-service");
    // A data folder whose entries are in the file store keeps it.
    qm::testing::spit(dir / qm::platform::kCredentialFile, "{}");
    EXPECT_EQ(qm::platform::open_credential_store(dir.path)->backend(), "file");
    // If the variable was not set at the start, the unsetenv above has already put things back.
    if (before) setenv("QUILLMER_CREDENTIALS", saved.c_str(), 1);
}
