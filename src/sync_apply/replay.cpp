/*
 * Replays the SQL writes carried by a sync event on the local database, one statement after
 * another. replay_event_payload decodes the payload, puts an authorizer in force, checks which
 * table a statement writes and runs it, either newly compiled or from the session's cache. A
 * failed statement goes first to the healing for older schemas, then to the resolution of unique
 * conflicts, and ends the replay with an error if neither handles it. Nothing here begins or rolls
 * back a transaction, so writes made before an error are still in place when the error is
 * returned. Names of written tables gather in the caller's set.
 */
#include "sync_apply/replay.h"

#include "server/write_rules.h"

#include <algorithm>

namespace qm::sync_apply {

namespace {

// Cap on how much of a statement's text is quoted in an error message.
constexpr std::size_t kSqlQuote = 160;
constexpr const char* kUniqueFailed = "UNIQUE constraint failed";

struct ColumnRename {
    std::string_view table, old_column, new_column;  // an empty new column: dropped
};
// A pair with a new name is rewritten in place by without_column; for the others the column and
// its value are taken out of the statement.
constexpr ColumnRename kColumnRenames[] = {
    {"serial_units", "search_imei", "search_serial"},
    {"serial_units", "imei1", ""},
    {"serial_units", "imei2", ""},
};

// `changes` has meaning only when `ok` is set, `error` and `code` only when the database reported
// a failure. With `more_sql` both stay empty, so callers must test that flag separately.
struct RunOutcome {
    bool ok = false;
    bool more_sql = false;  // the text holds a further statement; nothing ran
    int changes = 0;
    std::string error;
    int code = 0;
};

// Steps a prepared statement to its end with its values, then resets it.
RunOutcome step_with(sqlite3* db, sqlite3_stmt* stmt, const Json& params) {
    // The loop stops at the shorter of markers and values: surplus values are ignored, and a
    // marker without a value stays NULL. With three markers and two values, the third binds
    // nothing.
    RunOutcome out;
    const int count = sqlite3_bind_parameter_count(stmt);
    if (params.is_array())
        for (int i = 0; i < count && static_cast<std::size_t>(i) < params.size(); ++i)
            bind_json_value(stmt, i + 1, params[static_cast<std::size_t>(i)]);
    int rc = SQLITE_ROW;
    // Rows are thrown away, but the statement must still be stepped until it reports its end
    // before the outcome is known.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) {
        out.ok = true;
        // Must be read before another write runs on this connection, which would replace the
        // count. Rows changed by triggers are not in it.
        out.changes = sqlite3_changes(db);
    } else {
        // The text is copied at once, because later calls on the connection may overwrite the
        // message.
        out.error = sqlite3_errmsg(db);
        // The low byte is the primary code, so an extended one such as 2067 (unique constraint)
        // becomes 19 (constraint).
        out.code = rc & 0xFF;
    }
    sqlite3_reset(stmt);
    // A reset keeps bound values. Without this, a cached statement run again with fewer values
    // would reuse those of its previous run.
    sqlite3_clear_bindings(stmt);
    return out;
}

// Runs one statement once with its values. A text that holds more than one
// statement is refused before anything runs. With a cache, a new statement
// is kept under its text with the table it writes.
RunOutcome run_sql(sqlite3* db, const std::string& sql, const Json& params, ReplaySession* cache = nullptr,
                   const std::string& table = {}) {
    RunOutcome out;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const char* end = sql.c_str() + sql.size();
    // The authorizer is consulted while the text is compiled, so a denied action comes back here
    // as an error and nothing has run.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        out.error = sqlite3_errmsg(db);
        out.code = rc & 0xFF;
        return out;
    }
    // Compiles what follows the first statement without running it. Trailing blanks or a comment
    // give no statement and the loop moves on; a second statement, text that does not compile, or
    // a lack of progress refuses the whole text.
    while (tail != nullptr && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* after = nullptr;
        const int r = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &after);
        if (next != nullptr || r != SQLITE_OK || after == tail) {
            sqlite3_finalize(next);
            sqlite3_finalize(stmt);
            out.more_sql = true;
            return out;
        }
        tail = after;
    }
    // Text with nothing to run, such as a lone comment, succeeds with zero changes.
    if (stmt == nullptr) {
        out.ok = true;
        return out;
    }
    out = step_with(db, stmt, params);
    // When keep() accepts the statement, the session owns it and finalizes it later; otherwise it
    // ends here. A statement that failed while running may be kept too, since step_with has reset
    // it.
    if (cache == nullptr || !cache->keep(sql, stmt, table)) sqlite3_finalize(stmt);
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The false marks the error as not transient: the same text would be refused again.
ReplayError not_replayable(const std::string& sql) {
    return ReplayError{"statement is not a replayable write: " + first_chars(sql, kSqlQuote), false};
}

