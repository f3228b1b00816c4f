/*
 * Checks and extracts command arguments from a call's payload. The readers share one path: find
 * looks the key up, then the reader tests the JSON type and either returns the value or throws
 * through refuse or missing. Both helpers throw the same error kind and differ only in their text.
 */
#include "sql/lib/arguments.h"

#include "lib/args.h"
#include "sql/lib/errors.h"

namespace qm::sql {

namespace {

[[noreturn]] void refuse(std::string_view command, std::string_view key, const std::string& reason) {
    throw SqlPluginError(ErrorKind::Arguments,
                         "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

[[noreturn]] void missing(std::string_view command, std::string_view key) {
    throw SqlPluginError(ErrorKind::Arguments,
                         "command " + std::string(command) + " missing required key " + std::string(key));
}

// The value under key; nullptr when absent. A bytes payload has no keys.
const Json* find(const host::Payload& payload, std::string_view command, std::string_view key) {
    if (payload.is_bytes)
        refuse(command, key,
               "command " + std::string(command) + " expected a value for key " + std::string(key) +
                   " but the IPC call used a bytes payload");
    // JSON that is not an object counts as lacking the key: required readers report it missing,
    // the optional one returns none.
    if (!payload.json.is_object()) return nullptr;
    auto it = payload.json.find(key);
    return it == payload.json.end() ? nullptr : &*it;
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + describe_found(v) + ", expected " + std::string(expected);
}

}  // namespace

const std::string& read_text(const host::Payload& payload, std::string_view command, std::string_view key) {
    const Json* v = find(payload, command, key);
    if (v == nullptr) missing(command, key);
    // A key present with null lands here as a wrong type, not as a missing key.
    if (!v->is_string()) refuse(command, key, invalid_type(*v, "a string"));
    return v->get_ref<const std::string&>();
}

std::optional<std::string> read_optional_text(const host::Payload& payload, std::string_view command,
                                              std::string_view key, bool secret) {
    const Json* v = find(payload, command, key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    // With secret set, describe_found is never called, so nothing derived from the value enters
    // the message.
    if (!v->is_string()) refuse(command, key, secret ? "invalid type, expected a string" : invalid_type(*v, "a string"));
    return v->get<std::string>();
}

const Json& read_values(const host::Payload& payload, std::string_view command, std::string_view key) {
    const Json* v = find(payload, command, key);
    if (v == nullptr) missing(command, key);
    // Besides an array, whatever host::is_byte_list recognises is accepted and returned
    // unconverted, so callers must handle both forms.
    if (!v->is_array() && !host::is_byte_list(*v)) refuse(command, key, invalid_type(*v, "a sequence"));
    return *v;
}

std::uint64_t read_u64(const host::Payload& payload, std::string_view command, std::string_view key) {
    const Json* v = find(payload, command, key);
    if (v == nullptr) missing(command, key);
    // Must come before the next test, because is_number_integer is also true for unsigned values.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        // nlohmann keeps every non-negative integer unsigned; this is below 0.
        refuse(command, key, "invalid value: " + describe_found(*v) + ", expected u64");
    }
    // Fractions end here, even 3.0, which nlohmann parses as a floating-point number. refuse never
    // returns, so no return statement is needed.
    refuse(command, key, invalid_type(*v, "u64"));
}

}  // namespace qm::sql
