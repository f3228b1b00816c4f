#pragma once
// The program's own command surface: the table of command names with their
// modes and keyed arguments, and the dispatcher that matches, decodes and runs
// them. Each body is registered by the subsystem that owns it.
#include "lib/app.h"
#include "lib/args.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class Mode { Sync, Async };

struct CommandSpec {
    std::string_view name;
    Mode mode;
    std::vector<ArgSpec> args;
};

// The answer of a body: a JSON value, or one error text shown unchanged.
struct Outcome {
    bool ok = true;
    Json value;
    static Outcome of(Json v) { return Outcome{true, std::move(v)}; }
    static Outcome error(std::string text) { return Outcome{false, Json(std::move(text))}; }
};

struct CommandContext {
    App& app;
    std::string_view command;
    std::string window;  // label of the calling window
    Args args;
    // The arguments' JSON text as the page sent it, when the transport kept
    // it (empty otherwise): parsing keeps only the last of a key given twice,
    // and a body that must refuse that reads this text itself.
    std::string args_text;
};

using Body = std::function<Outcome(CommandContext&)>;

const std::vector<CommandSpec>& command_table();

class Dispatcher {
public:
    explicit Dispatcher(App& app);

    // Gives a command its body; unknown names are a programming error.
    void set_body(std::string_view name, Body body);

    // The invoke handler: takes the call when the name is a command.
    bool handle(host::Call& call);

    // Index of the command with this exact name, or -1. Allocates nothing.
    static int find(std::string_view name);

    // Commands whose body is not built yet.
    std::vector<std::string> unavailable() const;

private:
    void run(int index, host::Call call);
    App& app_;
    std::vector<Body> bodies_;
};

// Registers the bodies that the application core owns.
void register_core_commands(Dispatcher& dispatcher);

}  // namespace qm
