#pragma once
// The route handlers and the steps they share: JSON replies, the body's
// decoding and the bearer-token check, in the order of work every route
// keeps (body first, then token, then the work).
#include "server/request_json.h"
#include "server/routes.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace qm::server {

void reply(httplib::Response& res, int status, const Json& body);
// The text a reply carries for a JSON value; a reply built of pieces joins
// the pieces' texts with it.
std::string reply_text(const Json& value);
// A reply whose JSON text is made already.
void reply_json_text(httplib::Response& res, int status, const std::string& text);
void reply_error(httplib::Response& res, int status, const std::string& text);
// Closes the connection of the request being handled on this thread before
// any byte of its answer is sent (the browser tests' fault of a lost answer).
void close_connection_unanswered();

// Decodes the body into the record, or answers the rejection.
std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res, const RecordSpec& spec);

struct Caller {
    std::string token;
    std::string device_id;  // given at pairing, possibly empty
};
// The caller of a protected route, or the 401 answered.
std::optional<Caller> require_caller(const LanContext& ctx, const httplib::Request& req, httplib::Response& res);

// The change notice on the channel, then "db:change" to the own windows.
void announce_change(const LanContext& ctx, const std::string& table);
void emit(const LanContext& ctx, const std::string& event, const Json& payload);

std::vector<Statement> statements_of(const Json& list);

void handle_user_sign_in(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_query(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_query_batch(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_event_batch(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_tx_begin(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_tx_run(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_tx_commit(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_tx_rollback(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_events(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_media_upload(LanContext& ctx, const httplib::Request& req, httplib::Response& res);
void handle_media_get(LanContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace qm::server
