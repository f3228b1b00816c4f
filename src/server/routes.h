#pragma once
// The local-network server's front door: the route table, the cross-origin
// rule, the reading and checking of bearer tokens, and the HTTP server that
// serves them on every IPv4 interface.
//
// Only the application's own pages get cross-origin access: the window's
// "quillmer://localhost" and http pages on 127.0.0.1 or localhost. A JSON
// body is checked for its type (415), size (413, above 2 MiB) and shape
// (400, 422) before any token is looked at.
#include "lib/states.h"
#include "server/db.h"
#include "server/deferred_writes.h"
#include "server/events.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::server {

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

// What one device may hold of the server: once a request's first byte has
// come, its head must have come within `request_arrival`, or the connection
// is closed; one address holds at most `per_address` connections at once,
// and one beyond them is answered 429 unread and closed. A counter's browser keeps a few
// connections and its event stream, far below the cap.
struct ConnectionLimits {
    std::chrono::milliseconds request_arrival{2000};
    std::size_t per_address = 32;
};

// What every route of one running server shares.
struct LanContext {
    std::shared_ptr<ServerDb> db;
    std::shared_ptr<AuthState> auth;
    std::string business_name;
    std::shared_ptr<ServerState::PinSlot> server_pin;
    std::optional<ChangeSender> change_sender;  // set before the routes serve
    // Sends an event to the server device's own windows; failures are ignored.
    std::function<void(const std::string& event, const Json& payload)> emit;
    // The application data folder, whose "media" folder the media routes
    // serve; empty when the system gives none.
    std::filesystem::path data_dir;
    StreamTiming stream_timing;
    ConnectionLimits connection_limits;
    DeferredWrites deferred;
    // Set by stop, so that event streams end at once.
    std::atomic<bool> stopping{false};
};

// True when the origin is one of the application's own pages.
bool cors_origin_allowed(std::string_view origin);

// The token of an "authorization" value "Bearer TOKEN", or none.
std::optional<std::string> bearer_token(std::string_view authorization);

// The context is read by the routes from `start` on; fields may be filled
// between `bind` and `start`.
// A served HTTP server: listening on 0.0.0.0 from `bind` on, serving from
// `start` on, and closed with every connection it accepted by `stop`.
class LanHttpServer {
public:
    explicit LanHttpServer(std::shared_ptr<LanContext> context);
    ~LanHttpServer();
    LanHttpServer(const LanHttpServer&) = delete;
    LanHttpServer& operator=(const LanHttpServer&) = delete;

    // Binds 0.0.0.0:port; the system's error text on failure.
    std::optional<std::string> bind(int port);
    // Serves on a thread of its own; returns once requests are accepted.
    void start();
    // Closes the listener and every accepted connection (event streams
    // included) and waits for their requests to end; a listener that never
    // served is just closed.
    void stop();
    // False once serving has ended by stop. An accept failure does not end
    // it: the listener is bound again and serving goes on.
    bool running() const;
    // Makes the next accept fail (tests), and how often serving began again.
    void break_accept_for_tests();
    int accept_restarts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm::server
