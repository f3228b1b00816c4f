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
#include <vector>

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

    // Creates the window of the configuration labelled `label` again, shown;
    // `done` gets nothing once it exists, else the error text (a window of
    // that label still open, say). False when this host cannot make windows.
    using Created = std::function<void(std::optional<std::string> error)>;
    virtual bool create(const std::string& label, Created done) {
        (void)label;
        (void)done;
        return false;
    }
};

// A plugin acting through the window transport's controls, which are set
// once the transport exists (calls come from any thread meanwhile).
class ControlsHolder {
public:
    void set_controls(std::shared_ptr<WindowControls> controls) {
        std::lock_guard lock(mutex_);
        controls_ = std::move(controls);
    }

protected:
    std::shared_ptr<WindowControls> controls() {
        std::lock_guard lock(mutex_);
        return controls_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<WindowControls> controls_;
};

// The windows by label, shared by the GTK main thread, which makes them, and
// any thread that looks one up (printing a page to PDF). A window made again
// under its label replaces the old entry. Entries are never dropped and the
// windows they point at never freed, so a pointer once found stays valid: a
// window that is gone is only marked so, by its owner.
template <typename W>
class WindowList {
public:
    W* find(const std::string& label) const {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }
    void put(const std::string& label, W* window) {
        std::lock_guard lock(mutex_);
        windows_[label] = window;
        made_.push_back(window);
    }
    // The current window of each label.
    std::vector<W*> all() const {
        std::lock_guard lock(mutex_);
        std::vector<W*> out;
        for (const auto& [label, window] : windows_) out.push_back(window);
        return out;
    }
    // Every window ever put, replaced ones too, for their owner to free at the end.
    std::vector<W*> made() const {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, W*> windows_;
    std::vector<W*> made_;
};

// "plugin:webview|create_webview_window": opens a closed window of the
// configuration again (only those named at construction, at their own page:
// the address asked for must be that page on the application's own origin,
// or the page's path alone). The window is built from the configuration;
// the other properties asked for are not used. Announces the outcome to
// every window: kWindowCreatedEvent or kWindowErrorEvent with {label, error}.
// Without a window transport (under --serve) every command answers
// "command plugin:webview|{name} is not available yet".
inline constexpr const char* kWindowCreatedEvent = "window:created";
inline constexpr const char* kWindowErrorEvent = "window:error";

struct RecreatableWindow {
    std::string label;
    std::string path;  // the page's own address, "/?ivra"
};

class WebviewPlugin : public Plugin, public ControlsHolder {
public:
    WebviewPlugin(Bridge& bridge, std::vector<RecreatableWindow> windows, std::string origin)
        : bridge_(bridge), windows_(std::move(windows)), origin_(std::move(origin)) {}
    std::string name() const override { return "webview"; }
    void handle(std::string_view command, Call call) override;

private:
    Bridge& bridge_;
    const std::vector<RecreatableWindow> windows_;
    const std::string origin_;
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

class WindowPlugin : public Plugin, public ControlsHolder {
public:
    std::string name() const override { return "window"; }
    void handle(std::string_view command, Call call) override;
};

}  // namespace qm::host
