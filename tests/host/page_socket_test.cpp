// The page's WebSocket under --serve: the token, Host and Origin checks of
// the POST route before any socket opens; calls and their answers (JSON,
// bytes, failures, malformed messages) through the one Bridge; events of the
// socket's window; a second socket after the first closed; plain HTTP on the
// same server beside it; and a stop that waits neither for an open socket
// nor for an idle connection.
#include "host/call_json.h"
#include "host/http_transport.h"
#include "host/page_socket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using qm::host::Json;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// The server under test, with no assets and an empty policy. Its handler echoes, fails, or answers
// late from another thread, and counts the calls that reach it. The bridge is declared before the
// transport that is given it, so it is built first and destroyed last.
struct Server {
    qm::host::Bridge bridge{qm::host::Grants{}};
    qm::host::HttpTransport http{bridge, qm::host::AssetTable{}, [](const std::string&) { return std::string(); }};
    std::string last_window;
    std::atomic<int> calls{0};
    Server() {
        bridge.set_invoke_handler([this](qm::host::Call& c) {
            ++calls;
            last_window = c.window;
            if (c.name == "echo_args") {
                // Bytes come back as an array of numbers, which lets a test compare them inside a
                // JSON answer.
                c.responder->resolve(c.payload.is_bytes ? Json(c.payload.bytes) : c.payload.json);
                return true;
            }
            if (c.name == "answer_later") {
                // Answered from another thread, as slow commands are.
                std::thread([r = c.responder] {
                    // The thread holds its own copy of the responder, which therefore outlives the
                    // handler's return. The pause gives a quick call sent right after this one
                    // time to be answered first.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    r->resolve("late");
                }).detach();
                return true;
            }
            if (c.name == "fail_always") {
                c.responder->reject("it failed: \"quoted\"");
                return true;
            }
            return false;
        });
        EXPECT_TRUE(http.start(0));
    }
    // The Host value the server accepts: the address in numbers, with the port.
    std::string host() const { return "127.0.0.1:" + std::to_string(http.port()); }
};

// A page's socket. Every step waits at most a few seconds and then fails,
// so a server that never answers fails the test instead of hanging it.
struct Client {
    // Declared before the socket, which is built on it and has to be destroyed before it.
    net::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    int status = 0;  // of the handshake's answer

    // Runs one asynchronous operation to its end on the calling thread. The caller's function
    // starts the operation with the handler it is given; the handler keeps the error code and
    // drops whatever else comes with it. The run returns once no work is left, or after 5 seconds.
    template <class Start>
    beast::error_code await(Start start) {
        std::optional<beast::error_code> result;
        start([&result](beast::error_code ec, auto&&...) { result = ec; });
        // A context that has run out of work counts as stopped, and running it again would return
        // at once. Without the restart, operations after the first would seem to time out.
        ioc.restart();
        ioc.run_for(std::chrono::seconds(5));
        if (result) return *result;
        beast::error_code ignored;
        // Closing the socket makes the pending operation finish with an error, and the short run
        // below lets its handler be called now, while the result and the caller's buffer that it
        // refers to still exist.
        ws.next_layer().close(ignored);
        ioc.restart();
        ioc.run_for(std::chrono::seconds(1));
        return net::error::timed_out;
    }

