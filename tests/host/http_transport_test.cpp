/*
 * Exercises the loopback HTTP server with a real client: commands posted under /ipc/, the bundled
 * page and script, and the event stream. A Server object holds a bridge whose handler echoes or
 * fails, two Brotli-packed assets and the transport, started on a port the system picks. A posted
 * call passes the token, Host and Origin checks and the parsing of its body, then goes to the
 * bridge, and the resolved or rejected value comes back as JSON with status 200 or 400. The
 * handler's counter and last window show what got as far as the bridge.
 */
#include "host/http_transport.h"

#include "host/call_json.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

using qm::host::Json;

namespace {

// Packs a text as the assets are stored. The size variable goes in as the room in the buffer and
// comes back as the number of bytes written, so the buffer is cut to it at the end.
std::string brotli(const std::string& in) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                          reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// An arguments object whose innermost value sits `levels` levels deep.
std::string nested_args(std::size_t levels) {
    // The object is the first level, so levels - 1 arrays go around the zero: 3 gives {"a":[[0]]}.
    // Zero must not be passed, since the unsigned subtraction would wrap to a huge count.
    return "{\"a\":" + std::string(levels - 1, '[') + "0" + std::string(levels - 1, ']') + "}";
}

const std::string kHtml = "<!doctype html><title>t</title><div id=root></div>";
const std::string kJs = "console.log('hello from the bundle');";

// The order of the members matters, as they are built in the order they are declared: the packed
// strings come first because the assets hold pointers into them, and the transport comes after the
// bridge and the assets it is given.
struct Server {
    std::string html_packed = brotli(kHtml), js_packed = brotli(kJs);
    qm::host::Asset assets[2] = {
        {"/assets/app.js", "application/javascript; charset=utf-8",
         reinterpret_cast<const unsigned char*>(js_packed.data()), js_packed.size(), kJs.size()},
        {"/index.html", "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(html_packed.data()),
         html_packed.size(), kHtml.size()},
    };
    qm::host::Bridge bridge{qm::host::Grants{}};
    // The policy function puts the origin it is handed into its text, so a test can see that the
    // server passed its own origin, port included.
    qm::host::HttpTransport http{bridge, qm::host::AssetTable{assets, 2, nullptr, 0},
                                 [](const std::string& origin) { return "default-src 'self'; x " + origin; }};
    std::string last_window;
    std::atomic<int> calls{0};
    Server() {
        bridge.set_invoke_handler([this](qm::host::Call& c) {
            ++calls;
            last_window = c.window;
            if (c.name == "echo_args") {
                // Bytes are echoed as an array of numbers: 01 ff comes back as [1,255].
                c.responder->resolve(c.payload.is_bytes ? Json(c.payload.bytes) : c.payload.json);
                return true;
            }
            if (c.name == "fail_always") {
                c.responder->reject("it failed: \"quoted\"");
                return true;
            }
            // Returning false leaves the call unanswered here, and the client then gets the text
            // saying that the command was not found.
            return false;
        });
        // Port 0 lets the system choose a free port, which port() reports once the server has
        // started. A fatal assertion cannot be used in a constructor, hence EXPECT.
        EXPECT_TRUE(http.start(0));
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", http.port()); }
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + http.token()}}; }
};

}  // namespace

TEST(HttpTransportTest, AnswersCallsWithTheTokenAsJson) {
    Server s;
    auto c = s.client();
    auto ok = c.Post("/ipc/echo_args", s.auth(), R"({"a":[1,2]})", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(Json::parse(ok->body), Json::parse(R"({"a":[1,2]})"));
    // The request named no window, so the call counts as coming from main.
    EXPECT_EQ(s.last_window, "main");

    auto headers = s.auth();
    headers.emplace("X-Quillmer-Window", "ivra");
    auto bytes = c.Post("/ipc/echo_args", headers, std::string("\x01\xff", 2), "application/octet-stream");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Json::parse(bytes->body), Json::array({1, 255}));
    EXPECT_EQ(s.last_window, "ivra");

    // Named arguments on the first line, the bytes of the one they name after it.
    auto framed = c.Post("/ipc/echo_args", s.auth(), R"({"args":{"f":"ٹ"},"bytesKey":"b"})" + std::string("\n\x01\xff", 3),
                         qm::host::kFramedCallType);
    ASSERT_TRUE(framed);
    EXPECT_EQ(Json::parse(framed->body), Json::parse(R"({"f":"ٹ","b":{"bytes":[1,255],"subtype":null}})"));
    // Three frames broken in different ways: a header that names no bytesKey, a header with no
    // newline and so no bytes after it, and a first line that is not JSON.
    for (const std::string body : {std::string(R"({"args":{}})") + "\n", std::string(R"({"args":{},"bytesKey":"b"})"), std::string("{\n")}) {
        auto refused = c.Post("/ipc/echo_args", s.auth(), body, qm::host::kFramedCallType);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << body;
    }

    auto failed = c.Post("/ipc/fail_always", s.auth(), "{}", "application/json");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 400);
    EXPECT_EQ(Json::parse(failed->body), "it failed: \"quoted\"");

    // The name is URL-decoded and matched as given.
    auto unknown = c.Post("/ipc/echo_args%20", s.auth(), "{}", "application/json");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
    // The decoded space stays part of the name, which is why two spaces stand before "not".
    // Trimming it would have run echo_args instead.
    EXPECT_EQ(Json::parse(unknown->body), "Command echo_args  not found");

    auto bad_json = c.Post("/ipc/echo_args", s.auth(), "{", "application/json");
    ASSERT_TRUE(bad_json);
    EXPECT_EQ(bad_json->status, 400);
}

