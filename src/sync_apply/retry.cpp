/*
 * Works through the pulled events still marked apply_failed and lands those that would not undo a
 * newer write. Each pass of the heal reads the candidates afresh, gets a verdict on each from the
 * guard, and then leaves the event alone, clears its mark without running it, or replays its own
 * or a rebuilt payload. The mark in event_log is the state the steps share: clearing it takes an
 * event out of the next read and makes it count as a landed write when other events are judged.
 * The heal issues its own BEGIN, so the connection must have no transaction open when it is
 * called.
 */
#include "sync_apply/retry.h"

#include "db_crypto/database.h"
#include "sql/wrapper/connect.h"
#include "sync_apply/apply.h"
#include "sync_apply/replay.h"

#include <algorithm>

namespace qm::sync_apply {

namespace {

// A second pass matters for events the guard refused. An UPDATE at position 5 whose row is missing
// is set aside; if the INSERT at position 9 heals in the same pass, the next pass finds the row
// and can replay the UPDATE.
constexpr int kMaxPasses = 4;

RetryDecision aside(std::string reason) { return RetryDecision{RetryDecision::set_aside, {}, std::move(reason)}; }

// Every failure here answers false, which makes decide_retry set the event aside instead of
// replaying it.
bool row_exists(sqlite3* db, const std::string& table, const std::string& row_id) {
    // A table name cannot be bound, so it is spliced into the text below; a quote inside it would
    // end the quoted name early.
    if (table.find('"') != std::string::npos) return false;
    Stmt has_table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!has_table.ok()) return false;
    has_table.bind(1, table);
    if (has_table.run(true) != SQLITE_ROW) return false;
    Stmt has_row(db, "SELECT 1 FROM \"" + table + "\" WHERE id = ?1 LIMIT 1");
    if (!has_row.ok()) return false;
    has_row.bind(1, row_id);
    return has_row.run(true) == SQLITE_ROW;
}

// No value means the log could not be read, while an empty list means that nothing newer touched
// the row. The two must stay apart, because the empty list lets the event be replayed.
std::optional<std::vector<std::string>> later_payloads(sqlite3* db, const Candidate& c) {
    // INSERTs do not count against an UPDATE, so the one that brought the row in cannot block it.
    // They do count against other operations: a DELETE must not remove a row that was inserted
    // again later. Events logged without an entity id are matched by the row id occurring in their
    // payload text.
    const std::string writes = c.op == "UPDATE"
        ? "((entity_id = ?3 AND op <> 'INSERT') OR (COALESCE(entity_id, '') = '' AND op <> 'INSERT' AND "
          "instr(payload, ?3) > 0))"
        : "(entity_id = ?3 OR (COALESCE(entity_id, '') = '' AND instr(payload, ?3) > 0))";
    // An event without a server_seq counts as later than any position. With position 12,
    // server_seq 12 is left out, while 13 and NULL are taken. A pulled event counts only once it
    // has landed, since one still marked failed has changed nothing here.
    Stmt s(db,
           "SELECT payload FROM event_log WHERE id <> ?1 AND (server_seq IS NULL OR server_seq > ?2) AND "
           "(pulled_from IS NULL OR apply_failed = 0) AND " + writes);
    if (!s.ok()) return std::nullopt;
    s.bind(1, c.id).bind(2, std::optional(c.position)).bind(3, c.row_id);
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const unsigned char* p = sqlite3_column_text(s.get(), 0);
        out.emplace_back(p ? reinterpret_cast<const char*>(p) : "");
    }
    // A step that fails midway also ends the loop, and a shortened list could pass for proof that
    // nothing newer exists.
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
}

db_crypto::Status clear_apply_failed(sqlite3* db, const std::string& id) {
    Stmt s(db, "UPDATE event_log SET apply_failed = 0 WHERE id = ?1");
    // The mask keeps SQLite's primary code: the extended code 517 (SQLITE_BUSY_SNAPSHOT) becomes 5
    // (SQLITE_BUSY).
    if (!s.ok()) return db_crypto::Status::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    s.bind(1, id);
    if (s.run() != SQLITE_DONE) return db_crypto::Status::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    return db_crypto::done();
}

