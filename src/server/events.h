#pragma once
// Change notices and the event stream that carries them to paired clients.
//
// A notice is the compact JSON {"table":NAME,"type":"change"}, always one
// line. A stream sends each notice as "data: NOTICE\n\n" and a keep-alive
// ":\n\n" whenever the keep-alive interval passes without sending. It ends
// when its session ends (expiry, stop, or pairing again from its address),
// when a write fails, and when it has fallen more than the channel's
// capacity behind: then notices were lost, and the client, seeing its
// stream end, reconnects and reloads everything instead of missing them.
#include "lib/states.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace qm::server {

std::string change_notice(std::string_view table);

struct StreamTiming {
    std::chrono::milliseconds keep_alive{15'000};
    // How often a quiet stream checks that its session still lives.
    std::chrono::milliseconds check{250};
};

enum class StreamEnd { Lagged, SessionEnded, WriteFailed };

// Feeds the receiver's notices to `write` until the stream ends; `live`
// answers false once the stream's session is over.
StreamEnd pump_event_stream(Broadcast<ChangeNotice>::Receiver& notices,
                            const std::function<bool(std::string_view)>& write, const std::function<bool()>& live,
                            StreamTiming timing);

}  // namespace qm::server
