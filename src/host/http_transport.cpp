#include "host/http_transport.h"

#include "host/call_json.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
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


}  // namespace

HttpTransport::HttpTransport(Bridge& bridge, AssetTable assets, std::function<std::string(const std::string&)> policy)
    : bridge_(bridge), assets_(assets), policy_(std::move(policy)), server_(std::make_unique<httplib::Server>()),
      token_(random_token()) {}

HttpTransport::~HttpTransport() { stop(); }

std::string HttpTransport::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HttpTransport::launch_url() const { return origin() + "/#token=" + token_; }

bool HttpTransport::start(int port) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Stopping waits for every idle keep-alive connection to time out, so
    // the time-out bounds how long a shutdown takes; reconnecting over
    // loopback costs next to nothing.
    server_->set_keep_alive_timeout(1);
    server_->set_keep_alive_max_count(100000);
    // Calls are small request/answer pairs; Nagle's delay would add ~40 ms each.
    server_->set_tcp_nodelay(true);
    install_routes();
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else {
        if (!server_->bind_to_port("127.0.0.1", port)) return false;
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
    if (server_) server_->stop();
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
        const std::string expected_host = "127.0.0.1:" + std::to_string(port_);
        bool ok = req.get_header_value("Host") == expected_host;
        if (ok && req.has_header("Origin")) ok = req.get_header_value("Origin") == origin();
        if (ok) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("forbidden", "text/plain; charset=utf-8");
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
        if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0) {
            call.payload = Payload::from_bytes(std::vector<std::uint8_t>(req.body.begin(), req.body.end()));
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
        }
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
