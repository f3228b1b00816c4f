/*
 * Reads statement text by position, token by token, and writes new text from what was read,
 * without a database or shared state. The parsers look for keywords in a lowered copy and take
 * names and the tail from the original; lowering keeps every byte in its place, so one index
 * serves both. The shapes they return keep columns in the order of the placeholders, and the
 * writers depend on that order to pair names with bound values.
 */
#include "sync_apply/sql_shapes.h"

namespace qm::sync_apply {

namespace {

// Plain range tests, since isalnum depends on the locale and is undefined for negative chars.
// Bytes of non-ASCII letters are not word characters, so such names are read only when quoted.
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size() && is_sql_space(s[i])) ++i;
    return i;
}

// `word` (lower case) at `i` of the lower-case copy.
bool word_at(std::string_view lower, std::size_t i, std::string_view word) {
    // Compares a prefix and does not check that the word ends there. `i` may equal the length,
    // which gives no match, but must not exceed it, as substr would throw.
    return lower.substr(i, word.size()) == word;
}

}  // namespace

// Bytes outside A to Z, those of UTF-8 sequences included, pass through unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_sql_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view trim_sql_space(std::string_view s) {
    while (!s.empty() && is_sql_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_sql_space(s.back())) s.remove_suffix(1);
    return s;
}

// A quote inside the name is doubled so that it cannot end the identifier: a"b becomes "a""b".
std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls where
        // character n + 1 begins, so no sequence is split: two characters of "né12" are the three
        // bytes of "né".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == n) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

// For `"name" = ?` at 0 this gives name and 6, just past the closing quote. Doubled quotes are not
// undone: the name ends at the first one, and the parsers then meet a quote where they expect
// something else and answer none.
std::optional<std::pair<std::string, std::size_t>> unquote_identifier(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == '"') {
        const std::size_t close = text.find('"', pos + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::make_pair(std::string(text.substr(pos + 1, close - pos - 1)), close + 1);
    }
    std::size_t end = pos;
    while (end < text.size() && is_word(text[end])) ++end;
    if (end == pos) return std::nullopt;
    return std::make_pair(std::string(text.substr(pos, end - pos)), end);
}

std::optional<std::vector<Slot>> split_sql_list(std::string_view text, std::size_t count) {
    std::string_view t = trim_sql_space(text);
    while (!t.empty() && t.back() == ';') t.remove_suffix(1);
    t = trim_sql_space(t);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') return std::nullopt;
    const std::string_view inside = t.substr(1, t.size() - 2);
    // Refusing inner parentheses rules out function calls and a second row such as `(?), (?)`.
    if (inside.find_first_of("()") != std::string_view::npos) return std::nullopt;
    std::vector<Slot> slots;
    std::size_t params = 0;
    for (std::size_t start = 0;;) {
        const std::size_t comma = inside.find(',', start);
        // For the last item `comma` is npos; the length is then huge and substr stops at the end.
        // Literals that contain commas need no care, as their pieces match neither accepted form.
        const std::string item = ascii_lower(trim_sql_space(inside.substr(start, comma - start)));
        if (item == "null")
            slots.push_back(Slot{false, 0});
        else if (item == "?")
            slots.push_back(Slot{true, params++});
        else
            return std::nullopt;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (slots.size() != count) return std::nullopt;
    return slots;
}

// A result does not mean that the values were read: with a readable column list and unreadable
// values the shape comes back without slots, so test both. `INSERT OR ...` forms give none,
// because INTO must follow directly.
std::optional<InsertShape> parse_insert_statement(std::string_view sql) {
    const std::string lower = ascii_lower(sql);
    std::size_t i = skip_space(sql, 0);
    if (!word_at(lower, i, "insert")) return std::nullopt;
    i += 6;
    const std::size_t after = skip_space(sql, i);
    if (after == i || !word_at(lower, after, "into")) return std::nullopt;
    i = skip_space(sql, after + 4);
    auto table = unquote_identifier(sql, i);
    if (!table) return std::nullopt;
    InsertShape shape;
    shape.table = ascii_lower(table->first);
    i = skip_space(sql, table->second);
    if (i >= sql.size() || sql[i] != '(') return std::nullopt;
    ++i;
    for (;;) {
        i = skip_space(sql, i);
        auto column = unquote_identifier(sql, i);
        if (!column) return std::nullopt;
        shape.columns.push_back(ascii_lower(column->first));
        i = skip_space(sql, column->second);
        if (i < sql.size() && sql[i] == ',') {
            ++i;
            continue;
        }
        if (i < sql.size() && sql[i] == ')') {
            ++i;
            break;
        }
        return std::nullopt;
    }
    i = skip_space(sql, i);
    if (!word_at(lower, i, "values")) return std::nullopt;
    shape.slots = split_sql_list(sql.substr(i + 6), shape.columns.size());
    return shape;
}

// Each assignment must be exactly a column and `?`, which is what ties set column k to bound value
// k. `stock = stock + ?` gives none.
std::optional<UpdateShape> parse_update_statement(std::string_view sql) {
    const std::string lower = ascii_lower(sql);
    std::size_t i = skip_space(sql, 0);
    if (!word_at(lower, i, "update")) return std::nullopt;
    i = skip_space(sql, i + 6);
    auto table = unquote_identifier(sql, i);
    if (!table) return std::nullopt;
    UpdateShape shape;
    shape.table = ascii_lower(table->first);
    i = skip_space(sql, table->second);
    if (!word_at(lower, i, "set")) return std::nullopt;
    i += 3;
    for (;;) {
        i = skip_space(sql, i);
        auto column = unquote_identifier(sql, i);
        if (!column) return std::nullopt;
        shape.set_columns.push_back(ascii_lower(column->first));
        i = skip_space(sql, column->second);
        if (i >= sql.size() || sql[i] != '=') return std::nullopt;
        i = skip_space(sql, i + 1);
        if (i >= sql.size() || sql[i] != '?') return std::nullopt;
        i = skip_space(sql, i + 1);
        if (i < sql.size() && sql[i] == ',') {
            ++i;
            continue;
        }
        break;
    }
    shape.tail = std::string(trim_sql_space(sql.substr(i)));
    // Besides an UPDATE without WHERE, this catches an expression after the last placeholder: `a =
    // ? + 1 where ...` leaves a tail starting with `+`.
    if (ascii_lower(shape.tail).rfind("where", 0) != 0) return std::nullopt;
    return shape;
}

// Leaving out column k moves the later placeholders down by one, so whoever binds the values must
// drop value k as well.
std::vector<std::string> quoted_assignments(const std::vector<std::string>& set_columns,
                                            std::optional<std::size_t> left_out) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < set_columns.size(); ++k)
        if (!left_out || *left_out != k) out.push_back(quoted_name(set_columns[k]) + " = ?");
    return out;
}