std::optional<std::string> table_of(std::string_view sql) {
    auto t = server::parse_write_target(sql);
    if (!t) return std::nullopt;
    return t->table;
}

// The values match the markers of the new text by position, so the two must be changed together.
struct Healed {
    std::string sql;
    Json params;
};

// The statement without the missing column, or none.
std::optional<Healed> without_column(const std::string& sql, const Json& params, const std::string& table,
                                     const std::string& column) {
    for (const auto& r : kColumnRenames) {
        if (r.table != table || r.old_column != column || r.new_column.empty()) continue;
        const std::string fresh = quoted_name(r.new_column), stale = quoted_name(r.old_column);
        // If the statement already sets the new column, renaming would name it twice. Leaving the
        // loop lets the code below remove the old column instead.
        if (contains(sql, fresh)) break;
        const std::size_t at = sql.find(stale);
        if (at == std::string::npos) break;
        std::string text = sql;
        // Replaces the first quoted occurrence only. The markers keep their places, so the values
        // pass through unchanged.
        text.replace(at, stale.size(), fresh);
        return Healed{text, params};
    }
    if (auto upd = parse_update_statement(sql)) {
        auto it = std::find(upd->set_columns.begin(), upd->set_columns.end(), column);
        if (it == upd->set_columns.end()) return std::nullopt;
        const std::size_t idx = static_cast<std::size_t>(it - upd->set_columns.begin());
        // The last remaining assignment cannot be removed, as an update needs at least one. The
        // values must also cover the assigned columns, because a column's position is used as the
        // position of its value.
        if (upd->set_columns.size() == 1 || !params.is_array() || params.size() < upd->set_columns.size())
            return std::nullopt;
        // Assigning a, b and c with values [1, 2, 3, 9] and dropping b (position 1) leaves [1, 3,
        // 9]; the 9 still serves the part after the assignments.
        Json values = Json::array();
        for (std::size_t k = 0; k < params.size(); ++k)
            if (k != idx) values.push_back(params[k]);
        return Healed{update_text(upd->table, quoted_assignments(upd->set_columns, idx), upd->tail), values};
    }
    auto ins = parse_insert_statement(sql);
    if (!ins || !ins->slots || !params.is_array()) return std::nullopt;
    const auto& slots = *ins->slots;
    const auto param_slots = static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const Slot& s) {
        return s.param;
    }));
    // An exact match is required, since the slot indexes below are used to read the values without
    // a further range check.
    if (param_slots != params.size()) return std::nullopt;
    auto it = std::find(ins->columns.begin(), ins->columns.end(), column);
    if (it == ins->columns.end()) return std::nullopt;
    const std::size_t idx = static_cast<std::size_t>(it - ins->columns.begin());
    // Rebuilds the insert without the column. For columns a, b, c with slots (?, null, ?) and
    // values [1, 3], dropping c gives (?, null) and [1]. A slot that is not a parameter is written
    // as null.
    std::string names, marks;
    Json values = Json::array();
    for (std::size_t k = 0; k < ins->columns.size(); ++k) {
        if (k == idx) continue;
        names += (names.empty() ? "" : ", ") + quoted_name(ins->columns[k]);
        marks += std::string(marks.empty() ? "" : ", ") + (slots[k].param ? "?" : "null");
        if (slots[k].param) values.push_back(params[slots[k].index]);
    }
    return Healed{"insert into " + quoted_name(ins->table) + " (" + names + ") values (" + marks + ")", values};
}

