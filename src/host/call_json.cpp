#include "host/call_json.h"

namespace qm::host {

namespace {

// The levels of nesting `text` reaches, counting no further than `stop`.
// Brackets inside strings do not count; for text that is not JSON the
// answer means nothing, as the parse that follows refuses it.
std::size_t json_nesting(std::string_view text, std::size_t stop) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                if (deepest > stop) return deepest;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

}  // namespace

ParsedCallText parse_call_text(std::string_view text, std::size_t wrapping) {
    ParsedCallText out;
    const std::size_t limit = kMaxCallDepth + wrapping;
    if (json_nesting(text, limit) > limit) {
        out.error = kCallTooDeepText;
        return out;
    }
    out.value = Json::parse(text, nullptr, false);
    if (out.value.is_discarded()) {
        out.value = nullptr;
        out.error = kCallNotJsonText;
    }
    return out;
}

}  // namespace qm::host
