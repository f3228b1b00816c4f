#include "lib/setup.h"

#include "config/app_config.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/restore.h"
#include "host/core_plugins.h"
#include "lib/app.h"
#include "updater/updater.h"

#include <cstdio>
#include <memory>
#include <thread>

namespace qm {

std::optional<std::string> app_setup(App& app, host::Bridge& bridge, const AppContext& context) {
    // Nothing holds a database yet. An interrupted backup's plaintext copy
    // goes first, so that no unencrypted copy of the shop outlives the run
    // that made it, with what an interrupted restore or inspection left;
    // then a staged restore can take the live file's place.
    db_crypto::remove_backup_leftovers(app.data_dir);
    db_crypto::remove_restore_leftovers(app.data_dir);
    db_crypto::finish_staged_restores(app.data_dir, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });

    const auto settings = context.plugin_settings.find("updater");
    auto updater = updater::settings_from_json(
        settings == context.plugin_settings.end() ? nlohmann::ordered_json() : *settings, context.package.version);
    if (!updater) return updater.error();
    auto key = updater::parse_public_key(updater.value().pubkey);
    if (!key) return key.error();
    host::Bridge* events = &bridge;
    bridge.register_plugin(std::make_unique<updater::UpdaterPlugin>(
        std::move(updater.value()), key.value(),
        [events](const std::string& window, const std::string& event, const host::Json& payload) {
            events->emit_to(window, event, payload);
        },
        // Looked up when the install is done: the loopback transport sets it after this step.
        [&app] {
            if (app.schedule_restart) {
                if (auto err = app.schedule_restart()) std::fprintf(stderr, "[updater] restart failed: %s\n", err->c_str());
            }
        }));

    // The web views' autofill and password saving: WebKitGTK keeps neither
    // form entries nor passwords of its own, so there is nothing to switch off.
    return std::nullopt;
}

}  // namespace qm
