/*
 * Routes page calls to plugins or to the invoke handler, and passes events to the subscribed
 * windows. A plugin call goes through name splitting, the grants and the registry in that order,
 * and each refusal is answered through the call's responder. Subscriptions are guarded by a mutex;
 * the plugin registry and the handler are not, so they must be set up before calls arrive from
 * other threads.
 */
#include "host/bridge.h"

namespace qm::host {

// Splits at the first bar and refuses an empty group or command: "plugin:fs|a|b" gives "fs" and
// "a|b", while "plugin:fs|" is refused. Both results are views into name and last no longer than
// its text; on false they are left untouched.
bool split_plugin_name(std::string_view name, std::string_view& group, std::string_view& command) {
    constexpr std::string_view prefix = "plugin:";
    if (name.substr(0, prefix.size()) != prefix) return false;
    auto rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 >= rest.size()) return false;
    group = rest.substr(0, bar);
    command = rest.substr(bar + 1);
    return true;
}

Bridge::Bridge(Grants grants) : grants_(std::move(grants)) {}

void Bridge::register_plugin(std::unique_ptr<Plugin> plugin) {
    auto* raw = plugin.get();
    // The raw pointer stays good when plugins_ grows, since the vector moves the owning pointers
    // and not the plugins. A second plugin of the same name takes over the lookup, yet both get
    // on_exit.
    by_name_[raw->name()] = raw;
    plugins_.push_back(std::move(plugin));
}

Plugin* Bridge::plugin(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

void Bridge::set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }

void Bridge::call(Call call) {
    // Kept apart from the call, which may be moved away before a rejection is needed.
    auto responder = call.responder;
    if (call.name.rfind("plugin:", 0) == 0) {
        std::string_view group, command;
        if (!split_plugin_name(call.name, group, command)) {
            responder->reject("Command " + call.name + " not found");
            return;
        }
        // Checked before the registry, so a call without a grant gets the same answer whether or
        // not the plugin exists.
        if (!grants_.allows(call.name, call.window, call.local_page)) {
            responder->reject(call.name + " not allowed for window " + call.window);
            return;
        }
        Plugin* p = plugin(group);
        if (p == nullptr) {
            responder->reject("command " + call.name + " is not available yet");
            return;
        }
        // command is a view into call.name, and the call is moved in the next statement, so the
        // plugin gets a view of this copy instead.
        std::string cmd(command);
        p->handle(cmd, std::move(call));
        return;
    }
    // The handler takes the call by non-const reference and may move the name out of it; the
    // rejection still needs the text.
    std::string name = call.name;
    if (!invoke_handler_ || !invoke_handler_(call)) responder->reject("Command " + name + " not found");
}

int Bridge::subscribe(const std::string& window, Subscriber subscriber) {
    std::lock_guard lock(subs_mutex_);
    int id = next_sub_++;
    subs_.push_back(Sub{id, window, std::move(subscriber)});
    return id;
}

void Bridge::unsubscribe(int id) {
    std::lock_guard lock(subs_mutex_);
    std::erase_if(subs_, [id](const Sub& s) { return s.id == id; });
}

// A null window means every subscriber. They run on the emitting thread with the lock released, so
// one that is unsubscribed after the copy may still receive this event.
void Bridge::deliver(const std::string* window, const std::string& event, const Json& payload) {
    // Copy the targets first so a subscriber may unsubscribe from inside.
    std::vector<Subscriber> targets;
    {
        std::lock_guard lock(subs_mutex_);
        for (const auto& s : subs_)
            if (window == nullptr || s.window == *window) targets.push_back(s.fn);
    }
    for (auto& fn : targets) fn(event, payload);
}

void Bridge::emit(const std::string& event, const Json& payload) { deliver(nullptr, event, payload); }

void Bridge::emit_to(const std::string& window, const std::string& event, const Json& payload) {
    deliver(&window, event, payload);
}

void Bridge::exit() {
    // A second thread calling exit meanwhile waits here until the plugins have been told.
    std::call_once(exit_once_, [this] {
        for (auto& p : plugins_) p->on_exit();
    });
}

}  // namespace qm::host
