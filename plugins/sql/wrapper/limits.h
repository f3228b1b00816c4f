#pragma once
// What one statement sent through the bridge may take, so that a single
// statement cannot take all the memory and the program keeps serving:
// - a value (text or blob, and a row being built) is at most 320 MiB: the
//   largest media file kept in the database, a 200 MiB video compressed and
//   written as base64 text (about 267 MiB), still fits;
// - a result set is answered only while its rows held for the answer stay
//   under 512 MiB as counted below (a 100,000-row report of twenty columns
//   counts about a quarter of that; one row holding that largest media file
//   fits too); past it the statement stops with kResultTooLarge;
// - the engine's own memory, for the whole process, is kept near 1 GiB
//   (caches are given back above it) and refused past hard_heap_limit(), so
//   a statement that sorts or builds more than that fails with "out of
//   memory". The hard bound leaves room for a backup, which holds its
//   export in the engine's memory up to a quarter of the device's memory
//   (at most 8 GiB), plus 1 GiB for the page caches of every pool (10
//   connections of 64 MiB each) and the server's; it is never below 2 GiB.
// Backups, snapshots and imports run as many small statements, or natively
// page by page, and stay inside these bounds.
#include <sqlite3.h>

#include <cstddef>
#include <string_view>

namespace qm::sql {

inline constexpr int kMaxValueBytes = 320 * 1024 * 1024;
inline constexpr std::size_t kMaxResultBytes = std::size_t{512} * 1024 * 1024;
inline constexpr sqlite3_int64 kSoftHeapLimit = sqlite3_int64{1} << 30;

inline constexpr const char* kResultTooLarge =
    "the result is too large to answer: ask for fewer rows or smaller values at a time";

// The largest backup the program holds in memory, for this device: a
// quarter of its memory, at most 8 GiB and at least 1 GiB. Backups are
// written from memory up to it, and none unpacks beyond it to restore.
sqlite3_int64 largest_backup_in_memory();

// The hard bound above, for this device: that and 1 GiB.
sqlite3_int64 hard_heap_limit();

// Sets the engine's process-wide heap limits, once; every connection the
// bridge opens calls it.
void apply_engine_heap_limits();

// What one column of the current row counts towards kMaxResultBytes: its
// bytes as it will be held in the answer (a blob is answered as a list of
// numbers, each held as a value of its own) plus the value's own keeping.
std::size_t answer_cost(sqlite3_stmt* stmt, int column);

}  // namespace qm::sql
