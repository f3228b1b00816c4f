/*
 * Runs a background reader for the connected scale and turns the bytes of its port into events.
 * connect stops the earlier reader, opens the port and hands it to a detached thread running
 * reader_loop. The two sides then share a ScaleReaderStop: its flag asks the thread to end, and
 * its condition variable tells that the port is closed. Events pass through the ScaleEventGate
 * kept in ScaleState, so shutdown can silence a reader without waiting for it to end.
 */
#include "scale/scale.h"

#include "lib/commands.h"
#include "scale/parse.h"

#include <chrono>
#include <thread>

namespace qm {

void ScaleReaderStop::mark_released() {
    {
        // Set under the mutex, so that a waiter cannot test the predicate, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
}

bool ScaleReaderStop::wait_released(int limit_ms) {
    std::unique_lock lock(m);
    // The predicate also covers a release that came before the wait began; false means the limit
    // passed with the port still held.
    return cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return released; });
}

void ScaleEventGate::emit(const std::string& event, const nlohmann::ordered_json& payload) {
    // Held during delivery too, so close waits for an event under way and none starts after it
    // returns. The callback must not call into this gate again, as the mutex is not recursive.
    std::lock_guard lock(m_);
    if (!emit_) return;
    try {
        emit_(event, payload);
    } catch (...) {
        // A failed delivery is not the reader's concern; it goes on.
    }
}

void ScaleEventGate::close() {
    std::lock_guard lock(m_);
    emit_ = nullptr;
}

namespace scale {

bool disconnect(ScaleState& state) {
    std::shared_ptr<ScaleReaderStop> stop;
    {
        std::lock_guard lock(state.reader_stop_mutex);
        stop = std::move(state.reader_stop);
        state.reader_stop.reset();
    }
    if (stop) stop->stop.store(true);
    {
        std::lock_guard lock(state.port_name_mutex);
        state.port_name.reset();
    }
    return stop != nullptr;
}

std::optional<std::string> connect(ScaleState& state, const std::string& port, std::uint32_t baud,
                                   std::shared_ptr<ScaleEventGate> events, const PortOpener& open) {
    std::shared_ptr<ScaleReaderStop> previous;
    {
        std::lock_guard lock(state.reader_stop_mutex);
        // Copied before disconnect empties the slot, because the wait below still needs the
        // object.
        previous = state.reader_stop;
    }
    if (disconnect(state) && previous) {
        // The old reader notices its flag within one read time-out and
        // closes the port; the pause gives it that time. A reader held up
        // longer is waited for a little more, since the port is opened for
        // exclusive use and would otherwise refuse the new connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectPauseMs));
        previous->wait_released(2000);
    }
    auto opened = open(port, baud);
    if (!opened) return port + ": " + opened.error();

    auto stop = std::make_shared<ScaleReaderStop>();
    {
        std::lock_guard lock(state.reader_stop_mutex);
        state.reader_stop = stop;
    }
    {
        std::lock_guard lock(state.port_name_mutex);
        state.port_name = port;
    }
    // Nobody joins this thread: it owns the port, shares ownership of its flag and gate, and
    // touches nothing of ScaleState.
    std::thread(reader_loop, stop, std::move(opened.value()), std::move(events)).detach();
    return std::nullopt;
}

std::optional<std::string> status(ScaleState& state) {
    std::lock_guard lock(state.port_name_mutex);
    return state.port_name;
}

void shutdown(ScaleState& state) {
    std::shared_ptr<ScaleEventGate> gate;
    {
        std::lock_guard lock(state.reader_stop_mutex);
        gate = state.events;
    }
    // Closed before the reader is told to stop, so that its parting "scale:closed" is dropped as
    // well.
    if (gate) gate->close();
    disconnect(state);
}

void reader_loop(std::shared_ptr<ScaleReaderStop> stop, std::unique_ptr<SerialPort> port,
                 std::shared_ptr<ScaleEventGate> events) {
    char buffer[kReadBuffer];
    LineAssembler lines;
    while (!stop->stop.load()) {
        // The time-out bounds how long a stop request goes unnoticed: 250 ms on a quiet line,
        // which the 350 ms pause in connect covers.
        ReadResult r = port->read(buffer, sizeof buffer, kReadTimeoutMs);
        if (r.kind == ReadResult::Kind::TimedOut) continue;
        if (r.kind == ReadResult::Kind::Failed) {
            events->emit("scale:error", r.error);
            break;
        }
        for (auto& reading : lines.feed(std::string_view(buffer, r.count))) events->emit("scale:weight", to_json(reading));
    }
    events->emit("scale:closed", nullptr);
    // The port must be closed before the release is announced, or connect could try to open a
    // device still held exclusively.
    port.reset();
    stop->mark_released();
}

}  // namespace scale

namespace {

std::shared_ptr<ScaleEventGate> gate_for(CommandContext& ctx, ScaleState& state) {
    std::lock_guard lock(state.reader_stop_mutex);
    if (!state.events) {
        // The gate outlives this call, so its callback captures the bridge pointer by value and
        // not ctx.
        host::Bridge* bridge = ctx.app.bridge;
        state.events = std::make_shared<ScaleEventGate>([bridge](const std::string& event, const nlohmann::ordered_json& payload) {
            if (bridge) bridge->emit(event, payload);
        });
    }
    return state.events;
}

}  // namespace

void register_scale_commands(Dispatcher& d) {
    d.set_body("list_scale_ports", [](CommandContext&) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& p : scale::enumerate_serial_ports()) out.push_back(scale::to_json(scale::describe_serial_port(p)));
        return Outcome::of(std::move(out));
    });
    d.set_body("scale_connect", [](CommandContext& ctx) {
        auto& state = ctx.app.states.get<ScaleState>();
        const std::string port = ctx.args["port"].get<std::string>();
        const auto baud = ctx.args["baud"].get<std::uint32_t>();
        if (auto err = scale::connect(state, port, baud, gate_for(ctx, state))) return Outcome::error(*err);
        return Outcome::of(nullptr);
    });
    d.set_body("scale_disconnect", [](CommandContext& ctx) {
        scale::disconnect(ctx.app.states.get<ScaleState>());
        return Outcome::of(nullptr);
    });
    d.set_body("scale_status", [](CommandContext& ctx) {
        auto name = scale::status(ctx.app.states.get<ScaleState>());
        return Outcome::of(name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr));
    });
}

}  // namespace qm
