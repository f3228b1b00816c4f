#pragma once
// The process-wide state of data custody (keys, the migration's lock and
// flag) and the registration of its commands.
#include "db_crypto/encrypt.h"
#include "db_crypto/keys.h"

#include <filesystem>
#include <memory>

namespace qm {
struct App;
class Dispatcher;
}  // namespace qm

namespace qm::db_crypto {

struct CustodyState {
    CustodyState(std::filesystem::path data_dir, std::shared_ptr<platform::CredentialStore> credentials)
        : keys(std::move(data_dir), std::move(credentials)) {}
    KeyCustody keys;
    EncryptionState encryption;
};

// The state of this application; the custody must have been installed.
CustodyState& custody(const App& app);

// Library entry points for the other native readers of workspace databases.
Result<std::string> load_or_create_db_key(const App& app, std::string_view workspace);

}  // namespace qm::db_crypto

namespace qm {

// Chooses the credential store, manages the custody state in the application
// and gives the key, credential, encryption, workspace and snapshot-state
// commands their bodies. `credentials` null: chosen as the platform says.
void register_custody_commands(Dispatcher& dispatcher, App& app,
                               std::shared_ptr<platform::CredentialStore> credentials = nullptr);

}  // namespace qm
