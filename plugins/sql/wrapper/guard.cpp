#include "sql/wrapper/guard.h"

#include "sql/lib/errors.h"

#include <sqlite3.h>

#include <initializer_list>

namespace qm::sql {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The pragmas the front end sends, each in the forms it sends them: read
// (no value), with a name to look at (a table's columns, indexes, keys, or a
// check), or set to one of the listed values. Every other pragma and form is
// refused: the key and cipher pragmas, writable_schema, and those that would
// stop backups or durability (locking_mode, journal_mode other than WAL,
// synchronous) among them.
struct PragmaRule {
    std::string_view name;
    enum class Value { None, AnyName, Listed } value;
    std::initializer_list<std::string_view> listed = {};
};

const PragmaRule kPragmas[] = {
    {"journal_mode", PragmaRule::Value::Listed, {"wal"}},
    {"foreign_keys", PragmaRule::Value::Listed, {"on", "off", "true", "false", "yes", "no", "1", "0"}},
    {"wal_checkpoint", PragmaRule::Value::Listed, {"passive", "full", "restart", "truncate"}},
    {"foreign_key_check", PragmaRule::Value::AnyName},
    {"foreign_key_list", PragmaRule::Value::AnyName},
    {"table_info", PragmaRule::Value::AnyName},
    {"table_xinfo", PragmaRule::Value::AnyName},
    {"index_list", PragmaRule::Value::AnyName},
    {"index_info", PragmaRule::Value::AnyName},
    {"index_xinfo", PragmaRule::Value::AnyName},
    {"integrity_check", PragmaRule::Value::AnyName},
    {"quick_check", PragmaRule::Value::AnyName},
    {"page_count", PragmaRule::Value::None},
    {"page_size", PragmaRule::Value::None},
    {"synchronous", PragmaRule::Value::None},
    {"temp_store", PragmaRule::Value::None},
    {"cache_size", PragmaRule::Value::None},
    {"user_version", PragmaRule::Value::None},
    {"data_version", PragmaRule::Value::None},
    {"cipher_version", PragmaRule::Value::None},
};

bool allowed_pragma(std::string_view name, const char* value) {
    for (const auto& rule : kPragmas) {
        if (!same_ci(name, rule.name)) continue;
        if (value == nullptr) return true;  // every listed pragma may be read
        if (rule.value == PragmaRule::Value::AnyName) return true;
        if (rule.value == PragmaRule::Value::None) return false;
        for (std::string_view v : rule.listed)
            if (same_ci(value, v)) return true;
        return false;
    }
    return false;
}

// Skips blanks and comments from `i`.
std::size_t skip_blank(std::string_view sql, std::size_t i) {
    for (;;) {
        while (i < sql.size() && (sql[i] == ' ' || (sql[i] >= '\t' && sql[i] <= '\r'))) ++i;
        if (sql.substr(i, 2) == "--") {
            const std::size_t end = sql.find('\n', i);
            if (end == std::string_view::npos) return sql.size();
            i = end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            const std::size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) return sql.size();
            i = end + 2;
        } else {
            return i;
        }
    }
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The token at `i` (a word, or a quoted name) and where it ends.
std::string_view token_at(std::string_view sql, std::size_t i, std::size_t& end) {
    end = i;
    if (i >= sql.size()) return {};
    const char q = sql[i];
    if (q == '"' || q == '`' || q == '[' || q == '\'') {
        const char close = q == '[' ? ']' : q;
        std::size_t j = i + 1;
        for (; j < sql.size(); ++j) {
            if (sql[j] != close) continue;
            if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                ++j;
                continue;
            }
            break;
        }
        end = j < sql.size() ? j + 1 : sql.size();
        return sql.substr(i, end - i);
    }
    while (end < sql.size() && is_word_char(sql[end])) ++end;
    if (end == i) ++end;
    return sql.substr(i, end - i);
}

}  // namespace

int guard_statement(void* context, int action, const char* a, const char* b, const char*, const char*) {
    auto& guard = *static_cast<StatementGuard*>(context);
    auto refuse = [&guard](std::string what) {
        if (guard.refused.empty()) guard.refused = std::move(what);
        return SQLITE_DENY;
    };
    switch (action) {
        // VACUUM rebuilds the database through a temporary one it attaches
        // with no file name, in a statement of the engine's own that runs
        // while VACUUM does. A statement the page sends never attaches: a
        // name is a file somewhere (VACUUM INTO's too), and even an unnamed
        // one would stay attached on a pooled connection.
        case SQLITE_ATTACH:
            if (!guard.preparing_page_text && a != nullptr && a[0] == '\0') return SQLITE_OK;
            return refuse("ATTACH");
        case SQLITE_DETACH: return refuse("DETACH");
        case SQLITE_PRAGMA:
            if (a == nullptr || !allowed_pragma(a, b)) return refuse(std::string("PRAGMA ") + (a != nullptr ? a : ""));
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (b != nullptr && same_ci(b, "load_extension")) return refuse("load_extension");
            return SQLITE_OK;
        case SQLITE_TRANSACTION:
            guard.controls_transaction = true;
            if (guard.in_bridge_transaction)
                return refuse(std::string(a != nullptr ? a : "a transaction statement") + kInBridgeTransaction);
            return SQLITE_OK;
        default: return SQLITE_OK;
    }
}

bool is_vacuum_into(std::string_view sql) {
    std::size_t end = 0;
    std::size_t i = skip_blank(sql, 0);
    if (!same_ci(token_at(sql, i, end), "vacuum")) return false;
    // VACUUM [schema] INTO file
    for (int words = 0; words < 2; ++words) {
        i = skip_blank(sql, end);
        if (same_ci(token_at(sql, i, end), "into")) return true;
        if (i >= sql.size()) return false;
    }
    return false;
}

std::string refusal_text(const std::string& what) {
    return database_error_text(SQLITE_AUTH, "not authorized: the database bridge refuses " + what +
                                                 "; it reads and writes its own database only");
}

}  // namespace qm::sql