    // Opens the socket; false when the server refused it (its status is kept).
    bool open(int port, const std::string& target, const std::string& host,
              std::optional<std::string> origin = std::nullopt) {
        if (await([&](auto done) {
                ws.next_layer().async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"),
                                                            static_cast<unsigned short>(port)),
                                              done);
            }))
            return false;
        // As a browser's: a second small message is not held back for the first one's acknowledgement.
        ws.next_layer().set_option(tcp::no_delay(true));
        // The decorator is applied while the handshake request is being built, so it has to be set
        // first. Without an origin the header is left out altogether.
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
            if (origin) r.set(beast::http::field::origin, *origin);
        }));
        websocket::response_type response;
        const auto ec = await([&](auto done) { ws.async_handshake(response, host, target, done); });
        // A declined upgrade makes the handshake fail but still fills in the response, which is
        // how 401 or 403 gets here. If the connection itself failed, status stays 0.
        status = static_cast<int>(response.result_int());
        return !ec;
    }
    void send(const std::string& text) {
        ws.text(true);
        // An error code counts as true when something went wrong. The assertion leaves this helper
        // but not the test, which goes on to its next step.
        ASSERT_FALSE(await([&](auto done) { ws.async_write(net::buffer(text), done); }));
    }
    // Builds a binary call: the JSON header, one newline, then the raw bytes. The first newline
    // ends the header, so the bytes may hold newlines of their own.
    void send_bytes(const std::string& header, const std::string& bytes) {
        const std::string message = header + "\n" + bytes;
        ws.binary(true);
        ASSERT_FALSE(await([&](auto done) { ws.async_write(net::buffer(message), done); }));
    }
    // The next message, or null when none came.
    Json next() {
        beast::flat_buffer buffer;
        const auto ec = await([&](auto done) { ws.async_read(buffer, done); });
        if (ec) {
            ADD_FAILURE() << "no message: " << ec.message();
            return nullptr;
        }
        return Json::parse(beast::buffers_to_string(buffer.data()));
    }
    // Whether the server ended the socket.
    bool ended() {
        beast::flat_buffer buffer;
        const auto ec = await([&](auto done) { ws.async_read(buffer, done); });
        // A timeout means that the socket was still open and silent, so it does not count as
        // ended; nor does a message that arrives.
        return ec && ec != net::error::timed_out;
    }
};

// Sends `pieces` over a fresh connection, a pause between them, and returns
// the first line of the answer ("" when none came within a few seconds).
std::string raw_exchange(int port, const std::vector<std::string>& pieces) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        for (const auto& piece : pieces) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            // The pause lets the first piece arrive by itself. Sent back to back, the pieces could
            // reach the server in one read, and the split would go untested.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) line.assign(buf, static_cast<std::size_t>(n));
        // Without a line end in the data, find gives npos and all of the text is kept.
        line = line.substr(0, line.find("\r\n"));
    }
    ::close(fd);
    return line;
}

// The token travels in the address because a browser's WebSocket cannot set an Authorization
// header.
std::string page_target(const Server& s, const std::string& window = "main") {
    return "/ws?window=" + window + "&token=" + s.http.token();
}

}  // namespace

// Each refused case changes one part of an otherwise acceptable request, so the status names the
// check that stopped it: 401 for the token, 403 for Origin or Host.
TEST(PageSocketTest, OpensOnlyWithTheTokenHostAndOriginOfThePostRoute) {
    Server s;
    const int port = s.http.port();
    const std::string own_origin = "http://" + s.host();
    struct Case {
        const char* what;
        std::string target, host;
        std::optional<std::string> origin;
        int status;
    };
    const Case cases[] = {
        {"no token", "/ws?window=main", s.host(), own_origin, 401},
        {"wrong token", "/ws?window=main&token=" + std::string(64, 'a'), s.host(), own_origin, 401},
        {"foreign origin", page_target(s), s.host(), std::string("http://evil.example"), 403},
        {"null origin", page_target(s), s.host(), std::string("null"), 403},
        {"foreign host", page_target(s), "evil.example:80", own_origin, 403},
        {"localhost name", page_target(s), "localhost:" + std::to_string(port), own_origin, 403},
    };
    for (const auto& cs : cases) {
        Client c;
        EXPECT_FALSE(c.open(port, cs.target, cs.host, cs.origin)) << cs.what;
        EXPECT_EQ(c.status, cs.status) << cs.what;
    }
    EXPECT_EQ(s.calls.load(), 0);

    // A plain request for the socket's address is not an upgrade.
    httplib::Client plain("127.0.0.1", port);
    // The token in this address is right, so the 404 comes from the missing upgrade and not from
    // the token check.
    auto r = plain.Get(page_target(s));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);

    // With the right token and the page's own origin (or none, as a tool sends) it opens.
    for (const auto& origin : {std::optional<std::string>(own_origin), std::optional<std::string>()}) {
        Client ok;
        ASSERT_TRUE(ok.open(port, page_target(s), s.host(), origin));
        EXPECT_EQ(ok.status, 101);
    }
}

