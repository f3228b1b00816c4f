#include "server/routes.h"

#include "server/compression_rule.h"

#include "host/listener.h"

#include "server/auth.h"
#include "server/connection_threads.h"
#include "server/handlers.h"
#include "server/request_json.h"
#include "server/write_rules.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace qm::server {

namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kMissingToken = "Missing authorization token";
constexpr const char* kInvalidToken = "Invalid or expired token";
constexpr const char* kTooManyPins = "Too many incorrect PIN attempts. Wait a minute and try again.";
constexpr const char* kWrongPin = "Incorrect server PIN. Check the PIN shown on the server device.";

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One accepted connection, read and written with the server's time-outs.
class SocketStream final : public httplib::Stream {
public:
    SocketStream(int sock, int read_ms, int write_ms) : sock_(sock), read_ms_(read_ms), write_ms_(write_ms) {}
    bool is_readable() const override { return buffered() || wait(POLLIN, read_wait_ms()); }
    // From a request's first byte until its head has come, no read waits
    // past `by`: a head that never ends holds the connection no longer.
    void expect_head_by(std::chrono::steady_clock::time_point by) { head_by_ = by; }
    void head_arrived() { head_by_.reset(); }
    bool awaiting_head() const { return head_by_.has_value(); }
    bool is_writable() const override { return wait(POLLOUT, write_ms_); }
    // The library reads a request's head a byte at a time: from a buffer
    // filled by one receive, not one system call each. What a receive
    // brings beyond the request (the next ones of a client that sends
    // several without waiting) stays for the next request.
    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (!wait(POLLIN, read_wait_ms())) return -1;
            if (size >= sizeof buffer_) return receive(ptr, size);
            const ssize_t n = receive(buffer_, sizeof buffer_);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }
    bool buffered() const { return begin_ < end_; }
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait(POLLOUT, write_ms_)) return -1;
        ssize_t n;
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    int read_wait_ms() const {
        if (!head_by_) return read_ms_;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*head_by_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, read_ms_));
    }
    ssize_t receive(char* ptr, size_t size) {
        ssize_t n;
        do n = ::recv(sock_, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    bool wait(short events, int ms) const {
        pollfd p{sock_, events, 0};
        int rc;
        do rc = ::poll(&p, 1, ms);
        while (rc < 0 && errno == EINTR);
        return rc > 0;
    }
    void address(bool peer, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int rc = peer ? ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                            : ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
            port = ntohs(a->sin6_port);
        }
        ip = text;
    }
    int sock_;
    int read_ms_, write_ms_;
    std::optional<std::chrono::steady_clock::time_point> head_by_;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;
};

// The connection this thread serves, for the routing to mark its request's
// head as come.
thread_local SocketStream* serving_stream = nullptr;

// The peer's address as text; empty when the system does not tell.
std::string peer_address(int sock) {
    std::string ip;
    int port = 0;
    SocketStream(sock, 0, 0).get_remote_ip_and_port(ip, port);
    return ip;
}

}  // namespace

void close_connection_unanswered() {
    if (serving_stream) ::shutdown(serving_stream->socket(), SHUT_RDWR);
}

namespace {

// The HTTP server, keeping the socket of every connection it accepted so
// that stop can close them all, event streams included.
class TrackedServer final : public httplib::Server {
public:
    // Read at each connection; set before serving.
    const LanContext* context = nullptr;

