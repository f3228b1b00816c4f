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

bool skip_space(std::string_view text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at < text.size();
}

// Reads "[n,n,…]" from `at`, each n an integer 0..255 as JSON writes it (no
// sign, no leading zero, no fraction or exponent).
bool read_byte_list(std::string_view text, std::size_t& at, std::vector<std::uint8_t>& out) {
    if (!skip_space(text, at) || text[at] != '[') return false;
    ++at;
    if (!skip_space(text, at)) return false;
    if (text[at] == ']') {
        ++at;
        return true;
    }
    // A byte takes at least two characters of the text ("0,").
    out.reserve((text.size() - at) / 2);
    for (;;) {
        if (!skip_space(text, at)) return false;
        const std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 4) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        out.push_back(static_cast<std::uint8_t>(value));
        if (!skip_space(text, at)) return false;
        if (text[at] == ']') {
            ++at;
            return true;
        }
        if (text[at] != ',') return false;
        ++at;
    }
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    auto space = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    };
    // Past one string (at its opening quote).
    auto string_end = [&](std::size_t i) {
        for (++i; i < text.size(); ++i) {
            if (text[i] == '\\') ++i;
            else if (text[i] == '"') return i + 1;
        }
        return text.size();
    };
    space();
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    ++at;
    std::optional<std::string_view> found;
    for (;;) {
        space();
        if (at >= text.size() || text[at] != '"') return found;
        const std::size_t key_end = string_end(at);
        const Json name = Json::parse(text.substr(at, key_end - at), nullptr, false);
        at = key_end;
        space();
        if (at >= text.size() || text[at] != ':') return found;
        ++at;
        space();
        const std::size_t start = at;
        int depth = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"') {
                at = string_end(at) - 1;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        std::size_t end = at;
        while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
        if (name.is_string() && name.get<std::string>() == key) found = text.substr(start, end - start);
        if (at >= text.size() || text[at] != ',') return found;
        ++at;
    }
}

std::optional<BytesCall> parse_bytes_call(std::string_view text) {
    constexpr std::string_view head = "{\"cmd\":\"";
    constexpr std::string_view middle = ",\"bytes\":";
    if (text.substr(0, head.size()) != head) return std::nullopt;
    // The name's string, escapes included, read by the JSON parser itself.
    std::size_t at = head.size();
    bool escaped = false;
    for (; at < text.size(); ++at) {
        if (escaped) escaped = false;
        else if (text[at] == '\\') escaped = true;
        else if (text[at] == '"') break;
    }
    if (at >= text.size()) return std::nullopt;
    const Json name = Json::parse(text.substr(head.size() - 1, at - head.size() + 2), nullptr, false);
    if (!name.is_string()) return std::nullopt;
    ++at;
    if (text.substr(at, middle.size()) != middle) return std::nullopt;
    at += middle.size();
    BytesCall call;
    if (!read_byte_list(text, at, call.bytes)) return std::nullopt;
    if (!skip_space(text, at) || text[at] != '}') return std::nullopt;
    ++at;
    if (skip_space(text, at)) return std::nullopt;  // something after the object
    call.name = name.get<std::string>();
    return call;
}

FramedArgs read_framed_args(Json& header, std::string_view bytes, Payload& payload) {
    FramedArgs out;
    if (!header.is_object()) return out;
    const auto key_at = header.find("bytesKey");
    if (key_at == header.end()) return out;
    out.framed = true;
    const auto args_at = header.find("args");
    if (!key_at->is_string() || key_at->get_ref<const std::string&>().empty() || args_at == header.end() ||
        !args_at->is_object()) {
        out.error = "a call with bytes names the argument they fill and carries its other arguments as an object";
        return out;
    }
    Json args = std::move(*args_at);
    args[key_at->get<std::string>()] = Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()));
    payload = Payload::from_json(std::move(args));
    return out;
}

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
