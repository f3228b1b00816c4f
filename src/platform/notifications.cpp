/*
 * Answers the notification commands. handle reads a title and body from the arguments, asks
 * available_ whether posting can work and passes the notice to post_. desktop() supplies callbacks
 * that start notify-send, while recording() supplies ones that succeed at once and sets
 * recording_, which makes handle keep each notice for get_active. The kept list is used under
 * mutex_, and both sit behind shared pointers, so copies of a plugin share them.
 */
#include "platform/notifications.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace qm {

namespace {

using host::Json;

std::optional<SystemNotice> notice_of(const Json& args) {
    // The page sends {options: {title, body}}; a bare {title, body} is taken too.
    const Json& o = args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"] : args;
    // The title must be text, though it may be empty; a body of another type is dropped and leaves
    // an empty one.
    if (!o.is_object() || !o.contains("title") || !o["title"].is_string()) return std::nullopt;
    SystemNotice n{o["title"].get<std::string>(), ""};
    if (o.contains("body") && o["body"].is_string()) n.body = o["body"].get<std::string>();
    return n;
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string rest = path;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = rest.find(':', start);
        const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry, as in "/usr/bin::/bin", is skipped and not taken as the current folder.
        if (!dir.empty()) {
            const std::string candidate = (std::filesystem::path(dir) / program).string();
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

void NotificationPlugin::handle(std::string_view command, host::Call call) {
    auto& r = *call.responder;
    const bool available = available_ && available_();
    if (command == "is_permission_granted") return r.resolve(available);
    if (command == "request_permission" || command == "permission_state" || command == "check_permissions")
        return r.resolve(available ? "granted" : "denied");
    if (command == "notify" || command == "show") {
        // A byte payload is replaced by null JSON, which notice_of refuses, so it ends in the same
        // rejection as a missing title.
        auto notice = notice_of(call.payload.is_bytes ? Json() : call.payload.json);
        if (!notice) return r.reject("invalid args `options`: expected a notification with a title");
        if (!available) return r.reject("system notifications are not available on this computer");
        // Recording comes after this, so a notice that failed to post is never kept.
        if (auto err = post_(*notice)) return r.reject(*err);
        if (recording_) {
            std::lock_guard lock(*mutex_);
            shown_->push_back(*notice);
        }
        return r.resolve(nullptr);
    }
    if (command == "get_active" && recording_) {
        Json list = Json::array();
        std::lock_guard lock(*mutex_);
        // Ids are positions in the list; as notices are only appended, one keeps its id between
        // calls.
        int id = 0;
        for (const auto& n : *shown_) list.push_back({{"id", id++}, {"title", n.title}, {"body", n.body}});
        return r.resolve(std::move(list));
    }
    r.reject("command plugin:notification|" + std::string(command) + " is not available yet");
}

NotificationPlugin NotificationPlugin::desktop() {
    return NotificationPlugin([] { return find_on_path("notify-send").has_value(); },
                              [](const SystemNotice& n) -> std::optional<std::string> {
                                  auto tool = find_on_path("notify-send");
                                  if (!tool) return "system notifications are not available on this computer";
                                  // argv needs writable char pointers, so the texts are copied
                                  // into locals that live until posix_spawn returns.
                                  std::string app = "--app-name=Quillmer", title = n.title, body = n.body, end = "--";
                                  // "--" ends the options: a title starting with "-" stays a title.
                                  char* argv[] = {tool->data(), app.data(), end.data(), title.data(), body.data(), nullptr};
                                  pid_t pid = 0;
                                  // posix_spawn returns the error number itself. Zero means the
                                  // tool started, not that the notice was shown.
                                  if (posix_spawn(&pid, tool->c_str(), nullptr, nullptr, argv, environ) != 0)
                                      return "could not start notify-send";
                                  // Someone must wait for the child or it stays a zombie; a
                                  // detached thread does so without holding up the answer.
                                  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
                                  return std::nullopt;
                              });
}

NotificationPlugin NotificationPlugin::recording() {
    NotificationPlugin p([] { return true; }, [](const SystemNotice&) -> std::optional<std::string> { return std::nullopt; });
    p.recording_ = true;
    return p;
}

}  // namespace qm
