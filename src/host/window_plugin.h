#pragma once
// "plugin:window|…": the controls the page's own title bar needs (minimise,
// maximise, move, close). The window transport installs its controls; until
// then (and under --serve, where there is no window) every call answers
// "command plugin:window|{name} is not available yet".
#include "host/bridge.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qm::host {

// The window operations, by window label. Each answers false when no window
// has that label. They may be called from any thread.
class WindowControls {
public:
    virtual ~WindowControls() = default;
    using Done = std::function<void(std::optional<Json> answer)>;  // none: no such window
    // Runs one command ("minimize", "toggle_maximize", "is_maximized",
    // "start_dragging", "destroy", "set_focus", "show", "hide", "is_visible")
    // on the window; false when the command is not one of them.
    virtual bool run(const std::string& command, const std::string& label, Done done) = 0;
};

// The page's own handling of close requests. A page that listens for
// kCloseRequestedEvent (through "plugin:event|listen") decides itself whether
// its window closes: the window transport then sends it the event instead of
// closing. A page that reloads or whose process dies loses its listeners, so
// the window can always be closed when nobody is there to ask.
inline constexpr const char* kCloseRequestedEvent = "window:close-requested";

class CloseRequests {
public:
    void listen(const std::string& label);
    void unlisten(const std::string& label);
    // The page of that window was replaced: its listeners are gone.
    void reset(const std::string& label);
    bool intercepts(const std::string& label) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> listeners_;
};

// The one the event plugin and the window transport share.
CloseRequests& close_requests();

class WindowPlugin : public Plugin {
public:
    std::string name() const override { return "window"; }
    void handle(std::string_view command, Call call) override;
    void set_controls(std::shared_ptr<WindowControls> controls);

private:
    std::mutex mutex_;
    std::shared_ptr<WindowControls> controls_;
};

}  // namespace qm::host
