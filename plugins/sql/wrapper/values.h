#pragma once
// Conversions between JSON and SQLite values: binding a request's values to
// a statement's placeholders, and turning result values and rows into JSON.
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sql {

using Json = nlohmann::ordered_json;

// How one JSON value is bound to placeholder `index` of a statement; throws
// SqlPluginError with the engine's text when the engine refuses it.
using BindValue = void (*)(sqlite3_stmt* stmt, int index, const Json& value);
// The bridge's own rule: every number as a 64-bit float, booleans as the
// texts "true" and "false", lists and objects as compact JSON text. A string
// is bound without a copy: the value must outlive the statement's run.
void bind_bridge_value(sqlite3_stmt* stmt, int index, const Json& value);

// Binds values across one or more statements of a text, placeholder by
// placeholder in the order of SQLite's parameter numbers: bare "?" take the
// values in turn (the count runs on from statement to statement), "?N" and
// "$N" take value N. Throws SqlPluginError for a placeholder it does not
// support. Once a placeholder asks past the end of the values, it and all later
// ones stay unbound (NULL).
class Binder {
public:
    explicit Binder(const Json& values, BindValue bind_value = bind_bridge_value)
        : values_(values), bind_value_(bind_value) {}
    void bind(sqlite3_stmt* stmt);

private:
    const Json& values_;
    BindValue bind_value_;
    std::size_t next_bare_ = 0;
    bool exhausted_ = false;
};

// Binds values to one statement by the rules above.
void bind_json_args(sqlite3_stmt* stmt, const Json& values, BindValue bind_value = bind_bridge_value);

// One value, by the storage class SQLite reports for it.
Json sqlite_value_to_json(sqlite3_stmt* stmt, int column);
Json blob_to_json_array(const unsigned char* bytes, std::size_t size);

// One row as an object keyed by result column name, in column order; a
// repeated name stands where its first column is, with its last column's
// value.
struct Columns {
    std::vector<std::string> names;
    bool distinct = true;  // no name repeats: each row can be built without look-ups
};
Columns column_names(sqlite3_stmt* stmt);
Json row_to_json_object(sqlite3_stmt* stmt, const Columns& columns);

}  // namespace qm::sql
