#pragma once
// Retrying the pulled events that were set aside. An old UPDATE or DELETE
// replayed blindly would overwrite newer data, so before replaying anything
// but an INSERT the guard proves that the event is still the latest write in
// effect on its row; when later events rewrote some of an UPDATE's fields, only
// the others are replayed, and when they rewrote all of them the event is
// resolved without running. Each replay is a transaction of its own, so a
// failure part-way leaves the events healed before it healed. Up to four
// passes run, so that an event that only a later one unblocks heals too.
#include "sync_apply/event.h"

#include <filesystem>

namespace qm::sync_apply {

struct RetryDecision {
    enum Kind { replay, replay_partial, resolved, set_aside } kind = set_aside;
    std::string payload;  // the rebuilt payload of replay_partial
    std::string reason;   // why it stays set aside
};

struct Candidate {
    std::string id;
    std::int64_t schema_version = 0;
    std::string payload, op, table, row_id;
    std::int64_t position = 0;
    std::string business_id;
};

RetryDecision decide_retry(sqlite3* db, const Candidate& c, std::int64_t local_schema);

Result<RetryReport> heal_quarantined_events(sqlite3* db);
Result<RetryReport> retry_quarantined_blocking(const std::filesystem::path& path, std::string_view key);

}  // namespace qm::sync_apply
