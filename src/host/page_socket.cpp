#include "host/page_socket.h"

#include "host/call_budget.h"
#include "host/call_json.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm::host {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

class Session;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Everything the sockets share: their one thread and what checks them.
// Answers of slow commands and events come from other threads; they reach a
// session only by a post to `ioc`, and they hold the hub only weakly, so an
// answer that comes after the transport is gone is dropped.
struct PageSockets::Hub {
    Hub(Bridge& b, Check c) : bridge(b), check(std::move(c)) {}
    Bridge& bridge;
    Check check;
    net::io_context ioc{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{net::make_work_guard(ioc)};
    std::thread thread;
    std::mutex mutex;
    bool stopping = false;
    // Touched on the hub's thread only.
    std::vector<std::weak_ptr<Session>> open;
};

namespace {

using Hub = PageSockets::Hub;

// How much of a message one read takes at most.
constexpr std::size_t kReadPiece = 1u << 20;

// Sends `text` to the session, from any thread.
void send_to(const std::weak_ptr<Hub>& weak_hub, std::weak_ptr<Session> session, std::string text);

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Hub& hub, std::weak_ptr<Hub> weak_hub)
        : ws_(std::move(socket)), hub_(hub), weak_hub_(std::move(weak_hub)) {}
    ~Session() { finish(); }

    void start() {
        // The upgrade request must come at once; a connection left silent is
        // not kept.
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
    }

    // On the hub's thread.
    void queue(std::string text) {
        if (finished_) return;
        outbox_.push_back(std::move(text));
        if (accepted_ && !writing_) write_next();
    }

    // On the hub's thread: ends the socket at once (the program is stopping).
    void abort() {
        finish();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

private:
    void on_request(beast::error_code ec) {
        if (ec) return abort();
        const std::string host(request_[http::field::host]);
        std::optional<std::string> origin;
        if (auto at = request_.find(http::field::origin); at != request_.end()) origin = std::string(at->value());
        const std::string target(request_.target());
        httplib::Params params;
        if (const auto q = target.find('?'); q != std::string::npos)
            httplib::detail::parse_query_text(target.substr(q + 1), params);
        auto param = [&params](const std::string& key, std::string fallback) {
            const auto at = params.lower_bound(key);
            return at != params.end() && at->first == key ? at->second : fallback;
        };
        int status = hub_.check(host, origin ? &*origin : nullptr, param("token", ""));
        // A plain request for the socket's address is nothing this server has.
        if (status == 0 && !websocket::is_upgrade(request_)) status = 404;
        if (status != 0) return refuse(status);

        window_ = param("window", "main");
        // Subscribed before the handshake answers, so an event sent once the
        // page sees the socket open is never missed (it waits in the outbox).
        subscription_ = hub_.bridge.subscribe(
            window_, [weak_hub = weak_hub_, weak = weak_from_this()](const std::string& event, const Json& payload) {
                Json message = Json::object();
                message["event"] = event;
                message["payload"] = payload;
                send_to(weak_hub, weak, dump(message));
            });
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        beast::get_lowest_layer(ws_).expires_never();
        // No idle cut-off while the page is alive: a ping after half the idle
        // time keeps a quiet socket open, and a peer that stops answering is
        // dropped after the full idle time.
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(10);
        timeout.idle_timeout = std::chrono::seconds(300);
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        // As on the POST route: a message larger than any call the program
        // takes ends the socket as it arrives, before it is all read.
        ws_.read_message_max(kMaxCallBytes);
        ws_.async_accept(request_, [self = shared_from_this()](beast::error_code accept_ec) {
            if (accept_ec) return self->abort();
            self->accepted_ = true;
            if (!self->outbox_.empty()) self->write_next();
            self->read_next();
        });
    }

    void refuse(int status) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = status == 401 ? "unauthorized" : status == 403 ? "forbidden" : "not found";
        res->keep_alive(false);
        res->prepare_payload();
        http::async_write(ws_.next_layer(), *res, [self = shared_from_this(), res](beast::error_code, std::size_t) {
            self->abort();
        });
    }

