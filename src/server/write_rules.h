#pragma once
// The few facts read off the text of a write statement, by fixed and shallow
// rules that never parse SQL: the table written and the kind of write, the
// row's id and the business of an INSERT. They are pure and never fail; text
// that does not fit yields none or an empty id. Events captured on one device
// are read again by these rules on another, so they are a contract with
// stored data: tests/fixtures/write_rules.json holds the cases that the
// front end's reading of the same texts is held to as well.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::server {

struct WriteTarget {
    std::string table;  // lower case, quote characters trimmed
    std::string op;     // "INSERT" (REPLACE included), "UPDATE" or "DELETE"
    bool operator==(const WriteTarget&) const = default;
};

std::optional<WriteTarget> parse_write_target(std::string_view sql);
std::optional<std::string> tables_in_statement(std::string_view sql);
// Zero-based index of the parameter bound to `id = ?` after WHERE.
std::optional<std::size_t> where_id_param_index(std::string_view sql);
std::string entity_id_of_statement(std::string_view sql, const nlohmann::ordered_json& params, std::string_view op);
std::optional<std::string> insert_business_id(std::string_view sql, const nlohmann::ordered_json& params);

// Bytes of the Unicode white space character at `pos`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos);
std::string_view trim_leading_white_space(std::string_view text);

}  // namespace qm::server
