#pragma once
// Reading one line of a weighing scale into a reading.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::scale {

struct ScaleReading {
    double weight = 0;
    std::string unit;  // "kg", "lb", "oz" or "g"
    bool stable = true;
    std::string raw;  // the line trimmed
};

nlohmann::ordered_json to_json(const ScaleReading& r);

// A reading, or nothing for a line without a number. The number is the
// first one of the first comma field that holds a digit; the unit is the
// first unit word after it (anywhere later in the line), kilograms when
// there is none; "M", "MO" or "US" as a field marks the weight unstable.
std::optional<ScaleReading> parse_scale_line(std::string_view line);

// Turns the bytes of a port into the readings worth sending: lines end at
// CR or LF, a line longer than 128 bytes is dropped, and a reading is sent
// only when its weight, stability or unit differs from the last one sent.
class LineAssembler {
public:
    static constexpr std::size_t kMaxLine = 128;
    std::vector<ScaleReading> feed(std::string_view bytes);

private:
    std::string line_;
    std::optional<ScaleReading> last_;
};

}  // namespace qm::scale
