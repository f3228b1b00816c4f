/*
 * Checks the arguments of a command against its list of specs and stores them by key. read_args
 * walks the specs in order, looks each key up in the payload and passes what it finds to
 * convert_arg, which picks the rule for the kind. Errors travel back as text, with an empty
 * optional meaning success, and the first one ends the walk. Payload keys that no spec names are
 * ignored.
 */
#include "lib/args.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace qm {

namespace {

// The kinds that may be missing or null. read_args settles both cases itself, so convert_arg has
// no null handling for them.
bool is_optional(ArgKind k) {
    return k == ArgKind::OptText || k == ArgKind::OptWorkspace || k == ArgKind::OptWhole || k == ArgKind::OptLarge;
}

// Tries rising precision until the text reads back equal; 17 digits are enough for any finite
// double. 2.0 prints as "2" and becomes "2.0", while 100.0 already matches at one digit as "1e+02"
// and needs no suffix.
std::string format_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Shortest text that reads back as the same double, with ".0" on whole
    // values so they are visibly not integers.
    char buf[64];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + describe_found(v) + ", expected " + std::string(expected);
}
std::string invalid_value(const Json& v, std::string_view expected) {
    return "invalid value: " + describe_found(v) + ", expected " + std::string(expected);
}

// Unsigned integer in [0, max]; fractions, negatives and other types refused.
std::optional<std::string> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected, Json& out) {
    // Must come before the next test, because is_number_integer is true for unsigned values as
    // well. A float such as 3.0 matches neither and is reported as a wrong type.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max) return invalid_value(v, expected);
        out = n;
        return std::nullopt;
    }
    if (v.is_number_integer()) {  // negative (nlohmann keeps non-negatives unsigned)
        auto n = v.get<std::int64_t>();
        // Refused before the cast below, which would turn -1 into the largest 64-bit value.
        if (n < 0) return invalid_value(v, expected);
        if (static_cast<std::uint64_t>(n) > max) return invalid_value(v, expected);
        out = static_cast<std::uint64_t>(n);
        return std::nullopt;
    }
    return invalid_type(v, expected);
}

}  // namespace

// The length is counted in bytes and only ASCII passes, so an accented letter in UTF-8 is refused.
bool is_workspace_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

std::string describe_found(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
        // Dumping as JSON adds the quotes and escapes quotes and control characters inside the
        // text.
        case Json::value_t::string: return "string " + Json(v.get<std::string>()).dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        default: return "unknown value";
    }
}

