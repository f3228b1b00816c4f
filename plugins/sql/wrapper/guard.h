#pragma once
// What the bridge's connections refuse: statements the front end never
// sends, which would write outside the bridge's own database (ATTACH,
// VACUUM INTO) or load native code, and every pragma but the few the front
// end sends, in the forms it sends them (so no key or cipher change, no
// writable schema, no exclusive lock, and no journal or sync setting that
// would stop backups or durability).
#include <string>
#include <string_view>

namespace qm::sql {

struct StatementGuard {
    // What the last statement prepared was refused for; empty when nothing was.
    std::string refused;
    // True while the text the page sent is being prepared; false while a
    // statement runs, when the engine may prepare statements of its own.
    bool preparing_page_text = false;
    // True while a statement of one of the bridge's numbered transactions is
    // prepared: it runs inside that transaction and may not end it, nor
    // begin another (COMMIT, END, ROLLBACK, BEGIN). Savepoints nest inside it
    // and never end it, so they are allowed.
    bool in_bridge_transaction = false;
    // Set when the statement prepared last begins or ends a transaction:
    // such a statement is never kept for reuse, so it always meets the check
    // above when prepared again.
    bool controls_transaction = false;
};

// The engine's authorizer; its argument is the connection's StatementGuard.
int guard_statement(void* guard, int action, const char* a, const char* b, const char* database, const char* inner);

// VACUUM with INTO, after comments and blanks: the engine asks no authorizer
// about VACUUM, so it is told by its words.
bool is_vacuum_into(std::string_view statement);

// What follows the statement's word in its refusal inside a transaction.
inline constexpr const char* kInBridgeTransaction =
    " inside one of its transactions, which only its own commit or rollback ends";

// The text of a refusal, as the front end receives it.
std::string refusal_text(const std::string& what);

}  // namespace qm::sql
