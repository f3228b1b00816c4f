// The own shop's backup key: made once, kept in the credential store, and
// replaced only by a passphrase the backup format accepts.
#include "db_crypto/backup_key.h"

#include "custody_fixture.h"
#include "db_crypto/backup_file.h"
#include "platform/credentials.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace qm::testing;
using qm::db_crypto::KeyCustody;

// The custody and its file store share one temporary folder, so the key made by the first call is
// there for each later read to find.
TEST(BackupKeyTest, IsMadeOnceAndKeptInTheCredentialStore) {
    TempDir dir;
    KeyCustody keys(dir.path, qm::platform::make_file_credential_store(dir.path));
    auto first = qm::db_crypto::load_or_create_backup_key(keys);
    ASSERT_TRUE(first.ok()) << first.error();
    // regex_match has to cover the whole string, so a 24- or 26-character key fails too.
    EXPECT_TRUE(std::regex_match(*first, std::regex("[A-Z0-9]{25}")));
    EXPECT_EQ(*qm::db_crypto::load_or_create_backup_key(keys), *first);
    // The read gives an optional inside a result; a missing entry becomes "" and fails against the
    // 25-character key.
    EXPECT_EQ(keys.keystore_read(qm::db_crypto::kBackupKeyAccount)->value_or(""), *first);

    // A second installation reads the same store.
    KeyCustody again(dir.path, qm::platform::make_file_credential_store(dir.path));
    // This custody has its own store object and shares just the folder with the first, so an equal
    // key shows that it was read back, not made again.
    EXPECT_EQ(*qm::db_crypto::load_or_create_backup_key(again), *first);
}

TEST(BackupKeyTest, DrawsDifferentKeysOverTheWholeAlphabet) {
    std::set<std::string> seen;
    std::set<char> letters;
    for (int i = 0; i < 200; ++i) {
        auto key = qm::db_crypto::make_backup_key();
        ASSERT_TRUE(key.ok());
        seen.insert(*key);
        letters.insert(key->begin(), key->end());
    }
    EXPECT_EQ(seen.size(), 200u);
    // 200 keys of 25 characters give 5000 draws, so with an even draw a missing character is
    // practically impossible.
    EXPECT_EQ(letters.size(), 36u);
}

TEST(BackupKeyTest, IsReplacedOnlyByAPassphraseOfEightLettersOrDigits) {
    TempDir dir;
    KeyCustody keys(dir.path, qm::platform::make_file_credential_store(dir.path));
    const std::string made = *qm::db_crypto::load_or_create_backup_key(keys);
    struct Case {
        const char* typed;
        const char* stored;  // nullptr: refused, the old key stays
    };
    // Letters and digits count, not length: "ab-cd 12" is eight characters long but holds six of
    // them, while "abcd1234" just reaches the limit.
    for (const Case& c : {Case{"ab-cd 12", nullptr}, Case{"", nullptr}, Case{"!!!!!!!!!!", nullptr},
                          Case{"  my shop, key 2026 ", "MYSHOPKEY2026"}, Case{"abcd1234", "ABCD1234"}}) {
        // Read anew for each case, because an accepted passphrase stays in the store for the cases
        // after it.
        const auto before = *qm::db_crypto::load_or_create_backup_key(keys);
        auto r = qm::db_crypto::replace_backup_key(keys, c.typed);
        if (c.stored == nullptr) {
            EXPECT_FALSE(r.ok()) << c.typed;
            EXPECT_EQ(r.error(), qm::db_crypto::kBackupPassphraseTooShort) << c.typed;
            EXPECT_EQ(*qm::db_crypto::load_or_create_backup_key(keys), before) << c.typed;
        } else {
            ASSERT_TRUE(r.ok()) << c.typed;
            EXPECT_EQ(*r, c.stored);
            EXPECT_EQ(*qm::db_crypto::load_or_create_backup_key(keys), c.stored);
        }
    }
    EXPECT_NE(made, "ABCD1234");
}