// Sets `out` only on success; on failure it returns the reason, to which read_args adds the key
// and command.
std::optional<std::string> convert_arg(const Json& v, const ArgSpec& spec, Json& out) {
    switch (spec.kind) {
        case ArgKind::Text:
        case ArgKind::OptText:
            if (!v.is_string()) return invalid_type(v, "a string");
            out = v;
            return std::nullopt;
        case ArgKind::Path:
            if (!v.is_string()) return invalid_type(v, "a string");
            // A C-string file call would stop at the first NUL and so act on a shorter path than
            // the one given.
            if (v.get_ref<const std::string&>().find('\0') != std::string::npos)
                return invalid_value(v, "a path without a NUL character");
            out = v;
            return std::nullopt;
        case ArgKind::Workspace:
        case ArgKind::OptWorkspace:
            if (!v.is_string()) return invalid_type(v, "a string");
            // The empty string passes here although is_workspace_id refuses it, so a command can
            // receive an empty id.
            if (!v.get_ref<const std::string&>().empty() && !is_workspace_id(v.get_ref<const std::string&>()))
                return invalid_value(v, "a workspace id: 1 to 128 letters, digits, \"-\" or \"_\"");
            out = v;
            return std::nullopt;
        case ArgKind::Flag:
            if (!v.is_boolean()) return invalid_type(v, "a boolean");
            out = v;
            return std::nullopt;
        // 0 to 65535 pass; 65536 gives "invalid value: integer `65536`, expected u16".
        case ArgKind::Port: return read_unsigned(v, 65535, "u16", out);
        case ArgKind::Whole:
        case ArgKind::OptWhole: return read_unsigned(v, 4294967295ULL, "u32", out);
        case ArgKind::OptLarge: return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64", out);
        case ArgKind::Data:
            // Data takes a string as it is; anything else falls through to the rules for Bytes.
            if (v.is_string()) {
                out = v;
                return std::nullopt;
            }
            [[fallthrough]];
        case ArgKind::Bytes: {
            // Bytes sent beside the arguments arrive whole.
            if (v.is_binary()) {
                out = v;
                return std::nullopt;
            }
            if (!v.is_array()) return invalid_type(v, spec.kind == ArgKind::Data ? "a string or bytes" : "a sequence");
            // Collected aside so that `out` stays untouched if an element fails: [1, 256] stops at
            // 256, over the limit of 255. A command may therefore see bytes either as a binary
            // value or as an array of numbers.
            Json arr = Json::array();
            for (const auto& e : v) {
                Json n;
                if (auto r = read_unsigned(e, 255, "u8", n)) return r;
                arr.push_back(n);
            }
            out = std::move(arr);
            return std::nullopt;
        }
        case ArgKind::TextList:
            if (!v.is_array()) return invalid_type(v, "a sequence");
            for (const auto& e : v)
                if (!e.is_string()) return invalid_type(e, "a string");
            out = v;
            return std::nullopt;
        case ArgKind::Record:
            // Only the outer shape is checked; the fields inside the record are passed on
            // unexamined.
            if (!v.is_object()) return invalid_type(v, "struct " + std::string(spec.record));
            out = v;
            return std::nullopt;
        case ArgKind::RecordList:
            if (!v.is_array()) return invalid_type(v, "a sequence");
            for (const auto& e : v)
                if (!e.is_object()) return invalid_type(e, "struct " + std::string(spec.record));
            out = v;
            return std::nullopt;
    }
    return std::string("unsupported argument kind");
}

// Appends to `out` without clearing it, and on failure leaves the values already read there, so
// callers should use `out` only when no error is returned.
std::optional<std::string> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                     const host::Payload& payload, Args& out) {
    const std::string cmd(command);
    for (const auto& spec : specs) {
        const std::string key(spec.key);
        std::string reason;
        Json value;
        // A bytes payload has no keys, so the first spec fails even if it is optional; a command
        // without specs still succeeds.
        if (payload.is_bytes) {
            reason = "command " + cmd + " expected a value for key " + key + " but the IPC call used a bytes payload";
        } else {
            const Json* found = nullptr;
            if (payload.json.is_object()) {
                auto it = payload.json.find(key);
                if (it != payload.json.end()) found = &*it;
            }
            // A null for a required kind is not treated as missing: it goes to convert_arg and is
            // refused there as a wrong type. A payload that is not an object counts as having no
            // keys.
            if (found == nullptr || (found->is_null() && is_optional(spec.kind))) {
                if (is_optional(spec.kind)) {
                    // Stored as null, so has() answers false whether the key was left out or sent
                    // as null.
                    out.values.emplace_back(spec.key, nullptr);
                    continue;
                }
                reason = "command " + cmd + " missing required key " + key;
            } else if (auto r = convert_arg(*found, spec, value)) {
                reason = *r;
            } else {
                out.values.emplace_back(spec.key, std::move(value));
                continue;
            }
        }
        return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
    }
    return std::nullopt;
}

// An unknown key yields a shared static null, so the returned reference is valid either way. A
// reference to a stored value lasts only while `values` is not changed.
const Json& Args::operator[](std::string_view key) const {
    static const Json null_value;
    for (const auto& [k, v] : values)
        if (k == key) return v;
    return null_value;
}

bool Args::has(std::string_view key) const { return !(*this)[key].is_null(); }

}  // namespace qm
