// The commands of backups, inspection and restores of the own shop (and a branch's manual safety backup).
#include "db_crypto/backup_file.h"
#include "db_crypto/backup_folder.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/backup_relock.h"
#include "db_crypto/custody.h"
#include "db_crypto/inspect.h"
#include "db_crypto/restore.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "lib/services/base64.h"
#include "sql/lib/bridge.h"
#include "workspaces/workspaces.h"

#include <functional>
#include <future>
#include <iostream>
#include <thread>

namespace qm {

namespace {

namespace dc = db_crypto;
namespace fs = std::filesystem;

constexpr auto kCloseLimit = std::chrono::seconds(10);

std::optional<std::string> opt_text(const Args& args, std::string_view key) {
    if (!args.has(key)) return std::nullopt;
    return args[key].get<std::string>();
}

std::string text(const Args& args, std::string_view key) { return args[key].get<std::string>(); }

Outcome fail(const std::string& t) { return Outcome::error(t); }

template <typename T>
Outcome answer(const dc::Result<T>& r) {
    if (!r) return fail(r.error());
    if constexpr (std::is_same_v<T, dc::Done>)
        return Outcome::of(nullptr);
    else
        return Outcome::of(Json(*r));
}

Outcome run_backup(CommandContext& ctx, dc::BackupKind kind) {
    const fs::path& data_dir = ctx.app.data_dir;
    if (data_dir.empty()) return fail(dc::kNoDataDirText);
    auto folder = dc::resolve_backups_dir(data_dir);
    if (!folder) return fail(folder.error());
    // A branch's manual backup (the safety copy before its data is replaced or
    // cleared) is of the branch's own database, kept in a folder of its own:
    // the shop's list and restores, which go into the own shop, never offer it.
    const std::string workspace = kind == dc::BackupKind::Manual ? dc::workspace_or_own(opt_text(ctx.args, "workspace")) : "own";
    fs::path db = data_dir / "quillmer.db";
    fs::path backups = *folder;
    {
        // Owner-only, as the database is.
        std::error_code ec;
        fs::permissions(backups, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    std::string shown;
    if (workspace != "own") {
        auto path = workspaces::workspace_db_path(data_dir, workspace);
        if (!path) return fail(path.error());
        if (!fs::is_regular_file(*path)) return fail("There is no database of this branch to back up.");
        db = *path;
        const std::string file = workspaces::workspace_db_file_name(workspace);
        shown = "workspaces/" + file.substr(0, file.size() - 3) + "/";
        backups /= shown;
        std::error_code ec;
        fs::create_directories(backups, ec);
        if (ec) return fail(ec.message());
        fs::permissions(backups, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    const auto started = std::chrono::system_clock::now();
    auto& state = dc::custody(ctx.app);
    auto key = state.keys.load_or_create_db_key(workspace);
    if (!key) return fail(key.error());
    // Before set-up the database holds no business: an automatic backup of
    // it could restore nothing, so none is taken (and none listed). A manual
    // one is asked for, often as the safety copy before data is replaced,
    // and is always taken.
    if (kind == dc::BackupKind::Automatic && fs::exists(db)) {
        auto business = dc::holds_business(db, *key);
        if (!business) return fail(business.error());
        if (!*business) return fail(dc::kNothingToBackUpText);
    }
    const auto passphrase = opt_text(ctx.args, "backupPassphrase");
    std::lock_guard one_at_a_time(kind == dc::BackupKind::Manual ? state.manual_backup : state.automatic_backup);
    // Chosen under the lock: a run waiting for it may share the earlier run's second.
    const std::string name = dc::unused_backup_name(backups, kind, dc::backup_stamp(started));
    dc::Status made = dc::done();
    try {
        ctx.app.runtime->run_blocking([&] {
            made = dc::make_backup_file(passphrase, db, dc::backup_copy_path(data_dir, kind), backups / name, *key);
        });
    } catch (const std::exception& e) {
        return fail(std::string("the backup worker failed: ") + e.what());
    }
    if (!made) return fail(made.error());
    if (kind == dc::BackupKind::Manual) {
        dc::prune_manual_backups(backups);
    } else {
        dc::write_last_backup_time(backups, started);
        dc::prune_auto_backups(backups);
    }
    return Outcome::of(shown + name);
}

// The backup file at a user's path, or a name from the backups folder.
dc::Result<fs::path> source_of(CommandContext& ctx) {
    if (ctx.args.has("filename")) return dc::locate_backup(ctx.app.data_dir, text(ctx.args, "filename"));
    return fs::path(text(ctx.args, "srcPath"));
}

// A file the page handed over (kept in backups-incoming) stays only while the
// user may still act on it: it goes once it is refused for good or restored.
Outcome settle_upload(CommandContext& ctx, const fs::path& path, Outcome outcome) {
    if (!ctx.args.has("srcPath") || !dc::is_uploaded_backup(ctx.app.data_dir, path)) return outcome;
    if (outcome.ok || !dc::refusal_awaits_user(outcome.value.get<std::string>()))
        dc::discard_uploaded_backup(ctx.app.data_dir);
    else
        dc::custody(ctx.app).uploads.used();
    return outcome;
}

// The database of the backup file, for an inspection or a restore.
dc::Result<dc::DatabaseImage> read_image(CommandContext& ctx, const fs::path& path) {
    return dc::read_backup_image(path, opt_text(ctx.args, "backupPassphrase"), ctx.app.data_dir);
}

Outcome inspect(CommandContext& ctx) {
    auto path = source_of(ctx);
    if (!path) return fail(path.error());
    std::lock_guard one_at_a_time(dc::custody(ctx.app).backup_reading);
    auto bytes = read_image(ctx, *path);
    if (!bytes) return settle_upload(ctx, *path, fail(bytes.error()));
    auto info = dc::open_backup_for_inspection(dc::custody(ctx.app).keys, *bytes);
    if (!info) return settle_upload(ctx, *path, fail(info.error()));
    // An inspected upload stays for the restore that follows.
    if (ctx.args.has("srcPath") && dc::is_uploaded_backup(ctx.app.data_dir, *path)) dc::custody(ctx.app).uploads.used();
    return answer(info);
}

}  // namespace

namespace db_crypto {

// Closes the SQL bridge's pools (giving up the wait after 10 s) and asks the
// event loop to restart the program.
Result<bool> close_databases_and_restart(App& app) {
    if (app.states.has<sql::SqlBridge>()) {
        sql::SqlBridge& bridge = app.states.get<sql::SqlBridge>();
        auto closed = std::make_shared<std::promise<void>>();
        auto waited = closed->get_future();
        std::thread([&bridge, closed] {
            bridge.close_all_databases();
            closed->set_value();
        }).detach();
        if (waited.wait_for(kCloseLimit) == std::future_status::timeout)
            std::cerr << "[restore] database pools did not close in time \xE2\x80\x94 restarting anyway" << std::endl;
    }
    if (!app.schedule_restart) return Result<bool>::fail("could not schedule restart: nothing here can restart the program");
    if (auto err = app.schedule_restart()) return Result<bool>::fail("could not schedule restart: " + *err);
    return true;
}

}  // namespace db_crypto

namespace {

// `staged` runs once the restore is staged, before the restart.
Outcome stage_and_restart(CommandContext& ctx, const dc::DatabaseImage& bytes, const std::function<void()>& staged = {}) {
    // A business other than the live one comes in only as the one the user
    // confirmed on the restore screen (the backup's, read by inspection).
    dc::RestoreConsent consent;
    consent.confirmed_business = opt_text(ctx.args, "businessId");
    if (auto made = dc::stage_restore(dc::custody(ctx.app).keys, "own", bytes, consent); !made) return fail(made.error());
    if (staged) staged();
    return answer(dc::close_databases_and_restart(ctx.app));
}

Outcome restore(CommandContext& ctx) {
    auto path = source_of(ctx);
    if (!path) return fail(path.error());
    std::unique_lock one_at_a_time(dc::custody(ctx.app).backup_reading);
    auto bytes = read_image(ctx, *path);
    if (!bytes) return settle_upload(ctx, *path, fail(bytes.error()));
    const fs::path chosen = *path;
    Outcome outcome = stage_and_restart(ctx, *bytes, [&] { (void)settle_upload(ctx, chosen, Outcome::of(nullptr)); });
    return outcome.ok ? outcome : settle_upload(ctx, chosen, std::move(outcome));
}

}  // namespace

void register_backup_commands(Dispatcher& d) {
    d.set_body("create_local_backup", [](CommandContext& ctx) { return run_backup(ctx, dc::BackupKind::Automatic); });
    d.set_body("create_manual_backup", [](CommandContext& ctx) { return run_backup(ctx, dc::BackupKind::Manual); });
    d.set_body("list_local_backups", [](CommandContext& ctx) { return answer(dc::list_local_backups(ctx.app.data_dir)); });
    d.set_body("get_last_backup_time", [](CommandContext& ctx) {
        auto t = dc::get_last_backup_time(ctx.app.data_dir);
        return t ? Outcome::of(*t) : Outcome::of(nullptr);
    });
    d.set_body("check_backup_dir_writable", [](CommandContext& ctx) {
        return answer(dc::check_backup_dir_writable(ctx.app.data_dir, text(ctx.args, "dir")));
    });
    d.set_body("copy_backup_to_dir", [](CommandContext& ctx) {
        return answer(dc::copy_backup_to_dir(ctx.app.data_dir, text(ctx.args, "filename"), text(ctx.args, "dir")));
    });
    d.set_body("export_backup_to_path", [](CommandContext& ctx) {
        return answer(dc::export_backup_to_path(ctx.app.data_dir, text(ctx.args, "filename"), text(ctx.args, "destPath")));
    });
    d.set_body("inspect_backup_file", inspect);
    d.set_body("inspect_local_backup", inspect);
    d.set_body("restore_backup_from_file", restore);
    d.set_body("restore_local_backup", restore);
    d.set_body("relock_backups", [](CommandContext& ctx) {
        auto folder = dc::resolve_backups_dir(ctx.app.data_dir);
        if (!folder) return fail(folder.error());
        auto& state = dc::custody(ctx.app);
        // No backup is written with the old key while the kept ones are re-locked.
        std::scoped_lock no_backup_meanwhile(state.automatic_backup, state.manual_backup);
        auto count = dc::relock_backups(*folder, text(ctx.args, "oldPassphrase"), text(ctx.args, "backupPassphrase"));
        if (!count) return fail(count.error());
        return Outcome::of(Json{{"relocked", count->relocked}, {"left", count->left}});
    });
    d.set_body("keep_uploaded_backup", [](CommandContext& ctx) {
        auto bytes = base64_decode(text(ctx.args, "dataB64"));
        if (!bytes) return fail("base64 decode: " + bytes.error());
        auto path = dc::keep_uploaded_backup(ctx.app.data_dir, bytes.value());
        if (!path) return fail(path.error());
        dc::custody(ctx.app).uploads.used();
        return Outcome::of(path->string());
    });
    // The page is done with the file it handed over (its key dialog closed):
    // only the kept upload itself is ever removed.
    d.set_body("discard_uploaded_backup", [](CommandContext& ctx) {
        if (dc::is_uploaded_backup(ctx.app.data_dir, text(ctx.args, "srcPath"))) dc::discard_uploaded_backup(ctx.app.data_dir);
        return Outcome::of(nullptr);
    });
    d.set_body("restore_from_snapshot_b64", [](CommandContext& ctx) {
        auto packed = base64_decode(text(ctx.args, "dataB64"));
        if (!packed) return fail("base64 decode: " + packed.error());
        std::lock_guard one_at_a_time(dc::custody(ctx.app).backup_reading);
        auto bytes = dc::gunzip_database_image(packed.value(), ctx.app.data_dir);
        std::string().swap(packed.value());
        if (!bytes) return fail("Not a valid snapshot: " + bytes.error());
        return stage_and_restart(ctx, *bytes);
    });
}

}  // namespace qm
