#pragma once
// Reading a bridge command's arguments from the call's JSON object, each
// under its camelCase key. A refusal names the key and the command; the body
// then does not run.
#include "host/call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::sql {

using host::Json;

// All throw SqlPluginError (Arguments) with the refusal text. References point
// into the payload.
const std::string& read_text(const host::Payload& payload, std::string_view command, std::string_view key);
// Absent or null: none. `secret` keeps the value out of the refusal text.
std::optional<std::string> read_optional_text(const host::Payload& payload, std::string_view command,
                                              std::string_view key, bool secret = false);
// A list of JSON values (a reference into the payload).
const Json& read_values(const host::Payload& payload, std::string_view command, std::string_view key);
// A JSON integer from 0 to 2^64-1; negatives, fractions and other types refused.
std::uint64_t read_u64(const host::Payload& payload, std::string_view command, std::string_view key);

}  // namespace qm::sql