// One socket carries the whole conversation, so an answer also shows that the message before it,
// good or bad, left the socket usable. Answers are told apart by their id, since they may come in
// another order than the calls.
TEST(PageSocketTest, AnswersEachCallWithItsIdAndStaysUsableAfterABadMessage) {
    Server s;
    Client c;
    ASSERT_TRUE(c.open(s.http.port(), page_target(s, "ivra"), s.host()));

    c.send(R"({"id":1,"cmd":"echo_args","args":{"a":[1,2],"t":"ü"}})");
    EXPECT_EQ(c.next(), Json::parse(R"({"id":1,"value":{"a":[1,2],"t":"ü"}})"));
    EXPECT_EQ(s.last_window, "ivra");

    // A call without args gives the command an empty object.
    c.send(R"({"id":2,"cmd":"echo_args"})");
    EXPECT_EQ(c.next(), Json::parse(R"({"id":2,"value":{}})"));

    // The second of the three bytes is itself a newline and has to come back as 10, not be taken
    // for another end of the header.
    c.send_bytes(R"({"id":3,"cmd":"echo_args"})", std::string("\x01\n\xff", 3));
    EXPECT_EQ(c.next(), Json::parse(R"({"id":3,"value":[1,10,255]})"));

    // Named arguments with one of them as the bytes after the header line.
    c.send_bytes(R"({"id":31,"cmd":"echo_args","args":{"f":"ٹ"},"bytesKey":"b"})", std::string("\x01\n\xff", 3));
    EXPECT_EQ(c.next(), Json::parse(R"({"id":31,"value":{"f":"ٹ","b":{"bytes":[1,10,255],"subtype":null}}})"));
    // bytesKey without args is refused, but the id could be read, so the error still carries it.
    c.send_bytes(R"({"id":32,"cmd":"echo_args","bytesKey":"b"})", "x");
    const Json refused = c.next();
    EXPECT_EQ(refused["id"], 32);
    EXPECT_TRUE(refused.contains("error"));

    c.send(R"({"id":4,"cmd":"fail_always","args":{}})");
    EXPECT_EQ(c.next(), Json::parse(R"({"id":4,"error":"it failed: \"quoted\""})"));

    c.send(R"({"id":5,"cmd":"no_such_command","args":{}})");
    EXPECT_EQ(c.next(), Json::parse(R"({"id":5,"error":"Command no_such_command not found"})"));

    // Answers go out as they come: a slow call does not hold a quick one back.
    c.send(R"({"id":6,"cmd":"answer_later"})");
    c.send(R"({"id":7,"cmd":"echo_args","args":{"quick":true}})");
    // Call 6 waits 20 milliseconds in its own thread, so the answer to 7 overtakes it.
    EXPECT_EQ(c.next()["id"], 7);
    EXPECT_EQ(c.next(), Json::parse(R"({"id":6,"value":"late"})"));

    const int before = s.calls.load();
    const std::string deep = R"({"id":8,"cmd":"echo_args","args":)" + std::string(600, '[') + std::string(600, ']') + "}";
    struct Bad {
        const char* what;
        std::string text;
        Json answer;
    };
    // The error carries an id only where a usable one was found: the text "9" gives null, while
    // the number 9 comes back even though the command is missing. The message that is too deep
    // gets null although its text holds the id 8.
    const Bad bad[] = {
        {"not JSON", "{", Json{{"id", nullptr}, {"error", qm::host::kCallNotJsonText}}},
        {"not an object", "[1]", Json{{"id", nullptr}, {"error", qm::host::kSocketNotACallText}}},
        {"no id", R"({"cmd":"echo_args"})", Json{{"id", nullptr}, {"error", qm::host::kSocketNotACallText}}},
        {"a text id", R"({"id":"9","cmd":"echo_args"})", Json{{"id", nullptr}, {"error", qm::host::kSocketNotACallText}}},
        {"no command", R"({"id":9})", Json{{"id", 9}, {"error", qm::host::kSocketNotACallText}}},
        {"arguments too deep", deep, Json{{"id", nullptr}, {"error", qm::host::kCallTooDeepText}}},
    };
    for (const auto& b : bad) {
        c.send(b.text);
        EXPECT_EQ(c.next(), b.answer) << b.what;
    }
    // This frame and the next are both sent before an answer is read, so the two errors have to
    // come in the order of sending: first the header that is not JSON, then the frame without a
    // newline.
    c.send_bytes("no header line", "");
    // A binary frame without its newline is not a call either.
    const std::string no_newline("\x01\x02", 2);
    c.ws.binary(true);
    ASSERT_FALSE(c.await([&](auto done) { c.ws.async_write(net::buffer(no_newline), done); }));
    EXPECT_EQ(c.next()["error"], "the call's arguments are not valid JSON");
    EXPECT_EQ(c.next()["error"], qm::host::kSocketNotACallText);
    // None of the bad messages reached the handler.
    EXPECT_EQ(s.calls.load(), before);

    // Arguments at the limit still pass: the envelope's own level is not counted.
    const std::string at_limit = R"({"id":10,"cmd":"echo_args","args":{"a":)" +
                                 std::string(qm::host::kMaxCallDepth - 1, '[') + "0" +
                                 std::string(qm::host::kMaxCallDepth - 1, ']') + "}}";
    // The args object and its kMaxCallDepth - 1 arrays make exactly kMaxCallDepth levels; with the
    // envelope around them the whole message is one level deeper and must still pass.
    c.send(at_limit);
    EXPECT_TRUE(c.next().contains("value"));
}

