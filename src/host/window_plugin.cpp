/*
 * Keeps a per-window count of close-request listeners and turns page commands into operations on
 * windows. Both handlers take their own shared reference to the controls first, so a later
 * replacement doesn't affect a call under way. They check the arguments, then hand the work on
 * with a callback that answers the page through the call's responder.
 */
#include "host/window_plugin.h"

namespace qm::host {

// Counts instead of setting a flag: after two listens, one unlisten leaves the window still
// intercepted.
void CloseRequests::listen(const std::string& label) {
    std::lock_guard lock(mutex_);
    ++listeners_[label];
}

// An unknown label is ignored, so an unlisten arriving after reset does no harm. The entry goes
// when its count reaches zero, because intercepts tests only for presence.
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

void WindowPlugin::handle(std::string_view command, Call call) {
    const std::shared_ptr<WindowControls> controls = this->controls();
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
    // The callback owns copies of the responder and label, since it may run after this method has
    // returned. When run answers false, the rejection below is the answer, so the callback must
    // not have been called too.
    const bool known = controls->run(name, label, [responder, label](std::optional<Json> answer) {
        if (answer) responder->resolve(std::move(*answer));
        else responder->reject("window not found: " + label);
    });
    if (!known) call.responder->reject(pending);
}

void WebviewPlugin::handle(std::string_view command, Call call) {
    const std::shared_ptr<WindowControls> controls = this->controls();
    const std::string name(command);
    const std::string pending = "command plugin:webview|" + name + " is not available yet";
    if (name != "create_webview_window" || !controls) return call.responder->reject(pending);

    const Json& p = call.payload.json;
    const Json* options = (!call.payload.is_bytes && p.is_object() && p.contains("options")) ? &p["options"] : nullptr;
    // The presence tests come first because indexing a const Json with a missing key is undefined.
    if (options == nullptr || !options->is_object() || !options->contains("label") || !(*options)["label"].is_string() ||
        (options->contains("url") && !(*options)["url"].is_string()))
        return call.responder->reject(
            "invalid args `options` for command `create_webview_window`: expected an object with a string `label`");
    const std::string label = (*options)["label"].get<std::string>();
    const RecreatableWindow* window = nullptr;
    for (const auto& w : windows_)
        if (w.label == label) window = &w;
    if (window == nullptr) return call.responder->reject("window " + label + " cannot be created");
    // Only the window's own page, never an address from elsewhere.
    if (options->contains("url")) {
        // Compared as exact text: with path "/?ivra", both that and the origin followed by it
        // pass, but "/?ivra&x" is refused.
        const std::string url = (*options)["url"].get<std::string>();
        if (url != window->path && url != origin_ + window->path)
            return call.responder->reject("window " + label + " opens only its own page, not " + url);
    }

    auto responder = call.responder;
    Bridge* bridge = &bridge_;
    // Captures the bridge, not the plugin, so the bridge must outlive the callback. The event goes
    // out before the caller gets its answer.
    const bool made = controls->create(label, [bridge, responder, label](std::optional<std::string> error) {
        if (error) {
            bridge->emit(kWindowErrorEvent, Json::object({{"label", label}, {"error", *error}}));
            responder->reject(*error);
            return;
        }
        bridge->emit(kWindowCreatedEvent, Json::object({{"label", label}}));
        responder->resolve(nullptr);
    });
    if (!made) responder->reject(pending);
}

}  // namespace qm::host
