#pragma once
// The keeper of every workspace's database key and of the few tokens the
// front end keeps: key files in the application data folder (holding the key
// only in wrapped form), mirrors in the credential store, and a process-wide
// cache.
#include "db_crypto/key_wrap.h"
#include "db_crypto/result.h"
#include "platform/credentials.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::db_crypto {

// Account names in the credential store.
inline constexpr const char* kDbKeyAccount = "db-encryption-key";
inline constexpr const char* kCloudTokenAccount = "cloud-sync-token";
inline constexpr const char* kDeviceTokenAccount = "device-token";
inline constexpr const char* kOrgTokenAccount = "org-session-token";
// The local-network session token, and the PIN remembered for each known
// server (the account ends with "|" and the server's host).
inline constexpr const char* kLanSessionTokenAccount = "lan-session-token";
inline constexpr const char* kLanServerPinAccount = "lan-server-pin";
// The device's key-file wrapping key: 64 hexadecimal characters.
inline constexpr const char* kWrappingKeyAccount = "db-key-wrapping-key";

// The given id when present and not empty, else "own".
std::string workspace_or_own(const std::optional<std::string>& workspace);
// The base name for "own", else base + ":" + the raw id.
std::string credential_account(std::string_view base, const std::optional<std::string>& workspace);

// "quillmer.dbkey" for "own", "quillmer-ws-{sanitised id}.dbkey" otherwise.
std::string db_key_file_name(std::string_view workspace);

// The text for an application data folder that cannot be determined.
inline constexpr const char* kNoDataDirText =
    "cannot find a folder for the application data (set HOME or QUILLMER_DATA_DIR)";

// Process-wide list of (workspace, key) pairs behind one readers-writer lock.
class KeyCache {
public:
    std::optional<std::string> find(std::string_view workspace) const;
    void put(std::string_view workspace, std::string key);
    void remove(std::string_view workspace);

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::pair<std::string, std::string>> pairs_;
};

class KeyCustody {
public:
    // `data_dir` empty: the folder cannot be determined and every file
    // operation fails with kNoDataDirText.
    KeyCustody(std::filesystem::path data_dir, std::shared_ptr<platform::CredentialStore> credentials);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    platform::CredentialStore& credentials() const { return *credentials_; }

    // The credential store's entry; absent is nullopt.
    Result<std::optional<std::string>> keystore_read(std::string_view account) const;
    Status keystore_write(std::string_view account, std::string_view text) const;

    // The key file of a workspace; creates the data folder.
    Result<std::filesystem::path> db_key_file_path(std::string_view workspace) const;

    Result<std::string> load_or_create_db_key(std::string_view workspace);
    Status store_db_key(std::string_view workspace, std::string_view key, bool force);
    void forget_db_key(std::string_view workspace);

    // Where a forced adoption keeps the key it replaced, until the database
    // has been opened with the new one.
    static std::filesystem::path previous_key_path(const std::filesystem::path& key_file);

private:
    // What a key file holds, as far as it can be read.
    struct FileKey {
        std::optional<std::string> key;    // a usable key
        bool canonical = false;            // already exactly the wrapped form of `key`
        std::optional<std::string> error;  // wrapped, but cannot be opened
        std::optional<std::string> bytes;  // the raw content, when readable
    };
    // `name` is the key file's name, to which the wrapped form is bound.
    FileKey read_key_file(const std::filesystem::path& path, const std::string& name) const;
    Result<WrappingKey> wrapping_key(bool create) const;
    Status write_key_file(const std::filesystem::path& path, std::string_view key, const std::string& binding) const;

    // After a forced adoption: which key opens the live database now.
    struct Resolution {
        std::string key;     // the key to answer
        bool persist;        // write it as the key file's key
        bool drop_previous;  // the adoption is settled
    };
    Resolution resolve_previous(std::string_view workspace, const std::filesystem::path& key_file,
                                const std::string& current) const;
    std::optional<std::string> credential_key(std::string_view workspace) const;

    std::filesystem::path data_dir_;
    std::shared_ptr<platform::CredentialStore> credentials_;
    KeyCache cache_;
    // Serialises the file and store work of key creation and adoption, so
    // that two first opens of one workspace end with one key.
    std::mutex file_mutex_;
};

}  // namespace qm::db_crypto