TEST(PageSocketTest, DeliversTheEventsOfItsWindowAndAgainAfterReconnecting) {
    Server s;
    // Held by pointer so that the first client can be destroyed completely before the second one
    // connects.
    auto first = std::make_unique<Client>();
    ASSERT_TRUE(first->open(s.http.port(), page_target(s), s.host()));
    // Subscribed before the handshake answered: the event is not missed.
    s.bridge.emit_to("ivra", "not:mine", 1);
    s.bridge.emit_to("main", "scale:weight", Json{{"n", 2}});
    // The event for ivra was emitted first, so getting this one as the next message shows that the
    // other was not delivered.
    EXPECT_EQ(first->next(), Json::parse(R"({"event":"scale:weight","payload":{"n":2}})"));
    // An event emitted without a window reaches this one too, and an empty payload is sent as null
    // rather than left out.
    s.bridge.emit("everyone", nullptr);
    EXPECT_EQ(first->next(), Json::parse(R"({"event":"everyone","payload":null})"));

    EXPECT_FALSE(first->await([&](auto done) { first->ws.async_close(websocket::close_code::normal, done); }));
    first.reset();

    Client second;
    ASSERT_TRUE(second.open(s.http.port(), page_target(s), s.host()));
    second.send(R"({"id":1,"cmd":"echo_args","args":{"again":1}})");
    EXPECT_EQ(second.next(), Json::parse(R"({"id":1,"value":{"again":1}})"));
    s.bridge.emit_to("main", "after", 3);
    EXPECT_EQ(second.next(), Json::parse(R"({"event":"after","payload":3})"));
    // Exactly once: the first socket's subscription went with it.
    second.send(R"({"id":2,"cmd":"echo_args"})");
    // A second copy of the event would be waiting ahead of this answer, and next() would return
    // it, a message without an id.
    EXPECT_EQ(second.next()["id"], 2);
}

// Stops the server while three connections are open: a page socket, a kept-alive HTTP connection
// that has had its answer, and a TCP connection that never sent anything. This side closes none of
// them before the stop, so the server has to end them itself instead of waiting for them.
TEST(PageSocketTest, StoppingTheServerEndsAnOpenSocketAtOnce) {
    auto s = std::make_unique<Server>();
    Client c;
    ASSERT_TRUE(c.open(s->http.port(), page_target(*s), s->host()));
    // An idle keep-alive HTTP connection beside it.
    httplib::Client plain("127.0.0.1", s->http.port());
    plain.set_keep_alive(true);
    // What is answered does not matter here; the request serves to leave an open connection behind
    // it.
    ASSERT_TRUE(plain.Get("/nothing"));
    // And a connection that never sends a byte.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(s->http.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    const auto start = std::chrono::steady_clock::now();
    s->http.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The client's read has to end with an error of the connection; running into the 5 second
    // limit would mean that the socket had been left open.
    EXPECT_TRUE(c.ended());
    ::close(silent);
}

