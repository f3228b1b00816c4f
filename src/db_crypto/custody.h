#pragma once
// The process-wide state of data custody (keys, the migration's lock and
// flag) and the registration of its commands.
#include "db_crypto/backup_relock.h"
#include "db_crypto/encrypt.h"
#include "db_crypto/keys.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

namespace qm {
struct App;
class Dispatcher;
}  // namespace qm

namespace qm::db_crypto {

// How the snapshot download talks to the network. Tests shorten the read
// time-out and allow plain http to this machine, through the setting or the
// environment (QUILLMER_SNAPSHOT_READ_TIMEOUT_MS, QUILLMER_SNAPSHOT_LOOPBACK_HTTP=1).
struct SnapshotSettings {
    // A wait longer than this for the next piece of a response fails it.
    std::chrono::milliseconds read_timeout{120'000};
    std::chrono::milliseconds connect_timeout{30'000};
    // Plain http is refused except to a loopback host while this is set.
    bool loopback_http = false;
    // The most a snapshot may unpack to; 0 means backup_unpack_limit().
    std::size_t unpack_limit = 0;
    static SnapshotSettings from_environment();
};

struct CustodyState {
    CustodyState(std::filesystem::path data_dir, std::shared_ptr<platform::CredentialStore> credentials)
        : keys(data_dir, std::move(credentials)), uploads(data_dir, upload_idle_limit_from_environment()) {}
    KeyCustody keys;
    EncryptionState encryption;
    // Runs of one backup kind share their temporary files, so they wait
    // for each other.
    std::mutex automatic_backup;
    std::mutex manual_backup;
    // Inspections, restores and downloaded snapshots read a whole backup's
    // database each: one at a time, so that what they hold never multiplies.
    std::mutex backup_reading;
    SnapshotSettings snapshot = SnapshotSettings::from_environment();
    // One call of each snapshot command at a time: a second is refused.
    std::atomic<bool> snapshot_upload_busy{false};
    std::atomic<bool> snapshot_download_busy{false};
    std::atomic<bool> snapshot_check_busy{false};
    // The own shop's probe file is shared by the check and the download.
    std::mutex snapshot_probe;
    // The backup file a browser handed over goes once left unused.
    UploadExpiry uploads;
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
// The snapshot upload package, key probe and download (part of the above).
void register_snapshot_commands(Dispatcher& dispatcher);

}  // namespace qm
