#include "sql/wrapper/values.h"

#include "lib/text.h"
#include "sql/lib/errors.h"

#include <cmath>
#include <limits>

namespace qm::sql {

namespace {

constexpr std::size_t kNoValue = std::numeric_limits<std::size_t>::max();

}  // namespace

void bind_bridge_value(sqlite3_stmt* stmt, int index, const Json& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
        case Json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
        case Json::value_t::string: {
            // Not copied: the call's arguments outlive the statement's run,
            // whose bindings are cleared when it ends (a value of hundreds of
            // megabytes is held once, not twice).
            const auto& s = v.get_ref<const std::string&>();
            rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        // Every number is bound as a 64-bit float, integers included.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: rc = sqlite3_bind_double(stmt, index, v.get<double>()); break;
        case Json::value_t::boolean:
            rc = v.get<bool>() ? sqlite3_bind_text(stmt, index, "true", 4, SQLITE_STATIC)
                               : sqlite3_bind_text(stmt, index, "false", 5, SQLITE_STATIC);
            break;
        case Json::value_t::binary: {
            // A list of bytes read straight into bytes (host::is_byte_list): the same text as the list.
            const auto& bytes = v.get_binary();
            std::string text;
            text.reserve(bytes.size() * 4 + 2);
            text += '[';
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                if (k > 0) text += ',';
                text += std::to_string(bytes[k]);
            }
            text += ']';
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            // Lists and objects as compact JSON with object keys in ascending
            // byte order: the sorted JSON type reorders them, at any depth.
            const std::string text = nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3* db = sqlite3_db_handle(stmt);
        throw SqlPluginError::sql(database_error_text(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
    }
}

namespace {

// "123" → 122 (zero-based); kNoValue when it is no number from 1 up.
std::size_t number_index(std::string_view digits, bool& is_number) {
    is_number = !digits.empty();
    std::size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            is_number = false;
            return kNoValue;
        }
        if (n > (kNoValue - 9) / 10) return kNoValue - 1;  // absurdly large: past any end
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n == 0 ? kNoValue : n - 1;
}

}  // namespace

void Binder::bind(sqlite3_stmt* stmt) {
    sqlite3_clear_bindings(stmt);
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count && !exhausted_; ++i) {
        const char* raw = sqlite3_bind_parameter_name(stmt, i);
        std::size_t index = kNoValue;
        if (raw == nullptr) {
            index = next_bare_++;
        } else {
            const std::string_view name(raw);
            bool is_number = false;
            if (name[0] == '?') {
                index = number_index(name.substr(1), is_number);
            } else if (name[0] == '$') {
                index = number_index(name.substr(1), is_number);
                if (!is_number)
                    throw SqlPluginError::sql(
                        "encountered unexpected or invalid data: parameters with non-integer names are not "
                        "currently supported: " +
                        std::string(name.substr(1)));
            } else {
                throw SqlPluginError::sql("encountered unexpected or invalid data: unsupported SQL parameter format: " +
                                          std::string(name));
            }
            if (index == kNoValue) continue;  // "$0" names no value; it reads as NULL
        }
        const bool bytes = values_.is_binary();
        if (index >= (bytes ? values_.get_binary().size() : values_.size())) {
            exhausted_ = true;
            break;
        }
        // The values may be a list of bytes read straight into bytes: each is a number.
        if (bytes)
            bind_value_(stmt, i, Json(values_.get_binary()[index]));
        else
            bind_value_(stmt, i, values_[index]);
    }
}

void bind_json_args(sqlite3_stmt* stmt, const Json& values, BindValue bind_value) {
    Binder binder(values, bind_value);
    binder.bind(stmt);
}

Json blob_to_json_array(const unsigned char* bytes, std::size_t size) {
    Json::array_t out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) out.emplace_back(static_cast<std::uint64_t>(bytes[i]));
    return Json(std::move(out));
}

Json sqlite_value_to_json(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, column);
            if (!std::isfinite(d)) return Json(nullptr);
            return Json(d);
        }
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            const std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
            if (!is_valid_utf8(text)) return Json(nullptr);
            return Json(std::string(text));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
            return blob_to_json_array(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        }
        default: return Json(nullptr);
    }
}

Columns column_names(sqlite3_stmt* stmt) {
    const int n = sqlite3_column_count(stmt);
    Columns out;
    out.names.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        out.names.emplace_back(name ? name : "");
    }
    for (std::size_t a = 0; a < out.names.size() && out.distinct; ++a)
        for (std::size_t b = a + 1; b < out.names.size() && out.distinct; ++b)
            if (out.names[a] == out.names[b]) out.distinct = false;
    return out;
}

Json row_to_json_object(sqlite3_stmt* stmt, const Columns& columns) {
    Json::object_t row;
    const auto& names = columns.names;
    const int n = static_cast<int>(names.size());
    if (columns.distinct) {
        // The object is a list of pairs kept in insertion order: with no
        // repeated name, each pair goes straight to the end.
        row.reserve(names.size());
        for (int c = 0; c < n; ++c)
            row.Container::emplace_back(names[static_cast<std::size_t>(c)], sqlite_value_to_json(stmt, c));
    } else {
        for (int c = 0; c < n; ++c) row[names[static_cast<std::size_t>(c)]] = sqlite_value_to_json(stmt, c);
    }
    return Json(std::move(row));
}

}  // namespace qm::sql
