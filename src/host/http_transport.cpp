#include "host/http_transport.h"

#include "host/call_budget.h"
#include "host/call_json.h"
#include "host/listener.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qm::host {

std::string random_token() {
    unsigned char buf[32];
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no randomness for the launch token");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buf) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool same_secret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Per-connection queue of events for one event stream.
struct EventQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> items;
    int idle = 0;
    void push(std::string s) {
        {
            std::lock_guard lock(m);
            if (items.size() >= 10000) items.pop_front();  // a stalled reader must not grow without bound
            items.push_back(std::move(s));
        }
        cv.notify_one();
    }
};

// A JSON body that httplib must not re-encode: a parameter on the type keeps
// it out of the library's automatic compression.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// Waits until `fd` is ready for `events` or `wake` is signalled, at most
// `ms` milliseconds; true only when `fd` is ready and `wake` is not.
bool wait_ready(int fd, short events, int wake, long long ms) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int n = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        return (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
    }
}

long long to_ms(time_t sec, time_t usec) { return static_cast<long long>(sec) * 1000 + usec / 1000; }

std::string address_text(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// One accepted connection as the HTTP library reads and writes it: buffered
// reads, each read and write tried at once and waited for only when the
// socket is not ready, within the server's time-outs.
// Set by a refusal answered before the request's body was read: the bytes
// left on the connection would be taken for the next request, so the
// connection closes after the answer. One connection per thread at a time.
thread_local bool close_after_answer = false;
// The share of the call budget the request being served holds, from before
// its body is read until it is answered.
thread_local BudgetHold request_budget;

class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, int wake, long long read_ms, long long write_ms)
        : fd_(fd), wake_(wake), read_ms_(read_ms), write_ms_(write_ms) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            remote_ip_ = address_text(a);
            remote_port_ = ntohs(a.sin_port);
        }
        len = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            local_ip_ = address_text(a);
            local_port_ = ntohs(a.sin_port);
        }
    }

    bool buffered() const { return at_ < filled_; }

    bool is_readable() const override { return buffered() || wait_ready(fd_, POLLIN, wake_, read_ms_); }
    bool is_writable() const override { return wait_ready(fd_, POLLOUT, wake_, write_ms_); }

    ssize_t read(char* ptr, size_t size) override {
        if (buffered()) {
            const std::size_t n = std::min(size, filled_ - at_);
            std::memcpy(ptr, buf_.data() + at_, n);
            at_ += n;
            return static_cast<ssize_t>(n);
        }
        // Small reads (the library reads a request line by line) go
        // through the buffer; large ones straight into the caller's.
        const bool into_buffer = size < buf_.size();
        char* to = into_buffer ? buf_.data() : ptr;
        const std::size_t room = into_buffer ? buf_.size() : size;
        ssize_t n = ::recv(fd_, to, room, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_ready(fd_, POLLIN, wake_, read_ms_)) return -1;
            n = ::recv(fd_, to, room, MSG_DONTWAIT);
        }
        if (n <= 0 || !into_buffer) return n;
        at_ = 0;
        filled_ = static_cast<std::size_t>(n);
        return read(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        ssize_t n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_ready(fd_, POLLOUT, wake_, write_ms_)) return -1;
            n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = remote_ip_;
        port = remote_port_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = local_ip_;
        port = local_port_;
    }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    int wake_;
    long long read_ms_;
    long long write_ms_;
    std::array<char, 16 * 1024> buf_{};
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    std::string remote_ip_, local_ip_;
    int remote_port_ = -1, local_port_ = -1;
};

}  // namespace

// The HTTP library's server with our own loop over each accepted connection:
// a connection whose first request is for the page's socket goes to the
// socket server before a byte of it is read, and a stop wakes every idle
// keep-alive connection at once instead of waiting out its time-out.
class HttpTransport::Server final : public httplib::Server {
public:
    Server() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Server() override {
        if (wake_ >= 0) ::close(wake_);
    }

    // Takes connections that open the page's socket.
    std::function<void(int fd)> adopt_socket;

