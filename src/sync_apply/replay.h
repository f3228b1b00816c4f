#pragma once
// Replaying one event's statements inside the caller's savepoint, with the
// healings that let older builds' events and rows that clash on a unique key
// land: a table dropped since is skipped, a renamed or dropped column is
// renamed or left out, a row already here is kept, and a single business key
// held by two rows goes to the smaller id while the other row's value gets a
// suffix. Anything else ends the event with a ReplayError.
//
// Only writes to the tables that change capture records are replayed, one
// statement per text: any other target, or a text carrying a second
// statement, is not a replayable write. While an event's statements run an
// authorizer refuses ATTACH, DETACH, PRAGMA, schema changes, transaction
// control and writes to other tables, whatever the text looks like.
#include "sync_apply/event.h"
#include "sync_apply/sql_shapes.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm::sync_apply {

struct ReplayError {
    std::string message;
    bool transient = false;
};

using AffectedTables = std::set<std::string>;

// The tables whose writes the front end captures (the same list as
// CAPTURED_TABLES of web/src/data/capture.ts), and the three retired tables
// that older builds' events may still write.
const std::vector<std::string_view>& captured_tables();
const std::vector<std::string_view>& retired_tables();
bool is_replayable_table(std::string_view lower_table);

// True for the primary codes that say the database, not the event, failed.
bool is_transient_code(int primary_code);

// One apply call's replay state. It installs the replay's authorizer once,
// switched on only while an event's statements are prepared and run
// (installing it per event would expire every prepared statement each
// time), and keeps the statements prepared for events, so the next event
// sending the same text (a batch of sales repeats a handful) reuses them.
// Kept statements were authorized under the switch and are run only under
// it. It must die before its connection.
class ReplaySession {
public:
    explicit ReplaySession(sqlite3* db, std::size_t limit = 256);
    ~ReplaySession();
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;
    // A kept statement with the table its text writes, which passed the
    // replayable check when it was kept, so a repeat need not parse it again.
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        std::string table;
    };
    const Kept* find(const std::string& sql) const;
    // Takes the statement over; false (the caller keeps it) when full.
    bool keep(const std::string& sql, sqlite3_stmt* stmt, const std::string& table);

    // The authorizer's rules apply for this object's lifetime.
    class Guard {
    public:
        explicit Guard(ReplaySession& s) : s_(s) { s_.active_ = true; }
        ~Guard() { s_.active_ = false; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ReplaySession& s_;
    };

private:
    sqlite3* db_;
    std::size_t limit_;
    bool active_ = false;
    std::unordered_map<std::string, Kept> map_;
};

std::optional<ReplayError> replay_event_payload(sqlite3* db, const std::string& event_id, std::int64_t event_schema,
                                                std::int64_t local_schema, std::string_view payload,
                                                AffectedTables& tables, ReplaySession* session = nullptr);

struct UniqueResolution {
    enum Kind { healed, ignored_duplicate, not_handled } kind = not_handled;
    std::string table;
    std::string description;
};
UniqueResolution resolve_unique_conflict(sqlite3* db, const std::string& sql, const Json& values,
                                         const std::string& error_text);

// Installs the replay's authorizer on the connection for its lifetime.
class ReplayAuthorizer {
public:
    explicit ReplayAuthorizer(sqlite3* db);
    ~ReplayAuthorizer();
    ReplayAuthorizer(const ReplayAuthorizer&) = delete;
    ReplayAuthorizer& operator=(const ReplayAuthorizer&) = delete;

private:
    sqlite3* db_;
};

}  // namespace qm::sync_apply
