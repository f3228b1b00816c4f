#pragma once
// The application handle that command bodies receive: the bridge, the
// executors, the managed states and the data folder.
#include "host/bridge.h"
#include "lib/runtime.h"
#include "lib/states.h"

#include <filesystem>
#include <functional>

namespace qm {

struct AppContext;

struct App {
    host::Bridge* bridge = nullptr;
    Runtime* runtime = nullptr;
    StateRegistry states;
    std::filesystem::path data_dir;
    const AppContext* context = nullptr;
    // Asks the event loop to end with this exit code.
    std::function<void(int)> request_exit;
};

}  // namespace qm
