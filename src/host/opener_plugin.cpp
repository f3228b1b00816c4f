#include "host/opener_plugin.h"

#include "host/grants.h"

#include <spawn.h>
#include <sys/wait.h>

#include <iostream>
#include <thread>

extern char** environ;

namespace qm::host {

void OpenerPlugin::handle(std::string_view command, Call call) {
    auto& r = *call.responder;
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

bool open_with_system_handler(const std::string& url) {
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open hands over to the handler and returns; reap it in passing.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool RecordingOpener::open(const std::string& url) {
    std::lock_guard lock(m_);
    opened_.push_back(url);
    std::cerr << "[opener] would open " << url << "\n";
    return true;
}

std::vector<std::string> RecordingOpener::opened() const {
    std::lock_guard lock(m_);
    return opened_;
}

}  // namespace qm::host
