#include "lib/setup.h"

#include "config/app_config.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/restore.h"
#include "host/core_plugins.h"
#include "lib/app.h"
#include "lib/services/base64.h"

#include <memory>
#include <thread>

namespace qm {

namespace {

// The updater's settings as the configuration gives them: at least one
// https endpoint and a public key in base64.
std::optional<std::string> check_updater_settings(const nlohmann::ordered_json& settings) {
    if (!settings.is_object()) return "the updater's settings are missing";
    const auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
        return "the updater has no endpoints";
    for (const auto& e : *endpoints)
        if (!e.is_string() || e.get<std::string>().rfind("https://", 0) != 0)
            return "an updater endpoint is not an https address";
    const auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string() || pubkey->get<std::string>().empty())
        return "the updater has no public key";
    if (auto decoded = base64_decode(pubkey->get<std::string>()); !decoded)
        return "the updater's public key is not base64: " + decoded.error();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> app_setup(App& app, host::Bridge& bridge, const AppContext& context) {
    // Nothing holds a database yet. An interrupted backup's plaintext copy
    // goes first, so that no unencrypted copy of the shop outlives the run
    // that made it; then a staged restore can take the live file's place.
    db_crypto::remove_backup_leftovers(app.data_dir);
    db_crypto::finish_staged_restores(app.data_dir, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });

    const auto settings = context.plugin_settings.find("updater");
    if (auto err = check_updater_settings(settings == context.plugin_settings.end() ? nlohmann::ordered_json()
                                                                                    : *settings))
        return err;
    bridge.register_plugin(std::make_unique<host::PendingPlugin>("updater"));

    // The web views' autofill and password saving: WebKitGTK keeps neither
    // form entries nor passwords of its own, so there is nothing to switch off.
    return std::nullopt;
}

}  // namespace qm
