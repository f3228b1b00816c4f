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

// The DOM parser's events, with one change: a list of bytes (integers 0 to
// 255) of kByteListFrom elements or more, standing as an argument or as an
// element of a list that is one, is kept as a byte-list binary value
// (kByteListSubtype): one byte each rather than a JSON value each, which
// costs tens of times more. Shorter lists, and lists anywhere else (inside a
// record), stay lists.
class ByteListSax {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
    ByteListSax(Json& out, std::size_t wrapping) : dom_(out, false), args_depth_(wrapping + 1) {}

    bool null() { return flush() && dom_.null(); }
    bool boolean(bool v) { return flush() && dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return flush() && dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) {
        if (pending_ && v <= 255) {
            bytes_.push_back(static_cast<std::uint8_t>(v));
            return true;
        }
        return flush() && dom_.number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return flush() && dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return flush() && dom_.string(v); }
    bool binary(Json::binary_t& v) { return flush() && dom_.binary(v); }
    bool start_object(std::size_t n) {
        if (!flush()) return false;
        kinds_.push_back('{');
        return dom_.start_object(n);
    }
    bool key(Json::string_t& k) { return dom_.key(k); }
    bool end_object() {
        kinds_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (!flush()) return false;
        // An argument (a member of the arguments object), or an element of a list that is one.
        const std::size_t depth = kinds_.size();
        const bool argument = depth == args_depth_ && kinds_.back() == '{';
        const bool in_argument = depth == args_depth_ + 1 && kinds_.back() == '[' && kinds_[depth - 2] == '{';
        kinds_.push_back('[');
        if (argument || in_argument) {
            pending_ = true;
            bytes_.clear();
            return true;
        }
        return dom_.start_array(n);
    }
    bool end_array() {
        kinds_.pop_back();
        if (pending_) {
            pending_ = false;
            if (bytes_.size() >= kByteListFrom) {
                Json::binary_t list(std::move(bytes_), kByteListSubtype);
                bytes_ = {};
                return dom_.binary(list);
            }
            if (!dom_.start_array(bytes_.size())) return false;
            for (std::uint8_t b : bytes_)
                if (!dom_.number_unsigned(b)) return false;
            bytes_.clear();
        }
        return dom_.end_array();
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(at, token, e);
    }

private:
    // A list that turned out not to be bytes alone: what it held so far goes to the DOM as a list.
    bool flush() {
        if (!pending_) return true;
        pending_ = false;
        if (!dom_.start_array(bytes_.size())) return false;
        for (std::uint8_t b : bytes_)
            if (!dom_.number_unsigned(b)) return false;
        bytes_.clear();
        return true;
    }

    Dom dom_;
    std::size_t args_depth_;
    std::vector<char> kinds_;
    bool pending_ = false;
    std::vector<std::uint8_t> bytes_;
};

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
    ByteListSax sax(out.value, wrapping);
    if (!Json::sax_parse(text, &sax, Json::input_format_t::json, false)) out.value = Json(Json::value_t::discarded);
    if (out.value.is_discarded()) {
        out.value = nullptr;
        out.error = kCallNotJsonText;
    }
    return out;
}

}  // namespace qm::host
