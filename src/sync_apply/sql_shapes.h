#pragma once
// The small SQL readers and writers that healing a replayed statement needs:
// plain INSERT and UPDATE statements with positional "?" values, and the
// statements rebuilt from them. They read only those forms (an INSERT with
// literals, an expression or ON CONFLICT after its values is not readable) and
// answer none for anything else; none of them fails otherwise. Keywords and
// names compare in ASCII lower case.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sync_apply {

using Json = nlohmann::ordered_json;

// One value of an INSERT's VALUES list: a "?" (numbered from 0 in order of
// appearance) or "null".
struct Slot {
    bool param = false;
    std::size_t index = 0;
};

struct InsertShape {
    std::string table;                       // lower case, unquoted
    std::vector<std::string> columns;        // lower case, unquoted
    std::optional<std::vector<Slot>> slots;  // none when VALUES cannot be read
};

struct UpdateShape {
    std::string table;
    std::vector<std::string> set_columns;  // set column k takes bound value k
    std::string tail;                      // from WHERE on, as written
};

// The identifier at `pos` and the position after it.
std::optional<std::pair<std::string, std::size_t>> unquote_identifier(std::string_view text, std::size_t pos);
std::optional<InsertShape> parse_insert_statement(std::string_view sql);
std::optional<std::vector<Slot>> split_sql_list(std::string_view text, std::size_t count);
std::optional<UpdateShape> parse_update_statement(std::string_view sql);

// Each set column but `left_out` as `"col" = ?`, quotes inside doubled.
std::vector<std::string> quoted_assignments(const std::vector<std::string>& set_columns,
                                            std::optional<std::size_t> left_out = std::nullopt);
// update "t" set <assignments> <tail>.
std::string update_text(const std::string& table, const std::vector<std::string>& assignments, const std::string& tail);
// A payload text of one UPDATE writing only the kept set columns, with the
// tail's values after theirs; none when the values do not cover the columns.
std::optional<std::string> rebuild_update_statement(const UpdateShape& shape, const Json& values,
                                                    const std::vector<std::size_t>& kept);
std::optional<std::string> as_insert_or_ignore(std::string_view sql);
std::string renamed_value(const std::string& value, const std::string& row_id);
std::optional<std::size_t> param_index_of_column(const InsertShape& shape, std::string_view column);
std::vector<std::string> conflict_columns_without_business_id(const std::vector<std::string>& columns);

// Text helpers shared by the replay.
std::string ascii_lower(std::string_view s);
bool is_sql_space(char c);
std::string_view trim_sql_space(std::string_view s);
std::string quoted_name(std::string_view name);
// The first `n` characters (not bytes) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace qm::sync_apply
