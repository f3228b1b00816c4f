#pragma once
// The serial-port layer of the scale: enumeration (with the USB
// manufacturer and product strings) and a read-only port with timed reads.
#include "lib/services/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qm::scale {

struct ScalePortInfo {
    std::string name;
    std::string label;
};

nlohmann::ordered_json to_json(const ScalePortInfo& p);

// What the enumeration reports of one port.
struct EnumeratedPort {
    std::string name;
    bool usb = false;
    std::string manufacturer;  // empty when the device has none
    std::string product;
};

ScalePortInfo describe_serial_port(const EnumeratedPort& port);

// The system's serial ports, in its order; empty when enumeration fails.
std::vector<EnumeratedPort> enumerate_serial_ports();

struct ReadResult {
    enum class Kind { Data, TimedOut, Failed };
    Kind kind = Kind::TimedOut;
    std::size_t count = 0;
    std::string error;  // for Failed
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Waits at most `timeout_ms` for bytes.
    virtual ReadResult read(char* buffer, std::size_t size, int timeout_ms) = 0;
};

// Opens the port by name at `baud`, 8 data bits, no parity, 1 stop bit, no
// flow control, for reading only; DTR stays as the driver has it. A
// failure is the description alone (the caller adds the port name).
Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& name, std::uint32_t baud);

}  // namespace qm::scale
