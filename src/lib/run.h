#pragma once
// Start-up: the program entry and the assembly of the application.
#include "host/assets.h"

#include <string>

namespace qm {

struct Options {
    bool serve = false;       // loopback HTTP instead of a window
    int port = 0;             // for --serve; 0 picks a free port
    bool smoke_test = false;  // window smoke check, then exit
};

// Reads the command line; throws std::invalid_argument with a usage message.
Options parse_options(int argc, char** argv);

// Settles kiosk printing before any web view exists, then runs.
int app_entry(int argc, char** argv, host::AssetTable assets);

// The window event handler's rule: destroying "main" ends the program; the
// assistant window may come and go.
inline bool window_event_ends_program(const std::string& label, const std::string& event) {
    return label == "main" && event == "destroyed";
}

int run(int argc, char** argv, const Options& options, host::AssetTable assets);

}  // namespace qm
