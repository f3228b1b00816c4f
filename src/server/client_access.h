#pragma once
// What a paired counter may do to the shop's database, as one table: the
// tables a counter's own screens write (sales, invoices, purchases,
// exchanges, payments, expenses, shifts, stock, catalogue, parties, the
// ledger, saved reports and media), and with which kinds of write. Every
// other table is refused: who may sign in and with what rights (users,
// roles), the device's own record and settings (meta, devices, businesses,
// locations), the event log and the sync state; those are changed on the
// server device itself. No update moves a row to another business, and no
// insert writes a row of another business.
//
// Secret columns (the staff's PIN hashes) read as NULL to a counter
// wherever they appear: a plain column, a sub-select, a CTE, a view, a JSON
// function, a WHERE clause. A counter's sign-in is checked by the server
// (server/signin.h).
//
// The engine asks these rules for every table and column a statement
// touches while it is prepared (sqlite3_set_authorizer), so they hold for
// every form of statement: upserts, triggers a client could not have made,
// sub-selects and CTEs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::server {

// What is refused for a write the engine reports (SQLITE_INSERT, _UPDATE or
// _DELETE on `table`, `column` for an UPDATE), or none when a counter may
// make it. Names are matched in any ASCII letter case.
std::optional<std::string> refused_counter_write(int action, const char* table, const char* column);

// The statements that make the check of a new row's business for the given
// tables, or that drop it: temporary triggers on the connection, so the
// engine holds the check for every form of insert. A row may carry only a
// live business of this database (any, when it holds none). `tables` are
// the tables of the database that have a business_id column.
std::vector<std::string> business_check_statements(const std::vector<std::string>& tables);
// The allowed tables, for the caller that looks up which of them exist.
std::vector<std::string> counter_tables();
inline constexpr const char* kOtherBusinessRefused = "Statement refused: a row of another business is not allowed";

// True when the names are equal in any ASCII letter case; false for null.
bool same_name(const char* a, std::string_view b);

// True for a column no counter may read.
bool is_secret_column(const char* table, const char* column);

}  // namespace qm::server
