#pragma once
#include <optional>
// Applying a batch of pulled events: one immediate transaction per call and a
// savepoint per event, so that a failing event leaves no trace while the ones
// before it stay, committed together with the raised pull cursor. The batch
// stops at the first event that fails or that a newer schema captured; a
// failure of the event itself spends one attempt in pull_apply_attempts
// (written after the commit, so it survives the event's rollback), one of the
// database itself (busy, locked, out of memory or space, input or output,
// cannot open, locking protocol) spends none. An event is stored without its
// effect only when the front end flags it `quarantine`.
#include "sync_apply/event.h"

#include <filesystem>

namespace qm::sync_apply {

// Opens the file with its key on a connection of its own; the database's
// text on failure (nothing stays open then).
Result<ApplyReport> apply_pulled_events(const std::filesystem::path& path, std::string_view key,
                                        const std::vector<SyncEvent>& events, const std::string& my_device_id);

// The same on an open connection (no transaction running).
Result<ApplyReport> apply_on_connection(sqlite3* db, const std::vector<SyncEvent>& events,
                                        const std::string& my_device_id);

// Stored attempts of an event; 0 without a row or when the read fails.
std::uint32_t read_apply_attempts(sqlite3* db, const std::string& event_id);
db_crypto::Status clear_apply_attempts(sqlite3* db, const std::string& event_id);
// Counts one failure (its first 500 characters kept as the reason) and
// answers the new count; a table without last_error still counts.
Result<std::uint32_t> count_apply_attempt(sqlite3* db, const std::string& event_id, const std::string& failure);

// "%Y-%m-%d %H:%M:%S" of now, UTC.
std::string utc_now_text();

// The business this database holds: the `meta` row of the device (of any
// device when none is named), else its first `businesses` row; none when it
// holds neither. Events of any other business are never replayed here.
std::optional<std::string> database_business(sqlite3* db, const std::string& device_id = "");

// The reason an event of a business this database does not hold is set
// aside where no device is named (the retry of set-aside events): an event of
// any business the database holds a row of is its own; none when it holds no
// business yet.
std::optional<std::string> unheld_business_reason(sqlite3* db, const std::string& event_business);

// The reason an event of `event_business` is set aside on a database of
// `own`, or none when it is this database's business (or the database holds
// none yet, as a device joining a business does).
std::optional<std::string> foreign_business_reason(const std::optional<std::string>& own,
                                                   const std::string& event_business);

}  // namespace qm::sync_apply
