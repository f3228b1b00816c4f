#include "sql/wrapper/statement.h"

#include "sql/lib/errors.h"
#include "sql/wrapper/limits.h"

#include <climits>
#include <functional>
#include <memory>

namespace qm::sql {

namespace {

[[noreturn]] void throw_engine_error(sqlite3* h) {
    throw SqlPluginError::sql(database_error_text(sqlite3_extended_errcode(h), sqlite3_errmsg(h)));
}

// A failed prepare or step: the guard's reason when it refused the
// statement, the bound's when it stopped it.
[[noreturn]] void throw_prepare_error(Db& db) {
    switch (db.bound.stop_reason()) {
        case StatementBound::Reason::TimeUp: throw SqlPluginError::sql(statement_time_up_text(db.statement_bound));
        case StatementBound::Reason::Closing:
        case StatementBound::Reason::Gone: throw SqlPluginError::sql(kStatementStoppedClosing);
        case StatementBound::Reason::None: break;
    }
    if (!db.guard.refused.empty()) {
        std::string what = std::move(db.guard.refused);
        db.guard.refused.clear();
        throw SqlPluginError::sql(refusal_text(what));
    }
    throw_engine_error(db.handle);
}

// The guard's refusal when it refused something, else `text`.
[[noreturn]] void throw_prepare_error_or(Db& db, const char* text) {
    if (!db.guard.refused.empty()) throw_prepare_error(db);
    throw SqlPluginError::sql(text);
}

sqlite3_stmt* prepare_guarded(Db& db, const char* p, const char* end, unsigned flags, const char** tail) {
    sqlite3_stmt* stmt = nullptr;
    db.guard.refused.clear();
    db.guard.controls_transaction = false;
    db.guard.preparing_page_text = true;
    const int rc = sqlite3_prepare_v3(db.handle, p, static_cast<int>(end - p), flags, &stmt, tail);
    db.guard.preparing_page_text = false;
    if (rc != SQLITE_OK) throw_prepare_error(db);
    if (stmt != nullptr && is_vacuum_into(std::string_view(p, static_cast<std::size_t>((*tail != nullptr && *tail > p ? *tail : end) - p)))) {
        sqlite3_finalize(stmt);
        throw SqlPluginError::sql(refusal_text("VACUUM INTO"));
    }
    return stmt;
}

// Collects a result set's rows for the answer, within kMaxResultBytes:
// each row is counted before it is converted, so a row past the bound is
// never built.
struct RowCollector {
    Json::array_t rows;
    std::size_t held = 0;
    void operator()(sqlite3_stmt* stmt, const Columns& names) {
        const int n = sqlite3_column_count(stmt);
        std::size_t cost = 64;
        for (int i = 0; i < n; ++i) cost += answer_cost(stmt, i);
        held += cost;
        if (held > kMaxResultBytes) throw SqlPluginError::sql(kResultTooLarge);
        rows.push_back(row_to_json_object(stmt, names));
    }
};

bool only_blanks(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') return false;
    return true;
}

// A kept statement holds nothing of the call once it has run: its values
// were bound without a copy.
struct ResetOnExit {
    sqlite3_stmt* stmt;
    ~ResetOnExit() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

template <typename OnRow>
void run_one(Db& db, sqlite3_stmt* stmt, Binder& binder, OnRow& on_row) {
    db.guard.refused.clear();
    ResetOnExit reset{stmt};
    sqlite3_reset(stmt);
    binder.bind(stmt);
    Columns names;
    bool named = false;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (!named) {
                names = column_names(stmt);
                named = true;
            }
            on_row(stmt, names);
        } else if (rc == SQLITE_DONE) {
            return;
        } else {
            // A statement prepared again after a schema change meets the guard here.
            throw_prepare_error(db);
        }
    }
}

// One call's text runs within the connection's statement bound.
struct Bounded {
    Db& db;
    explicit Bounded(Db& d) : db(d) { db.bound.arm(db.statement_bound); }
    ~Bounded() { db.bound.disarm(); }
};

template <typename OnRow>
void run_text(Db& db, std::string_view sql, const Json& values, OnRow on_row, SelectText texts = SelectText::Any) {
    if (db.handle == nullptr) throw SqlPluginError::sql("the connection is not open");
    Bounded bounded(db);
    if (sql.find('\0') != std::string_view::npos)
        throw SqlPluginError::sql("encountered unexpected or invalid data: the statement text holds a NUL character");
    if (sql.size() > static_cast<std::size_t>(INT_MAX))
        throw SqlPluginError::sql(database_error_text(SQLITE_TOOBIG, "string or blob too big"));
    Binder binder(values);
    if (sqlite3_stmt* cached = db.cache.find(sql)) {
        run_one(db, cached, binder, on_row);
        return;
    }
    const char* p = sql.data();
    const char* const end = p + sql.size();
    bool first = true;
    while (p < end) {
        const char* tail = nullptr;
        const unsigned flags = first ? SQLITE_PREPARE_PERSISTENT : 0;
        sqlite3_stmt* stmt = prepare_guarded(db, p, end, flags, &tail);
        if (tail == nullptr || tail <= p) tail = end;  // the engine always moves on; never loop in place
        if (stmt == nullptr) {  // only blanks or a comment
            p = tail;
            continue;
        }
        if (first && texts == SelectText::OneOrReads && !only_blanks(tail, end)) {
            db.guard.preparing_page_text = true;
            const TextRest rest = rest_of_text(db.handle, tail, end);
            db.guard.preparing_page_text = false;
            const bool first_reads = sqlite3_stmt_readonly(stmt) != 0 && sqlite3_column_count(stmt) > 0;
            if (rest == TextRest::Other || !first_reads) {
                sqlite3_finalize(stmt);
                throw_prepare_error_or(db, kSeveralNotReads);
            }
        }
        if (first && only_blanks(tail, end) && db.cache.capacity() > 0 && !db.guard.controls_transaction) {
            // A single statement: kept for the next call with the same text.
            db.cache.put(std::string(sql), stmt);
            run_one(db, stmt, binder, on_row);
            return;
        }
        // Several statements: each is prepared only after the one before it has
        // run, since it may use what that one created.
        std::unique_ptr<sqlite3_stmt, Finalizer> owned(stmt);
        run_one(db, stmt, binder, on_row);
        p = tail;
        first = false;
    }
}

}  // namespace

