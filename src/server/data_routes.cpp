// The routes that read and write the server's database: a counter's
// sign-in as a server user (server/signin.h), single statements,
// batches of reads, event batches and the client transaction. Every write a
// client makes outside a transaction is captured with it, unless the client
// defers the capture; then the event batch records it later, once.
#include "server/auth.h"
#include "server/capture.h"
#include "server/client_tx.h"
#include "server/handlers.h"
#include "server/signin.h"
#include "server/write_rules.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace qm::server {

namespace {

using httplib::Request;
using httplib::Response;

constexpr std::size_t kMaxBatchQueries = 64;
constexpr std::size_t kLoggedStatementChars = 120;
// A batch still running after this long shares its remaining reads with the
// other readers: a batch of lookups ends well before, a batch of reports
// does not.
constexpr std::chrono::microseconds kSpreadReadsAfter{2000};

// The first `n` characters of UTF-8 text (bytes that are not UTF-8 count one each).
std::string first_chars(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

void reply_rows(Response& res, const RunResult& r) {
    if (r.status == RunStatus::Refused) return reply_error(res, 400, r.error);
    if (r.status == RunStatus::Failed) return reply_error(res, 500, r.error);
    reply(res, 200, Json{{"rows", r.rows}});
}

// The browser tests' fault of a lost answer: with QUILLMER_TEST_LOSE_COMMIT_ANSWER
// naming a file, a commit made while that file exists (and, when the file names
// a table, that wrote the table) takes the file away and its answer is lost, as
// when the server dies or the network drops right after the commit: it breaks
// off after the headers, or, when the file's second word is "before-any-byte",
// the connection closes before any byte of it. Unset (every real run),
// nothing changes.
enum class LostAnswer { None, AfterHeaders, BeforeAnyByte };
LostAnswer lose_this_commit_answer(const std::vector<std::string>& tables) {
    const char* flag = std::getenv("QUILLMER_TEST_LOSE_COMMIT_ANSWER");
    if (flag == nullptr || *flag == '\0') return LostAnswer::None;
    std::error_code ec;
    if (!std::filesystem::exists(flag, ec)) return LostAnswer::None;
    std::string table, how;
    std::ifstream(flag) >> table >> how;
    if (!table.empty() && std::find(tables.begin(), tables.end(), table) == tables.end()) return LostAnswer::None;
    if (!std::filesystem::remove(flag, ec) || ec) return LostAnswer::None;
    return how == "before-any-byte" ? LostAnswer::BeforeAnyByte : LostAnswer::AfterHeaders;
}

}  // namespace

void handle_user_sign_in(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, user_sign_in_request());
    if (!body) return;
    if (!require_caller(ctx, req, res)) return;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const SignInAnswer answer = check_sign_in(*ctx.db, (*body)["user_id"].get<std::string>(),
                                              (*body)["pin"].get<std::string>(), now.count());
    reply(res, 200, Json{{"ok", answer.ok}, {"locked_ms", answer.locked_ms}});
}

void handle_query(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, query_request());
    if (!body) return;
    auto caller = require_caller(ctx, req, res);
    if (!caller) return;
    const std::string sql = (*body)["sql"].get<std::string>();
    const Json& params = (*body)["params"];
    const bool defer = (*body)["defer_capture"].get<bool>();
    const bool execute = (*body)["method"] == "run";
    ServerDb& db = *ctx.db;
    RunResult r;
    if (defer)
        r = execute ? run_client_write(db, sql, params) : run_client_read(db, sql, params);
    else if (execute)
        r = execute_with_capture(db, sql, params, caller->device_id, StatementForm::Execute);
    else
        // A write sent as a read still reaches the writer, and is captured there.
        r = run_client_read(db, sql, params, [&] {
            return execute_with_capture(db, sql, params, caller->device_id, StatementForm::Rows);
        });
    if (r.status == RunStatus::Ok && r.wrote) {
        if (defer && is_captured_statement(sql))
            ctx.deferred.record(caller->token, Statement{sql, params}, [&ctx](const std::string& token) {
                return validate_session_token(*ctx.auth, token).has_value();
            });
        if (auto table = tables_in_statement(sql)) {
            announce_change(ctx, *table);
            if (!defer) emit(ctx, "sync:local-captured", Json{{"table", *table}});
        }
    }
    reply_rows(res, r);
}

