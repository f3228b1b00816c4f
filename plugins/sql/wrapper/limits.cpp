/*
 * Derives the backup and heap bounds from the device's physical memory, sets SQLite's limits from
 * them once per process, and prices a result column before it is converted.
 */
#include "sql/wrapper/limits.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace qm::sql {

namespace {
constexpr sqlite3_int64 kGiB = sqlite3_int64{1} << 30;
}

sqlite3_int64 largest_backup_in_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    const sqlite3_int64 memory = pages > 0 && page > 0 ? sqlite3_int64{pages} * page : 8 * kGiB;
    // With 16 GiB of memory this gives 4 GiB, with 2 GiB the floor of 1 GiB; when sysconf fails,
    // the assumed 8 GiB gives 2 GiB.
    return std::max(kGiB, std::min(8 * kGiB, memory / 4));
}

sqlite3_int64 hard_heap_limit() { return largest_backup_in_memory() + kGiB; }

void apply_engine_heap_limits() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_soft_heap_limit64(kSoftHeapLimit);
        sqlite3_hard_heap_limit64(hard_heap_limit());
    });
}

std::size_t answer_cost(sqlite3_stmt* stmt, int column) {
    // A value and its column's key in the row's object.
    constexpr std::size_t kPerValue = 64;
    constexpr std::size_t kPerBlobByte = 16;
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_TEXT: return kPerValue + static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        // A 1 MiB blob counts as 16 MiB.
        case SQLITE_BLOB: return kPerValue + kPerBlobByte * static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        default: return kPerValue;
    }
}

}  // namespace qm::sql
