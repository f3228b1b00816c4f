/*
 * Registers the two commands that replay events and hands their work to a blocking worker. Both
 * first resolve the database file and its key, then turn the worker's report into JSON or its
 * failure into an error outcome. The apply command reads its event list before that, so a bad list
 * touches neither file nor key.
 */
#include "sync_apply/commands.h"

#include "db_crypto/custody.h"
#include "lib/commands.h"
#include "sync_apply/apply.h"
#include "sync_apply/retry.h"
#include "workspaces/workspaces.h"

#include <exception>

namespace qm {

namespace {

std::optional<std::string> opt_text(const Args& args, std::string_view key) {
    if (!args.has(key)) return std::nullopt;
    return args[key].get<std::string>();
}

struct Target {
    std::filesystem::path path;
    std::string key;
};

// The path comes first, so a workspace without a valid path fails before a key is loaded or
// created for it.
db_crypto::Result<Target> resolve(CommandContext& ctx) {
    const std::string ws = db_crypto::workspace_or_own(opt_text(ctx.args, "workspace"));
    auto path = workspaces::workspace_db_path(ctx.app.data_dir, ws);
    if (!path) return db_crypto::Result<Target>::fail(path.error());
    auto key = db_crypto::load_or_create_db_key(ctx.app, ws);
    if (!key) return db_crypto::Result<Target>::fail(key.error());
    return Target{*path, *key};
}

// `work` and `result` are captured by reference, so run_blocking must not return before the work
// has ended.
template <typename Report, typename Work>
Outcome on_worker(CommandContext& ctx, Work work) {
    std::optional<db_crypto::Result<Report>> result;
    try {
        ctx.app.runtime->run_blocking([&] { result.emplace(work()); });
    } catch (const std::exception& e) {
        return Outcome::error(e.what());
    }
    // Tells a worker that never filled in the result from one that answered with a failure, which
    // the next line handles.
    if (!result) return Outcome::error("the replay worker ended without an answer");
    if (!*result) return Outcome::error(result->error());
    return Outcome::of(sync_apply::to_json(**result));
}

}  // namespace

void register_sync_commands(Dispatcher& d) {
    d.set_body("apply_sync_events", [](CommandContext& ctx) {
        // Read strictly before anything opens: a key given twice, a missing
        // or ill-typed one refuses the whole list.
        const std::string text =
            ctx.args_text.empty() ? Json::object({{"events", ctx.args["events"]}}).dump() : ctx.args_text;
        auto events = sync_apply::read_sync_events(text);
        if (!events) return Outcome::error(events.error());
        auto target = resolve(ctx);
        if (!target) return Outcome::error(target.error());
        // Names the `meta` row whose business and pull cursor the batch is applied against.
        const std::string me = ctx.args["myDeviceId"].get<std::string>();
        return on_worker<sync_apply::ApplyReport>(
            ctx, [&] { return sync_apply::apply_pulled_events(target->path, target->key, *events, me); });
    });
    d.set_body("retry_quarantined_events", [](CommandContext& ctx) {
        auto target = resolve(ctx);
        if (!target) return Outcome::error(target.error());
        return on_worker<sync_apply::RetryReport>(
            ctx, [&] { return sync_apply::retry_quarantined_blocking(target->path, target->key); });
    });
}

}  // namespace qm
