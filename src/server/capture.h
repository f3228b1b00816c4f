#pragma once
// The server's capture of its clients' writes into `event_log`, so that
// cloud sync carries the work of every device of the site. A row has the
// shape the front end's own capture writes (web/src/data/capture.ts): the
// client's device id, a running `seq` per device, `capture_seq` across all
// devices, the first captured statement's table, op and row id, and the
// payload {"statements":[{"sql":…,"params":[…]}]}.
//
// A write and its row always commit together: when the row cannot be
// written the write is rolled back and the caller answers the failure, so
// no captured write ever lands without its event. A write whose business
// cannot be found (no business row at all) stays without a row, with one
// line on standard error: there is nothing to sync it under.
//
// Only writes to kServerCapturedTables are captured; the list equals the
// front end's CAPTURED_TABLES, so a client's write is captured by the
// server exactly when the same write on a standalone device would be.
#include "server/db.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::server {

inline constexpr std::array<std::string_view, 41> kServerCapturedTables = {
    "businesses",     "locations",        "users",
    "roles",          "brands",           "product_categories",
    "products",       "variants",         "stocks",
    "serial_units",   "price_lists",      "price_list_items",
    "shifts",         "orders",           "order_items",
    "payments",       "regions",          "suppliers",
    "purchases",      "purchase_items",   "supplier_transactions",
    "customers",      "sales_invoices",   "sales_invoice_items",
    "customer_transactions", "stock_transfers", "stock_transfer_items",
    "promotions",     "expense_categories", "expenses",
    "ledger_accounts", "journal_entries", "journal_lines",
    "recipes",        "recipe_items",     "productions",
    "exchanges",      "exchange_items",   "stock_movements",
    "media_files",    "saved_reports",
};

bool is_captured_table(std::string_view table);

// True when parse_write_target reads the statement and its table is captured.
bool is_captured_statement(std::string_view sql);

// Writes one event row for the statements, which already ran inside the
// transaction the caller holds open on `conn` (under the lock that guards
// it). Statements on other tables are left out; none left, or no business
// to file them under, writes nothing. The engine's text when the row
// cannot be written; the transaction stays open and its fate is the
// caller's.
std::optional<std::string> capture_statements(DbConn& conn, const std::vector<Statement>& statements,
                                              const std::string& device_id);

// One client write on the writer, captured in the same transaction when its
// table is captured (otherwise run on its own, as run_client_write or
// run_client_read's writer step would). `form` is how the client sent it.
// Failed with the engine's text, the statement's or the capture's, and
// nothing changed.
RunResult execute_with_capture(ServerDb& db, std::string_view sql, const Json& params, const std::string& device_id,
                               StatementForm form);

// One event row for statements that ran earlier, uncaptured, in a
// transaction of its own on the writer. The engine's text on failure, with
// nothing written.
std::optional<std::string> capture_event_batch(ServerDb& db, const std::vector<Statement>& statements,
                                               const std::string& device_id);

// The look-ups a capture makes on `conn`, inside its transaction.
std::optional<std::string> business_id_of_target_row(DbConn& conn, std::string_view table, std::string_view sql,
                                                     const Json& params);
std::optional<std::string> first_live_business_id(DbConn& conn);
std::int64_t server_schema_version(DbConn& conn);

}  // namespace qm::server