    // The library listens with a backlog of five; a shop's devices
    // reconnecting at once would have their connections dropped and retried
    // seconds later. Listening again only widens the queue.
    void widen_backlog() {
        const socket_t s = svr_sock_.load();
        if (s != INVALID_SOCKET) ::listen(s, SOMAXCONN);
    }
    // Makes the library's next accept fail, as a system fault would (tests).
    void break_listener() {
        const socket_t s = svr_sock_.load();
        if (s != INVALID_SOCKET) ::shutdown(s, SHUT_RDWR);
    }
    // After the library's loop ended on a failure: it closed the listener
    // and left its number behind, which the system may hand out again.
    void forget_listener() { svr_sock_ = INVALID_SOCKET; }
    // Closes a listener that never served.
    void close_listener() {
        const socket_t s = svr_sock_.exchange(INVALID_SOCKET);
        if (s != INVALID_SOCKET) ::close(s);
    }
    void close_connections() {
        std::lock_guard lock(sockets_mutex_);
        closing_ = true;
        for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        bool ret = false;
        bool serve = true;
        const std::string address = peer_address(sock);
        const std::size_t cap = context ? context->connection_limits.per_address : SIZE_MAX;
        {
            std::lock_guard lock(sockets_mutex_);
            std::size_t& held = by_address_[address];
            if (closing_ || held >= cap) {
                serve = false;
            } else {
                sockets_.insert(sock);
                ++held;
            }
            if (held == 0) by_address_.erase(address);
        }
        if (!serve && !closing_for_stop()) refuse_over_cap(sock);
        if (serve) {
            // Small answers go out at once, not held back for more to send.
            int one = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ret = serve_connection(sock);
            // Out of the set before it is closed, so that stop never shuts a
            // descriptor number the system has handed to someone else.
            std::lock_guard lock(sockets_mutex_);
            sockets_.erase(sock);
            if (--by_address_[address] == 0) by_address_.erase(address);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ret;
    }

    bool serve_connection(int sock) {
        const int read_ms = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
        const int write_ms = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
        SocketStream stream(sock, read_ms, write_ms);
        serving_stream = &stream;
        // A statement of this counter's stops once the counter has closed the connection.
        WatchedClient watched(sock);
        const auto arrival = context ? context->connection_limits.request_arrival : std::chrono::milliseconds(read_ms);
        bool ret = false;
        for (std::size_t count = keep_alive_max_count_; count > 0; --count) {
            // A request already read in with the last one is served at once, in the order sent.
            if (!stream.buffered()) {
                pollfd p{sock, POLLIN, 0};
                int rc;
                do rc = ::poll(&p, 1, static_cast<int>(keep_alive_timeout_sec_ * 1000));
                while (rc < 0 && errno == EINTR);
                if (rc <= 0) break;
            }
            bool closed = false;
            stream.expect_head_by(std::chrono::steady_clock::now() + arrival);
            ret = process_request(stream, count == 1, closed, nullptr);
            // A head that never came whole (the library answers it 400) ends the connection.
            if (!ret || closed || stream.awaiting_head()) break;
        }
        serving_stream = nullptr;
        return ret;
    }

    bool closing_for_stop() {
        std::lock_guard lock(sockets_mutex_);
        return closing_;
    }
    // A connection beyond its address's cap is answered 429 unread, and what
    // its request had sent so far is taken in first, so that closing it does
    // not reset the connection before the answer is read.
    static void refuse_over_cap(int sock) {
        static const std::string answer =
            "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\nRetry-After: 1\r\n"
            "Connection: close\r\nContent-Length: 57\r\n\r\n{\"error\":\"Too many connections from this device at once\"}";
        ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(sock, SHUT_WR);
        char buf[4096];
        for (int i = 0; i < 16; ++i) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || ::recv(sock, buf, sizeof buf, 0) <= 0) break;
        }
    }

    std::mutex sockets_mutex_;
    std::set<int> sockets_;
    std::map<std::string, std::size_t> by_address_;
    bool closing_ = false;
};

ClientMeta meta_of(const Json& m) {
    auto text = [&m](const char* key) -> std::optional<std::string> {
        if (!m.contains(key) || !m[key].is_string()) return std::nullopt;
        return m[key].get<std::string>();
    };
    return ClientMeta{text("deviceName"), text("manufacturer"), text("model"), text("platform"), text("appVersion")};
}

void handle_ping(const LanContext& ctx, Response& res) { reply(res, 200, Json{{"business_name", ctx.business_name}}); }

