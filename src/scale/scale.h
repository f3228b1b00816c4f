#pragma once
// The serial scale: connecting, the reader thread that turns lines into
// "scale:weight" events, and the scale's commands.
#include "lib/states.h"
#include "scale/serial.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qm {

class Dispatcher;

// A reader's stop flag, and the signal that it has let go of its port.
struct ScaleReaderStop {
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    bool released = false;

    void mark_released();
    // Waits until the port is released or `limit_ms` has passed.
    bool wait_released(int limit_ms);
};

// Events from reader threads go through here, so that a reader still
// running at the end of the program never reaches a bridge that is gone.
struct ScaleEventGate {
    using Emit = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
    explicit ScaleEventGate(Emit e) : emit_(std::move(e)) {}
    void emit(const std::string& event, const nlohmann::ordered_json& payload);
    void close();

private:
    std::mutex m_;
    Emit emit_;
};

namespace scale {

inline constexpr int kReadTimeoutMs = 250;
inline constexpr int kReconnectPauseMs = 350;
inline constexpr std::size_t kReadBuffer = 256;

using PortOpener = std::function<Result<std::unique_ptr<SerialPort>>(const std::string& name, std::uint32_t baud)>;

// Stops the reader (if any) and empties both slots; true when a reader was found.
bool disconnect(ScaleState& state);

// Opens the port and starts its reader; fails with "{port}: {description}".
std::optional<std::string> connect(ScaleState& state, const std::string& port, std::uint32_t baud,
                                   std::shared_ptr<ScaleEventGate> events, const PortOpener& open = open_serial_port);

std::optional<std::string> status(ScaleState& state);

// At the end of the program: no more events, and the reader is told to stop.
void shutdown(ScaleState& state);

// The body of a reader thread.
void reader_loop(std::shared_ptr<ScaleReaderStop> stop, std::unique_ptr<SerialPort> port,
                 std::shared_ptr<ScaleEventGate> events);

}  // namespace scale

// list_scale_ports, scale_connect, scale_disconnect, scale_status.
void register_scale_commands(Dispatcher& dispatcher);

}  // namespace qm
