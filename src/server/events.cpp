/*
 * Builds change notices and runs the loop that writes them to one stream. Each turn checks the
 * session, waits on the receiver for a bounded time, then writes a notice or, after enough quiet,
 * a keep-alive.
 */
#include "server/events.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qm::server {

std::string change_notice(std::string_view table) {
    nlohmann::ordered_json notice = nlohmann::ordered_json::object();
    notice["table"] = std::string(table);
    notice["type"] = "change";
    // Invalid UTF-8 in the name is replaced; the default handler would throw.
    return notice.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

StreamEnd pump_event_stream(Broadcast<ChangeNotice>::Receiver& notices,
                            const std::function<bool(std::string_view)>& write, const std::function<bool()>& live,
                            StreamTiming timing) {
    using Clock = std::chrono::steady_clock;
    auto last_sent = Clock::now();
    for (;;) {
        if (!live()) return StreamEnd::SessionEnded;
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_sent);
        // With the default timing, 14,900 ms of quiet leaves a wait of 100 ms; an overdue
        // keep-alive gives 0, not a negative wait.
        const auto wait = std::clamp(timing.keep_alive - quiet, std::chrono::milliseconds(0), timing.check);
        auto item = notices.recv(wait);
        if (item.missed > 0) return StreamEnd::Lagged;
        if (item.value) {
            if (!write("data: " + *item.value + "\n\n")) return StreamEnd::WriteFailed;
            last_sent = Clock::now();
        } else if (Clock::now() - last_sent >= timing.keep_alive) {
            if (!write(":\n\n")) return StreamEnd::WriteFailed;
            last_sent = Clock::now();
        }
    }
}

}  // namespace qm::server
