#pragma once
// The application configuration: one immutable record built at start-up on a
// thread of its own. Identity, windows, security policy, plugin settings,
// package information, the default icon and the command grants.
#include "host/assets.h"
#include "host/grants.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
};
// Parses "MAJOR.MINOR.PATCH"; throws std::invalid_argument otherwise.
SemVer parse_semver(const std::string& text);

struct WindowDef {
    std::string label, title, url;
    int width = 0, height = 0;
    std::optional<int> min_width, min_height;
    bool create = true, maximized = false, visible = true, decorations = true, transparent = false;
    bool always_on_top = false, resizable = true, maximizable = true, minimizable = true, closable = true;
    bool focus = true, shadow = true, drag_drop_enabled = true, skip_taskbar = false;
};

struct PackageInfo {
    std::string name, version, lib_name, authors, description;
};

struct AppContext {
    std::string product_name;
    std::string identifier;
    std::string version;
    SemVer semver;
    std::vector<WindowDef> windows;
    std::string dev_server_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    nlohmann::ordered_json plugin_settings;
    PackageInfo package;
    std::vector<std::uint8_t> default_icon;  // 32x32 RGBA, rows top to bottom
    host::Grants grants;
    host::AssetTable assets;
};

// Origins that the policy names besides 'self': where the host serves local
// assets (http and https forms) and where its command bridge lives.
struct PolicyOrigins {
    std::string asset_http, asset_https, ipc_http;
};

// The policy for one page: `dev` adds inline and eval to script-src; the
// inline-script hashes are added to script-src only (style-src stays exactly
// as configured so inline styles keep working).
std::string content_security_policy(bool dev, const PolicyOrigins& origins,
                                    const std::vector<std::string>& script_hashes = {});

// The one directive the host must never extend.
inline const std::vector<std::string> kFrozenDirectives = {"style-src"};

std::vector<host::Grant> runtime_grants();

void build_app_context(AppContext& slot, host::AssetTable assets);

// Builds the context on a thread with an 8 MiB stack and waits for it. A
// failed build writes a fixed line and exits with status 101.
AppContext build_context_on_config_thread(host::AssetTable assets,
                                          const std::function<void(AppContext&, host::AssetTable)>& builder =
                                              build_app_context);

}  // namespace qm
