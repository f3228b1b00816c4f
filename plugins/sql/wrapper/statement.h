#pragma once
// Running a request's SQL text on a connection (on its worker thread): every
// statement of the text in order, with the values bound, rows converted as
// they are stepped.
#include "sql/wrapper/connection.h"
#include "sql/wrapper/values.h"

#include <cstdint>
#include <string_view>

namespace qm::sql {

struct ExecOutcome {
    std::uint64_t rows_affected = 0;  // the connection's change count, read after the text
    std::int64_t last_insert_id = 0;  // its last inserted row id, read after the text
};

// Both throw SqlPluginError with the engine's text on failure.
ExecOutcome run_execute(Db& db, std::string_view sql, const Json& values);
Json run_select(Db& db, std::string_view sql, const Json& values);  // a list of row objects
// The same for exactly one statement that the engine calls read-only;
// anything else is refused before it runs, with kReadOnlyRefusal.
Json run_read_only_select(Db& db, std::string_view sql, const Json& values);
inline constexpr const char* kReadOnlyRefusal = "only one read-only statement may run here";

// [rowsAffected, lastInsertId] as the commands answer it.
Json exec_answer(const ExecOutcome& outcome);

// A statement without bound values or rows (BEGIN, COMMIT, ROLLBACK).
void run_plain(Db& db, const char* sql);

}  // namespace qm::sql
