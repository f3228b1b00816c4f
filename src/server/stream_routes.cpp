// GET "/api/events": the event stream of one paired client, a chunked
// reply fed by a receiver of the change channel (server/events.h).
#include "server/auth.h"
#include "server/handlers.h"

namespace qm::server {

void handle_events(LanContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("token")) return reply_error(res, 401, "Missing token");
    const std::string token = req.get_param_value("token");
    if (!validate_session_token(*ctx.auth, token)) return reply_error(res, 401, "Unauthorized");
    if (!ctx.change_sender) return reply_error(res, 500, "the change channel is not set");
    open_event_stream(*ctx.auth, token);
    // Subscribed now: the stream carries only notices sent after it opened.
    auto notices = std::make_shared<Broadcast<ChangeNotice>::Receiver>(ctx.change_sender->subscribe());
    auto auth = ctx.auth;
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    LanContext* context = &ctx;  // the server outlives its connections
    res.set_chunked_content_provider(
        "text/event-stream",
        [context, notices, token](std::size_t, httplib::DataSink& sink) {
            const auto write = [&sink](std::string_view bytes) { return sink.write(bytes.data(), bytes.size()); };
            const auto live = [context, &token] {
                return !context->stopping && validate_session_token(*context->auth, token).has_value();
            };
            pump_event_stream(*notices, write, live, context->stream_timing);
            return false;  // the connection closes: the client reconnects and reloads
        },
        [auth, token](bool) { close_event_stream(*auth, token); });
}

}  // namespace qm::server
