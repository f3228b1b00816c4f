#pragma once
// The desktop window transport: WebKitGTK web views that load the front end
// from the custom scheme quillmer://localhost/, take calls through a script
// message handler with reply, and receive events evaluated into the page.
// Opens no TCP port.
#include "host/assets.h"
#include "host/bridge.h"
#include "host/window_plugin.h"
#include "lib/services/window_services.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qm {
struct AppContext;
}

namespace qm::host {

inline constexpr const char* kSchemeOrigin = "quillmer://localhost";

class GtkTransport {
public:
    using WindowEventHandler = std::function<void(const std::string& label, const std::string& event)>;

    GtkTransport(Bridge& bridge, const AppContext& context, std::filesystem::path data_dir,
                 std::function<std::string()> policy);
    ~GtkTransport();

    // Connects to the display; false when there is none.
    static bool init_display(int* argc, char*** argv);

    void set_window_event_handler(WindowEventHandler handler);
    // Checks the page and the command bridge once "main" has loaded, prints
    // one "SMOKE {...}" line and exits (used by the window smoke test).
    void enable_smoke_test();

    void create_windows();
    int run();                    // the GTK main loop; returns the exit code
    void request_exit(int code);  // from any thread

    // The save dialog and print-to-PDF of these windows; usable from any thread.
    std::shared_ptr<WindowServices> window_services();
    // Minimise, maximise, move and close, for the window plugin.
    std::shared_ptr<WindowControls> window_controls();

    // Ends the main loop so that the program can restart (from any thread);
    // relaunch_requested() tells run()'s caller.
    void request_relaunch();
    bool relaunch_requested() const;
    // Destroys the windows and lets WebKit wind down, before a restart.
    void close_windows();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm::host