// Healing for an event of an older schema; true when the statement is handled.
bool heal_older_schema(sqlite3* db, const std::string& event_id, const std::string& sql, const Json& params,
                       const std::string& error, std::int64_t event_schema, std::int64_t local_schema,
                       AffectedTables& tables) {
    const std::string versions =
        " (event schema v" + std::to_string(event_schema) + " < local v" + std::to_string(local_schema) + ")";
    // The table is gone from the newer schema, so the statement counts as handled without running,
    // and no table is reported as affected.
    if (contains(error, "no such table")) {
        log_line("[sync apply] event " + event_id + ": statement targets a table dropped by a later migration (" +
                 error + ") \xE2\x80\x94 skipped" + versions);
        return true;
    }
    // SQLite words a missing column differently for an insert's column list and for other
    // references. `skip` is the length of the matched phrase, 20 or 16 characters, so that the
    // name begins right after it.
    std::size_t at = error.find("has no column named ");
    std::size_t skip = 20;
    if (at == std::string::npos) {
        at = error.find("no such column: ");
        skip = 16;
    }
    if (at == std::string::npos) return false;
    // The name is the first word after the phrase, with surrounding double quotes removed.
    std::string_view rest = trim_sql_space(std::string_view(error).substr(at + skip));
    std::size_t word_end = 0;
    while (word_end < rest.size() && !is_sql_space(rest[word_end])) ++word_end;
    std::string_view column = rest.substr(0, word_end);
    while (!column.empty() && column.front() == '"') column.remove_prefix(1);
    while (!column.empty() && column.back() == '"') column.remove_suffix(1);
    const auto table = table_of(sql);
    if (!table || column.empty()) return false;
    const auto healed = without_column(sql, params, *table, std::string(column));
    if (!healed) return false;
    // The healed text is new, so its table is checked again before it runs.
    const auto healed_table = table_of(healed->sql);
    if (!healed_table || !is_replayable_table(*healed_table)) return false;
    const RunOutcome r = run_sql(db, healed->sql, healed->params);
    bool handled = r.ok;
    // The healed statement can itself meet a duplicate, which is then resolved with the healed
    // text and values, not the event's own. If that fails too, false sends the caller on with its
    // first error.
    if (!r.ok && !r.more_sql && contains(r.error, kUniqueFailed)) {
        const auto res = resolve_unique_conflict(db, healed->sql, healed->params, r.error);
        handled = res.kind != UniqueResolution::not_handled;
    }
    if (!handled) return false;
    log_line("[sync apply] event " + event_id + ": statement names `" + std::string(column) +
             "`, which a later migration replaced (" + error + ") \xE2\x80\x94 replayed against the current schema" +
             versions);
    tables.insert(*healed_table);
    return true;
}

bool run_ok(sqlite3* db, const std::string& sql, const Json& params) { return run_sql(db, sql, params).ok; }

// SQLite calls this while compiling a statement, and a denial makes the compilation fail. For the
// three row writes `a1` is the table name, and `trigger` is null unless the write comes from
// within a trigger or view.
int authorize(void*, int action, const char* a1, const char*, const char*, const char* trigger) {
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // A trigger's writes are the schema's own, made by the migrations.
            if (trigger != nullptr) return SQLITE_OK;
            // SQLite matches table names without regard to ASCII case while the list is compared
            // exactly, hence the lowering. A missing name is denied.
            return a1 != nullptr && is_replayable_table(ascii_lower(a1)) ? SQLITE_OK : SQLITE_DENY;
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_PRAGMA:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
        case SQLITE_ALTER_TABLE:
        case SQLITE_REINDEX:
        case SQLITE_ANALYZE:
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE: return SQLITE_DENY;
        // Other actions, among them selects, column reads and function calls, are allowed, as
        // replayable writes may contain them.
        default: return SQLITE_OK;
    }
}