// 429 with the real wait: in the text, as "retry_after" (seconds) and in
// the Retry-After header; "limit" says whose attempts are held back
// ("address", "device" or "pause", the pause holding every new device).
void reply_refused_pairing(Response& res, const PairingRefusal& refusal) {
    const auto secs = refusal.wait.count();
    const char* limit = refusal.limit == PairingRefusal::Limit::Pause    ? "pause"
                        : refusal.limit == PairingRefusal::Limit::Device ? "device"
                                                                         : "address";
    std::string text = kTooManyPins;
    if (refusal.limit == PairingRefusal::Limit::Pause) {
        const auto minutes = (secs + 59) / 60;
        text = "Pairing is paused after too many incorrect PINs. Wait " +
               (minutes <= 1 ? std::string("a minute") : std::to_string(minutes) + " minutes") + " and try again.";
    }
    res.set_header("Retry-After", std::to_string(secs));
    reply(res, 429, Json{{"error", text}, {"retry_after", secs}, {"limit", limit}});
}

void handle_auth(const LanContext& ctx, const Request& req, Response& res) {
    auto body = json_body(req, res, auth_request());
    if (!body) return;
    const std::string& address = req.remote_addr;
    const Json& id = (*body)["device_id"];
    const Json& credential = (*body)["credential"];
    const std::string device_id = id.is_string() ? id.get<std::string>() : std::string();
    PairingRefusal refusal;
    auto attempt = begin_pairing_attempt(*ctx.auth, address, device_id,
                                         credential.is_string() ? credential.get<std::string>() : std::string(),
                                         &refusal);
    if (!attempt) return reply_refused_pairing(res, refusal);
    std::string current;
    {
        std::lock_guard lock(ctx.server_pin->mutex);
        current = ctx.server_pin->value;
    }
    if (!same_pin(current, (*body)["server_pin"].get<std::string>())) {
        pin_was_wrong(*attempt);
        return reply_error(res, 401, kWrongPin);
    }
    pin_was_right(*ctx.auth, address, *attempt);
    const Json& meta = (*body)["device_meta"];
    auto token = issue_session_token(*ctx.auth, address, device_id,
                                     meta.is_object() ? std::optional<ClientMeta>(meta_of(meta)) : std::nullopt);
    if (!token) return reply_error(res, 500, "Could not make a session token: the random source failed");
    remember_device(*ctx.auth, device_id, *token);
    reply(res, 200, Json{{"token", *token}});
}

struct Route {
    const char* method;
    const char* path;  // "" for the media id route
};
// The thirteen routes; a path not here is 404, a method not served on it 405.
constexpr Route kRoutes[] = {
    {"GET", "/api/ping"},          {"POST", "/api/auth"},           {"POST", "/api/auth/user"},
    {"POST", "/api/query"},
    {"POST", "/api/query-batch"},  {"POST", "/api/sync/event-batch"}, {"POST", "/api/tx/begin"},
    {"POST", "/api/tx/run"},       {"POST", "/api/tx/commit"},      {"POST", "/api/tx/rollback"},
    {"GET", "/api/events"},        {"POST", "/api/media/upload"},   {"GET", ""},
};

bool media_id_path(const std::string& path) {
    constexpr std::string_view prefix = "/api/media/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
}

// The methods served on a path, "" when the path is unknown.
std::string served_methods(const std::string& path) {
    std::string out;
    for (const auto& r : kRoutes) {
        const bool match = r.path[0] == '\0' ? media_id_path(path) : path == r.path;
        if (!match) continue;
        if (!out.empty()) out += ",";
        out += r.method;
    }
    return out;
}

}  // namespace

std::string reply_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
void reply_json_text(Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, kJson);
}
void reply(Response& res, int status, const Json& body) { reply_json_text(res, status, reply_text(body)); }
void reply_error(Response& res, int status, const std::string& text) { reply(res, status, Json{{"error", text}}); }

namespace {
bool is_json_type(const std::string& content_type) {
    std::string mime = lower_ascii(content_type.substr(0, content_type.find(';')));
    while (!mime.empty() && (mime.back() == ' ' || mime.back() == '\t')) mime.pop_back();
    while (!mime.empty() && (mime.front() == ' ' || mime.front() == '\t')) mime.erase(0, 1);
    if (mime == "application/json") return true;
    return mime.rfind("application/", 0) == 0 && mime.size() > 5 && mime.compare(mime.size() - 5, 5, "+json") == 0;
}

}  // namespace

