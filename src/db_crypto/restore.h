#pragma once
// Restores: the database that is to come back is proven as inspection
// proves it, written encrypted with the workspace's key beside the live one
// (its name + ".restoring", put there whole by a rename), and put in the live
// file's place at the next start, before anything opens a database. The
// replaced database stays beside it (".replaced") until the restored one has
// opened with the workspace's key.
#include "db_crypto/result.h"
#include "db_crypto/sealed_image.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db_crypto {

class KeyCustody;

inline constexpr const char* kStagedSuffix = ".restoring";
// Where staging writes before the staged file takes its name; never swapped in.
inline constexpr const char* kStagingSuffix = ".restoring-partial";
// The database a swap replaced, kept until the restored one has opened.
inline constexpr const char* kReplacedSuffix = ".replaced";
inline constexpr const char* kOtherBusinessText =
    "This backup holds another business than the one on this device. Restoring it would replace this shop's data: "
    "confirm that business on the restore screen first.";
inline constexpr const char* kForeignStagedText =
    "This backup cannot be read on this device \xE2\x80\x94 it was made on a different device (encrypted with that "
    "device's key), or the file is damaged. Use a backup taken on this device.";

// Which business a restore may bring in.
struct RestoreConsent {
    // The backup's business the user confirmed on a restore screen, when it
    // is not the one of the live database.
    std::optional<std::string> confirmed_business;
    // The workspace's own cloud copy: whatever business it holds is taken.
    bool any_business = false;
};

// Proves the database bytes (a Quillmer backup with a business, integrity
// ok, this business or a confirmed one) and stages them encrypted with the
// workspace's key. No plaintext byte of them reaches the disk. On failure no
// staged file remains and the live database is untouched.
Status stage_restore(KeyCustody& keys, std::string_view workspace, const DatabaseImage& image,
                     const RestoreConsent& consent = {});
Status stage_restore(KeyCustody& keys, std::string_view workspace, std::string_view bytes,
                     const RestoreConsent& consent = {});

// What an interrupted staging or inspection left in the data folder: the
// unfinished staged files, the inspection file and a backup file the page
// handed over. Run at start.
void remove_restore_leftovers(const std::filesystem::path& data_dir);

// After the front end's first open of a workspace: when the database's
// replaced predecessor is still kept, it is removed once the database opens
// with the key and passes a quick check, and put back in its place when the
// database does not open. Answers the line reported, or nullopt when nothing
// was kept.
std::optional<std::string> settle_replaced_database(const std::filesystem::path& db, std::string_view key);

using Pause = std::function<void(std::chrono::milliseconds)>;

// Full paths of the folder's "*.db.restoring" files, in listing order.
std::vector<std::filesystem::path> find_staged_restores(const std::filesystem::path& folder);

// Up to 20 attempts 100 ms apart for each file; true when neither exists.
bool clear_db_side_files_with_retry(const std::filesystem::path& wal, const std::filesystem::path& shm,
                                    const Pause& pause);

// The start-up step: every staged file of the folder is renamed over its
// live database (copied beside it and renamed when it cannot be renamed);
// the live database stays in place until the staged one takes its name, and
// beside it as a safety copy after that. A safety copy whose database is
// missing is put back. Reports each outcome on standard error.
void finish_staged_restores(const std::filesystem::path& data_dir, const Pause& pause);

}  // namespace qm::db_crypto
