/*
 * Answers the app and event command groups and turns away a granted group that has no body yet.
 * Each handle compares the command name in turn and answers through the call's responder; a name
 * that matches nothing ends in a rejection. EventPlugin passes events on to the bridge, and its
 * listen and unlisten also feed the shared close_requests record, by which a window's close can be
 * left to its page.
 */
#include "host/core_plugins.h"

#include "config/app_config.h"
#include "host/window_plugin.h"

namespace qm::host {

void PendingPlugin::handle(std::string_view command, Call call) {
    call.responder->reject("command plugin:" + name_ + "|" + std::string(command) + " is not available yet");
}

void AppPlugin::handle(std::string_view command, Call call) {
    auto& r = *call.responder;
    if (command == "name") return r.resolve(context_.package.name);
    if (command == "version") return r.resolve(context_.package.version);
    if (command == "identifier") return r.resolve(context_.identifier);
    if (command == "host_version") return r.resolve(kHostVersion);
    if (command == "bundle_type") return r.resolve("deb");
    r.reject("command plugin:app|" + std::string(command) + " is not available yet");
}

void EventPlugin::handle(std::string_view command, Call call) {
    auto& r = *call.responder;
    const Json& p = call.payload.json;
    // Subscriptions live in the transports (the page's own listeners and the
    // event stream), so listen and unlisten need nothing here, except that a
    // page listening for close requests takes over its window's close.
    if (command == "listen" || command == "unlisten") {
        // A missing event reads as JSON null, which differs from the close event's name, so such a
        // call falls through to the plain answer below.
        if (!call.payload.is_bytes && p.is_object() && p.value("event", Json()) == kCloseRequestedEvent) {
            if (command == "listen") close_requests().listen(call.window);
            else close_requests().unlisten(call.window);
        }
        return r.resolve(nullptr);
    }
    if (call.payload.is_bytes || !p.is_object() || !p.contains("event") || !p["event"].is_string())
        return r.reject("invalid args `event` for command `" + std::string(command) + "`: expected a string");
    const std::string event = p["event"].get<std::string>();
    // A missing payload is sent on as null.
    const Json payload = p.value("payload", Json(nullptr));
    if (command == "emit") {
        bridge_.emit(event, payload);
        return r.resolve(nullptr);
    }
    if (command == "emit_to") {
        std::string target;
        // The target may be a plain label, "main", or an object holding one, {"label":"main"};
        // both give "main".
        if (p.contains("target") && p["target"].is_string()) target = p["target"].get<std::string>();
        else if (p.contains("target") && p["target"].is_object() && p["target"].value("label", Json()).is_string())
            target = p["target"]["label"].get<std::string>();
        else
            return r.reject("invalid args `target` for command `emit_to`: expected a window label");
        bridge_.emit_to(target, event, payload);
        return r.resolve(nullptr);
    }
    r.reject("command plugin:event|" + std::string(command) + " is not available yet");
}

}  // namespace qm::host
