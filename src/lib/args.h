#pragma once
// Reading a command's keyed arguments out of a call's payload: each kind's
// accepted JSON, and the exact rejection texts the front end sees.
#include "host/call.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

using host::Json;

enum class ArgKind {
    Text,          // a string
    OptText,       // a string, or absent/null
    Path,          // a string naming a file or folder: no NUL character, which the system would cut it at
    Workspace,     // a workspace id (is_workspace_id)
    OptWorkspace,  // a workspace id, or absent/null
    Flag,          // true or false
    Port,          // 0..65535
    Whole,         // 0..4294967295
    OptWhole,      // 0..4294967295, or absent/null
    OptLarge,      // 0..18446744073709551615, or absent/null
    Bytes,         // array of 0..255, or bytes sent beside the arguments
    Data,          // base64 text, or bytes as Bytes takes them
    TextList,      // array of strings
    Record,        // an object; the owning body reads its fields
    RecordList,    // an array of objects
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    std::string_view record = {};  // record name, for Record and RecordList
};

// The ids a workspace may have, which name its files in the data folder:
// 1 to 128 ASCII letters, digits, "-" and "_" ("own", or a business id); an
// argument may also be empty, which names the own workspace.
bool is_workspace_id(std::string_view id);

// Decoded arguments by key, in listed order; an absent optional is null.
struct Args {
    std::vector<std::pair<std::string_view, Json>> values;
    const Json& operator[](std::string_view key) const;
    bool has(std::string_view key) const;  // present and not null
};

// The JSON reader's description of a value, as used in rejection reasons.
std::string describe_found(const Json& value);

// Converts one value by its kind; returns the reason on failure.
std::optional<std::string> convert_arg(const Json& value, const ArgSpec& spec, Json& out);

// Reads every argument in order; on the first failure returns the full
// rejection text and leaves `out` incomplete.
std::optional<std::string> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                                     const host::Payload& payload, Args& out);

}  // namespace qm