TEST(HttpTransportTest, RefusesCallsWithoutTheRightTokenHostOrOrigin) {
    Server s;
    auto c = s.client();
    const std::string host = "127.0.0.1:" + std::to_string(s.http.port());
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no token", {}, 401},
        {"wrong token", {{"Authorization", "Bearer " + std::string(64, 'a')}}, 401},
        {"token without scheme", {{"Authorization", s.http.token()}}, 401},
        {"foreign host", {{"Authorization", "Bearer " + s.http.token()}, {"Host", "evil.example:80"}}, 403},
        {"localhost name", {{"Authorization", "Bearer " + s.http.token()}, {"Host", "localhost:" + std::to_string(s.http.port())}}, 403},
        {"foreign origin", {{"Authorization", "Bearer " + s.http.token()}, {"Origin", "http://evil.example"}}, 403},
        {"null origin", {{"Authorization", "Bearer " + s.http.token()}, {"Origin", "null"}}, 403},
        {"own origin", {{"Authorization", "Bearer " + s.http.token()}, {"Origin", "http://" + host}}, 200},
    };
    for (const auto& cs : cases) {
        auto r = c.Post("/ipc/echo_args", cs.headers, "{}", "application/json");
        ASSERT_TRUE(r) << cs.what;
        EXPECT_EQ(r->status, cs.status) << cs.what;
        // Not even the accepted answer may carry this header, which would let a page of another
        // origin read it.
        EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin")) << cs.what;
        // echo_args would answer {}, so a brace in a refused answer would mean that the command's
        // result got out.
        if (cs.status != 200) EXPECT_EQ(r->body.find('{'), std::string::npos) << cs.what;
    }
    // The page needs no token, yet the Host check covers it as well.
    auto files_for_foreign_host = c.Get("/", {{"Host", "evil.example"}});
    ASSERT_TRUE(files_for_foreign_host);
    EXPECT_EQ(files_for_foreign_host->status, 403);
    auto missing = c.Get("/nope.png");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // The stream takes its token from the address, as a browser's EventSource cannot set an
    // Authorization header.
    auto events = c.Get("/events?window=main&token=wrong");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 401);
}

