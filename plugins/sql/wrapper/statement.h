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

// What follows the first statement of a text (from its `tail` to `end`),
// each statement prepared only to be looked at, so that nothing of it runs:
// nothing but blanks, comments and semicolons; only reads (statements the
// engine calls read-only that answer rows); or anything else, a rest it cannot prepare included (so
// no text is ever half run). The local-network server takes a text of one
// statement only; the bridge's select also takes several reads (the reads
// the page sends together), and nothing else of several statements.
enum class TextRest { Nothing, Reads, Other };
TextRest rest_of_text(sqlite3* db, const char* tail, const char* end);

// Which texts a select runs: any (in one of the bridge's transactions, where
// the page's batches write and then read in one text), or outside them one
// statement or several reads, the rule above; anything else is refused
// whole, before any of it runs, with kSeveralNotReads.
enum class SelectText { Any, OneOrReads };
inline constexpr const char* kSeveralNotReads =
    "a text of several statements may hold reads only here: send each write on its own";

// Both throw SqlPluginError with the engine's text on failure.
ExecOutcome run_execute(Db& db, std::string_view sql, const Json& values);
Json run_select(Db& db, std::string_view sql, const Json& values, SelectText texts = SelectText::Any);  // a list of row objects
// The same for exactly one statement that the engine calls read-only;
// anything else is refused before it runs, with kReadOnlyRefusal.
Json run_read_only_select(Db& db, std::string_view sql, const Json& values);
inline constexpr const char* kReadOnlyRefusal = "only one read-only statement may run here";

// [rowsAffected, lastInsertId] as the commands answer it.
Json exec_answer(const ExecOutcome& outcome);

// A statement without bound values or rows (BEGIN, COMMIT, ROLLBACK).
void run_plain(Db& db, const char* sql);

}  // namespace qm::sql