    // A message is read a piece at a time. Once it is large it holds the
    // call budget, waiting for it first: the page's sender then waits on the
    // socket rather than the program holding every large message at once.
    void read_next() {
        ws_.async_read_some(buffer_, kReadPiece,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_piece(ec); });
    }

    void on_piece(beast::error_code ec) {
        // Closed by the page, cut off, too large or stopping: the session ends here.
        if (ec) return abort();
        if (!ws_.is_message_done()) {
            if (!holding_ && buffer_.size() >= kLargeCallBytes) {
                auto wake = [weak_hub = weak_hub_, weak = weak_from_this()] {
                    auto hub = weak_hub.lock();
                    if (!hub) return;
                    net::post(hub->ioc, [weak] {
                        if (auto s = weak.lock(); s && !s->finished_) s->on_piece({});
                    });
                };
                if (!CallBudget::process().try_take(kMaxCallBytes, std::move(wake))) return;
                hold_ = std::make_shared<BudgetHold>(CallBudget::process(), kMaxCallBytes);
                holding_ = true;
            }
            return read_next();
        }
        const bool binary = !ws_.got_text();
        const auto data = buffer_.cdata();
        handle(std::string_view(static_cast<const char*>(data.data()), data.size()), binary, std::move(hold_));
        hold_.reset();
        holding_ = false;
        buffer_.consume(buffer_.size());
        // A large message's room goes with it.
        if (buffer_.capacity() > kLargeCallBytes) buffer_.shrink_to_fit();
        read_next();
    }

    void write_next() {
        if (outbox_.empty() || finished_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // The message written was kept until now, even by finish().
            self->outbox_.pop_front();
            self->writing_ = false;
            if (ec) return self->abort();
            self->write_next();
        });
    }

    void answer_error(const Json& id, const std::string& text) {
        Json answer = Json::object();
        answer["id"] = id;
        answer["error"] = text;
        queue(dump(answer));
    }

    // `hold`: the budget the message holds (none for a small one), kept until its call is answered.
    void handle(std::string_view message, bool binary, std::shared_ptr<BudgetHold> hold) {
        std::string_view header = message;
        std::string_view bytes;
        if (binary) {
            const auto newline = message.find('\n');
            if (newline == std::string_view::npos) return answer_error(nullptr, kSocketNotACallText);
            header = message.substr(0, newline);
            bytes = message.substr(newline + 1);
        }
        // The arguments sit one level below the envelope.
        auto parsed = parse_call_text(header, 1);
        if (parsed.error) return answer_error(nullptr, *parsed.error);
        Json& envelope = parsed.value;
        if (!envelope.is_object()) return answer_error(nullptr, kSocketNotACallText);
        const auto id_at = envelope.find("id");
        const auto cmd_at = envelope.find("cmd");
        const Json id = id_at != envelope.end() && id_at->is_number_integer() ? *id_at : Json(nullptr);
        if (id.is_null() || cmd_at == envelope.end() || !cmd_at->is_string())
            return answer_error(id, kSocketNotACallText);

        Call call;
        call.name = cmd_at->get<std::string>();
        call.window = window_;
        call.local_page = true;
        if (binary) {
            // Named arguments with their bytes after them, or (the older form) bytes alone.
            auto framed = read_framed_args(envelope, bytes, call.payload);
            if (framed.error) return answer_error(id, *framed.error);
            if (!framed.framed) call.payload = Payload::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        } else {
            auto args_at = envelope.find("args");
            call.payload = Payload::from_json(args_at == envelope.end() ? Json::object() : std::move(*args_at));
            // The plugins read the parsed arguments only; a command may use the text.
            if (call.name.rfind("plugin:", 0) != 0)
                if (auto text = member_text(header, "args")) call.payload.text = std::string(*text);
        }
        call.responder = std::make_shared<Responder>(
            [weak_hub = weak_hub_, weak = weak_from_this(), id, hold = std::move(hold)](bool ok, Json value) {
                Json answer = Json::object();
                answer["id"] = id;
                answer[ok ? "value" : "error"] = std::move(value);
                send_to(weak_hub, weak, dump(answer));
                if (hold) hold->release();
            });
        hub_.bridge.call(std::move(call));
    }

    // Stops the events; what is still queued is dropped.
    void finish() {
        if (finished_) return;
        finished_ = true;
        // A write in progress still reads the first message.
        outbox_.erase(writing_ ? outbox_.begin() + 1 : outbox_.begin(), outbox_.end());
        if (subscription_ != 0) hub_.bridge.unsubscribe(subscription_);
        subscription_ = 0;
    }

    websocket::stream<beast::tcp_stream> ws_;
    Hub& hub_;
    std::weak_ptr<Hub> weak_hub_;
    beast::flat_buffer buffer_;
    websocket::request_type request_;
    std::string window_;
    std::deque<std::string> outbox_;
    std::shared_ptr<BudgetHold> hold_;
    bool holding_ = false;
    int subscription_ = 0;
    bool writing_ = false;
    bool accepted_ = false;
    bool finished_ = false;
};

void send_to(const std::weak_ptr<Hub>& weak_hub, std::weak_ptr<Session> session, std::string text) {
    auto hub = weak_hub.lock();
    if (!hub) return;  // the transport is gone: nobody waits for this any more
    net::post(hub->ioc, [session = std::move(session), text = std::move(text)]() mutable {
        if (auto s = session.lock()) s->queue(std::move(text));
    });
}

}  // namespace

PageSockets::PageSockets(Bridge& bridge, Check check) : hub_(std::make_shared<Hub>(bridge, std::move(check))) {
    hub_->thread = std::thread([hub = hub_.get()] { hub->ioc.run(); });
}

PageSockets::~PageSockets() { stop(); }

void PageSockets::adopt(int fd) {
    // Closed here unless a session took it, even when the stop comes first
    // and the handler below never runs.
    struct Held {
        int fd;
        ~Held() {
            if (fd >= 0) ::close(fd);
        }
    };
    auto held = std::shared_ptr<Held>(new Held{fd});
    {
        std::lock_guard lock(hub_->mutex);
        if (hub_->stopping) return;
    }
    net::post(hub_->ioc, [hub = hub_.get(), weak_hub = std::weak_ptr<Hub>(hub_), held] {
        beast::error_code ec;
        tcp::socket socket(hub->ioc);
        socket.assign(tcp::v4(), held->fd, ec);
        if (ec) return;
        held->fd = -1;
        auto session = std::make_shared<Session>(std::move(socket), *hub, weak_hub);
        std::erase_if(hub->open, [](const auto& weak) { return weak.expired(); });
        hub->open.push_back(session);
        session->start();
    });
}

void PageSockets::stop() {
    {
        std::lock_guard lock(hub_->mutex);
        if (hub_->stopping) return;
        hub_->stopping = true;
    }
    net::post(hub_->ioc, [hub = hub_.get()] {
        for (auto& weak : hub->open)
            if (auto s = weak.lock()) s->abort();
        hub->open.clear();
        // The aborted operations finish first (closing queued them); a timer
        // left behind must not hold the stop.
        net::post(hub->ioc, [hub] { hub->ioc.stop(); });
    });
    hub_->work.reset();
    if (hub_->thread.joinable()) hub_->thread.join();
}

}  // namespace qm::host
