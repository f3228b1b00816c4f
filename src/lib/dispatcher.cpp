/*
 * Takes a call from its name to its answer. The calling thread only looks up the name and queues a
 * job; decoding the arguments, running the body and answering through the responder happen inside
 * that job. Bodies sit in a vector parallel to the command table and are read without a lock, so
 * registration has to be finished before calls arrive.
 */
#include "lib/commands.h"

#include <cstring>
#include <exception>
#include <stdexcept>

namespace qm {

namespace {
// The limits start reversed so that the first name sets both; an empty table would leave them
// reversed and turn every name away.
struct LengthBounds {
    std::size_t min = SIZE_MAX, max = 0;
};
const LengthBounds& bounds() {
    static const LengthBounds b = [] {
        LengthBounds r;
        for (const auto& c : command_table()) {
            r.min = std::min(r.min, c.name.size());
            r.max = std::max(r.max, c.name.size());
        }
        return r;
    }();
    return b;
}
}  // namespace

Dispatcher::Dispatcher(App& app) : app_(app), bodies_(command_table().size()) {}

int Dispatcher::find(std::string_view name) {
    const auto& b = bounds();
    // The table's names run from 12 bytes ("scale_status") to 27 ("download_and_stage_snapshot"),
    // so an 11-byte name is turned away without a scan.
    if (name.size() < b.min || name.size() > b.max) return -1;
    const auto& table = command_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& n = table[i].name;
        if (n.size() == name.size() && std::memcmp(n.data(), name.data(), n.size()) == 0) return static_cast<int>(i);
    }
    return -1;
}

void Dispatcher::set_body(std::string_view name, Body body) {
    int i = find(name);
    if (i < 0) throw std::logic_error("no such command: " + std::string(name));
    // A later registration under the same name replaces the earlier one.
    bodies_[static_cast<std::size_t>(i)] = std::move(body);
}

std::vector<std::string> Dispatcher::unavailable() const {
    std::vector<std::string> out;
    const auto& table = command_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!bodies_[i]) out.emplace_back(table[i].name);
    return out;
}

bool Dispatcher::handle(host::Call& call) {
    int i = find(call.name);
    // The call is still untouched here, so after false the caller can use it elsewhere; after true
    // it has been moved from.
    if (i < 0) return false;
    const auto& spec = command_table()[static_cast<std::size_t>(i)];
    // The job holds a bare pointer to this dispatcher, which must outlive the jobs it queues.
    auto job = [this, i, c = std::move(call)]() mutable { run(i, std::move(c)); };
    if (spec.mode == Mode::Sync)
        app_.runtime->post_serial(std::move(job));
    else
        app_.runtime->post_async(std::move(job));
    return true;
}

void Dispatcher::run(int index, host::Call call) {
    const auto& spec = command_table()[static_cast<std::size_t>(index)];
    CommandContext ctx{app_, spec.name, call.window, {}, std::move(call.payload.text)};
    // Arguments are checked before the body is looked for, so bad arguments are reported even for
    // a command with no body.
    if (auto err = read_args(spec.name, spec.args, call.payload, ctx.args)) {
        call.responder->reject(*err);
        return;
    }
    const Body& body = bodies_[static_cast<std::size_t>(index)];
    if (!body) {
        call.responder->reject("command " + std::string(spec.name) + " is not available yet");
        return;
    }
    try {
        Outcome out = body(ctx);
        if (out.ok)
            call.responder->resolve(std::move(out.value));
        else
            call.responder->reject(out.value.get<std::string>());
    } catch (const std::exception& e) {
        // A body that throws still answers its call rather than ending the process.
        call.responder->reject(e.what());
    }
}

void register_core_commands(Dispatcher& d) {
    d.set_body("cancel_ai_download", [](CommandContext& ctx) {
        // Raises the flag and answers at once, without waiting for the download to end.
        ctx.app.states.get<AiState>().download_cancel->store(true);
        return Outcome::of(nullptr);
    });
    d.set_body("cancel_ai_query", [](CommandContext& ctx) {
        ctx.app.states.get<AiState>().query_cancel->store(true);
        return Outcome::of(nullptr);
    });
}

}  // namespace qm
