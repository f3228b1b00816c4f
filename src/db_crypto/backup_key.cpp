/*
 * Supplies the key that backups are encrypted with, kept in the keystore under one account. A
 * usable stored key is returned, otherwise a random one is made and stored, and replace_backup_key
 * puts a passphrase of the user's in its place.
 */
#include "db_crypto/backup_key.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/key_wrap.h"

namespace qm::db_crypto {

Result<std::string> make_backup_key() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    while (out.size() < kBackupKeyLength) {
        std::uint8_t bytes[32];
        if (auto s = random_bytes(bytes, sizeof bytes); !s) return Result<std::string>::fail(s.error());
        // 252 is the largest multiple of 36 below 256: higher bytes are dropped so every character is equally likely.
        for (std::uint8_t b : bytes)
            if (b < 252 && out.size() < kBackupKeyLength) out += kAlphabet[b % kAlphabet.size()];
    }
    return out;
}

Result<std::string> load_or_create_backup_key(const KeyCustody& keys) {
    auto stored = keys.keystore_read(kBackupKeyAccount);
    // A failed read ends here instead of making a new key, which would overwrite one that may
    // exist.
    if (!stored) return Result<std::string>::fail(stored.error());
    // A stored value that normalizes to nothing counts as no key.
    if (stored->has_value() && !normalize_backup_passphrase(**stored).empty()) return **stored;
    auto made = make_backup_key();
    if (!made) return made;
    // Stored before it is returned, so no caller gets a key that was not kept.
    if (auto s = keys.keystore_write(kBackupKeyAccount, *made); !s)
        return Result<std::string>::fail("cannot store the backup key: " + s.error());
    return made;
}

Result<std::string> replace_backup_key(const KeyCustody& keys, std::string_view passphrase) {
    if (auto s = check_backup_passphrase(passphrase); !s) return Result<std::string>::fail(s.error());
    std::string normalized = normalize_backup_passphrase(passphrase);
    if (auto s = keys.keystore_write(kBackupKeyAccount, normalized); !s)
        return Result<std::string>::fail("cannot store the backup key: " + s.error());
    return normalized;
}

}  // namespace qm::db_crypto