// `active` points at the session's flag, read anew on each call. While it is off, the caller can
// run its own statements on the connection, transactions included, with the session still alive.
int authorize_switched(void* active, int action, const char* a1, const char* a2, const char* a3, const char* trigger) {
    return *static_cast<const bool*>(active) ? authorize(nullptr, action, a1, a2, a3, trigger) : SQLITE_OK;
}

}  // namespace

const std::vector<std::string_view>& captured_tables() {
    static const std::vector<std::string_view> t = {
        "businesses", "locations", "users", "roles", "brands", "product_categories", "products", "variants", "stocks",
        "serial_units", "price_lists", "price_list_items", "shifts", "orders", "order_items", "payments", "regions",
        "suppliers", "purchases", "purchase_items", "supplier_transactions", "customers", "sales_invoices",
        "sales_invoice_items", "customer_transactions", "stock_transfers", "stock_transfer_items", "promotions",
        "expense_categories", "expenses", "ledger_accounts", "journal_entries", "journal_lines", "recipes",
        "recipe_items", "productions", "exchanges", "exchange_items", "stock_movements", "media_files",
        "saved_reports"};
    return t;
}

// Events may still write to these. Where such a table no longer exists, heal_older_schema skips
// the statement if the event's schema is older than the local one.
const std::vector<std::string_view>& retired_tables() {
    static const std::vector<std::string_view> t = {"variant_attributes", "attribute_values", "attribute_definitions"};
    return t;
}

// The comparison is exact and the lists are in lower case, so a name in another case must be
// lowered first.
bool is_replayable_table(std::string_view table) {
    const auto& c = captured_tables();
    const auto& r = retired_tables();
    return std::find(c.begin(), c.end(), table) != c.end() || std::find(r.begin(), r.end(), table) != r.end();
}

// Tells failures that may pass if the event is tried again unchanged, such as a lock or a full
// disk, from those that lie in the statement or data. Extended codes count as their primary one:
// 517 (busy snapshot) becomes 5 (busy).
bool is_transient_code(int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL: return true;
        default: return false;
    }
}

// A connection has one authorizer at a time, so this replaces an earlier one. SQLite keeps the
// address of `active_`, so the session must stay where it is and die before the connection closes.
ReplaySession::ReplaySession(sqlite3* db, std::size_t limit) : db_(db), limit_(limit) {
    sqlite3_set_authorizer(db_, authorize_switched, &active_);
}

ReplaySession::~ReplaySession() {
    for (auto& [sql, kept] : map_) sqlite3_finalize(kept.stmt);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
}

const ReplaySession::Kept* ReplaySession::find(const std::string& sql) const {
    const auto it = map_.find(sql);
    return it == map_.end() ? nullptr : &it->second;
}

// False means the session is full or already holds this text; the statement then still belongs to
// the caller, who must finalize it.
bool ReplaySession::keep(const std::string& sql, sqlite3_stmt* stmt, const std::string& table) {
    if (map_.size() >= limit_) return false;
    return map_.emplace(sql, Kept{stmt, table}).second;
}

// For a replay without a session: the rules hold from making to destruction. The destructor leaves
// the connection with no authorizer rather than restoring an earlier one.
ReplayAuthorizer::ReplayAuthorizer(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, authorize, nullptr); }
ReplayAuthorizer::~ReplayAuthorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