void handle_query_batch(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, batch_query_request());
    if (!body) return;
    if (!require_caller(ctx, req, res)) return;
    const Json& queries = (*body)["queries"];
    if (queries.size() > kMaxBatchQueries) return reply_error(res, 400, "Too many queries in batch");
    for (const auto& q : queries) {
        const std::string& sql = q["sql"].get_ref<const std::string&>();
        if (is_select_statement(sql)) continue;
        std::cerr << "[server] /api/query-batch rejected a non-SELECT statement: " << first_chars(sql, kLoggedStatementChars) << "\n";
        return reply_error(res, 400, "query-batch accepts SELECT statements only");
    }
    std::vector<ClientRead> reads;
    reads.reserve(queries.size());
    for (const auto& q : queries) reads.push_back({q["sql"].get_ref<const std::string&>(), &q["params"]});
    // One text for the answer, written as the answers come: the same text
    // as the whole answer made as one JSON value, without making it.
    std::string text = "{\"results\":[";
    bool first = true;
    for (const auto& r : run_client_reads(*ctx.db, reads, kSpreadReadsAfter)) {
        text += first ? "" : ",";
        first = false;
        text += r.status == RunStatus::Ok ? "{\"rows\":" + reply_text(r.rows) : "{\"error\":" + reply_text(Json(r.error));
        text += '}';
    }
    text += "]}";
    reply_json_text(res, 200, text);
}

void handle_event_batch(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, event_batch_request());
    if (!body) return;
    auto caller = require_caller(ctx, req, res);
    if (!caller) return;
    // Statements on tables outside the capture list would record nothing.
    std::vector<Statement> batch;
    for (auto& s : statements_of((*body)["statements"]))
        if (is_captured_statement(s.sql)) batch.push_back(std::move(s));
    auto outcome = ctx.deferred.take(caller->token, batch, [&] {
        return capture_event_batch(*ctx.db, batch, caller->device_id);
    });
    if (outcome.result == DeferredWrites::Take::NotDeferred)
        return reply_error(res, 400,
                           "Event batch holds a statement this session did not run with defer_capture, or one "
                           "recorded already");
    if (outcome.result == DeferredWrites::Take::Failed) return reply_error(res, 500, outcome.error);
    emit(ctx, "sync:local-captured", Json::object());
    reply(res, 200, Json{{"ok", true}});
}

void handle_tx_begin(LanContext& ctx, const Request& req, Response& res) {
    auto caller = require_caller(ctx, req, res);
    if (!caller) return;
    auto id = begin_client_tx(*ctx.db, caller->device_id);
    reply(res, 200, Json{{"tx_id", id ? Json(*id) : Json(nullptr)}});
}

void handle_tx_run(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, tx_run_request());
    if (!body) return;
    auto caller = require_caller(ctx, req, res);
    if (!caller) return;
    const std::string sql = (*body)["sql"].get<std::string>();
    const bool is_run = (*body)["method"] == "run";
    RunResult r = run_in_client_tx(*ctx.db, (*body)["tx_id"].get<std::uint64_t>(), caller->device_id, sql,
                                   (*body)["params"], is_run);
    if (r.status == RunStatus::Refused) return reply_error(res, 400, r.error);
    if (r.status == RunStatus::Failed) return reply_error(res, 500, r.error);
    Json table = nullptr;
    if (is_run)
        if (auto t = tables_in_statement(sql)) table = *t;
    reply(res, 200, Json{{"rows", std::move(r.rows)}, {"table", table}});
}

void handle_tx_commit(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, tx_end_request());
    if (!body) return;
    auto caller = require_caller(ctx, req, res);
    if (!caller) return;
    // The capture holds what the server ran; the client's own statement list
    // is not needed for it.
    CommitOutcome outcome = commit_client_tx(*ctx.db, (*body)["tx_id"].get<std::uint64_t>(), caller->device_id);
    if (outcome.error) return reply_error(res, 500, *outcome.error);
    std::vector<std::string> tables;
    for (const auto& t : (*body)["tables"]) tables.push_back(t.get<std::string>());
    if (tables.empty()) tables = std::move(outcome.tables);
    for (const auto& t : tables) announce_change(ctx, t);
    emit(ctx, "sync:local-captured", Json::object());
    switch (lose_this_commit_answer(tables)) {
        case LostAnswer::None: break;
        case LostAnswer::AfterHeaders:
            res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink&) { return false; });
            return;
        case LostAnswer::BeforeAnyByte: close_connection_unanswered(); return;
    }
    reply(res, 200, Json{{"ok", true}});
}

void handle_tx_rollback(LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, tx_end_request());
    if (!body) return;
    auto caller = require_caller(ctx, req, res);
    if (!caller) return;
    rollback_client_tx(*ctx.db, (*body)["tx_id"].get<std::uint64_t>(), caller->device_id);
    reply(res, 200, Json{{"ok", true}});
}

}  // namespace qm::server
