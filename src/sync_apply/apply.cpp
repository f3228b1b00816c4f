/*
 * Writes a batch of pulled events into the local database, replaying the statements of each one
 * and recording it in event_log. The batch first runs as one plain transaction; if an event or a
 * step inside it fails, that is rolled back and the batch runs again with a savepoint around each
 * event, which keeps what came before the failure. The pull cursor moves in the same transaction
 * as the events, so the two cannot drift apart. The failure count is written after the commit, and
 * the report is completed last.
 */
#include "sync_apply/apply.h"

#include "db_crypto/database.h"
#include "sql/wrapper/connect.h"
#include "sync_apply/replay.h"

#include <ctime>

namespace qm::sync_apply {

namespace {

// The prepared statements and the rollback texts must use the same name, so both are built from
// this constant.
constexpr const char* kSavepoint = "sync_event";
constexpr std::size_t kReasonChars = 500;

// The event that stopped the batch, kept until after the commit, when its attempt can be counted
// outside the transaction.
struct Pending {
    std::string id, text;
    bool transient = false;
};

// Ends the open transaction after a failure of the call itself.
template <typename T>
Result<T> abandon(sqlite3* db, const std::string& text, int code, bool in_savepoint) {
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE is what closes it. The
    // caller reads the error text and code beforehand, because these statements replace the
    // connection's last error.
    if (in_savepoint) {
        exec(db, std::string("ROLLBACK TO ") + kSavepoint);
        exec(db, std::string("RELEASE ") + kSavepoint);
    }
    // SQLite ends the transaction by itself on some errors, such as a full disk. Autocommit is 0
    // while one is still open, and only then is there something to roll back.
    if (sqlite3_get_autocommit(db) == 0) exec(db, "ROLLBACK");
    return Result<T>::fail(text, code);
}

}  // namespace

std::string utc_now_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local struct, so threads calling this together do not share a buffer.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::uint32_t read_apply_attempts(sqlite3* db, const std::string& event_id) {
    Stmt s(db, "SELECT attempts FROM pull_apply_attempts WHERE event_id = ?1");
    if (!s.ok()) return 0;
    s.bind(1, event_id);
    // Stops on the row, since the column can be read only while the statement stands on it; the
    // reset follows the read.
    if (s.run(true) != SQLITE_ROW) return 0;
    const auto n = sqlite3_column_int64(s.get(), 0);
    s.reset();
    return n < 0 ? 0 : static_cast<std::uint32_t>(n);
}

db_crypto::Status clear_apply_attempts(sqlite3* db, const std::string& event_id) {
    Stmt s(db, "DELETE FROM pull_apply_attempts WHERE event_id = ?1");
    // The mask cuts an extended SQLite result code down to its primary code.
    if (!s.ok()) return db_crypto::Status::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    s.bind(1, event_id);
    if (s.run() != SQLITE_DONE) return db_crypto::Status::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    return db_crypto::done();
}

Result<std::uint32_t> count_apply_attempt(sqlite3* db, const std::string& event_id, const std::string& failure) {
    const std::string now = utc_now_text();
    const std::string reason = first_chars(failure, kReasonChars);
    {
        // The first failure inserts a row with 1; a later one takes the conflict branch, where
        // `attempts` is the stored value, so 2 becomes 3.
        Stmt s(db,
               "INSERT INTO pull_apply_attempts (event_id, attempts, last_attempt_at, last_error) VALUES (?1, 1, ?2, ?3) "
               "ON CONFLICT(event_id) DO UPDATE SET attempts = attempts + 1, last_attempt_at = ?2, last_error = ?3");
        if (s.ok()) {
            s.bind(1, event_id).bind(2, now).bind(3, reason);
            if (s.run() == SQLITE_DONE) return read_apply_attempts(db, event_id);
        }
    }
    log_line("[sync apply] could not store the failure reason (" + db_error(db) +
             ") \xE2\x80\x94 recording the attempt without it");
    // The same count without the reason, so that a failure to store the text does not leave the
    // attempt uncounted.
    Stmt s(db,
           "INSERT INTO pull_apply_attempts (event_id, attempts, last_attempt_at) VALUES (?1, 1, ?2) "
           "ON CONFLICT(event_id) DO UPDATE SET attempts = attempts + 1, last_attempt_at = ?2");
    if (!s.ok()) return Result<std::uint32_t>::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    s.bind(1, event_id).bind(2, now);
    if (s.run() != SQLITE_DONE) return Result<std::uint32_t>::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    return read_apply_attempts(db, event_id);
}

// Tries three lookups in turn, each more general than the one before, and stops at the first that
// gives a text.
std::optional<std::string> database_business(sqlite3* db, const std::string& device_id) {
    const auto first_text = [&](const char* sql, const std::string* bound) -> std::optional<std::string> {
        Stmt s(db, sql);
        if (!s.ok()) return std::nullopt;
        if (bound) s.bind(1, *bound);
        // A NULL or a value of another type counts as no answer, as does an empty text below, so
        // the next lookup gets its turn.
        if (s.run(true) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) != SQLITE_TEXT) return std::nullopt;
        std::string v(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
        if (v.empty()) return std::nullopt;
        return v;
    };
    if (!device_id.empty())
        if (auto v = first_text("SELECT business_id FROM meta WHERE device_id = ?1 LIMIT 1", &device_id)) return v;
    if (auto v = first_text("SELECT business_id FROM meta WHERE business_id <> '' LIMIT 1", nullptr)) return v;
    return first_text("SELECT id FROM businesses ORDER BY created_at LIMIT 1", nullptr);
}

std::optional<std::string> foreign_business_reason(const std::optional<std::string>& own,
                                                   const std::string& event_business) {
    // An event without a business differs from a known `own` as well, and is named "(none)" in the
    // reason.
    if (!own || event_business == *own) return std::nullopt;
    return "of business " + (event_business.empty() ? std::string("(none)") : event_business) +
           ", not this database's business " + *own + " \xE2\x80\x94 never applied here";
}

std::optional<std::string> unheld_business_reason(sqlite3* db, const std::string& event_business) {
    // Asked without a device, so a `meta` row of any device can settle it. The cheap comparison
    // comes before the query on the held rows.
    const auto own = database_business(db);
    if (!own || event_business == *own) return std::nullopt;
    Stmt held(db,
              "SELECT 1 FROM businesses WHERE id = ?1 UNION ALL SELECT 1 FROM meta WHERE business_id = ?1 LIMIT 1");
    if (held.ok()) {
        held.bind(1, event_business);
        if (held.run(true) == SQLITE_ROW) return std::nullopt;
    }
    // Also reached when the query could not be prepared or run: the event then counts as one of a
    // business not held.
    return foreign_business_reason(own, event_business);
}

Result<ApplyReport> apply_on_connection(sqlite3* db, const std::vector<SyncEvent>& events,
                                        const std::string& my_device_id) {
    using R = Result<ApplyReport>;
    // Runs before the transaction because SQLite refuses to change `synchronous` inside one. The
    // timeout lets BEGIN IMMEDIATE wait up to 5 seconds for another writer, and the negative cache
    // size is in KiB.
    if (auto r = exec(db, std::string("PRAGMA busy_timeout=5000; PRAGMA synchronous=") + sql::kShopSynchronous +
                              "; PRAGMA cache_size=-32000; PRAGMA temp_store=MEMORY;");
        !r)
        return R::fail(r.error(), r.code());
    // A version that cannot be read comes back as 0, so events with a higher version are held
    // back.
    const std::int64_t local_schema = local_schema_version(db);

    // Prepared once and kept across the events of the call.
    Stmt count(db, "SELECT COUNT(*) FROM event_log WHERE id = ?1");
    // COALESCE keeps a value that is already stored and fills in only what is still NULL.
    Stmt backfill(db,
                  "UPDATE event_log SET server_seq = COALESCE(server_seq, ?1), server_at = COALESCE(server_at, ?2), "
                  "pushed_at = COALESCE(pushed_at, ?3) WHERE id = ?4");
    Stmt insert(db,
                "INSERT INTO event_log (id, business_id, device_id, seq, server_seq, schema_version, parent_event_id, "
                "entity_type, entity_id, op, payload, applied_at, server_at, pushed_at, pulled_from, compacted, "
                "apply_failed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 0, ?16)");
    Stmt clear_attempts(db, "DELETE FROM pull_apply_attempts WHERE event_id = ?1");
    Stmt savepoint(db, std::string("SAVEPOINT ") + kSavepoint);
    Stmt release(db, std::string("RELEASE ") + kSavepoint);
    // A statement that does not compile ends the call here, before a transaction has begun.
    if (!count.ok() || !backfill.ok() || !insert.ok() || !clear_attempts.ok() || !savepoint.ok() || !release.ok())
        return R::fail(db_error(db), sqlite3_errcode(db) & 0xFF);
    ReplaySession replayed(db);
    // Read once: a batch never changes which business the database holds.
    const std::optional<std::string> own_business = database_business(db, my_device_id);

    // One pass over the batch in one transaction. The first pass goes without
    // the savepoints: when every event lands, as nearly always, it stands,
    // and its log lines are passed on. At the first failure of any kind it
    // is rolled back whole (its log lines dropped) and answers nothing; the
    // careful pass then does the batch again with a savepoint per event,
    // which answers the failure.
    const auto pass = [&](bool careful) -> std::optional<R> {
        // Takes the write lock at the start, so the reads below cannot go stale before the writes.
        // A failure here is answered from either pass, without a second try.
        if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) return R::fail(r.error(), r.code());
        // An empty answer means "do the batch again carefully"; the careful pass answers with a
        // real failure. `in_savepoint` must be true exactly when the event's savepoint is open.
        const auto fail_here = [&](bool in_savepoint) -> std::optional<R> {
            if (!careful) {
                exec(db, "ROLLBACK");
                return std::nullopt;
            }
            const std::string text = db_error(db);
            return abandon<ApplyReport>(db, text, sqlite3_errcode(db) & 0xFF, in_savepoint);
        };
        // In the first pass both of these answer true without touching the database.
        const auto begin_event = [&]() { return !careful || savepoint.run() == SQLITE_DONE; };
        const auto end_event = [&]() { return !careful || release.run() == SQLITE_DONE; };
        // Failed events are few: with none counted (and none counted while this
        // transaction holds the write lock), no event has a count to clear.
        const bool counted_any = [&] {
            // A table that cannot be read counts as having rows, so the clearing below is skipped
            // only when it is known to be empty.
            Stmt any(db, "SELECT 1 FROM pull_apply_attempts LIMIT 1");
            return !any.ok() || any.run(true) != SQLITE_DONE;
        }();

        ApplyReport report;
        std::optional<std::int64_t> highest;
        std::optional<Pending> pending;
        // Called for events that were stored or already present. The failing event and those
        // behind it do not raise the cursor by themselves.
        const auto note = [&](const SyncEvent& e) {
            if (e.server_seq && (!highest || *e.server_seq > *highest)) highest = e.server_seq;
        };
        const std::size_t n = events.size();
        for (std::size_t i = 0; i < n; ++i) {
            const SyncEvent& e = events[i];
            if (e.schema_version > local_schema) {
                report.update_required = true;
                // Counts this event too: stopping at index 2 of 5 holds back 3. A failing event is
                // reported as failed instead, so the count further down leaves it out and gives 2.
                report.held_back = static_cast<std::uint32_t>(n - i);
                break;
            }
            if (!begin_event()) return fail_here(false);
            count.bind(1, e.id);
            if (count.run(true) != SQLITE_ROW) return fail_here(true);
            const auto present = sqlite3_column_int64(count.get(), 0);
            // The statement still stands on its row, and SQLite refuses new bindings until it is
            // reset.
            count.reset();
            // Without a server time, the time the event was applied on its own device stands in.
            const std::string pushed_at = e.server_at.value_or(e.applied_at);
            // An event that is already logged is not replayed, so receiving it twice has no second
            // effect. It still raises the cursor.
            if (present > 0) {
                backfill.bind(1, e.server_seq).bind(2, e.server_at).bind(3, pushed_at).bind(4, e.id);
                if (backfill.run() != SQLITE_DONE) return fail_here(true);
                backfill.reset();
                if (!end_event()) return fail_here(true);
                note(e);
                ++report.skipped;
                continue;
            }
            // An event of another business is set aside as it came, its statements never run.
            const auto foreign = foreign_business_reason(own_business, e.business_id);
            bool set_aside = e.quarantine || foreign.has_value();
            if (!set_aside) {
                if (auto err = replay_event_payload(db, e.id, e.schema_version, local_schema, e.payload,
                                                    report.affected_tables, &replayed)) {
                    if (!careful) {
                        exec(db, "ROLLBACK");
                        return std::nullopt;
                    }
                    // Undoes this event's statements alone. The events before it have released
                    // their savepoints into the transaction and are committed below.
                    exec(db, std::string("ROLLBACK TO ") + kSavepoint);
                    exec(db, std::string("RELEASE ") + kSavepoint);
                    report.failed = 1;
                    // Copied out of the event and the error, because both are used again after the
                    // commit.
                    pending = Pending{e.id, err->message, err->transient};
                    report.held_back = static_cast<std::uint32_t>(n - i - 1);
                    break;
                }
            }
            insert.bind(1, e.id).bind(2, e.business_id).bind(3, e.device_id).bind(4, std::optional(e.seq));
            insert.bind(5, e.server_seq).bind(6, std::optional(e.schema_version)).bind(7, e.parent_event_id);
            insert.bind(8, e.entity_type).bind(9, e.entity_id).bind(10, e.op).bind(11, e.payload).bind(12, e.applied_at);
            insert.bind(13, e.server_at).bind(14, pushed_at).bind(15, e.device_id);
            // apply_failed tells an event that was stored but not run from one that was replayed.
            insert.bind(16, std::optional<std::int64_t>(set_aside ? 1 : 0));
            if (insert.run() != SQLITE_DONE) return fail_here(true);
            insert.reset();
            if (counted_any) clear_attempts.bind(1, e.id).run();  // a failure here is harmless: the row is only a counter
            if (!end_event()) return fail_here(true);
            note(e);
            // The business is tested first, so an event that is both foreign and flagged
            // `quarantine` is logged with the business as the reason.
            if (foreign) {
                log_line("[sync apply] event " + e.id + " (" + e.entity_type + ") set aside: " + *foreign);
                ++report.quarantined;
            } else if (set_aside) {
                log_line("[sync apply] event " + e.id + " (" + e.entity_type +
                         ") quarantined \xE2\x80\x94 recorded WITHOUT applying so sync can continue; surfaced in sync status");
                ++report.quarantined;
            } else {
                ++report.applied;
            }
        }
        if (highest) {
            // MAX keeps the cursor from moving back: with 40 stored, a batch whose highest is 37
            // leaves 40. No savepoint is open here, hence fail_here(false).
            Stmt cursor(db, "UPDATE meta SET cloud_pull_cursor = MAX(cloud_pull_cursor, ?1) WHERE device_id = ?2");
            if (!cursor.ok()) return fail_here(false);
            cursor.bind(1, highest).bind(2, my_device_id);
            if (cursor.run() != SQLITE_DONE) return fail_here(false);
        }
        if (auto r = exec(db, "COMMIT"); !r) {
            // A commit refused as busy leaves the transaction open, and it must not stay so on a
            // connection the caller goes on using.
            if (sqlite3_get_autocommit(db) == 0) exec(db, "ROLLBACK");
            return R::fail(r.error(), r.code());
        }
        // Set by the careful pass alone. The events before the failure are committed by now, so a
        // failure to count cannot undo them.
        if (pending) {
            if (pending->transient) {
                report.failed_attempts = read_apply_attempts(db, pending->id);
                log_line("[sync apply] event " + pending->id +
                         " deferred \xE2\x80\x94 the database was unavailable, not a bad event (no attempt spent): " +
                         pending->text);
            } else {
                auto counted = count_apply_attempt(db, pending->id, pending->text);
                // If the count could not be stored, the report still goes out, with 0 attempts.
                report.failed_attempts = counted ? *counted : 0;
                log_line("[sync apply] event " + pending->id + " failed (attempt " +
                         std::to_string(report.failed_attempts) + " \xE2\x80\x94 retried until quarantined): " +
                         pending->text);
            }
            report.failed_event_id = pending->id;
            report.first_error = pending->text;
            report.failed_transient = pending->transient;
        }
        {
            // Read back instead of taken from `highest`, since the stored cursor may be further on
            // or the batch may have moved nothing. It stays empty without a row or with a NULL.
            Stmt cursor(db, "SELECT cloud_pull_cursor FROM meta WHERE device_id = ?1");
            if (cursor.ok()) {
                cursor.bind(1, my_device_id);
                if (cursor.run(true) == SQLITE_ROW && sqlite3_column_type(cursor.get(), 0) != SQLITE_NULL)
                    report.last_server_seq = sqlite3_column_int64(cursor.get(), 0);
                cursor.reset();
            }
        }
        return R(std::move(report));
    };
    {
        // Collects the log lines of the first pass. Leaving the block without release() drops
        // them, so the second pass does not log the same events twice.
        HeldLog held;
        if (auto quick = pass(false)) {
            held.release();
            return std::move(*quick);
        }
    }
    // The careful pass has no path that answers empty: both empty returns are taken only when
    // `careful` is false.
    return std::move(*pass(true));
}

Result<ApplyReport> apply_pulled_events(const std::filesystem::path& path, std::string_view key,
                                        const std::vector<SyncEvent>& events, const std::string& my_device_id) {
    // `db` stays in scope until the call below returns, as that works on the bare handle.
    auto db = db_crypto::open_app_database(path, key);
    if (!db) return Result<ApplyReport>::fail(db.error(), db.code());
    return apply_on_connection(db->get(), events, my_device_id);
}

}  // namespace qm::sync_apply