TEST(HttpTransportTest, ServesPagesWithThePolicyAndFilesCompressedOnce) {
    Server s;
    auto c = s.client();
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, kHtml);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'; x " + s.http.origin());

    // From here on the client returns the body as it was sent, so it can be compared with the
    // stored Brotli bytes.
    c.set_decompress(false);
    auto packed = c.Get("/assets/app.js", {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(packed);
    // A second header would declare the body packed twice, and a browser would try to unpack it
    // twice.
    EXPECT_EQ(packed->get_header_value_count("Content-Encoding"), 1u);
    EXPECT_EQ(packed->body, s.js_packed);
    // A client that accepts no packed form gets the original text, without an encoding header.
    auto plain = c.Get("/assets/app.js", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, kJs);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    // Text files too are sent as stored, not decompressed and compressed again.
    auto stored_page = c.Get("/", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(stored_page);
    EXPECT_EQ(stored_page->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(stored_page->get_header_value_count("Content-Encoding"), 1u);
    EXPECT_EQ(stored_page->body, s.html_packed);
    EXPECT_FALSE(stored_page->get_header_value("Content-Security-Policy").empty());
}

TEST(HttpTransportTest, TheBuildsNamedFilesAreKeptByTheBrowserAndThePageIsNot) {
    Server s;
    auto c = s.client();
    // Without a lifetime the browser fetched and compiled the whole application script on every load.
    for (const char* encoding : {"br", "identity"}) {
        // The packed and the unpacked form of the file must both carry the lifetime.
        auto js = c.Get("/assets/app.js", {{"Accept-Encoding", encoding}});
        ASSERT_TRUE(js);
        EXPECT_EQ(js->get_header_value("Cache-Control"), "public, max-age=31536000, immutable") << encoding;
    }
    // The page names the files of its own build, so it is always fetched afresh.
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

// Decides which paths may be cached for good. The path must begin with /assets/ and name a file
// below it; a query after the name does no harm. The bare folder, a longer name such as /assetsx/,
// a folder further down and a .. that climbs back out do not count.
TEST(HttpTransportTest, OnlyFilesInsideTheBuildsFolderCountAsNamedByContent) {
    struct Case {
        const char* path;
        bool hashed;
    };
    for (const Case& c : {Case{"/assets/start-C2TPHa-8.js", true}, Case{"/assets/start-Bnq6W9IY.css?v=1", true},
                          Case{"/favicon.svg", false}, Case{"/", false}, Case{"/index.html", false},
                          Case{"/assets/", false}, Case{"/assets", false}, Case{"/assetsx/a.js", false},
                          Case{"/assets/../favicon.svg", false}, Case{"/x/assets/a.js", false}})
        EXPECT_EQ(qm::host::is_hashed_asset(c.path), c.hashed) << c.path;
}

// A reader thread holds the stream of the window ivra open and collects its text while the test
// emits events through the bridge.
TEST(HttpTransportTest, StreamsEventsToTheirWindow) {
    Server s;
    std::string received;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        auto c = s.client();
        c.set_read_timeout(10, 0);
        c.Get("/events?window=ivra&token=" + s.http.token(), [&](const char* data, std::size_t len) {
            received.append(data, len);
            // Returning false makes the client drop the connection. The stream has no end of its
            // own, so this is how the reader finishes once the awaited event has come.
            return received.find("data: {\"n\":2}") == std::string::npos;
        });
        done = true;
    });
    // The stream subscribes before it answers; wait for that.
    for (int i = 0; i < 200 && received.find(": connected") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The other window's event goes out first, so if it were delivered here by mistake it would
    // already be in the text when the awaited one ends the reading.
    s.bridge.emit_to("main", "not:mine", 1);
    s.bridge.emit_to("ivra", "scale:weight", Json{{"n", 2}});
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(received.find("not:mine"), std::string::npos);
    // The whole frame is compared, down to the blank line: in Server-Sent Events that line ends an
    // event, and a browser would not deliver it without one.
    EXPECT_NE(received.find("event: scale:weight\ndata: {\"n\":2}\n\n"), std::string::npos);
}

// Copying or printing a value recurses once per level, so arguments nested
// beyond the limit are refused before any command sees them, whatever the
// command (known, plugin or unknown).
TEST(HttpTransportTest, ArgumentsNestedBeyondTheLimitAreRefusedBeforeAnyCommand) {
    Server s;
    auto c = s.client();
    // The brackets are text inside a string. A count that ignored quotes would see 2001 levels and
    // refuse a body that is one level deep.
    const std::string deep_string = "{\"a\":\"" + std::string(2000, '[') + "\"}";
    // The string begins with an escaped quote. A scan that took it for the end of the string would
    // count the braces behind it as levels.
    const std::string escaped_quote = "{\"a\":\"\\\"" + std::string(2000, '{') + "\"}";
    struct Case {
        const char* what;
        std::string command, body;
        bool refused;
    };
    // The fixed depths 513 and 600 have to stay above kMaxCallDepth; raising the limit past them
    // means changing these cases too.
    const Case cases[] = {
        {"at the limit", "echo_args", nested_args(qm::host::kMaxCallDepth), false},
        {"one beyond", "echo_args", nested_args(qm::host::kMaxCallDepth + 1), true},
        {"the depth that overflowed the stack", "echo_args", nested_args(87600), true},
        {"a plugin command", "plugin:event%7Cemit", nested_args(513), true},
        {"an unknown command", "no_such_command", nested_args(513), true},
        {"brackets inside a string", "echo_args", deep_string, false},
        {"brackets after an escaped quote", "echo_args", escaped_quote, false},
        {"a bare deep array", "echo_args", std::string(600, '[') + std::string(600, ']'), true},
    };
    for (const auto& cs : cases) {
        // Status 400 would also fit a command that ran and failed or was not known, so the counter
        // is what shows that a refused body never reached the handler.
        const int before = s.calls.load();
        auto r = c.Post("/ipc/" + cs.command, s.auth(), cs.body, "application/json");
        ASSERT_TRUE(r) << cs.what;
        if (cs.refused) {
            EXPECT_EQ(r->status, 400) << cs.what;
            EXPECT_EQ(Json::parse(r->body), qm::host::kCallTooDeepText) << cs.what;
            EXPECT_EQ(s.calls.load(), before) << cs.what;
        } else {
            EXPECT_EQ(r->status, 200) << cs.what;
            EXPECT_EQ(Json::parse(r->body), Json::parse(cs.body)) << cs.what;
        }
    }
    // The server goes on answering.
    auto after = c.Post("/ipc/echo_args", s.auth(), R"({"still":"here"})", "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}
