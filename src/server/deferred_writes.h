#pragma once
// The captured-table writes each session ran with defer_capture and has not
// had recorded yet. An event batch may record only these, matched in order
// by text and parameters, and each once: a batch sent twice, or one holding
// a statement that never ran here, is refused whole, so `event_log` holds
// what ran, once.
//
// A session keeps at most kMaxDeferredWrites (the oldest go first); sessions
// that ended are forgotten when another session first records.
#include "server/db.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm::server {

inline constexpr std::size_t kMaxDeferredWrites = 4096;

class DeferredWrites {
public:
    // `live` tells which other sessions still exist.
    void record(const std::string& token, Statement write, const std::function<bool(const std::string&)>& live);

    enum class Take { Recorded, NotDeferred, Failed };
    struct Outcome {
        Take result = Take::Recorded;
        std::string error;  // Failed: the capture's text
    };
    // When every statement of the batch is found among the session's writes
    // in order, runs `capture` and, when it succeeds, forgets them. The lock
    // is held throughout, so two copies of one batch cannot both match.
    Outcome take(const std::string& token, const std::vector<Statement>& batch,
                 const std::function<std::optional<std::string>()>& capture);

    std::size_t pending(const std::string& token);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Statement>> by_token_;
};

}  // namespace qm::server
