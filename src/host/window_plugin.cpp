#include "host/window_plugin.h"

namespace qm::host {

void CloseRequests::listen(const std::string& label) {
    std::lock_guard lock(mutex_);
    ++listeners_[label];
}

void CloseRequests::unlisten(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(label);
    if (it == listeners_.end()) return;
    if (--it->second <= 0) listeners_.erase(it);
}

void CloseRequests::reset(const std::string& label) {
    std::lock_guard lock(mutex_);
    listeners_.erase(label);
}

bool CloseRequests::intercepts(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return listeners_.count(label) > 0;
}

CloseRequests& close_requests() {
    static CloseRequests registry;
    return registry;
}

void WindowPlugin::set_controls(std::shared_ptr<WindowControls> controls) {
    std::lock_guard lock(mutex_);
    controls_ = std::move(controls);
}

void WindowPlugin::handle(std::string_view command, Call call) {
    std::shared_ptr<WindowControls> controls;
    {
        std::lock_guard lock(mutex_);
        controls = controls_;
    }
    const std::string name(command);
    const std::string pending = "command plugin:window|" + name + " is not available yet";
    const Json& p = call.payload.json;
    // The window named by "label", else the calling page's own.
    std::string label = call.window;
    if (!call.payload.is_bytes && p.is_object() && p.contains("label")) {
        if (!p["label"].is_string())
            return call.responder->reject("invalid args `label` for command `" + name + "`: expected a string");
        label = p["label"].get<std::string>();
    }
    if (!controls) return call.responder->reject(pending);
    auto responder = call.responder;
    const bool known = controls->run(name, label, [responder, label](std::optional<Json> answer) {
        if (answer) responder->resolve(std::move(*answer));
        else responder->reject("window not found: " + label);
    });
    if (!known) call.responder->reject(pending);
}

}  // namespace qm::host
