/*
 * Gives a test a throwaway directory tree, points HOME and XDG_CONFIG_HOME into it, and wires an
 * App to a runtime, a bridge and a dispatcher. A test then sends a named command with call(),
 * which blocks until the responder delivers the answer. Teardown shuts the scale state down, stops
 * the runtime and removes the tree; only after that do the environment variables get their old
 * values back.
 */
#pragma once
// A dispatcher with the native services registered, on a fresh data folder
// and a fresh home (so Downloads and Documents are the test's own).
#include "lib/commands.h"
#include "lib/services/services.h"
#include "lib/services/window_services.h"
#include "scale/scale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

namespace qm::test {

// The process id keeps test processes apart and the counter keeps calls apart: the first call for
// "svc" in process 42 gives qm-svc-42-1. The counter is a plain int, so call this from one thread
// at a time.
inline std::filesystem::path fresh_dir(const std::string& what) {
    static int n = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("qm-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A missing file reads as an empty string, the same as an empty one.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

struct Answer {
    bool ok;
    Json value;
    std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

struct ServiceFixture {
    // The order of the members matters: each path builds on the one above, and the environment is
    // set before the runtime is constructed.
    std::filesystem::path root = fresh_dir("svc");
    std::filesystem::path data = root / "data";
    std::filesystem::path home = root / "home";
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").string()};
    Runtime runtime{2, 2};
    host::Bridge bridge{host::Grants{}};
    App app;
    Dispatcher dispatcher{app};

    ServiceFixture() {
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(home);
        app.runtime = &runtime;
        app.bridge = &bridge;
        app.data_dir = data;
        app.states.manage<ScaleState>(std::make_shared<ScaleState>());
        register_service_commands(dispatcher);
        register_scale_commands(dispatcher);
    }
    ~ServiceFixture() {
        scale::shutdown(app.states.get<ScaleState>());
        runtime.stop();
        std::filesystem::remove_all(root);
    }

    Answer call(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        std::promise<Answer> p;
        auto f = p.get_future();
        host::Call c;
        c.name = name;
        c.window = window;
        c.payload = host::Payload::from_json(std::move(args));
        c.responder = std::make_shared<host::Responder>([&p](bool ok, Json v) { p.set_value({ok, std::move(v)}); });
        // A call nobody takes returns here, because waiting on the future would then block for
        // good.
        if (!dispatcher.handle(c)) return {false, Json("not taken")};
        return f.get();
    }
};

}  // namespace qm::test