// Upgrades and plain requests come in on one port and are told apart by how they begin, which may
// arrive in pieces. raw_exchange sends the text just as given, so the test decides where it
// breaks.
TEST(PageSocketTest, RequestsAreToldApartWhereverTheirFirstBytesBreak) {
    Server s;
    const int port = s.http.port();
    const std::string upgrade = "GET " + page_target(s) + " HTTP/1.1\r\nHost: " + s.host() +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const std::string call = "POST /ipc/echo_args HTTP/1.1\r\nHost: " + s.host() + "\r\nAuthorization: Bearer " +
                             s.http.token() + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    const std::string page = "GET /wsx HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t split;  // where the first piece ends (0: one piece)
        const char* status_line;
    };
    // A split is a count of characters. The upgrade breaks as "GE" at 2 and as "GET /w" at 6. At 7
    // the page request breaks after "GET /ws", exactly the start of the socket's own address, so
    // the server must wait for the x that follows before it decides.
    const Case cases[] = {
        {"upgrade in one piece", upgrade, 0, "HTTP/1.1 101 Switching Protocols"},
        {"upgrade split in its method", upgrade, 2, "HTTP/1.1 101 Switching Protocols"},
        {"upgrade split in its path", upgrade, 6, "HTTP/1.1 101 Switching Protocols"},
        {"call split in its method", call, 3, "HTTP/1.1 200 OK"},
        {"call in one piece", call, 0, "HTTP/1.1 200 OK"},
        {"a path that only begins like the socket's", page, 0, "HTTP/1.1 404 Not Found"},
        {"the same, split", page, 7, "HTTP/1.1 404 Not Found"},
    };
    for (const auto& cs : cases) {
        std::vector<std::string> pieces{cs.text};
        if (cs.split != 0) pieces = {cs.text.substr(0, cs.split), cs.text.substr(cs.split)};
        EXPECT_EQ(raw_exchange(port, pieces), cs.status_line) << cs.what;
    }
}

// Asks for the socket's address over HTTP after an earlier request on the same client, where no
// socket can be opened any more even with the right token.
TEST(PageSocketTest, AskedForOnAConnectionAlreadyInUseItIsRefused) {
    Server s;
    httplib::Client plain("127.0.0.1", s.http.port());
    plain.set_keep_alive(true);
    // With keep-alive on, the client holds on to the connection this request opens and uses it for
    // the cases below.
    ASSERT_TRUE(plain.Get("/nothing"));
    struct Case {
        const char* what;
        std::string target;
        httplib::Headers headers;
        int status;
    };
    // The checks come before the question of an upgrade: a wrong token gives 401 although Upgrade
    // is there, and a foreign origin gives 403 although it is not. Once both pass, asking for an
    // upgrade gives 400 and a plain request 404.
    const Case cases[] = {
        {"wrong token", "/ws?token=" + std::string(64, 'b'), {{"Upgrade", "websocket"}}, 401},
        {"an upgrade", page_target(s), {{"Upgrade", "websocket"}}, 400},
        {"no upgrade", page_target(s), {}, 404},
        {"foreign origin", page_target(s), {{"Origin", "http://evil.example"}}, 403},
    };
    for (const auto& cs : cases) {
        auto r = plain.Get(cs.target, cs.headers);
        ASSERT_TRUE(r) << cs.what;
        EXPECT_EQ(r->status, cs.status) << cs.what;
    }
    EXPECT_EQ(s.calls.load(), 0);
}

// The socket is opened first and used last, with three posted calls in between, so its answer at
// the end shows that the HTTP traffic did not disturb it.
TEST(PageSocketTest, PostCallsAndTheEventStreamWorkBesideAnOpenSocket) {
    Server s;
    Client c;
    ASSERT_TRUE(c.open(s.http.port(), page_target(s), s.host()));
    httplib::Client plain("127.0.0.1", s.http.port());
    for (int i = 0; i < 3; ++i) {
        auto r = plain.Post("/ipc/echo_args", {{"Authorization", "Bearer " + s.http.token()}},
                            "{\"n\":" + std::to_string(i) + "}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(Json::parse(r->body)["n"], i);
    }
    c.send(R"({"id":1,"cmd":"echo_args","args":{"after":true}})");
    EXPECT_EQ(c.next(), Json::parse(R"({"id":1,"value":{"after":true}})"));
}