TextRest rest_of_text(sqlite3* db, const char* tail, const char* end) {
    if (tail == nullptr) return TextRest::Nothing;
    TextRest found = TextRest::Nothing;
    while (tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* after = nullptr;
        const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &after);
        if (rc != SQLITE_OK) return TextRest::Other;
        if (next != nullptr) {
            // A read answers rows: BEGIN, COMMIT and savepoints write nothing either, but they are no reads.
            const bool reads = sqlite3_stmt_readonly(next) != 0 && sqlite3_column_count(next) > 0;
            sqlite3_finalize(next);
            if (!reads) return TextRest::Other;
            found = TextRest::Reads;
        }
        if (after == nullptr || after <= tail) break;
        tail = after;
    }
    return found;
}

ExecOutcome run_execute(Db& db, std::string_view sql, const Json& values) {
    run_text(db, sql, values, [](sqlite3_stmt*, const Columns&) {});
    return ExecOutcome{static_cast<std::uint64_t>(sqlite3_changes64(db.handle)),
                       static_cast<std::int64_t>(sqlite3_last_insert_rowid(db.handle))};
}

Json run_select(Db& db, std::string_view sql, const Json& values, SelectText texts) {
    RowCollector collect;
    run_text(db, sql, values, std::ref(collect), texts);
    return Json(std::move(collect.rows));
}

Json run_read_only_select(Db& db, std::string_view sql, const Json& values) {
    if (db.handle == nullptr) throw SqlPluginError::sql("the connection is not open");
    Bounded bounded(db);
    if (sql.find('\0') != std::string_view::npos || sql.size() > static_cast<std::size_t>(INT_MAX))
        throw SqlPluginError::sql(kReadOnlyRefusal);
    // Asked of the engine, not read off the first word: a WITH that leads
    // into a write, a PRAGMA that sets something and a second statement
    // after the first are all refused.
    const char* tail = nullptr;
    const char* const end = sql.data() + sql.size();
    sqlite3_stmt* stmt = prepare_guarded(db, sql.data(), end, 0, &tail);
    std::unique_ptr<sqlite3_stmt, Finalizer> owned(stmt);
    if (stmt == nullptr || !sqlite3_stmt_readonly(stmt) || (tail != nullptr && !only_blanks(tail, end)))
        throw SqlPluginError::sql(kReadOnlyRefusal);
    Binder binder(values);
    RowCollector collect;
    run_one(db, stmt, binder, collect);
    return Json(std::move(collect.rows));
}

Json exec_answer(const ExecOutcome& outcome) {
    Json::array_t pair;
    pair.reserve(2);
    pair.emplace_back(outcome.rows_affected);
    pair.emplace_back(outcome.last_insert_id);
    return Json(std::move(pair));
}

void run_plain(Db& db, const char* sql) {
    if (db.handle == nullptr) throw SqlPluginError::sql("the connection is not open");
    if (sqlite3_exec(db.handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw_engine_error(db.handle);
}

}  // namespace qm::sql