// Handles inserts only. A clash on "id" is treated as the same row arriving again; a clash on one
// other column besides business_id keeps both rows by renaming the value in one. Whatever does not
// fit returns `none`, and the caller reports the original error.
UniqueResolution resolve_unique_conflict(sqlite3* db, const std::string& sql, const Json& values,
                                         const std::string& error_text) {
    UniqueResolution none;
    const std::string marker = "UNIQUE constraint failed: ";
    const std::size_t at = error_text.find(marker);
    if (at == std::string::npos) return none;
    std::vector<std::pair<std::string, std::string>> conflict;
    std::string_view list = std::string_view(error_text).substr(at + marker.size());
    // Splits the list in SQLite's message: "products.business_id, products.sku" gives (products,
    // business_id) and (products, sku). A piece without a dot names no column, so the conflict is
    // left unhandled.
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view piece = trim_sql_space(list.substr(0, comma));
        const std::size_t dot = piece.find('.');
        if (piece.empty() || dot == std::string_view::npos) return none;
        conflict.emplace_back(std::string(piece.substr(0, dot)), std::string(piece.substr(dot + 1)));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    const auto shape = parse_insert_statement(sql);
    if (!shape) return none;
    std::vector<std::string> columns;
    for (const auto& [table, column] : conflict) {
        // A clash in a table other than the insert's own, as a trigger's write can cause, is not
        // resolved.
        if (table != shape->table) return none;
        columns.push_back(column);
    }
    auto ignore = [&]() {
        const auto text = as_insert_or_ignore(sql);
        if (!text || !run_ok(db, *text, values)) return none;
        return UniqueResolution{UniqueResolution::ignored_duplicate, shape->table, {}};
    };
    if (std::find(columns.begin(), columns.end(), "id") != columns.end()) return ignore();
    if (!shape->slots || !values.is_array()) return none;
    const auto param_slots = static_cast<std::size_t>(
        std::count_if(shape->slots->begin(), shape->slots->end(), [](const Slot& s) { return s.param; }));
    if (param_slots != values.size()) return none;
    const auto business = conflict_columns_without_business_id(columns);
    // With business_id alone in the conflict there is no value that could be renamed.
    if (business.empty()) return none;
    const auto id_at = param_index_of_column(*shape, "id");
    if (!id_at || !values[*id_at].is_string()) return none;
    const std::string incoming = values[*id_at].get<std::string>();

    // Finds the local row holding the same key. Every conflicting column must be a parameter of
    // the insert, since its value is taken from there.
    std::string where;
    Json key = Json::array();
    for (const auto& c : columns) {
        const auto p = param_index_of_column(*shape, c);
        if (!p) return none;
        where += (where.empty() ? "" : " AND ") + quoted_name(c) + " = ?";
        key.push_back(values[*p]);
    }
    Stmt find(db, "SELECT id FROM " + quoted_name(shape->table) + " WHERE " + where + " LIMIT 1");
    if (!find.ok()) return none;
    for (std::size_t i = 0; i < key.size(); ++i) find.bind_json(static_cast<int>(i) + 1, key[i]);
    if (find.run(true) != SQLITE_ROW) return none;
    const unsigned char* raw = sqlite3_column_text(find.get(), 0);
    if (raw == nullptr) return none;
    // The copy is needed because SQLite's pointer is no longer valid after the reset, which also
    // ends the read before the same table is written.
    const std::string local(reinterpret_cast<const char*>(raw),
                            static_cast<std::size_t>(sqlite3_column_bytes(find.get(), 0)));
    find.reset();
    // Equal ids mean the row is already here. With several columns left besides business_id there
    // is no single one to rename, so the insert is repeated as one that ignores duplicates.
    if (local == incoming || business.size() > 1) return ignore();

    const std::string& c = business[0];
    const auto v_at = param_index_of_column(*shape, c);
    if (!v_at || !values[*v_at].is_string()) return none;
    const std::string v = values[*v_at].get<std::string>();
    UniqueResolution out{UniqueResolution::healed, shape->table, {}};
    // The row with the smaller id, compared byte by byte, keeps the value. The choice rests on the
    // ids alone, so it is the same whichever row arrived first: between "a1" and "b2", "b2" is
    // renamed on either device.
    if (incoming.compare(local) <= 0) {
        const std::string renamed = renamed_value(v, local);
        const Json set = Json::array({renamed, local});
        // The local row must give up the value first, or the insert below would hit the same
        // constraint again.
        if (!run_ok(db, "UPDATE " + quoted_name(shape->table) + " SET " + quoted_name(c) + " = ? WHERE id = ?", set))
            return none;
        if (!run_ok(db, sql, values)) return none;
        out.description =
            c + " '" + v + "': incoming row " + incoming + " kept it, local row " + local + " renamed to '" + renamed + "'";
    } else {
        const std::string renamed = renamed_value(v, incoming);
        Json changed = values;
        // Only the clashing value changes; the incoming row keeps its id and other values, so
        // later events can still find it by id.
        changed[*v_at] = renamed;
        if (!run_ok(db, sql, changed)) return none;
        out.description =
            c + " '" + v + "': local row " + local + " kept it, incoming row " + incoming + " stored as '" + renamed + "'";
    }
    return out;
}

