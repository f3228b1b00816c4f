#pragma once
// "plugin:dialog|open" and "plugin:dialog|save": the native file dialogs,
// shown by the window services (GTK in the window, the scripted stand-in
// under --serve and in tests). "ask", "confirm" and "message" are not built.
// "plugin:path|resolve_directory": the user's desktop and home folders, from
// the XDG user folders; other folders and path commands are not built.
#include "host/bridge.h"

#include <functional>
#include <memory>

namespace qm {

class WindowServices;

class DialogPlugin : public host::Plugin {
public:
    // `windows` is asked at each call: the transport sets its services after
    // the plugins are registered.
    explicit DialogPlugin(std::function<std::shared_ptr<WindowServices>()> windows) : windows_(std::move(windows)) {}
    std::string name() const override { return "dialog"; }
    // open {options: {title?, filters?: [{name, extensions}], multiple?, directory?, defaultPath?}}
    //   -> null when cancelled, the path, or (multiple) the list of paths.
    // save {options: {title?, filters?, defaultPath?}} -> null when cancelled, or the path,
    //   which is remembered as confirmed by the user (the dialog asks before
    //   it answers a file that exists).
    // A malformed option fails the call with its own text; nothing is shown.
    void handle(std::string_view command, host::Call call) override;

private:
    std::function<std::shared_ptr<WindowServices>()> windows_;
};

class PathPlugin : public host::Plugin {
public:
    std::string name() const override { return "path"; }
    // resolve_directory {directory: "Desktop" | "Home"} -> the folder's path;
    // fails with "unknown path" when it cannot be determined.
    void handle(std::string_view command, host::Call call) override;
};

}  // namespace qm
