#pragma once
// The own shop's backup key: the passphrase every backup of the own shop is
// locked with. It is made once, 25 random capital letters and digits, and
// kept in the credential store (never in the page's key-value storage); the
// user may replace it with a passphrase of their own.
#include "db_crypto/keys.h"
#include "db_crypto/result.h"

#include <string>
#include <string_view>

namespace qm::db_crypto {

inline constexpr const char* kBackupKeyAccount = "backup-passphrase";
inline constexpr std::size_t kBackupKeyLength = 25;

// 25 characters drawn uniformly from A-Z and 0-9; fails when the system's
// random source does.
Result<std::string> make_backup_key();

// The stored key, made and stored first when there is none. A failure to
// read or to store it is the answer; a key is never answered unstored.
Result<std::string> load_or_create_backup_key(const KeyCustody& keys);

// Stores `passphrase` in its normalised form (capital letters and digits)
// as the new key; fails with the format's too-short text when fewer than 8
// letters or digits remain, and then keeps the old key.
Result<std::string> replace_backup_key(const KeyCustody& keys, std::string_view passphrase);

}  // namespace qm::db_crypto
