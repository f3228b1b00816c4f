/*
 * Decodes JSON text into an object shaped by a RecordSpec, checking grammar and shape in one pass.
 * decode_record runs a Decoder over the body; record reads an object or a positional array, sends
 * each known field through value according to its kind, and skips unknown keys. All steps share
 * the read position and the path of enclosing fields. The first mismatch throws a Fault, which
 * decode_record catches and turns into a message with line and column. The specs that describe the
 * requests follow the decoder, each built once on first use.
 */
#include "server/request_json.h"

#include "lib/text.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace qm::server {

namespace {

// Bounds the recursion of any and record, so that a deeply nested body cannot exhaust the stack.
constexpr int kMaxDepth = 127;

// The bytes a string holds as they are: not the quote, not the escape, not a control character.
constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    // Bytes from 0x80 up count as plain here; string() checks them as UTF-8 when a run ends.
    for (int c = 0x20; c < 256; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();
// Up to this many fields a record's values are gathered without a heap block.
constexpr std::size_t kInlineFields = 16;

constexpr FieldKind T = FieldKind::Text;
constexpr FieldKind OT = FieldKind::OptText;

// Thrown from any depth and caught in decode_record. The flag tells broken or too deeply nested
// JSON from a value that does not fit the record; the offset is in bytes and becomes a line and
// column only in detail.
struct Fault {
    bool syntax;
    std::string message;
    std::size_t at;
    std::string place;
};

// A recursive-descent reader for one body. It views the text without copying it, so the text must
// outlive it, and top is meant to be called once, since neither the position nor the path is
// reset.
class Decoder {
public:
    explicit Decoder(std::string_view text) : s_(text) {}

    // Depth 0 marks the outermost record, whose absent fields are filled with defaults. Only white
    // space may follow it.
    Json top(const RecordSpec& spec) {
        Json out = record(spec, 0);
        ws();
        if (pos_ != s_.size()) syntax("trailing characters");
        return out;
    }

    // Counts lines from the start of the text, a cost paid only on a fault. The column is the
    // number of bytes between the last newline and the offset: a fault at an x that follows a
    // newline and two spaces is reported as column 2.
    std::string detail(const Fault& f) const {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < f.at && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        std::string out = f.place.empty() ? "" : f.place + ": ";
        return out + f.message + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }

private:
    // Grammar faults carry only a position; shape faults also name the field they occurred in.
    [[noreturn]] void syntax(const std::string& message) { throw Fault{true, message, pos_, {}}; }
    [[noreturn]] void shape(const std::string& message) { throw Fault{false, message, pos_, place()}; }

    // Joins the steps into a form such as statements[2].sql: an index attaches directly, a name
    // follows a dot unless it comes first.
    std::string place() const {
        std::string out;
        for (const auto& p : path_) {
            if (p.name.empty())
                out += "[" + std::to_string(p.index) + "]";
            else
                out += (out.empty() ? "" : ".") + std::string(p.name);
        }
        return out;
    }

    void ws() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    // Skips white space first, so the position then stands on the returned byte. The end is -1,
    // which no byte can equal because bytes are read as unsigned; as a signed char, 0xFF would
    // look like the end.
    int peek() {
        ws();
        return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1;
    }
    // The second argument only names the container in the message for a text that ends early.
    void expect(char c, const char* what) {
        if (peek() == c) {
            ++pos_;
            return;
        }
        if (pos_ >= s_.size()) syntax("EOF while parsing " + std::string(what));
        syntax(std::string("expected `") + c + "`");
    }
    // Takes the number of containers already open and is called before the next one is consumed:
    // 126 passes, 127 is refused.
    void enter(int depth) {
        if (depth + 1 > kMaxDepth) syntax("recursion limit exceeded");
    }

    static unsigned hex(char c) {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        // One above the largest digit, so hex4 can tell it apart.
        return 16;
    }
    // Reads exactly four digits, so 00E9 gives 233. When fewer characters remain, the position
    // moves to the end so that the fault is reported there.
    unsigned hex4() {
        if (pos_ + 4 > s_.size()) {
            pos_ = s_.size();
            syntax("EOF while parsing a string");
        }
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned h = hex(s_[pos_++]);
            if (h > 15) syntax("invalid escape");
            v = v * 16 + h;
        }
        return v;
    }
    // Expects no surrogates, since string() combines or refuses them. For 0xE9 the two-byte branch
    // gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // At the opening quote (white space already skipped).
    std::string string() {
        ++pos_;
        std::string out;
        // Start of the stretch not yet copied to the result; it restarts after each escape.
        std::size_t run = pos_;
        unsigned char high = 0;  // any byte of the run above ASCII
        // Copies the run in one append and validates it only when some byte was above ASCII.
        // Checking run by run is enough: the quote or backslash that ends a run is ASCII and so
        // cannot lie inside a valid multibyte sequence.
        auto flush = [&] {
            const std::string_view raw = s_.substr(run, pos_ - run);
            if (high >= 0x80 && !is_valid_utf8(raw)) syntax("invalid unicode code point");
            out.append(raw);
            high = 0;
        };
        for (;;) {
            // The plain run at once: most of a text is neither a quote, an escape nor a control character.
            {
                const char* const text = s_.data();
                std::size_t at = pos_;
                while (at < s_.size() && kPlain[static_cast<unsigned char>(text[at])]) high |= static_cast<unsigned char>(text[at++]);
                pos_ = at;
            }
            if (pos_ >= s_.size()) syntax("EOF while parsing a string");
            const unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                flush();
                ++pos_;
                return out;
            }
            if (c < 0x20) syntax("control character (\\u0000-\\u001F) found while parsing a string");
            flush();
            ++pos_;
            if (pos_ >= s_.size()) syntax("EOF while parsing a string");
            const char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    // A low surrogate is only valid right after a high one, where it is read
                    // below.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) syntax("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
                            syntax("unexpected end of hex escape");
                        pos_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) syntax("lone leading surrogate in hex escape");
                        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: syntax("invalid escape");
            }
            run = pos_;
        }
    }

    // A number's text, checked against the JSON grammar.
    std::string_view number_text() {
        const std::size_t start = pos_;
        auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (!digit()) syntax("invalid number");
        // A leading zero ends the integer part: 012 is read as 0, and the caller then faults on
        // the 1.
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digit()) syntax("invalid number");
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digit()) syntax("invalid number");
            while (digit()) ++pos_;
        }
        return s_.substr(start, pos_ - start);
    }

    // Expects text that number_text has accepted. A whole number becomes signed if it fits, else
    // unsigned, else a double: 9223372036854775808 is unsigned, and one below the signed minimum
    // is a double. A point or exponent always gives a double, so 1.0 is no integer to the Id and
    // Int kinds.
    static Json number_value(std::string_view text) {
        const bool whole = text.find_first_of(".eE") == std::string_view::npos;
        // The strto functions need a terminating zero, which a view into the body does not have.
        const std::string t(text);
        if (whole) {
            // They set errno on overflow but never clear it, so an old value would be taken for an
            // overflow.
            errno = 0;
            if (t[0] == '-') {
                const long long v = std::strtoll(t.c_str(), nullptr, 10);
                if (errno == 0) return Json(static_cast<std::int64_t>(v));
            } else {
                const unsigned long long v = std::strtoull(t.c_str(), nullptr, 10);
                if (errno == 0) {
                    if (v <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
                        return Json(static_cast<std::int64_t>(v));
                    return Json(static_cast<std::uint64_t>(v));
                }
            }
        }
        return Json(std::strtod(t.c_str(), nullptr));
    }

    void literal(std::string_view word) {
        // A body that ends inside the word, such as "tr", is reported as ending early; "trx" is
        // reported as a wrong word.
        if (s_.substr(pos_, word.size()) != word) {
            if (pos_ + word.size() > s_.size() && word.substr(0, s_.size() - pos_) == s_.substr(pos_))
                syntax("EOF while parsing a value");
            syntax("expected ident");
        }
        pos_ += word.size();
    }

    // Any value, built; `depth` containers enclose it.
    Json any(int depth) {
        const int c = peek();
        switch (c) {
            case -1: syntax("EOF while parsing a value");
            case '"': return Json(string());
            case 't': literal("true"); return Json(true);
            case 'f': literal("false"); return Json(false);
            case 'n': literal("null"); return Json(nullptr);
            case '[': {
                enter(depth);
                ++pos_;
                Json out = Json::array();
                if (peek() == ']') {
                    ++pos_;
                    return out;
                }
                out.get_ref<Json::array_t&>().reserve(4);  // a statement's values are mostly a few
                for (;;) {
                    out.push_back(any(depth + 1));
                    const int d = peek();
                    // Another value must follow a comma, so [1,] faults on the closing bracket.
                    if (d == ',') {
                        ++pos_;
                        continue;
                    }
                    if (d == ']') {
                        ++pos_;
                        return out;
                    }
                    if (d == -1) syntax("EOF while parsing a list");
                    syntax("expected `,` or `]`");
                }
            }
            case '{': {
                enter(depth);
                ++pos_;
                Json out = Json::object();
                if (peek() == '}') {
                    ++pos_;
                    return out;
                }
                for (;;) {
                    std::string key = key_text();
                    expect(':', "an object");
                    out[key] = any(depth + 1);  // a repeated key keeps its last value
                    const int d = peek();
                    if (d == ',') {
                        ++pos_;
                        continue;
                    }
                    if (d == '}') {
                        ++pos_;
                        return out;
                    }
                    if (d == -1) syntax("EOF while parsing an object");
                    syntax("expected `,` or `}`");
                }
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number_value(number_text());
                syntax("expected value");
        }
    }

    // Reads each object key in the decoder. A closing brace right after a comma arrives here and
    // is refused, which rules out trailing commas.
    std::string key_text() {
        const int c = peek();
        if (c == -1) syntax("EOF while parsing an object");
        if (c != '"') syntax("key must be a string");
        return string();
    }

    // Checks one value without building it and without a depth limit.
    void skip() {
        // The opening brackets not yet closed. This stack replaces recursion, so nesting uses heap
        // and not call stack. For [1,{"a":2}] it grows to two entries, and the inner loop pops
        // both.
        std::vector<char> open;
        for (;;) {
            const int c = peek();
            if (c == '[' || c == '{') {
                ++pos_;
                const int d = peek();
                // An empty container is a finished value, so it is never pushed and goes straight
                // to the loop below.
                if (d == (c == '[' ? ']' : '}')) {
                    ++pos_;
                } else {
                    open.push_back(static_cast<char>(c));
                    if (c == '{') {
                        key_text();
                        expect(':', "an object");
                    }
                    continue;
                }
            } else if (c == '"') {
                string();
            } else if (c == 't') {
                literal("true");
            } else if (c == 'f') {
                literal("false");
            } else if (c == 'n') {
                literal("null");
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                number_text();
            } else {
                syntax(c == -1 ? "EOF while parsing a value" : "expected value");
            }
            // A value has just ended: closes each container that ends here, then stops at a comma
            // that leads to the next value, or returns once nothing is open.
            for (;;) {
                if (open.empty()) return;
                const int d = peek();
                if (d == ',') {
                    ++pos_;
                    if (open.back() == '{') {
                        key_text();
                        expect(':', "an object");
                    }
                    break;
                }
                if (d == (open.back() == '[' ? ']' : '}')) {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (d == -1) syntax(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
                syntax(open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
        }
    }

    // What a value of the wrong kind is, for the message; reads a scalar,
    // stops at the opening of a container.
    std::string found() {
        const int c = peek();
        if (c == '[') return "sequence";
        if (c == '{') return "map";
        // Only scalars get this far, so the depth passed does not matter. A malformed scalar
        // throws its own grammar fault, which then takes the place of the type fault.
        const Json v = any(0);
        if (v.is_null()) return "null";
        if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        if (v.is_number_float()) return "floating point `" + v.dump() + "`";
        if (v.is_number()) return "integer `" + v.dump() + "`";
        return "string " + v.dump();
    }
    // Restores the position that found() moved, so the fault points at the start of the value. A 5
    // where text is due gives "invalid type: integer `5`, expected a string".
    [[noreturn]] void wrong(const char* expected) {
        const std::size_t at = pos_;
        const std::string what = found();
        pos_ = at;
        shape("invalid type: " + what + ", expected " + expected);
    }

    Json text() {
        if (peek() != '"') wrong("a string");
        return Json(string());
    }

    // Checks the first byte against the field's kind before reading on, so a wrong type is
    // reported with what was expected. The depth is the number of containers around the value.
    Json value(const FieldSpec& f, int depth) {
        switch (f.kind) {
            case FieldKind::Text: return text();
            case FieldKind::OptText:
                // Only null can begin with n; any() returns it or faults on the spelling.
                if (peek() == 'n') return any(depth);
                return text();
            case FieldKind::JsonList:
                if (peek() != '[') wrong("a sequence");
                return any(depth);
            case FieldKind::Flag: {
                const int c = peek();
                if (c != 't' && c != 'f') wrong("a boolean");
                return any(depth);
            }
            case FieldKind::Id: {
                const int c = peek();
                if (c != '-' && !(c >= '0' && c <= '9')) wrong("u64");
                const std::size_t at = pos_;
                const std::string_view t = number_text();
                const Json v = number_value(t);
                // number_value returns small numbers as signed, so both forms are accepted here,
                // and the result is stored as unsigned either way.
                if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0))
                    return Json(v.get<std::uint64_t>());
                // Points the fault back at the number. -1 is reported as an invalid value, 1.5 as
                // an invalid type.
                pos_ = at;
                if (v.is_number_integer()) shape("invalid value: integer `" + std::string(t) + "`, expected u64");
                shape("invalid type: floating point `" + std::string(t) + "`, expected u64");
            }
            case FieldKind::OptInt:
                if (peek() == 'n') return any(depth);
                // Anything but null follows the same rules as a plain Int.
                [[fallthrough]];
            case FieldKind::Int: {
                const int c = peek();
                if (c != '-' && !(c >= '0' && c <= '9')) wrong("i64");
                const std::size_t at = pos_;
                const std::string_view t = number_text();
                const Json v = number_value(t);
                // The library counts unsigned numbers as integers too, so the second test is what
                // refuses values above the signed maximum.
                if (v.is_number_integer() && !v.is_number_unsigned()) return v;
                pos_ = at;
                if (v.is_number_unsigned()) shape("invalid value: integer `" + std::string(t) + "`, expected i64");
                shape("invalid type: floating point `" + std::string(t) + "`, expected i64");
            }
            case FieldKind::TextList:
            case FieldKind::RecordList: {
                if (peek() != '[') wrong("a sequence");
                enter(depth);
                ++pos_;
                Json out = Json::array();
                if (peek() == ']') {
                    ++pos_;
                    return out;
                }
                for (std::size_t i = 0;; ++i) {
                    // Lets a fault inside the element name its position in the list.
                    path_.push_back(Step{{}, i});
                    // A spec of a record kind must supply its record, which is dereferenced
                    // without a test. The list itself is a container, hence one level more.
                    out.push_back(f.kind == FieldKind::TextList ? text() : record(*f.record, depth + 1));
                    path_.pop_back();
                    const int d = peek();
                    if (d == ',') {
                        ++pos_;
                        continue;
                    }
                    if (d == ']') {
                        ++pos_;
                        return out;
                    }
                    if (d == -1) syntax("EOF while parsing a list");
                    syntax("expected `,` or `]`");
                }
            }
            case FieldKind::OptRecord:
                if (peek() == 'n') return any(depth);
                // The depth is passed on unchanged, since no container lies between this field and
                // its record.
                return record(*f.record, depth);
        }
        return Json();
    }

    // Keeps the field's name on the path while its value is read. A throw skips the pop, which
    // does no harm: the Fault already holds the finished place text.
    Json field(const FieldSpec& f, int depth) {
        path_.push_back(Step{f.name, 0});
        Json v = value(f, depth);
        path_.pop_back();
        return v;
    }

    // What an absent or null field becomes: false for a flag, an empty array for a list kind, null
    // for the rest.
    static Json default_of(const FieldSpec& f) {
        switch (f.kind) {
            case FieldKind::Flag: return Json(false);
            case FieldKind::JsonList:
            case FieldKind::TextList:
            case FieldKind::RecordList: return Json::array();
            default: return Json(nullptr);
        }
    }

    static std::string expected_struct(const RecordSpec& spec) {
        const std::size_t n = spec.fields.size();
        return "struct " + std::string(spec.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    }

    // A nested record is kept without its absent fields, so that it can be
    // written back as it came.
    Json record(const RecordSpec& spec, int depth) {
        // Depth is 0 only for the record that top() reads.
        const bool nested = depth > 0;
        const int c = peek();
        if (c != '{' && c != '[') wrong(("struct " + std::string(spec.name)).c_str());
        enter(depth);
        ++pos_;
        std::array<std::optional<Json>, kInlineFields> inline_got;
        std::vector<std::optional<Json>> heap_got(spec.fields.size() > kInlineFields ? spec.fields.size() : 0);
        // One slot for each field, in the spec's order. An empty slot means not seen, which
        // differs from a null that was sent. Up to 16 fields the vector has no elements and
        // allocates nothing.
        std::optional<Json>* got = spec.fields.size() > kInlineFields ? heap_got.data() : inline_got.data();
        if (c == '{') {
            bool first = true;
            for (;;) {
                int d = peek();
                if (d == '}') {
                    ++pos_;
                    break;
                }
                // From the second key on a comma must come first; the loop has already left on a
                // closing brace.
                if (!first) {
                    if (d == -1) syntax("EOF while parsing an object");
                    if (d != ',') syntax("expected `,` or `}`");
                    ++pos_;
                }
                first = false;
                const std::size_t key_at = pos_;
                const std::string key = key_text();
                expect(':', "an object");
                std::size_t i = 0;
                while (i < spec.fields.size() && spec.fields[i].name != key) ++i;
                // The value of an unknown key must still be valid JSON but is dropped, so a body
                // may carry extra fields.
                if (i == spec.fields.size()) {
                    skip();
                    continue;
                }
                // A repeated field is refused here, unlike in any(), where the last value wins.
                // The position goes back to the key for the message.
                if (got[i]) {
                    pos_ = key_at;
                    shape("duplicate field `" + key + "`");
                }
                got[i] = field(spec.fields[i], depth + 1);
            }
            for (std::size_t i = 0; i < spec.fields.size(); ++i)
                if (!got[i] && spec.fields[i].required) shape("missing field `" + std::string(spec.fields[i].name) + "`");
        } else {
            // Values are matched by position, so the order of fields in a spec is part of the
            // format. For query_request, ["x",[],"y"] fills sql, params and method and leaves
            // defer_capture to its default.
            std::size_t i = 0;
            for (; i < spec.fields.size(); ++i) {
                const int d = peek();
                if (d == ']') break;
                if (i > 0) {
                    if (d == -1) syntax("EOF while parsing a list");
                    if (d != ',') syntax("expected `,` or `]`");
                    ++pos_;
                }
                got[i] = field(spec.fields[i], depth + 1);
            }
            // Every field past the last value sent must allow being left off. An auth_request
            // array holding only the PIN is refused with length 1, because device_id does not
            // allow it, though the object form may omit it.
            for (std::size_t j = i; j < spec.fields.size(); ++j)
                if (!spec.fields[j].array_optional)
                    shape("invalid length " + std::to_string(i) + ", expected " + expected_struct(spec));
            const int d = peek();
            // A comma here means more values than the spec has fields.
            if (d == ',') syntax("trailing characters");
            if (d == -1) syntax("EOF while parsing a list");
            if (d != ']') syntax("expected `,` or `]`");
            ++pos_;
        }
        Json out = Json::object();
        out.get_ref<Json::object_t&>().reserve(spec.fields.size());
        for (std::size_t i = 0; i < spec.fields.size(); ++i) {
            const auto& f = spec.fields[i];
            const bool absent = !got[i] || got[i]->is_null();
            // Only optional text and optional records are left out; an absent field of another
            // kind gets its default even in a nested record.
            if (absent && nested && (f.kind == FieldKind::OptText || f.kind == FieldKind::OptRecord)) continue;
            // Fields are added in the spec's order, whatever order the body had.
            out[std::string(f.name)] = absent ? default_of(f) : std::move(*got[i]);
        }
        return out;
    }

    std::string_view s_;
    // Byte offset of the next unread character; faults copy it as their position.
    std::size_t pos_ = 0;
    // Where the decoder is, spelled out only for a fault: a field's name, or
    // a list position (no name).
    struct Step {
        std::string_view name;
        std::size_t index;
    };
    std::vector<Step> path_;
};

}  // namespace

// Each row gives the name, the kind, whether the object form must have the field and whether the
// array form may stop before it. The static local makes the returned reference valid for good, and
// its first initialisation is thread-safe.
const RecordSpec& client_meta() {
    static const RecordSpec r{"ClientMeta",
                              {{"deviceName", OT, false, true},
                               {"manufacturer", OT, false, true},
                               {"model", OT, false, true},
                               {"platform", OT, false, true},
                               {"appVersion", OT, false, true}}};
    return r;
}
// In the array form device_id has to be sent, as null if there is none, since only the two fields
// after it may be left off.
const RecordSpec& auth_request() {
    static const RecordSpec r{"AuthRequest",
                              {{"server_pin", T, true, false},
                               {"device_id", OT, false, false},
                               {"device_meta", FieldKind::OptRecord, false, true, &client_meta()},
                               // Last, and optional at the end: the array form older clients send stays valid.
                               {"credential", OT, false, true}}};
    return r;
}
const RecordSpec& query_request() {
    static const RecordSpec r{"QueryRequest",
                              {{"sql", T, true, false},
                               {"params", FieldKind::JsonList, true, false},
                               {"method", T, true, false},
                               {"defer_capture", FieldKind::Flag, false, true}}};
    return r;
}
const RecordSpec& tx_run_request() {
    static const RecordSpec r{"TxRunRequest",
                              {{"tx_id", FieldKind::Id, true, false},
                               {"sql", T, true, false},
                               {"params", FieldKind::JsonList, true, false},
                               {"method", T, true, false}}};
    return r;
}
// Serves as the element of both tx_end_request and event_batch_request, so a change here alters
// both.
const RecordSpec& event_batch_statement() {
    static const RecordSpec r{"EventBatchStatement",
                              {{"sql", T, true, false}, {"params", FieldKind::JsonList, true, false}}};
    return r;
}
const RecordSpec& user_sign_in_request() {
    static const RecordSpec r{"UserSignInRequest", {{"user_id", T, true, false}, {"pin", T, true, false}}};
    return r;
}
// A tx_id alone is enough; absent statements and tables come out as empty arrays.
const RecordSpec& tx_end_request() {
    static const RecordSpec r{"TxEndRequest",
                              {{"tx_id", FieldKind::Id, true, false},
                               {"statements", FieldKind::RecordList, false, true, &event_batch_statement()},
                               {"tables", FieldKind::TextList, false, true}}};
    return r;
}
const RecordSpec& event_batch_request() {
    static const RecordSpec r{"EventBatchRequest",
                              {{"statements", FieldKind::RecordList, true, false, &event_batch_statement()}}};
    return r;
}
// Has the same fields as event_batch_statement, but its own name appears in fault messages.
const RecordSpec& batch_query_item() {
    static const RecordSpec r{"BatchQueryItem", {{"sql", T, true, false}, {"params", FieldKind::JsonList, true, false}}};
    return r;
}
const RecordSpec& batch_query_request() {
    static const RecordSpec r{"BatchQueryRequest",
                              {{"queries", FieldKind::RecordList, true, false, &batch_query_item()}}};
    return r;
}
const RecordSpec& media_upload_request() {
    static const RecordSpec r{"MediaUploadRequest", {{"data_b64", T, true, false}, {"filename", T, true, false}}};
    return r;
}

// Returns either the record and no fault, or a null value and the fault. Only Fault is caught, so
// an exception such as a failed allocation passes through to the caller.
Decoded decode_record(std::string_view body, const RecordSpec& spec) {
    Decoder d(body);
    try {
        return Decoded{d.top(spec), std::nullopt};
    } catch (const Fault& f) {
        return Decoded{Json(), DecodeFault{f.syntax, d.detail(f)}};
    }
}

// Keeps the string fields that client_meta names and drops the rest: {"model":"X","platform":null}
// becomes {"model":"X"}. A value that is no object, such as the null of an absent device_meta,
// gives null, while an object without usable fields gives an empty object.
Json client_meta_json(const Json& decoded_meta) {
    if (!decoded_meta.is_object()) return Json(nullptr);
    Json out = Json::object();
    for (const auto& f : client_meta().fields) {
        const std::string name(f.name);
        if (decoded_meta.contains(name) && decoded_meta[name].is_string()) out[name] = decoded_meta[name];
    }
    return out;
}

}  // namespace qm::server
