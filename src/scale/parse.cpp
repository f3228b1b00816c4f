/*
 * Turns the bytes a scale sends into weight readings. LineAssembler::feed gathers bytes in line_
 * until a line end, has parse_scale_line read the text, and returns a reading only if it differs
 * from last_ in weight, unit or stability. Both members outlive the call, so a line may arrive in
 * pieces over several calls.
 */
#include "scale/parse.h"

#include "lib/text.h"

#include <charconv>

namespace qm::scale {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The unit a whole word names, or nothing.
std::optional<std::string> unit_of_word(std::string_view word) {
    for (auto [w, unit] : {std::pair{"kg", "kg"}, {"kgs", "kg"}, {"lb", "lb"}, {"lbs", "lb"}, {"oz", "oz"}, {"g", "g"}})
        if (equals_ignoring_case(word, w)) return std::string(unit);
    return std::nullopt;
}

struct Number {
    double value;
    std::size_t end;  // index just past the number
};

// The first number of `field`: digits with at most one point, an optional
// sign directly in front; ".5" and "-.5" count as well.
std::optional<Number> first_number(std::string_view f) {
    for (std::size_t i = 0; i < f.size(); ++i) {
        std::size_t run = std::string_view::npos;
        bool negative = false;
        char c = f[i];
        auto digit_at = [&](std::size_t k) { return k < f.size() && is_digit(f[k]); };
        if (is_digit(c)) {
            run = i;
        } else if ((c == '+' || c == '-') && (digit_at(i + 1) || (i + 1 < f.size() && f[i + 1] == '.' && digit_at(i + 2)))) {
            negative = c == '-';
            // The run starts after the sign because from_chars does not accept a leading "+"; a
            // minus is applied to the result.
            run = i + 1;
        } else if (c == '.' && digit_at(i + 1)) {
            run = i;
        }
        if (run == std::string_view::npos) continue;
        std::size_t j = run;
        bool point = false;
        // A second point ends the number: "1.2.3" gives 1.2 with end 3.
        while (j < f.size() && (is_digit(f[j]) || (f[j] == '.' && !point))) {
            if (f[j] == '.') point = true;
            ++j;
        }
        // from_chars ignores the locale; give the point a digit on each side.
        std::string text(f.substr(run, j - run));
        if (text.front() == '.') text.insert(text.begin(), '0');
        if (text.back() == '.') text.push_back('0');
        double v = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || ptr != text.data() + text.size()) continue;
        return Number{negative ? -v : v, j};
    }
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json to_json(const ScaleReading& r) {
    return nlohmann::ordered_json{{"weight", r.weight}, {"unit", r.unit}, {"stable", r.stable}, {"raw", r.raw}};
}

std::optional<ScaleReading> parse_scale_line(std::string_view line) {
    std::string_view text = trim_white_space(line);
    if (text.empty()) return std::nullopt;

    std::vector<std::string_view> fields;
    std::vector<std::size_t> starts;
    for (std::size_t at = 0;;) {
        std::size_t comma = text.find(',', at);
        fields.push_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        // Kept so that a position inside a field can be turned back into one in the whole text.
        starts.push_back(at);
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }

    bool stable = true;
    // The field must equal the marker as a whole; "GS" or "MOT" changes nothing.
    for (auto f : fields)
        if (equals_ignoring_case(f, "M") || equals_ignoring_case(f, "MO") || equals_ignoring_case(f, "US")) stable = false;

    std::size_t k = 0;
    while (k < fields.size() && fields[k].find_first_of("0123456789") == std::string_view::npos) ++k;
    // No field holds a digit, so the line is no reading.
    if (k == fields.size()) return std::nullopt;
    auto number = first_number(fields[k]);
    if (!number) return std::nullopt;

    // The unit is a whole word after the number, in its field or a later
    // one; letters before the number (such as the "G" of "GS") never count.
    std::string unit = "kg";
    // The rest runs across the later fields. In "ST,GS,12.50,lb" field 2 starts at 6 and its
    // number ends at 5, so the rest from 11 is ",lb" and the unit is lb.
    std::string_view rest = text.substr(starts[k] + number->end);
    for (std::size_t i = 0; i < rest.size();) {
        if (!is_letter(rest[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < rest.size() && is_letter(rest[j])) ++j;
        // A word that names no unit is stepped over as a whole, so "12.5 net lb" still finds lb;
        // with no unit word at all, kg stays.
        if (auto u = unit_of_word(rest.substr(i, j - i))) {
            unit = *u;
            break;
        }
        i = j;
    }
    return ScaleReading{number->value, unit, stable, std::string(text)};
}

std::vector<ScaleReading> LineAssembler::feed(std::string_view bytes) {
    std::vector<ScaleReading> out;
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and pass the test for ASCII
        // below.
        auto b = static_cast<unsigned char>(ch);
        if (b == '\r' || b == '\n') {
            // With CR LF endings the LF meets an empty line, which parses to nothing, so the pair
            // yields one reading at most.
            if (auto r = parse_scale_line(line_)) {
                if (!last_ || r->weight != last_->weight || r->stable != last_->stable || r->unit != last_->unit) {
                    // Copied before the move on the next line empties the strings of r.
                    last_ = *r;
                    out.push_back(std::move(*r));
                }
            }
            line_.clear();
            continue;
        }
        // Tested before appending, and one byte can add two characters, so line_ can reach
        // kMaxLine + 1.
        if (line_.size() >= kMaxLine) {
            line_.clear();
            continue;
        }
        // Each byte is one ISO-8859-1 character.
        if (b < 0x80) {
            line_ += static_cast<char>(b);
        } else {
            // Writes the character as two bytes of UTF-8: 0xE9 becomes 0xC3 0xA9.
            line_ += static_cast<char>(0xC0 | (b >> 6));
            line_ += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace qm::scale