// The byte count keeps text with embedded NULs whole, and is asked for after the text so that it
// measures the UTF-8 form. NULL becomes an empty string.
std::string column_text(sqlite3_stmt* s, int i) {
    const unsigned char* p = sqlite3_column_text(s, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : "";
}

// Copies all candidates out before any is acted on, so that event_log is not written under an open
// read of it. Oldest first matters: when two set-aside events write the same row, the newer one
// must land last.
Result<std::vector<Candidate>> read_candidates(sqlite3* db) {
    Stmt s(db,
           "SELECT id, schema_version, payload, op, COALESCE(entity_type, ''), COALESCE(entity_id, ''), "
           "COALESCE(server_seq, seq), COALESCE(business_id, '') FROM event_log WHERE apply_failed = 1 AND pulled_from IS NOT NULL "
           "ORDER BY COALESCE(server_seq, seq)");
    if (!s.ok()) return Result<std::vector<Candidate>>::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    std::vector<Candidate> out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Candidate c;
        c.id = column_text(s.get(), 0);
        c.schema_version = sqlite3_column_int64(s.get(), 1);
        c.payload = column_text(s.get(), 2);
        c.op = column_text(s.get(), 3);
        c.table = column_text(s.get(), 4);
        c.row_id = column_text(s.get(), 5);
        c.position = sqlite3_column_int64(s.get(), 6);
        c.business_id = column_text(s.get(), 7);
        out.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) return Result<std::vector<Candidate>>::fail(db_error(db), rc & 0xFF);
    return out;
}

}  // namespace

// Whatever cannot be read or proved ends in set_aside. The business and schema checks come first
// because they hold for INSERTs too, which skip the later proof.
RetryDecision decide_retry(sqlite3* db, const Candidate& c, std::int64_t local_schema) {
    if (auto foreign = unheld_business_reason(db, c.business_id)) return aside(*foreign);
    if (c.schema_version > local_schema)
        return aside("captured on schema v" + std::to_string(c.schema_version) + " \xE2\x80\x94 this build is v" +
                     std::to_string(local_schema));
    if (c.op == "INSERT") return RetryDecision{RetryDecision::replay, {}, {}};
    if (c.row_id.empty()) return aside("no entity id \xE2\x80\x94 cannot prove it is still the row's latest write");
    // An UPDATE or DELETE that matches no row still succeeds in SQLite, so without this check the
    // event would be marked healed having done nothing.
    if (!row_exists(db, c.table, c.row_id))
        return aside("no " + c.table + " row " + c.row_id +
                     " here \xE2\x80\x94 replaying would change nothing and orphan its child rows");
    const auto later = later_payloads(db, c);
    if (!later) return aside("could not read the later events");
    if (later->empty()) return RetryDecision{RetryDecision::replay, {}, {}};
    const std::string refusal = std::to_string(later->size()) + " later event(s) write to the same row";
    if (c.op != "UPDATE") return aside(refusal);

    auto own = read_payload(c.payload);
    // A rebuilt payload holds one statement, so an event with several cannot be cut down field by
    // field.
    if (!own || own->size() != 1) return aside(refusal);
    const auto shape = parse_update_statement((*own)[0].sql);
    const Json& values = (*own)[0].params;
    if (!shape || values.size() < shape->set_columns.size()) return aside(refusal);
    // Names are kept as lower-case "table.column", so a later write to a like-named column of
    // another table does not count.
    std::vector<std::string> overwritten;
    for (const auto& text : *later) {
        auto payload = read_payload(text);
        if (!payload) return aside(refusal);
        for (const auto& st : *payload) {
            const auto other = parse_update_statement(st.sql);
            // A statement that is not a plain UPDATE may touch any column, so the fields it leaves
            // alone cannot be told.
            if (!other) return aside(refusal);
            for (const auto& col : other->set_columns) overwritten.push_back(other->table + "." + col);
        }
    }
    // Positions of the set columns nothing newer wrote. If the event sets price and stock and a
    // later one sets stock, kept is {0} and only price is replayed; if both were rewritten it is
    // empty and the event is resolved; if neither was, the event runs unchanged.
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < shape->set_columns.size(); ++k)
        if (std::find(overwritten.begin(), overwritten.end(), shape->table + "." + shape->set_columns[k]) ==
            overwritten.end())
            kept.push_back(k);
    if (kept.empty()) return RetryDecision{RetryDecision::resolved, {}, {}};
    if (kept.size() == shape->set_columns.size()) return RetryDecision{RetryDecision::replay, {}, {}};
    auto rebuilt = rebuild_update_statement(*shape, values, kept);
    if (!rebuilt) return aside(refusal);
    return RetryDecision{RetryDecision::replay_partial, std::move(*rebuilt), {}};
}

