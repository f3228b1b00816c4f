/*
 * Builds the application's configuration record and, separately, the text of the content security
 * policy. Start-up calls build_context_on_config_thread, which hands a ThreadJob in its own stack
 * frame to a second thread, waits for that thread and moves the finished record out. The default
 * builder, build_app_context, combines fixed values with updater settings from the environment, an
 * icon drawn in memory and the list from runtime_grants. content_security_policy reads nothing of
 * that record and depends on its arguments alone.
 */
#include "config/app_config.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace qm {

// Moves one cursor through three runs of digits and the two dots between them: 1.34.0 gives major
// 1, minor 34 and patch 0.
SemVer parse_semver(const std::string& text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        // An empty run refuses 1..2. The limit of nine digits keeps the largest value at
        // 999999999, which fits a 32-bit unsigned, so neither stoul nor the cast can overflow.
        if (pos == start || pos - start > 9) throw std::invalid_argument("bad version: " + text);
        // A single 0 passes but a longer run starting with 0 does not: 1.0.3 is accepted, 1.03.0
        // refused.
        if (pos - start > 1 && text[start] == '0') throw std::invalid_argument("bad version: " + text);
        *parts[i] = static_cast<unsigned>(std::stoul(text.substr(start, pos - start)));
        if (i < 2) {
            if (pos >= text.size() || text[pos] != '.') throw std::invalid_argument("bad version: " + text);
            ++pos;
        }
    }
    // Anything after the patch number refuses the whole text, such as 1.34.0-beta or 1.34.0.1.
    if (pos != text.size()) throw std::invalid_argument("bad version: " + text);
    return v;
}

std::string content_security_policy(bool dev, const PolicyOrigins& o, const std::vector<std::string>& hashes) {
    std::string script = dev ? "'self' 'unsafe-inline' 'unsafe-eval'" : "'self'";
    // Hashes would switch off 'unsafe-inline', so the development policy
    // keeps none.
    if (!dev)
        for (const auto& h : hashes) script += " " + h;
    // An empty origin adds nothing, not even its separating space.
    auto join_origin = [](std::string base, const std::string& origin) {
        if (!origin.empty()) base += " " + origin;
        return base;
    };
    std::string img = join_origin(join_origin("'self' data: blob: asset:", o.asset_http), o.asset_https);
    std::string connect = join_origin("'self' ipc:", o.ipc_http) + " https: http: ws: wss: data: blob:";
    const std::pair<const char*, std::string> directives[] = {
        {"default-src", "'self'"},
        {"script-src", script},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", img},
        {"font-src", "'self' data:"},
        {"media-src", "'self' data: blob:"},
        {"frame-src", "'self' data: blob:"},
        {"worker-src", "'self' blob:"},
        {"child-src", "'self' blob:"},
        {"connect-src", connect},
        {"object-src", "'none'"},
        {"base-uri", "'self'"},
        {"form-action", "'self'"},
    };
    std::string out;
    for (const auto& [name, sources] : directives) {
        // The separator precedes each directive except the first, so the text ends without a
        // semicolon.
        if (!out.empty()) out += "; ";
        out += name;
        out += ' ';
        out += sources;
    }
    return out;
}

namespace {

// The application mark: an orange hexagon with a teal core on transparency.
std::vector<std::uint8_t> make_default_icon() {
    constexpr int n = 32;
    // Zero-filled, so pixels outside the hexagon keep alpha 0.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n * n * 4), 0);
    auto inside_hex = [](double x, double y, double r) {
        // Pointy-top regular hexagon centred on the origin.
        double ax = std::fabs(x), ay = std::fabs(y);
        // The first test bounds the vertical sides, the second the slanted ones. With r = 15 the
        // sides lie at about 12.99, so pixel centres up to 12.5 pass the first test.
        return ax <= r * std::sqrt(3.0) / 2.0 && ay + ax / std::sqrt(3.0) <= r;
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Measures from the pixel's centre to the middle of the image: column 0 gives -15.5
            // and column 31 gives 15.5, which keeps the shape symmetric.
            double cx = x + 0.5 - n / 2.0, cy = y + 0.5 - n / 2.0;
            std::uint8_t* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
            // The small hexagon lies inside the large one, so it must be tested first; otherwise
            // orange would cover the core.
            if (inside_hex(cx, cy, 7.0)) {
                p[0] = 0x14, p[1] = 0xB8, p[2] = 0xA6, p[3] = 0xFF;  // teal
            } else if (inside_hex(cx, cy, 15.0)) {
                p[0] = 0xF9, p[1] = 0x73, p[2] = 0x16, p[3] = 0xFF;  // orange
            }
        }
    }
    return px;
}

