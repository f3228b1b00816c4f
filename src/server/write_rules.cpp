/*
 * Reads the table, the kind of write, the row id and the business off a write statement by keyword
 * and byte searches. Every helper works on views into the caller's text, and a string is made
 * where a name is lower-cased or a parameter copied out. parse_write_target picks the kind from
 * the leading keyword and cuts the table name behind it. entity_id_of_statement takes one of two
 * ways to a parameter index: the place of `id` in an INSERT's column list, or the count of `?`
 * marks before the one in `id = ?`. That index then goes into the params array.
 */
#include "server/write_rules.h"

#include <vector>

namespace qm::server {

namespace {

// Changes a to z and leaves other bytes, those of UTF-8 sequences among them, as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Keywords are ASCII: comparing byte by byte in upper case keeps every
// position a position of the text itself.
bool starts_with_keyword(std::string_view s, std::size_t at, std::string_view word) {
    // Checked before the loop, so a word that would run past the end is a plain mismatch and s[at
    // + i] stays in range.
    if (s.size() < at + word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(s[at + i]) != word[i]) return false;
    return true;
}

// `word` must be given in upper case, since only the text is folded. The match takes no notice of
// word borders; where_id_param_index tests those itself.
std::size_t find_keyword(std::string_view s, std::string_view word, std::size_t from = 0) {
    for (std::size_t i = from; i + word.size() <= s.size(); ++i)
        if (starts_with_keyword(s, i, word)) return i;
    return std::string_view::npos;
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_quotes(std::string_view s) {
    while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
    return s;
}

// The end is found by walking forward because a white space character can take up to three bytes:
// the last byte alone does not tell whether it ends one. For "ab" followed by U+00A0 (two bytes),
// `end` stops at 2.
std::string_view trim_white(std::string_view s) {
    s = trim_leading_white_space(s);
    // Trailing white space: walk forward, remembering where the last
    // non-space character ended.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t w = white_space_at(s, i);
        if (w) {
            i += w;
        } else {
            ++i;
            end = i;
        }
    }
    return s.substr(0, end);
}

// The first non-empty piece of `rest` cut at white space, "(" and ",".
std::string_view first_piece(std::string_view rest) {
    // Separators before the piece are skipped first, so " orders(id, name)" gives "orders". Text
    // made of separators alone gives an empty view, which parse_write_target turns into none.
    std::size_t i = 0;
    for (;;) {
        while (i < rest.size()) {
            const std::size_t w = white_space_at(rest, i);
            if (w)
                i += w;
            else if (rest[i] == '(' || rest[i] == ',')
                ++i;
            else
                break;
        }
        if (i >= rest.size()) return {};
        const std::size_t start = i;
        while (i < rest.size() && !white_space_at(rest, i) && rest[i] != '(' && rest[i] != ',') ++i;
        return rest.substr(start, i - start);
    }
}

// Column names of the first "(...)" of an INSERT's text, or none.
std::optional<std::vector<std::string>> column_list(std::string_view s) {
    // Takes the text between the first "(" and the next ")". "(id, `Name`)" gives "id" and "name";
    // "()" gives one empty name, so a list that is found has at least one entry.
    const std::size_t open = s.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = s.find(')', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string> names;
    std::string_view list = s.substr(open + 1, close - open - 1);
    for (;;) {
        const std::size_t comma = list.find(',');
        // Without a comma left, `comma` is npos and substr takes the whole remainder, which is the
        // last name.
        names.push_back(lower(trim_quotes(trim_white(list.substr(0, comma)))));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return names;
}

// A number or null at the index counts as no value, just as an index past the end or params that
// are not an array.
std::optional<std::string> string_param(const nlohmann::ordered_json& params, std::size_t i) {
    if (!params.is_array() || i >= params.size() || !params[i].is_string()) return std::nullopt;
    return params[i].get<std::string>();
}

}  // namespace

std::size_t white_space_at(std::string_view t, std::size_t pos) {
    if (pos >= t.size()) return 0;
    // Read as unsigned: where char is signed, the comparisons with 0xC2 and the other lead bytes
    // could not match.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[pos + k]); };
    const unsigned char c = b(0);
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') return 1;
    // U+0085 and U+00A0. Each multi-byte test checks the remaining length first, so a sequence cut
    // off at the end of the text yields 0 instead of a read past it.
    if (c == 0xC2 && pos + 1 < t.size() && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c == 0xE1 && pos + 2 < t.size() && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && pos + 2 < t.size()) {
        if (b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
        if (b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    }
    if (c == 0xE3 && pos + 2 < t.size() && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trim_leading_white_space(std::string_view text) {
    // Ends at the end of the text too, because white_space_at answers 0 there.
    std::size_t i = 0;
    while (std::size_t w = white_space_at(text, i)) i += w;
    return text.substr(i);
}

// "INSERT OR REPLACE INTO Orders(id)" gives table "orders" and op "INSERT": the search for INTO
// steps over the words between. Text that opens with another keyword, such as SELECT, gives none.
std::optional<WriteTarget> parse_write_target(std::string_view sql) {
    const std::string_view s = trim_leading_white_space(sql);
    std::string op;
    std::string_view rest;
    if (starts_with_keyword(s, 0, "INSERT") || starts_with_keyword(s, 0, "REPLACE")) {
        const std::size_t into = find_keyword(s, "INTO");
        if (into == std::string_view::npos) return std::nullopt;
        op = "INSERT";
        rest = s.substr(into + 4);
    } else if (starts_with_keyword(s, 0, "UPDATE")) {
        op = "UPDATE";
        // The 6 is the length of "UPDATE", as the 4 in the other branches is that of "INTO" and
        // "FROM"; the name is looked for behind the keyword.
        rest = s.substr(6);
    } else if (starts_with_keyword(s, 0, "DELETE")) {
        const std::size_t from = find_keyword(s, "FROM");
        if (from == std::string_view::npos) return std::nullopt;
        op = "DELETE";
        rest = s.substr(from + 4);
    } else {
        return std::nullopt;
    }
    const std::string_view name = trim_quotes(first_piece(rest));
    if (name.empty()) return std::nullopt;
    return WriteTarget{lower(name), op};
}

std::optional<std::string> tables_in_statement(std::string_view sql) {
    auto target = parse_write_target(sql);
    if (!target) return std::nullopt;
    return std::move(target->table);
}

// For "UPDATE t SET a = ?, b = ? WHERE id = ?" the answer is 2, since two marks stand before the
// one bound to id.
std::optional<std::size_t> where_id_param_index(std::string_view sql) {
    const std::size_t where = find_keyword(sql, "WHERE");
    if (where == std::string_view::npos) return std::nullopt;
    for (std::size_t from = where;;) {
        const std::size_t at = find_keyword(sql, "ID", from);
        if (at == std::string_view::npos) return std::nullopt;
        // Moved on before the tests below, so each `continue` resumes behind this match and the
        // loop ends.
        from = at + 1;
        // Skips names that merely end in id, such as business_id. A dot or an opening quote before
        // it is let through, so t.id and "id" still count.
        if (at > 0 && is_word(sql[at - 1])) continue;
        std::size_t i = at + 2;
        if (i >= sql.size() || is_word(sql[i])) continue;
        // Steps over the closing quote of a quoted name before the "=" is looked for.
        if (sql[i] == '"' || sql[i] == ']' || sql[i] == '`') ++i;
        while (i < sql.size() && is_ascii_space(sql[i])) ++i;
        if (i >= sql.size() || sql[i] != '=') continue;
        ++i;
        while (i < sql.size() && is_ascii_space(sql[i])) ++i;
        if (i >= sql.size() || sql[i] != '?') continue;
        std::size_t count = 0;
        // Counts from the start of the statement, not from WHERE, because the params of a SET
        // clause come first in the same array.
        for (std::size_t k = 0; k < i; ++k) count += sql[k] == '?';
        return count;
    }
}

std::string entity_id_of_statement(std::string_view sql, const nlohmann::ordered_json& params, std::string_view op) {
    // An INSERT has no `id = ?`, so the position of the column is used as the parameter index:
    // columns (name, id) with params ["A", "x7"] give "x7".
    if (op == "INSERT") {
        const std::string_view s = trim_leading_white_space(sql);
        const std::size_t open = s.find('('), close = s.find(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
        const auto names = column_list(s);
        if (!names) return {};
        for (std::size_t i = 0; i < names->size(); ++i)
            if ((*names)[i] == "id") return string_param(params, i).value_or("");
        return {};
    }
    const auto i = where_id_param_index(sql);
    if (!i) return {};
    return string_param(params, *i).value_or("");
}

// Decides by the leading keyword, not by an op passed in, so it can be asked about any statement.
// The column's position is the parameter index here as well.
std::optional<std::string> insert_business_id(std::string_view sql, const nlohmann::ordered_json& params) {
    const std::string_view s = trim_leading_white_space(sql);
    if (!starts_with_keyword(s, 0, "INSERT") && !starts_with_keyword(s, 0, "REPLACE")) return std::nullopt;
    const auto names = column_list(s);
    if (!names) return std::nullopt;
    for (std::size_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == "business_id") return string_param(params, i);
    return std::nullopt;
}

}  // namespace qm::server