std::optional<Json> json_body(const Request& req, Response& res, const RecordSpec& spec) {
    if (!is_json_type(req.get_header_value("Content-Type"))) {
        res.status = 415;
        res.set_content("Expected request with `Content-Type: application/json`", kText);
        return std::nullopt;
    }
    Decoded d = decode_record(req.body, spec);
    if (d.fault) {
        res.status = d.fault->syntax ? 400 : 422;
        res.set_content(std::string(d.fault->syntax ? "Failed to parse the request body as JSON"
                                                    : "Failed to deserialize the JSON body into the target type") +
                            ": " + d.fault->detail,
                        kText);
        return std::nullopt;
    }
    return std::move(d.value);
}

std::optional<Caller> require_caller(const LanContext& ctx, const Request& req, Response& res) {
    auto token = req.has_header("Authorization") ? bearer_token(req.get_header_value("Authorization")) : std::nullopt;
    if (!token) {
        reply_error(res, 401, kMissingToken);
        return std::nullopt;
    }
    auto device = validate_session_token(*ctx.auth, *token);
    if (!device) {
        reply_error(res, 401, kInvalidToken);
        return std::nullopt;
    }
    return Caller{*token, *device};
}

void emit(const LanContext& ctx, const std::string& event, const Json& payload) {
    if (ctx.emit) ctx.emit(event, payload);
}

void announce_change(const LanContext& ctx, const std::string& table) {
    if (ctx.change_sender) ctx.change_sender->send(change_notice(table));
    Json payload = Json::object();
    payload["table"] = table;
    emit(ctx, "db:change", payload);
}

std::vector<Statement> statements_of(const Json& list) {
    std::vector<Statement> out;
    for (const auto& s : list) out.push_back(Statement{s["sql"].get<std::string>(), s["params"]});
    return out;
}

bool cors_origin_allowed(std::string_view origin) {
    const std::string o = lower_ascii(origin);
    if (o == "quillmer://localhost") return true;
    for (std::string_view host : {"http://127.0.0.1", "http://localhost"}) {
        if (o.compare(0, host.size(), host) != 0) continue;
        std::string_view rest = std::string_view(o).substr(host.size());
        if (rest.empty()) return true;
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) continue;
        bool digits = true;
        for (char c : rest.substr(1)) digits = digits && c >= '0' && c <= '9';
        if (digits) return true;
    }
    return false;
}

std::optional<std::string> bearer_token(std::string_view value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return std::nullopt;
    }
    constexpr std::string_view scheme = "Bearer ";
    if (value.substr(0, scheme.size()) != scheme) return std::nullopt;
    return std::string(value.substr(scheme.size()));
}

struct LanHttpServer::Impl {
    std::shared_ptr<LanContext> ctx;
    TrackedServer http;
    std::thread thread;
    std::atomic<bool> serving{false};
    int port = 0;
    // Guards `stopped` against the serving thread's binding again.
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    std::atomic<int> restarts{0};

    // The library ends its accept loop, closing the listener, on any accept
    // failure but a full descriptor table: a passing fault (a connection
    // aborted before it was taken, a short lack of memory) would stop the
    // shop's server for good. The listener is bound again on the same port
    // and served on; a port that cannot be bound at once is tried again
    // until stop.
    void serve() {
        for (;;) {
            http.listen_after_bind();
            std::unique_lock lock(mutex);
            if (stopped) break;
            http.forget_listener();
            std::cerr << "[server] the accept loop ended on an accept failure; listening again on port " << port
                      << "\n";
            while (!stopped && !http.bind_to_port("0.0.0.0", port)) woken.wait_for(lock, std::chrono::milliseconds(250));
            if (stopped) {
                http.close_listener();
                break;
            }
            http.widen_backlog();
            restarts.fetch_add(1);
        }
        serving = false;
    }
};

