#pragma once
// The bridge's process-wide states: the open databases, the open numbered
// transactions, and the (always empty) migration lists.
//
// Lock order: DbInstances before Transactions, never the reverse.
#include "sql/lib/locks.h"
#include "sql/wrapper/pool.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qm::sql {

struct DbInstances {
    FairSharedMutex lock;
    // Keyed by the connection string exactly as the caller gave it.
    std::map<std::string, std::shared_ptr<ConnectionPool>> pools;
    // True while everything is being closed: the pools' connections stop
    // waiting for the engine's lock then.
    std::shared_ptr<std::atomic<bool>> closing_all = std::make_shared<std::atomic<bool>>(false);
};

struct OpenTransaction {
    Lease connection;    // taken out of its pool for the transaction's life
    std::string window;  // label of the window whose page began it
    // When its last statement (or its BEGIN) ended, in steady-clock
    // nanoseconds; written and read with the table's lock held.
    std::int64_t idle_since = 0;
};

struct Transactions {
    FifoMutex lock;
    std::map<std::uint64_t, std::unique_ptr<OpenTransaction>> open;
    // The last number answered; advanced outside the lock.
    std::atomic<std::uint64_t> counter{0};
};

struct Migration {
    std::int64_t version = 0;
    std::string description;
    std::string sql;
};

// The bridge is built without migration lists in this program, so this stays
// empty and opening a database never changes its schema.
struct PendingMigrations {
    std::mutex lock;
    std::map<std::string, std::vector<Migration>> lists;
};

}  // namespace qm::sql
