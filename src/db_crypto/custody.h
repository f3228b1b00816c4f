#pragma once
// The process-wide state of data custody (keys, the migration's lock and
// flag) and the registration of its commands.
#include "db_crypto/encrypt.h"
#include "db_crypto/keys.h"

#include <filesystem>
#include <memory>
#include <mutex>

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
    // Runs of one backup kind share their temporary files, so they wait
    // for each other.
    std::mutex automatic_backup;
    std::mutex manual_backup;
};

// The state of this application; the custody must have been installed.
CustodyState& custody(const App& app);

// Library entry points for the other native readers of workspace databases.
Result<std::string> load_or_create_db_key(const App& app, std::string_view workspace);

// After a restore is staged: closes the SQL bridge's pools (the wait is given
// up after 10 s) and hands a restart to the event loop; answers true.
Result<bool> close_databases_and_restart(App& app);

}  // namespace qm::db_crypto

namespace qm {

// Chooses the credential store, manages the custody state in the application
// and gives the key, credential, encryption, workspace and snapshot-state
// commands their bodies. `credentials` null: chosen as the platform says.
void register_custody_commands(Dispatcher& dispatcher, App& app,
                               std::shared_ptr<platform::CredentialStore> credentials = nullptr);

// The backup, inspection and restore commands (part of the above).
void register_backup_commands(Dispatcher& dispatcher);

}  // namespace qm