std::optional<ReplayError> replay_event_payload(sqlite3* db, const std::string& event_id, std::int64_t event_schema,
                                                std::int64_t local_schema, std::string_view payload,
                                                AffectedTables& tables, ReplaySession* session) {
    // The whole payload is decoded before the first statement runs, so a malformed one changes
    // nothing.
    auto statements = read_payload(payload);
    if (!statements) return ReplayError{"invalid payload JSON: " + statements.error(), false};
    // Exactly one of the two is filled: the session's switch or an authorizer for this call. Both
    // end with the function, on the error returns as well.
    std::optional<ReplayAuthorizer> own;
    std::optional<ReplaySession::Guard> switched;
    if (session != nullptr) switched.emplace(*session);
    else own.emplace(db);
    for (std::size_t k = 0; k < statements->size(); ++k) {
        const Statement& st = (*statements)[k];
        // The table check is skipped for a cached statement, because a text enters the cache only
        // after passing it.
        const ReplaySession::Kept* kept = session != nullptr ? session->find(st.sql) : nullptr;
        std::optional<std::string> table;
        if (kept != nullptr) {
            table = kept->table;
        } else {
            table = table_of(st.sql);
            if (!table || !is_replayable_table(*table)) return not_replayable(st.sql);
        }
        const RunOutcome r = kept != nullptr ? step_with(db, kept->stmt, st.params)
                                             : run_sql(db, st.sql, st.params, session, *table);
        if (r.more_sql) return not_replayable(st.sql);
        if (r.ok) {
            // An update by id that matches no row means the row is missing here. Only the first
            // statement is tested; later ones may match nothing. SQLite counts matched rows even
            // if their values stay the same, so repeating an edit does not fail here.
            if (k == 0 && r.changes == 0) {
                const std::string lower = ascii_lower(st.sql);
                if (lower.rfind("update ", 0) == 0 && contains(lower, ".\"id\" = "))
                    return ReplayError{
                        "the row this event edits is not here \xE2\x80\x94 its first statement matched 0 rows: " +
                            first_chars(st.sql, kSqlQuote),
                        false};
            }
            tables.insert(*table);
            continue;
        }
        // Only an event from a strictly older schema may be rewritten. With equal versions, a
        // missing table or column stays an error.
        if (event_schema < local_schema &&
            heal_older_schema(db, event_id, st.sql, st.params, r.error, event_schema, local_schema, tables))
            continue;
        if (contains(r.error, kUniqueFailed)) {
            const auto res = resolve_unique_conflict(db, st.sql, st.params, r.error);
            if (res.kind == UniqueResolution::healed) {
                log_line("[sync apply] event " + event_id + ": duplicate resolved, both rows kept \xE2\x80\x94 " +
                         res.description);
                tables.insert(res.table);
                continue;
            }
            if (res.kind == UniqueResolution::ignored_duplicate) {
                log_line("[sync apply] event " + event_id + ": row already present (" + r.error +
                         ") \xE2\x80\x94 re-applied as INSERT OR IGNORE");
                tables.insert(*table);
                continue;
            }
        }
        // Text and code come from the statement's first failure, not from the attempts to heal it.
        // The code decides whether the error is marked as transient.
        return ReplayError{r.error + " \xE2\x80\x94 in: " + first_chars(st.sql, kSqlQuote), is_transient_code(r.code)};
    }
    return std::nullopt;
}

}  // namespace qm::sync_apply