// Assignments and tail are inserted as given, so the names in them must already be quoted, and an
// empty list would give invalid SQL.
std::string update_text(const std::string& table, const std::vector<std::string>& assignments, const std::string& tail) {
    std::string out = "update " + quoted_name(table) + " set ";
    for (std::size_t k = 0; k < assignments.size(); ++k) out += (k ? ", " : "") + assignments[k];
    return out + " " + tail;
}

// With set columns a, b, c, tail `where id = ?`, values [1, 2, 3, "x"] and kept {0, 2}, the
// statement sets "a" and "c" and its params are [1, 3, "x"]. Values from index n on belong to the
// tail and must follow the kept ones, as placeholders are filled by position.
std::optional<std::string> rebuild_update_statement(const UpdateShape& shape, const Json& values,
                                                    const std::vector<std::size_t>& kept) {
    const std::size_t n = shape.set_columns.size();
    if (!values.is_array() || values.size() < n || kept.empty()) return std::nullopt;
    std::vector<std::string> assignments;
    Json params = Json::array();
    for (std::size_t k : kept) {
        if (k >= n) return std::nullopt;
        assignments.push_back(quoted_name(shape.set_columns[k]) + " = ?");
        params.push_back(values[k]);
    }
    for (std::size_t k = n; k < values.size(); ++k) params.push_back(values[k]);
    Json statement = Json::object();
    statement["sql"] = update_text(shape.table, assignments, shape.tail);
    statement["params"] = std::move(params);
    Json payload = Json::object();
    payload["statements"] = Json::array({std::move(statement)});
    return payload.dump();
}

// The text from INTO on is copied as written. A statement that already has an OR clause gives
// none.
std::optional<std::string> as_insert_or_ignore(std::string_view sql) {
    const std::string lower = ascii_lower(sql);
    std::size_t i = skip_space(sql, 0);
    if (!word_at(lower, i, "insert")) return std::nullopt;
    const std::size_t into = skip_space(sql, i + 6);
    if (into == i + 6 || !word_at(lower, into, "into")) return std::nullopt;
    return "INSERT OR IGNORE " + std::string(sql.substr(into));
}

// "A-10" with row id "9f3c77" becomes "A-10~9f3c"; a shorter id is used whole. The same input
// gives the same name each time.
std::string renamed_value(const std::string& value, const std::string& row_id) {
    return value + "~" + first_chars(row_id, 4);
}

// A null takes no placeholder, so the result can differ from the column's position: for (id, note,
// sku) with (?, null, ?), sku gives 1 and note gives none. `column` must be in lower case, like
// the shape's names.
std::optional<std::size_t> param_index_of_column(const InsertShape& shape, std::string_view column) {
    if (!shape.slots) return std::nullopt;
    for (std::size_t i = 0; i < shape.columns.size(); ++i)
        if (shape.columns[i] == column) {
            const Slot& s = (*shape.slots)[i];
            if (!s.param) return std::nullopt;
            return s.index;
        }
    return std::nullopt;
}

// (business_id, sku) leaves (sku), and business_id alone leaves an empty list. The comparison is
// exact, so names are expected in lower case.
std::vector<std::string> conflict_columns_without_business_id(const std::vector<std::string>& columns) {
    std::vector<std::string> out;
    for (const auto& c : columns)
        if (c != "business_id") out.push_back(c);
    return out;
}

}  // namespace qm::sync_apply
