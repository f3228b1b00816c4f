#pragma once
// The setup step, run once at start-up after the windows exist and before
// the front end can call anything.
#include <optional>
#include <string>

namespace qm {

struct App;
struct AppContext;
namespace host {
class Bridge;
}

// Finishes the restores staged by the previous run, then registers the
// updater. The error (the updater's settings are unusable) stops the start.
std::optional<std::string> app_setup(App& app, host::Bridge& bridge, const AppContext& context);

}  // namespace qm
