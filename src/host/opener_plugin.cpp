/*
 * Answers two page commands that both end in the `open_` callback: open_url passes on an address
 * once opener_url_allowed accepts it, and reveal_item_in_dir passes on the parent folder of a path
 * found in a process-wide set. A path must have gone through remember_saved_file before it can be
 * revealed. Each call is answered once through its responder, with null on success or a text on
 * failure.
 */
#include "host/opener_plugin.h"

#include "host/grants.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

extern char** environ;

namespace qm::host {

namespace {

// Held for every use of the set below. Nothing is erased from the set, so a path stays revealable
// until the process ends.
std::mutex saved_mutex;
std::set<std::string>& saved_files() {
    static std::set<std::string> files;
    return files;
}

}  // namespace

void remember_saved_file(const std::string& path) {
    std::lock_guard lock(saved_mutex);
    saved_files().insert(path);
}

// Matches the exact text: a path remembered as /a/b.sql is not found as /a/./b.sql.
bool is_saved_file(const std::string& path) {
    std::lock_guard lock(saved_mutex);
    return saved_files().count(path) > 0;
}

void OpenerPlugin::handle(std::string_view command, Call call) {
    auto& r = *call.responder;
    if (command == "reveal_item_in_dir") return reveal(call);
    if (command != "open_url") {
        r.reject("command plugin:opener|" + std::string(command) + " is not available yet");
        return;
    }
    const Json& p = call.payload.json;
    if (call.payload.is_bytes || !p.is_object() || !p.contains("url"))
        return r.reject("command open_url missing required key url");
    if (!p["url"].is_string()) return r.reject("invalid args `url` for command `open_url`: expected a string");
    const std::string url = p["url"].get<std::string>();
    if (!opener_url_allowed(url)) return r.reject("Not allowed to open url " + url);
    if (!open_(url)) return r.reject("Failed to open url " + url);
    r.resolve(nullptr);
}

void OpenerPlugin::reveal(Call& call) {
    auto& r = *call.responder;
    const Json& p = call.payload.json;
    if (call.payload.is_bytes || !p.is_object() || !p.contains("path"))
        return r.reject("command reveal_item_in_dir missing required key path");
    if (!p["path"].is_string()) return r.reject("invalid args `path` for command `reveal_item_in_dir`: expected a string");
    const std::string path = p["path"].get<std::string>();
    // Only a path answered by a save command: the page cannot name another file or folder.
    if (!is_saved_file(path)) return r.reject("Not allowed to reveal path " + path);
    // /a/b.sql gives /a, while a bare b.sql gives an empty folder and is rejected below.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty() || !open_(folder)) return r.reject("Failed to reveal path " + path);
    r.resolve(nullptr);
}

bool open_with_system_handler(const std::string& url) {
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open hands over to the handler and returns; reap it in passing.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    // True means only that the process started; its exit status is discarded, so a later failure
    // goes unseen.
    return true;
}

bool RecordingOpener::open(const std::string& url) {
    std::lock_guard lock(m_);
    opened_.push_back(url);
    std::cerr << "[opener] would open " << url << "\n";
    return true;
}

// Returns a copy, so the caller can read it without the lock while open() goes on adding.
std::vector<std::string> RecordingOpener::opened() const {
    std::lock_guard lock(m_);
    return opened_;
}

}  // namespace qm::host
