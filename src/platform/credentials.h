#pragma once
// The operating system's credential store on Linux: the Secret Service
// (through libsecret) when the session bus offers one, else a file in the
// application data folder that only the user can read. Entries are addressed
// by a service name and an account name and hold one text each.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// The service name under which the application keeps all its entries.
inline constexpr const char* kCredentialService = "com.quillmer.app";

// The file of the file store, in the application data folder.
inline constexpr const char* kCredentialFile = "credentials.json";

struct CredentialFailure {
    // Unreachable: the store itself cannot be reached (no data folder, no
    // service). Access: the store was reached but refused or failed the
    // operation.
    enum class Kind { Unreachable, Access } kind = Kind::Access;
    std::string text;
};

struct CredentialRead {
    std::optional<std::string> text;  // nullopt with no failure: no such entry
    std::optional<CredentialFailure> failure;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // "secret-service" or "file".
    virtual std::string_view backend() const = 0;
    virtual CredentialRead read(std::string_view service, std::string_view account) = 0;
    // Creates the entry when missing, replaces its text otherwise.
    virtual std::optional<CredentialFailure> write(std::string_view service, std::string_view account,
                                                   std::string_view text) = 0;
};

// The file store in `data_dir` (an empty path: the folder is unknown and
// every operation fails as unreachable).
std::shared_ptr<CredentialStore> make_file_credential_store(std::filesystem::path data_dir);

// The Secret Service store on the session bus. Operations fail when no
// service answers.
std::shared_ptr<CredentialStore> make_secret_service_store();

// True when the session bus has, or can start, an org.freedesktop.secrets
// service. Never autolaunches a bus.
bool secret_service_reachable();

// The store for this process: the file store when QUILLMER_CREDENTIALS is
// "file", when the data folder already has a credential file, or when no
// Secret Service is reachable; else the Secret Service.
std::shared_ptr<CredentialStore> open_credential_store(const std::filesystem::path& data_dir);

}  // namespace qm::platform