LanHttpServer::LanHttpServer(std::shared_ptr<LanContext> context) : impl_(std::make_unique<Impl>()) {
    impl_->ctx = std::move(context);
    auto& s = impl_->http;
    s.new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
    // Another shop's server on this computer is refused the port, never given a share of its counters.
    s.set_socket_options(host::own_listener_options);
    s.set_payload_max_length(kMaxBodyBytes);
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100000);
    s.set_default_headers({{"Vary", "origin, access-control-request-method, access-control-request-headers"}});

    s.context = impl_->ctx.get();
    s.set_pre_routing_handler([](const Request& req, Response& res) {
        if (serving_stream) serving_stream->head_arrived();
        // The library hands the handlers a const view of the request it owns (a non-const object of its
        // own); taking "accept-encoding" out of it keeps the library's own compression off, so only our rule holds.
        hold_accept_encoding(const_cast<Request&>(req));
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (cors_origin_allowed(origin)) res.set_header("Access-Control-Allow-Origin", origin);
        }
        if (req.method == "OPTIONS") {
            res.status = 200;
            res.set_header("Access-Control-Allow-Methods", "*");
            res.set_header("Access-Control-Allow-Headers", "*");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string methods = served_methods(req.path);
        if (methods.empty()) {
            res.status = 404;
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string asked = req.method == "HEAD" ? "GET" : req.method;
        if (methods.find(asked) == std::string::npos) {
            res.status = 405;
            res.set_header("Allow", methods);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_post_routing_handler([](const Request& req, Response& res) { compress_reply(req, res); });
    s.set_error_handler([](const Request&, Response& res) {
        if (res.status == 413) res.set_content("Failed to buffer the request body: length limit exceeded", kText);
    });
    s.set_exception_handler([](const Request&, Response& res, std::exception_ptr e) {
        std::string what = "unknown failure";
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what = ex.what();
        } catch (...) {
        }
        reply_error(res, 500, "db task failed: " + what);
    });

    auto with = [ctx = impl_->ctx](auto handler) {
        return [ctx, handler](const Request& req, Response& res) { handler(*ctx, req, res); };
    };
    s.Get("/api/ping", with([](const LanContext& c, const Request&, Response& res) { handle_ping(c, res); }));
    s.Post("/api/auth", with(handle_auth));
    s.Post("/api/auth/user", with(handle_user_sign_in));
    s.Post("/api/query", with(handle_query));
    s.Post("/api/query-batch", with(handle_query_batch));
    s.Post("/api/sync/event-batch", with(handle_event_batch));
    s.Post("/api/tx/begin", with(handle_tx_begin));
    s.Post("/api/tx/run", with(handle_tx_run));
    s.Post("/api/tx/commit", with(handle_tx_commit));
    s.Post("/api/tx/rollback", with(handle_tx_rollback));
    s.Get("/api/events", with(handle_events));
    s.Post("/api/media/upload", with(handle_media_upload));
    s.Get(R"(/api/media/([^/]+))", with(handle_media_get));
}

LanHttpServer::~LanHttpServer() { stop(); }

std::optional<std::string> LanHttpServer::bind(int port) {
    errno = 0;
    if (impl_->http.bind_to_port("0.0.0.0", port)) {
        impl_->port = port;
        impl_->http.widen_backlog();
        return std::nullopt;
    }
    return host::listen_failure_text(errno);
}

void LanHttpServer::start() {
    impl_->serving = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
    // stop() only reaches a server that has begun listening.
    for (int waited = 0; !impl_->http.is_running() && impl_->serving && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LanHttpServer::stop() {
    if (!impl_->thread.joinable()) {
        impl_->http.close_listener();
        return;
    }
    impl_->ctx->stopping = true;
    // Statements still running end now: their answers would not be sent.
    if (impl_->ctx->db) impl_->ctx->db->limits->stopping = true;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopped = true;
        impl_->http.stop();
        // A listener bound again but not yet served: the loop it enters ends at once.
        impl_->http.close_listener();
    }
    impl_->woken.notify_all();
    impl_->http.close_connections();
    impl_->thread.join();
}

void LanHttpServer::break_accept_for_tests() { impl_->http.break_listener(); }

int LanHttpServer::accept_restarts() const { return impl_->restarts.load(); }

bool LanHttpServer::running() const { return impl_->serving.load(); }

}  // namespace qm::server
