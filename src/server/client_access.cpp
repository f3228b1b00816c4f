/*
 * Decides from constant tables what a counter may write and read, and builds the triggers that
 * check the business of new rows. The engine's action code becomes one bit, which is tested
 * against the bits of the matching table entry; a table without an entry is refused. The triggers
 * add what those rules cannot see, since the rules get only names while a trigger sees the values
 * of the row. The same allow-list feeds counter_tables, so the two cannot drift apart.
 */
#include "server/client_access.h"

#include <sqlite3.h>

#include <string_view>

namespace qm::server {

namespace {

// Each kind is a bit of its own, so All is 1 + 2 + 4 = 7 and a right is tested with a single AND.
enum Writes : unsigned { Insert = 1, Update = 2, Delete = 4, All = Insert | Update | Delete };

struct TableAccess {
    std::string_view table;
    unsigned writes;
};

// The allow-list: a table missing here is refused to every counter.
constexpr TableAccess kCounterTables[] = {
    // sales, the till and its shifts
    {"orders", All}, {"order_items", All}, {"payments", All}, {"shifts", All},
    // invoices, exchanges and returns
    {"sales_invoices", All}, {"sales_invoice_items", All}, {"exchanges", All}, {"exchange_items", All},
    // purchases and suppliers
    {"purchases", All}, {"purchase_items", All}, {"suppliers", All}, {"supplier_transactions", All},
    // customers and their areas
    {"customers", All}, {"customer_transactions", All}, {"regions", All},
    // catalogue and stock
    {"brands", All}, {"product_categories", All}, {"products", All}, {"variants", All}, {"stocks", All},
    {"stock_movements", All}, {"serial_units", All}, {"price_lists", All}, {"price_list_items", All},
    {"stock_transfers", All}, {"stock_transfer_items", All}, {"promotions", All}, {"recipes", All},
    {"recipe_items", All}, {"productions", All}, {"media_files", All},
    // money
    {"expense_categories", All}, {"expenses", All}, {"ledger_accounts", All}, {"journal_entries", All},
    {"journal_lines", All},
    {"saved_reports", All},
    // what was done, by whom: added to, never rewritten
    {"audit_logs", Insert},
};

// Columns no update from a counter may set, on any table.
constexpr std::string_view kFixedColumns[] = {"business_id"};

struct SecretColumn {
    std::string_view table;
    std::string_view column;
};
constexpr SecretColumn kSecretColumns[] = {{"users", "pin_hash"}};

// 0 shares no bit with any entry, so an action other than these three is refused even where All is
// allowed.
unsigned write_of(int action) {
    switch (action) {
        case SQLITE_INSERT: return Insert;
        case SQLITE_UPDATE: return Update;
        case SQLITE_DELETE: return Delete;
        default: return 0;
    }
}

const char* verb_of(unsigned write) {
    switch (write) {
        case Insert: return "adding rows to ";
        case Update: return "changing ";
        default: return "deleting from ";
    }
}

}  // namespace

// The loop ends when either name runs out, and the last line then asks that both did: "order"
// against "orders" stops at index 5, where the second still has a letter, and gives false.
bool same_name(const char* a, std::string_view b) {
    if (a == nullptr) return false;
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return a[i] == '\0' && i == b.size();
}

std::optional<std::string> refused_counter_write(int action, const char* table, const char* column) {
    const unsigned write = write_of(action);
    // A std::string must not be built from a null pointer; a null table matches no entry below and
    // ends in the refusal.
    const std::string name = table ? table : "";
    for (const auto& entry : kCounterTables) {
        if (!same_name(table, entry.table)) continue;
        // An update of audit_logs tests 1 & 2 = 0 and gives "changing audit_logs from a counter".
        if ((entry.writes & write) == 0) return verb_of(write) + name + " from a counter";
        // The column matters for an update alone: orders passes the test above with 7 & 2 = 2, yet
        // setting its business_id is still refused.
        if (write == Update)
            for (auto fixed : kFixedColumns)
                if (same_name(column, fixed)) return "changing " + name + "." + std::string(fixed) + " from a counter";
        return std::nullopt;
    }
    return "a write to " + name + " from a counter (it is changed on the server device)";
}

bool is_secret_column(const char* table, const char* column) {
    // Both names must match, so a pin_hash column of another table is not secret.
    for (const auto& secret : kSecretColumns)
        if (same_name(table, secret.table) && same_name(column, secret.column)) return true;
    return false;
}

}  // namespace qm::server

namespace qm::server {

std::vector<std::string> counter_tables() {
    std::vector<std::string> out;
    for (const auto& entry : kCounterTables) out.emplace_back(entry.table);
    return out;
}

std::vector<std::string> business_check_statements(const std::vector<std::string>& tables) {
    std::vector<std::string> out;
    for (const auto& table : tables) {
        // Table names come from the allow-list above, never from a client.
        const std::string name = "qm_own_business_" + table;
        // Each table gives two statements to be run in this order; dropping first lets the list
        // run again on a connection that already has the triggers.
        out.push_back("DROP TRIGGER IF EXISTS temp." + name);
        // NULL needs its own test, because NULL NOT IN (...) is NULL over a list with rows and the
        // trigger would not fire. ABORT undoes the statement but leaves the transaction open. The
        // refusal text sits inside a quoted SQL literal, so it must hold no single quote.
        out.push_back("CREATE TEMP TRIGGER " + name + " BEFORE INSERT ON main." + table +
                      " WHEN EXISTS (SELECT 1 FROM main.businesses WHERE deleted_at IS NULL) AND (NEW.business_id IS NULL OR"
                      " NEW.business_id NOT IN (SELECT id FROM main.businesses WHERE deleted_at IS NULL)) BEGIN SELECT RAISE(ABORT, '" +
                      std::string(kOtherBusinessRefused) + "'); END");
    }
    return out;
}

}  // namespace qm::server