// Update feed host: a setting, so a business can point at its own mirror.
std::string update_endpoint() {
    const char* v = std::getenv("QUILLMER_UPDATE_ENDPOINT");
    // A variable set to an empty string counts as unset.
    if (v != nullptr && *v != '\0') return v;
    return "https://updates.quillmer.co/updates/manifest.json";
}

constexpr const char* kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUEyMjMzOTBBQjEwMzYxNApSV1FVTmhDcmtETWlXcktCWjNqdjVqbmU5WjRR"
    "MTh3c09PcUtjVU1nT3lBekQwS3V1ZEw3Sy9MNAo=";

// The key that verifies update packages: a setting with the maker's key as its
// default, so a business's own mirror (and the tests' fake feed) can sign with
// its own pair.
std::string update_pubkey() {
    const char* v = std::getenv("QUILLMER_UPDATE_PUBKEY");
    if (v != nullptr && *v != '\0') return v;
    return kUpdatePubkey;
}

// The updater's settings; "ca" (a certificate authority file trusted besides
// the system's, for a mirror with its own certificate) only when set.
nlohmann::ordered_json updater_settings() {
    nlohmann::ordered_json s = {{"endpoints", nlohmann::ordered_json::array({update_endpoint()})},
                                {"pubkey", update_pubkey()}};
    const char* ca = std::getenv("QUILLMER_UPDATE_CA");
    if (ca != nullptr && *ca != '\0') s["ca"] = ca;
    return s;
}

}  // namespace

// Fills the caller's slot in place, so an exception can leave it half filled; context_thread_main
// catches it and the waiting thread exits without using the record.
void build_app_context(AppContext& c, host::AssetTable assets) {
    c.product_name = "Quillmer";
    c.identifier = "co.lorvinhaus.quillmer";
    // The package record below repeats this number as its own literal, so both must change
    // together. parse_semver has to accept it, or the build fails.
    c.version = "1.34.0";
    c.semver = parse_semver(c.version);

    WindowDef main;
    // runtime_grants spells out the labels main and ivra itself; a label renamed only here would
    // leave its grants naming a window that is not defined.
    main.label = "main";
    main.title = "Quillmer";
    main.url = "index.html";
    main.width = 1280, main.height = 800;
    main.min_width = 400, main.min_height = 600;
    main.maximized = true, main.visible = true, main.decorations = false, main.transparent = false;
    main.always_on_top = false, main.resizable = true, main.shadow = true, main.drag_drop_enabled = false;

    WindowDef ivra;
    ivra.label = "ivra";
    ivra.title = "IVRA";
    ivra.url = "/?ivra";
    ivra.width = 320, ivra.height = 460;
    ivra.maximized = false, ivra.visible = false, ivra.decorations = false, ivra.transparent = true;
    ivra.always_on_top = true, ivra.resizable = false, ivra.shadow = false, ivra.drag_drop_enabled = true;
    c.windows = {main, ivra};

    c.dev_server_url = "http://localhost:1420/";
    c.frontend_dist = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    // Pairs of a name and a value make this a JSON object rather than a list. Null is a valid
    // setting for sql: read_plugin_config turns it into a configuration with nothing to preload.
    c.plugin_settings = {
        {"sql", nullptr},
        {"updater", updater_settings()},
        {"notification", nullptr},
    };
    c.package = PackageInfo{"Quillmer", "1.34.0", "quillmer", "Lorvinhaus",
                            "Business management for shops, restaurants, pharmacies and distributors"};
    c.default_icon = make_default_icon();
    c.grants = host::Grants(runtime_grants());
    c.assets = assets;
}

namespace {
// Needs no lock: the starting thread fills it before pthread_create and reads it only after
// pthread_join.
struct ThreadJob {
    const std::function<void(AppContext&, host::AssetTable)>* builder;
    host::AssetTable assets;
    AppContext result;
    bool failed = false;
};

void* context_thread_main(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    // The thread's own frame: a failure ends the thread and is reported to the
    // joining start-up, which decides what happens next.
    try {
        (*job->builder)(job->result, job->assets);
    } catch (...) {
        // An exception leaving a thread's start function would end the process through
        // std::terminate, so only this flag crosses over.
        job->failed = true;
    }
    return nullptr;
}
}  // namespace

AppContext build_context_on_config_thread(host::AssetTable assets,
                                          const std::function<void(AppContext&, host::AssetTable)>& builder) {
    // The thread borrows job and builder by address, so this frame must not return before the
    // join.
    ThreadJob job{&builder, assets, {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_thread_main, &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        std::fprintf(stderr, "failed to create the configuration thread with an 8 MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (job.failed) {
        std::fputs("error: the generated application configuration panicked during its creation\n", stderr);
        std::exit(101);
    }
    // A member of a local is not moved implicitly on return; without std::move the whole record
    // would be copied.
    return std::move(job.result);
}

}  // namespace qm
