// The commands of database snapshots: the upload package, the key probe and
// the download that stages a snapshot as a restore. Each runs once at a
// time (they share fixed file names); a second call meanwhile is refused.
#include "db_crypto/backup_file.h"
#include "db_crypto/custody.h"
#include "db_crypto/keys.h"
#include "db_crypto/snapshot.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "lib/services/base64.h"

#include <atomic>

namespace qm {

namespace {

namespace dc = db_crypto;
namespace fs = std::filesystem;

// Holds a command's busy flag for the length of one call.
class OneAtATime {
public:
    // exchange returns the flag's previous value, so taken_ is true just for the call that turned
    // it from false to true. Two calls arriving together cannot both see false.
    explicit OneAtATime(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
    ~OneAtATime() {
        // A refused call must leave the flag alone: it still belongs to the call that is running,
        // and clearing it here would let a third one in.
        if (taken_) flag_.store(false);
    }
    // A copy would clear the flag when the first of the two objects went, while the command was
    // still at work.
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;
    bool taken() const { return taken_; }

private:
    std::atomic<bool>& flag_;
    bool taken_;
};

// Runs the body through the app's runtime and hands back its Outcome. A std::exception that
// reaches this point becomes an error answer instead of leaving the command; anything thrown of
// another type passes through.
template <typename F>
Outcome on_worker(App& app, F&& fn) {
    try {
        return app.runtime->run_blocking(std::forward<F>(fn));
    } catch (const std::exception& e) {
        return Outcome::error(std::string("the snapshot worker failed: ") + e.what());
    }
}

// An unpack_limit of 0 means none was set, and the limit for backups applies instead.
std::size_t limit_of(const dc::SnapshotSettings& s) { return s.unpack_limit ? s.unpack_limit : dc::backup_unpack_limit(); }

// The busy flag, the data folder and the key are settled first, so a refusal costs no worker. The
// worker then builds the package from the database by way of a copy in the same folder, and
// answers it as base64 with its size.
Outcome prepare_upload(CommandContext& ctx) {
    auto& state = dc::custody(ctx.app);
    OneAtATime once(state.snapshot_upload_busy);
    if (!once.taken()) return Outcome::error(dc::kSnapshotUploadBusy);
    const fs::path& dir = ctx.app.data_dir;
    if (dir.empty()) return Outcome::error(dc::kNoDataDirText);
    auto key = state.keys.load_or_create_db_key("own");
    if (!key) return Outcome::error(key.error());
    // The body captures dir and key by reference, so it must have finished before this function
    // returns. The same holds for once, which keeps the flag set until the answer is ready.
    return on_worker(ctx.app, [&]() -> Outcome {
        auto bytes = dc::make_snapshot_upload(dir / "quillmer.db", dir / dc::kSnapshotUploadCopy,
                                              dir / dc::kSnapshotUploadPackage, *key);
        if (!bytes) return Outcome::error(bytes.error());
        // Taken before the swap below empties the string. It counts the package's raw bytes, not
        // the base64 text: a 3-byte package gives size 3 and 4 characters of data_b64.
        const std::size_t size = bytes->size();
        std::string text = base64_encode(*bytes);
        // The package goes before the answer is serialised, which copies the text once more.
        std::string().swap(*bytes);
        Json out = Json::object();
        out["data_b64"] = std::move(text);
        out["size"] = size;
        return Outcome::of(std::move(out));
    });
}

// Tells whether a packed snapshot opens with a key: the one passed as "key", or the app's own when
// that argument is absent. The base64 decoding runs on the worker too, as the text can be large.
Outcome decryptable(CommandContext& ctx) {
    auto& state = dc::custody(ctx.app);
    OneAtATime once(state.snapshot_check_busy);
    if (!once.taken()) return Outcome::error(dc::kSnapshotCheckBusy);
    return on_worker(ctx.app, [&]() -> Outcome {
        auto packed = base64_decode(ctx.args["dataB64"].get<std::string>());
        if (!packed) return Outcome::error("base64 decode: " + packed.error());
        const fs::path& dir = ctx.app.data_dir;
        if (dir.empty()) return Outcome::error(dc::kNoDataDirText);
        std::string key;
        if (ctx.args.has("key")) {
            key = ctx.args["key"].get<std::string>();
        } else {
            auto own = state.keys.load_or_create_db_key("own");
            if (!own) return Outcome::error(own.error());
            key = *own;
        }
        // The busy flag keeps out a second call of this command alone. The download is handed this
        // same mutex, so the lock is what keeps the two commands apart where both use it.
        std::lock_guard hold(state.snapshot_probe);
        auto opens = dc::snapshot_opens_with(packed.value(), dir / dc::kSnapshotProbe, key, limit_of(state.snapshot));
        // A probe that could not be carried out is an error; one that ran answers with its result,
        // so a caller can tell the two apart.
        if (!opens) return Outcome::error(opens.error());
        return Outcome::of(*opens);
    });
}

// Gathers everything the download needs from the arguments and the app into locals, then lets the
// worker run it. The events and the restart go in as callbacks, which keeps the download itself
// free of App and Bridge.
Outcome download_and_stage(CommandContext& ctx) {
    auto& state = dc::custody(ctx.app);
    OneAtATime once(state.snapshot_download_busy);
    if (!once.taken()) return Outcome::error(dc::kSnapshotDownloadBusy);
    dc::SnapshotRequest request;
    request.url = ctx.args["url"].get<std::string>();
    request.token = ctx.args["token"].get<std::string>();
    for (const auto& k : ctx.args["keyCandidates"]) request.key_candidates.push_back(k.get<std::string>());
    // Without the argument expected_total keeps the request's default.
    if (ctx.args.has("expectedTotal")) request.expected_total = ctx.args["expectedTotal"].get<std::uint64_t>();
    // A missing workspace is passed on as nullopt, distinct from an empty string, and
    // workspace_or_own settles which one is used.
    request.workspace = dc::workspace_or_own(ctx.args.has("workspace")
                                                 ? std::optional<std::string>(ctx.args["workspace"].get<std::string>())
                                                 : std::nullopt);
    host::Bridge* bridge = ctx.app.bridge;
    // A failure to deliver an event never stops the download.
    dc::SnapshotEmit emit = [bridge](const std::string& event, const Json& payload) {
        // With no bridge there is nobody to tell; the event is dropped and the download goes on.
        if (bridge == nullptr) return;
        try {
            bridge->emit(event, payload);
        } catch (...) {
        }
    };
    App& app = ctx.app;
    dc::SnapshotRestart restart = [&app] { return dc::close_databases_and_restart(app); };
    // A copy, so the whole download works with one set of values even if the shared settings
    // change meanwhile.
    const dc::SnapshotSettings settings = state.snapshot;
    return on_worker(ctx.app, [&]() -> Outcome {
        auto r = dc::download_and_stage_snapshot(state.keys, settings, request, emit, restart, state.snapshot_probe,
                                                 state.backup_reading);
        if (!r) return Outcome::error(r.error());
        return Outcome::of(dc::to_json(*r));
    });
}

}  // namespace

// The bodies above have internal linkage, so other files reach them through these names. A page
// calls them by the same strings, which must therefore change on both sides together.
void register_snapshot_commands(Dispatcher& d) {
    d.set_body("prepare_snapshot_upload", prepare_upload);
    d.set_body("snapshot_decryptable", decryptable);
    d.set_body("download_and_stage_snapshot", download_and_stage);
}

}  // namespace qm
