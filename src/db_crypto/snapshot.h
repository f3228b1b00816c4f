#pragma once
// Database snapshots for cloud synchronisation: the upload package (a
// plaintext copy of the own shop's database as one gzip member), the probe
// that tells whether a snapshot opens with a key, and the download that
// finds the snapshot's key and stages it as a restore.
//
// Every temporary file here holds a whole business database, so each is
// created readable by its owner only and removed as soon as it has served.
// The bearer token is sent to the address the caller named and to nothing a
// redirect points at; plain http is refused except, for tests, to a
// loopback host. No error text carries the address, whose query may hold a
// signature.
#include "db_crypto/custody.h"
#include "db_crypto/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db_crypto {

class KeyCustody;

inline constexpr const char* kSnapshotUploadCopy = "quillmer.snapshot_upload_tmp.db";
inline constexpr const char* kSnapshotUploadPackage = "quillmer.snapshot_upload.db.gz";
inline constexpr const char* kSnapshotProbe = "quillmer.snapshot_probe.db";

inline constexpr const char* kSnapshotUploadBusy = "a snapshot upload is already being prepared";
inline constexpr const char* kSnapshotDownloadBusy = "a snapshot download is already running";
inline constexpr const char* kSnapshotCheckBusy = "a snapshot check is already running";

// The package's bytes: `export_plaintext_copy` into `copy`, then one gzip
// member at level 6 into `package` (both owner-only). The copy with its side
// files and the package are removed whether or not this succeeds (a package
// that cannot be read back stays). Fails with the export's or the
// compressor's text, or "Read snapshot file: {}".
Result<std::string> make_snapshot_upload(const std::filesystem::path& db, const std::filesystem::path& copy,
                                         const std::filesystem::path& package, std::string_view key);

// Removes the data folder's file of this name, then its "-wal" and "-shm"
// files; every failure is ignored.
void remove_snapshot_probe(const std::filesystem::path& data_dir, const std::string& name);

// Whether `packed` (one gzip member of a database file) opens with `key`:
// unpacked within `limit`, written as the probe file `probe`, opened with
// `open_app_database`, and the probe removed. Fails with "Not a valid
// snapshot: {}" or "Write probe file: {}"; a key that does not open it is
// the answer false.
Result<bool> snapshot_opens_with(std::string_view packed, const std::filesystem::path& probe, std::string_view key,
                                 std::size_t limit);

// A snapshot address split for the client: "https://host[:port]" and the
// request target (path and query, "/" at least; the fragment dropped).
struct SnapshotAddress {
    std::string origin;
    std::string target;
};

// Refuses anything but an absolute https address with a host and no user
// name or password; plain http only to a loopback host (localhost,
// 127.0.0.0/8, [::1]) and only when `loopback_http` is set.
Result<SnapshotAddress> snapshot_address(std::string_view url, bool loopback_http);

// "401 Unauthorized"; "<unknown status code>" after a code without a phrase.
std::string http_status_phrase(int status);

struct SnapshotRequest {
    std::string url;
    std::string token;  // empty: no Authorization header is sent
    std::vector<std::string> key_candidates;
    std::optional<std::uint64_t> expected_total;
    std::string workspace;  // already "own" when none was named
};

struct SnapshotStageResult {
    std::string status;  // "staged" or "undecryptable"
    bool will_exit = false;
    std::uint64_t bytes = 0;
    std::string key_used;  // "current", "candidate" or ""
};
nlohmann::ordered_json to_json(const SnapshotStageResult& r);

using SnapshotEmit = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
using SnapshotRestart = std::function<Result<bool>()>;

// Downloads the snapshot into the workspace's download file, unpacks it,
// probes the workspace's key and then each valid candidate, adopts a
// candidate that opens it (force, so the replaced key is kept until the
// swapped database opens), stages it and asks for the restart. No key
// opening it answers "undecryptable" with nothing staged and no key changed;
// a staging failure puts the previous key back. `probe_lock` is held while
// the probe file exists.
Result<SnapshotStageResult> download_and_stage_snapshot(KeyCustody& keys, const SnapshotSettings& settings,
                                                        const SnapshotRequest& request, const SnapshotEmit& emit,
                                                        const SnapshotRestart& restart, std::mutex& probe_lock,
                                                        std::mutex& reading_lock);

}  // namespace qm::db_crypto
