#pragma once
// What the bridge's connections refuse: statements the front end never
// sends, which would write outside the bridge's own database (ATTACH,
// VACUUM INTO), change or drop its key (the key and rekey pragmas), let the
// schema table be edited (writable_schema) or load native code.
#include <string>
#include <string_view>

namespace qm::sql {

struct StatementGuard {
    // What the last statement prepared was refused for; empty when nothing was.
    std::string refused;
};

// The engine's authorizer; its argument is the connection's StatementGuard.
int guard_statement(void* guard, int action, const char* a, const char* b, const char* database, const char* inner);

// VACUUM with INTO, after comments and blanks: the engine asks no authorizer
// about VACUUM, so it is told by its words.
bool is_vacuum_into(std::string_view statement);

// The text of a refusal, as the front end receives it.
std::string refusal_text(const std::string& what);

}  // namespace qm::sql
