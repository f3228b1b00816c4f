#include "sql/wrapper/limits.h"

#include <mutex>

namespace qm::sql {

void apply_engine_heap_limits() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_soft_heap_limit64(kSoftHeapLimit);
        sqlite3_hard_heap_limit64(kHardHeapLimit);
    });
}

std::size_t answer_cost(sqlite3_stmt* stmt, int column) {
    // A value and its column's key in the row's object.
    constexpr std::size_t kPerValue = 64;
    constexpr std::size_t kPerBlobByte = 16;
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_TEXT: return kPerValue + static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        case SQLITE_BLOB: return kPerValue + kPerBlobByte * static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        default: return kPerValue;
    }
}

}  // namespace qm::sql
