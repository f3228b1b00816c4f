#include "sql/wrapper/guard.h"

#include "sql/lib/errors.h"

#include <sqlite3.h>

namespace qm::sql {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool starts_ci(std::string_view a, std::string_view prefix) { return a.size() >= prefix.size() && same_ci(a.substr(0, prefix.size()), prefix); }

// The pragmas that set or change the key or the cipher, and the one that
// lets the schema table be written.
bool refused_pragma(std::string_view name, const char* value) {
    for (std::string_view k : {"key", "hexkey", "textkey", "rekey", "hexrekey", "writable_schema"})
        if (same_ci(name, k)) return true;
    // Reading the cipher's settings is harmless; setting them is not.
    return value != nullptr && (starts_ci(name, "cipher") || starts_ci(name, "kdf_iter") || starts_ci(name, "fast_kdf_iter"));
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
        // with no file name; a name is a file somewhere (VACUUM INTO's too).
        case SQLITE_ATTACH:
            if (a != nullptr && a[0] == '\0') return SQLITE_OK;
            return refuse("ATTACH");
        case SQLITE_DETACH: return refuse("DETACH");
        case SQLITE_PRAGMA:
            if (a != nullptr && refused_pragma(a, b)) return refuse(std::string("PRAGMA ") + a);
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (b != nullptr && same_ci(b, "load_extension")) return refuse("load_extension");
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