    void wake_all() {
        const std::uint64_t one = 1;
        // Never read back: every wait from now on returns at once.
        if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) return;
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        const long long idle_ms = to_ms(keep_alive_timeout_sec_, 0);
        const long long read_ms = to_ms(read_timeout_sec_, read_timeout_usec_);
        if (!wait_ready(sock, POLLIN, wake_, idle_ms)) return close(sock, false);
        if (adopt_socket && opens_page_socket(sock, read_ms)) {
            adopt_socket(sock);
            return true;
        }
        ConnectionStream stream(sock, wake_, read_ms, to_ms(write_timeout_sec_, write_timeout_usec_));
        bool ok = false;
        for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            if (left != keep_alive_max_count_ && !stream.buffered() && !wait_ready(sock, POLLIN, wake_, idle_ms)) break;
            bool closed = false;
            close_after_answer = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            request_budget.release();
            if (!ok || closed || close_after_answer) break;
        }
        return close(sock, ok);
    }

    static bool close(socket_t sock, bool ok) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Whether the first request, not yet read, asks for /ws: looked at
    // without taking it from the socket, so the library still reads all of
    // any other request.
    bool opens_page_socket(socket_t sock, long long read_ms) const {
        static constexpr std::string_view with_query = "GET /ws?", bare = "GET /ws ";
        char head[8];
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_ms);
        for (;;) {
            const ssize_t n = ::recv(sock, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return false;
            const std::string_view seen(head, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (seen.size() == sizeof head) return seen == with_query || seen == bare;
            if (with_query.substr(0, seen.size()) != seen) return false;
            // The first bytes came apart from the rest: rare enough to poll for.
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int wake_;
};

HttpTransport::HttpTransport(Bridge& bridge, AssetTable assets, std::function<std::string(const std::string&)> policy,
                             std::string launch_token)
    : bridge_(bridge), assets_(assets), policy_(std::move(policy)), server_(std::make_unique<Server>()),
      token_(launch_token.empty() ? random_token() : std::move(launch_token)),
      sockets_(std::make_unique<PageSockets>(
          bridge, [this](const std::string& host, const std::string* origin, const std::string& token) {
              if (!from_this_server(host, origin)) return 403;
              if (!same_secret(token, token_)) return 401;
              return 0;
          })) {
    server_->adopt_socket = [this](int fd) { sockets_->adopt(fd); };
    install_routes();
}

bool HttpTransport::from_this_server(const std::string& host, const std::string* origin) const {
    return host == "127.0.0.1:" + std::to_string(port_) && (origin == nullptr || *origin == this->origin());
}

HttpTransport::~HttpTransport() { stop(); }

std::string HttpTransport::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HttpTransport::launch_url() const { return origin() + "/#token=" + token_; }

bool HttpTransport::start(int port) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // A pause of a few seconds between calls does not reconnect (3.8–5.2 ms
    // each time); an idle connection holds one of the threads above no longer
    // than this, and a stop wakes it at once.
    server_->set_keep_alive_timeout(10);
    server_->set_keep_alive_max_count(100000);
    // Calls are small request/answer pairs; Nagle's delay would add ~40 ms each.
    server_->set_tcp_nodelay(true);
    // A body the route would not take is never read (see the routing below).
    server_->set_payload_max_length(kMaxCallBytes);
    server_->set_socket_options(own_listener_options);
    errno = 0;
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            failure_ = listen_failure_text(errno);
            return false;
        }
    } else {
        if (!server_->bind_to_port("127.0.0.1", port)) {
            failure_ = listen_failure_text(errno);
            return false;
        }
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the loop runs would be missed and leave it accepting
    // for ever, so the start is done only once the loop is running.
    for (int waited = 0; !server_->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpTransport::stop() {
    stopping_->store(true);
    server_->wake_all();
    sockets_->stop();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void HttpTransport::wait() {
    if (thread_.joinable()) thread_.join();
}

void HttpTransport::install_routes() {
    using httplib::Request;
    using httplib::Response;
    auto& s = *server_;

    // Host and Origin first: a page of another site (or a rebound DNS name)
    // gets nothing, not even the files.
    s.set_pre_routing_handler([this](const Request& req, Response& res) {
        const std::string origin = req.get_header_value("Origin");
        if (from_this_server(req.get_header_value("Host"), req.has_header("Origin") ? &origin : nullptr)) {
            if (req.method != "POST") return httplib::Server::HandlerResponse::Unhandled;
            // A call's body, before a byte of it is read: refused when it is
            // larger than any call the program takes, and otherwise read only
            // once the large calls before it have gone, straight into room of
            // its size (no copies while it grows).
            const std::string stated = req.get_header_value("Content-Length");
            char* end = nullptr;
            const unsigned long long parsed = std::strtoull(stated.c_str(), &end, 10);
            // Not stated (or unreadable, which the library refuses): it may be as large as any.
            const bool sized = !stated.empty() && *end == '\0' && stated[0] != '-';
            if (sized && parsed > kMaxCallBytes) {
                // Answered as the call's refusal, which the page shows as it is.
                res.status = 400;
                res.set_content(Json(kCallTooLargeText).dump(), kJsonType);
                res.set_header("Connection", "close");
                close_after_answer = true;
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::size_t length = sized ? static_cast<std::size_t>(parsed) : kMaxCallBytes;
            if (length >= kLargeCallBytes) {
                CallBudget::process().take(length);
                request_budget = BudgetHold(CallBudget::process(), length);
            }
            // The request is the server's own object, ours until it is answered.
            if (sized) const_cast<Request&>(req).body.reserve(length);
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 403;
        res.set_content("forbidden", "text/plain; charset=utf-8");
        // Its body is still unread on the connection.
        res.set_header("Connection", "close");
        close_after_answer = true;
        return httplib::Server::HandlerResponse::Handled;
    });

    s.Post(R"(/ipc/(.+))", [this](const Request& req, Response& res) {
        const std::string auth = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (auth.rfind(prefix, 0) != 0 || !same_secret(auth.substr(prefix.size()), token_)) {
            res.status = 401;
            res.set_content("unauthorized", "text/plain; charset=utf-8");
            return;
        }
        Call call;
        call.name = req.matches[1];
        call.window = req.has_header("X-Quillmer-Window") ? req.get_header_value("X-Quillmer-Window") : "main";
        call.local_page = true;
        const std::string type = req.get_header_value("Content-Type");
        // Read once and given up as soon as it is parsed: a large value is
        // then held as its arguments only.
        std::string& body = const_cast<std::string&>(req.body);
        if (type.rfind("application/octet-stream", 0) == 0) {
            call.payload = Payload::from_bytes(std::vector<std::uint8_t>(req.body.begin(), req.body.end()));
        } else if (type.rfind(kFramedCallType, 0) == 0) {
            // The arguments' JSON line, then the bytes of the one they name.
            const auto newline = req.body.find('\n');
            auto parsed = parse_call_text(std::string_view(req.body).substr(0, newline), 1);
            FramedArgs framed;
            if (newline == std::string::npos || parsed.error) framed.error = parsed.error.value_or(kCallNotJsonText);
            else framed = read_framed_args(parsed.value, std::string_view(req.body).substr(newline + 1), call.payload);
            if (!framed.error && !framed.framed) framed.error = "a call with bytes names the argument they fill";
            if (framed.error) {
                res.status = 400;
                res.set_content(Json(*framed.error).dump(), kJsonType);
                return;
            }
        } else if (req.body.empty()) {
            call.payload = Payload::from_json(Json::object());
        } else {
            auto parsed = parse_call_text(req.body);
            if (parsed.error) {
                res.status = 400;
                res.set_content(Json(*parsed.error).dump(), kJsonType);
                return;
            }
            call.payload = Payload::from_json(std::move(parsed.value));
            // The plugins read the parsed arguments only; a command may use the text.
            if (call.name.rfind("plugin:", 0) != 0) call.payload.text = std::move(body);
        }
        std::string().swap(body);
        auto promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
        auto future = promise->get_future();
        call.responder = std::make_shared<Responder>(
            [promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); });
        bridge_.call(std::move(call));
        auto [ok, value] = future.get();
        res.status = ok ? 200 : 400;
        res.set_header("Cache-Control", "no-store");
        res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
    });

    s.Get("/events", [this](const Request& req, Response& res) {
        if (!same_secret(req.get_param_value("token"), token_)) {
            res.status = 401;
            res.set_content("unauthorized", "text/plain; charset=utf-8");
            return;
        }
        std::string window = req.has_param("window") ? req.get_param_value("window") : "main";
        auto queue = std::make_shared<EventQueue>();
        // Subscribe before the headers go out, so an event sent once the
        // stream is open is never missed.
        int sub = bridge_.subscribe(window, [queue](const std::string& event, const Json& payload) {
            queue->push("event: " + event + "\ndata: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) +
                        "\n\n");
        });
        queue->push(": connected\n\n");
        res.set_header("Cache-Control", "no-store");
        auto stopping = stopping_;
        res.set_chunked_content_provider(
            "text/event-stream",
            [queue, stopping](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(queue->m);
                queue->cv.wait_for(lock, std::chrono::seconds(1), [&] { return !queue->items.empty(); });
                if (stopping->load()) return false;
                if (queue->items.empty()) {
                    lock.unlock();
                    // A comment line now and then finds a closed connection.
                    if (++queue->idle % 15 == 0) return sink.write(": keep-alive\n\n", 14);
                    return true;
                }
                std::deque<std::string> batch;
                batch.swap(queue->items);
                lock.unlock();
                for (const auto& item : batch)
                    if (!sink.write(item.data(), item.size())) return false;
                return true;
            },
            [this, sub](bool) { bridge_.unsubscribe(sub); });
    });

    // The page's socket opens on a connection of its own, which the socket
    // server takes before this router sees it; asked for on a connection
    // already in use, it is refused by the same rules.
    s.Get("/ws", [this](const Request& req, Response& res) {
        if (!same_secret(req.get_param_value("token"), token_)) {
            res.status = 401;
            res.set_content("unauthorized", "text/plain; charset=utf-8");
            return;
        }
        res.status = req.has_header("Upgrade") ? 400 : 404;
        res.set_content(res.status == 400 ? "the socket opens on a new connection" : "not found",
                        "text/plain; charset=utf-8");
    });

    // Not secret, and different at every start: see `launch_`.
    s.Get("/launch", [this](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(Json(launch_).dump(), kJsonType);
    });

    s.Get(R"(/.*)", [this](const Request& req, Response& res) {
        const Asset* asset = resolve_asset(assets_, req.path);
        if (asset == nullptr) {
            res.status = 404;
            res.set_content("not found", "text/plain; charset=utf-8");
            return;
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        if (asset->mime.rfind("text/html", 0) == 0) {
            res.set_header("Content-Security-Policy", policy_(origin()));
            res.set_header("Cache-Control", "no-store");
        } else if (is_hashed_asset(req.path)) {
            // The build names these by their content, so a name never stands for other bytes: the browser
            // keeps them, with their compiled code, across loads instead of fetching and compiling them anew.
            res.set_header("Cache-Control", "public, max-age=31536000, immutable");
        }
        // Every file is stored brotli-compressed: a client that takes brotli gets
        // the stored bytes as they are. A content provider of known length is
        // never re-encoded by the library (a plain text body would be
        // decompressed and compressed again on every request).
        res.set_header("Vary", "Accept-Encoding");
        if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
            res.set_header("Content-Encoding", "br");
            res.set_content_provider(asset->size, std::string(asset->mime),
                                     [asset](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         if (offset >= asset->size) return true;
                                         const auto* at = reinterpret_cast<const char*>(asset->data) + offset;
                                         return sink.write(at, std::min(length, asset->size - offset));
                                     });
            return;
        }
        auto body = decompress_asset(*asset);
        if (!body) {
            res.status = 500;
            res.set_content("damaged asset", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(std::move(*body), std::string(asset->mime));
    });
}

}  // namespace qm::host
