// "execute" and "select": one statement text outside a numbered transaction.
#include "sql/lib/bridge.h"
#include "sql/wrapper/statement.h"

#include <shared_mutex>

namespace qm::sql {

namespace {

// A text may leave a transaction open (a BEGIN, or a batch that failed
// half-way); the connection must not go back to the pool holding it.
void end_stray_transaction(Db& db) {
    if (db.in_transaction()) sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

template <typename Body>
auto on_pool(DbInstances& dbs, const std::string& db, Use use, Body body) {
    // The read side is held until the answer is ready, so a close waits for
    // this statement and no statement starts on a pool being closed.
    std::shared_lock rl(dbs.lock);
    auto it = dbs.pools.find(db);
    if (it == dbs.pools.end()) throw SqlPluginError::not_loaded(db);
    Lease lease = it->second->acquire(use);
    return lease->call([&](Db& conn) {
        struct Cleanup {
            Db& c;
            ~Cleanup() { end_stray_transaction(c); }
        } cleanup{conn};
        return body(conn);
    });
}

}  // namespace

Json SqlBridge::execute(const std::string& db, const std::string& query, const Json& values) {
    const ExecOutcome outcome = on_pool(*dbs_, db, Use::Write, [&](Db& conn) { return run_execute(conn, query, values); });
    return exec_answer(outcome);
}

Json SqlBridge::select(const std::string& db, const std::string& query, const Json& values, bool read_only) {
    return on_pool(*dbs_, db, Use::Read, [&](Db& conn) {
        return read_only ? run_read_only_select(conn, query, values) : run_select(conn, query, values, SelectText::OneOrReads);
    });
}

}  // namespace qm::sql
