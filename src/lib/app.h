#pragma once
// The application handle that command bodies receive: the bridge, the
// executors, the managed states and the data folder.
#include "host/bridge.h"
#include "lib/runtime.h"
#include "lib/states.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct AppContext;
class WindowServices;

struct App {
    host::Bridge* bridge = nullptr;
    Runtime* runtime = nullptr;
    StateRegistry states;
    std::filesystem::path data_dir;
    const AppContext* context = nullptr;
    // Asks the event loop to end with this exit code.
    std::function<void(int)> request_exit;
    // The command-line arguments after the program name, for a restart.
    std::vector<std::string> args;
    // The save dialog and print-to-PDF of the windows (or their stand-in).
    std::shared_ptr<WindowServices> windows;
    // Set by the window transport: closes the windows cleanly and then
    // restarts the program; without it a restart replaces the process at once.
    std::function<void()> request_relaunch;
    // Hands a restart of the program to the event loop, which carries it out
    // once the calls in flight have been answered; the failure's text when it
    // cannot be handed over. Unset where nothing can restart the program.
    std::function<std::optional<std::string>()> schedule_restart;
};

}  // namespace qm
