#pragma once
// The updater: "plugin:updater|check" reads the update feed's manifest,
// "download" fetches the package of this platform and verifies its minisign
// signature against the configured key, "install" puts a verified package in
// place of the program and restarts it by its path; "download_and_install"
// does both. Nothing unverified is ever written over the program.
#include "host/bridge.h"
#include "lib/services/result.h"
#include "updater/minisign.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::updater {

// -1, 0 or 1; pieces after a "-" take no part, a piece that is no number counts as 0.
int compare_versions(std::string_view a, std::string_view b);

// This build's key in the manifest's "platforms" map ("linux-x86_64", ...).
std::string platform_key();

struct Manifest {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;
    nlohmann::ordered_json raw;
};

// The manifest's fields for `platform`; faults of form say "decode" so that
// callers can tell damaged feed data from other failures.
Result<Manifest> parse_manifest(std::string_view body, const std::string& platform);

struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of the minisign key file
    std::string ca_file;  // extra certificate authority for the feed (empty: the system's)
    std::string current_version;
    std::filesystem::path program;  // the file an install replaces
};

// Reads the updater's plugin settings; the failure says what is unusable.
Result<Settings> settings_from_json(const nlohmann::ordered_json& settings, std::string current_version);

class UpdaterPlugin : public host::Plugin {
public:
    using Emit = std::function<void(const std::string& window, const std::string& event, const host::Json& payload)>;
    // `restart` is called after a successful install, once the call is answered.
    UpdaterPlugin(Settings settings, PublicKey key, Emit emit, std::function<void()> restart);
    ~UpdaterPlugin() override;
    std::string name() const override { return "updater"; }
    void handle(std::string_view command, host::Call call) override;
    void on_exit() override;

private:
    struct Pending {
        Manifest manifest;
        std::optional<std::string> bytes;  // the verified package once downloaded
    };
    std::shared_ptr<Pending> pending(const host::Json& args, std::string& error);
    void run(std::function<void()> job);
    void check(host::Call call);
    std::optional<std::string> download(const std::shared_ptr<Pending>& p, int rid, const std::string& window);
    std::optional<std::string> install(const std::shared_ptr<Pending>& p);

    Settings settings_;
    PublicKey key_;
    Emit emit_;
    std::function<void()> restart_;
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Pending>> pending_;
    int next_rid_ = 1;
    std::vector<std::thread> jobs_;
};

// Event carrying download progress to the page that asked: {rid, event: "Started"
// (data.contentLength), "Progress" (data.chunkLength) or "Finished"}.
inline constexpr const char* kDownloadEvent = "updater:download";

}  // namespace qm::updater