// A replay that fails only skips its event, while a failure of the log or the transaction ends the
// call. Events healed by then stay healed, but the report of them is not returned.
Result<RetryReport> heal_quarantined_events(sqlite3* db) {
    using R = Result<RetryReport>;
    const std::int64_t local_schema = local_schema_version(db);
    RetryReport report;
    // Both lists outlive a pass: an event is replayed at most once per call, while one set aside
    // is judged again in each pass but logged once.
    std::vector<std::string> tried, reported;
    const auto has = [](const std::vector<std::string>& list, const std::string& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const std::uint32_t before = report.healed;
        auto candidates = read_candidates(db);
        if (!candidates) return R::fail(candidates.error(), candidates.code());
        for (const Candidate& c : *candidates) {
            if (has(tried, c.id)) continue;
            const RetryDecision d = decide_retry(db, c, local_schema);
            const std::string who = "[sync apply] quarantined event " + c.id + " (" + c.table + ")";
            if (d.kind == RetryDecision::set_aside) {
                if (!has(reported, c.id)) {
                    reported.push_back(c.id);
                    log_line(who + " stays set aside \xE2\x80\x94 " + d.reason);
                }
                continue;
            }
            if (d.kind == RetryDecision::resolved) {
                if (auto r = clear_apply_failed(db, c.id); !r) return R::fail(r.error(), r.code());
                clear_apply_attempts(db, c.id);
                ++report.healed;
                report.healed_ids.push_back(c.id);
                log_line(who + " resolved \xE2\x80\x94 every field it wrote has since been overwritten by a change that landed");
                continue;
            }
            if (d.kind == RetryDecision::replay_partial)
                log_line(who + " replaying only the fields nothing newer has written");
            const std::string& payload = d.kind == RetryDecision::replay_partial ? d.payload : c.payload;
            tried.push_back(c.id);
            ++report.retried;
            // The replay and the clearing of the mark commit together, so an interruption cannot
            // leave an event replayed but still marked, or cleared but not replayed.
            if (auto r = exec(db, "BEGIN DEFERRED"); !r) return R::fail(r.error(), r.code());
            // Collected per event, so a replay that is rolled back adds no table to the report.
            AffectedTables tables;
            if (auto err = replay_event_payload(db, c.id, c.schema_version, local_schema, payload, tables)) {
                exec(db, "ROLLBACK");
                log_line("[sync apply] quarantined event " + c.id + " still cannot apply (stays set aside): " +
                         err->message);
                continue;
            }
            if (auto r = clear_apply_failed(db, c.id); !r) {
                exec(db, "ROLLBACK");
                return R::fail(r.error(), r.code());
            }
            if (auto r = exec(db, "COMMIT"); !r) {
                // SQLite may already have rolled back after a failed COMMIT; after a busy one the
                // transaction is still open and would make the next BEGIN fail.
                if (sqlite3_get_autocommit(db) == 0) exec(db, "ROLLBACK");
                return R::fail(r.error(), r.code());
            }
            clear_apply_attempts(db, c.id);
            report.affected_tables.insert(tables.begin(), tables.end());
            ++report.healed;
            report.healed_ids.push_back(c.id);
            log_line(who + " healed \xE2\x80\x94 replayed cleanly by this build");
        }
        // A pass that healed nothing gives the next one nothing new to decide on.
        if (report.healed == before) break;
    }
    return report;
}

Result<RetryReport> retry_quarantined_blocking(const std::filesystem::path& path, std::string_view key) {
    auto db = db_crypto::open_app_database(path, key);
    if (!db) return Result<RetryReport>::fail(db.error(), db.code());
    // Both settings belong to the connection, so they are made before the heal. A locked database
    // is waited for up to five seconds before a statement reports busy.
    if (auto r = exec(db->get(), std::string("PRAGMA busy_timeout=5000; PRAGMA synchronous=") + sql::kShopSynchronous + ";"); !r)
        return Result<RetryReport>::fail(r.error(), r.code());
    return heal_quarantined_events(db->get());
}

}  // namespace qm::sync_apply
