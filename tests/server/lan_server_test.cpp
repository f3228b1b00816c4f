// The server's commands and routes in one process: start and stop, the PIN,
// pairing and queries over HTTP, the common replies and cross-origin rule,
// and the credentials the client side keeps.
#include "lib/lan_server.h"

#include "../db_crypto/custody_fixture.h"
#include "db_crypto/custody.h"
#include "lan_fixture.h"
#include "lib/commands.h"
#include "lib/server_pin.h"
#include "lib/services/page_storage.h"
#include "server/mdns.h"
#include "server/routes.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qm::Json;
using qm::testing::TempDir;



int free_port() { return qm::testing::free_loopback_port(); }
// UDP and TCP ports are numbered apart, so the discovery port is asked for with a datagram socket.
int free_udp_port() { return qm::testing::free_loopback_port(SOCK_DGRAM); }

// A raw connection to the port; -1 when nothing listens.
int connect_to(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        // The socket is closed before -1 is returned, so a failed call leaves the caller nothing
        // to close.
        return -1;
    }
    // On success the descriptor belongs to the caller, who closes it.
    return s;
}

// One application in a temporary folder, driven through its dispatcher by command name. The
// members are built from top to bottom, since the dispatcher needs app, and destroyed the other
// way round; the destructor's body runs before that, so the server stops while the runtime and the
// folder still exist.
struct LanApp {
    TempDir dir;
    // The sessions read the time from this clock, so a test ends them with advance() instead of
    // sleeping.
    qm::testing::FakeClock fake;
    qm::Runtime runtime{2, 2};
    qm::App app;
    qm::Dispatcher dispatcher{app};
    // Points into the ServerState handed to app.states, for tests that look behind the commands;
    // it owns nothing.
    qm::ServerState* state = nullptr;

    // A test can pass a random source that fails or follows a script; the default is the system's.
    explicit LanApp(qm::RandomSource random = qm::system_random_source()) {
        app.runtime = &runtime;
        app.data_dir = dir.path;
        // Only the sender is kept. The receiver made with it goes out of scope here, and a test
        // that wants notices calls subscribe() on the sender.
        auto [sender, first] = qm::Broadcast<qm::ChangeNotice>::channel(qm::kChangeChannelCapacity);
        auto s = std::make_shared<qm::ServerState>(std::make_shared<qm::AuthState>(fake.clock(), std::move(random)), sender);
        state = s.get();
        // A discovery port of its own keeps this instance from answering, or being answered by,
        // another server on the machine. It must be set before the first start.
        state->discovery_port = free_udp_port();
        app.states.manage<qm::ServerState>(s);
        // The credential store is a file in the temporary folder, so keys and tokens written by a
        // test go away with it and the tests can look at what was stored.
        qm::register_custody_commands(dispatcher, app, qm::platform::make_file_credential_store(dir.path));
        qm::register_lan_commands(dispatcher);
    }
    // Runs also in tests that never started a server or have stopped it already, so the stop
    // command has to accept that.
    ~LanApp() { call("stop_lan_server"); }

    // Makes a command that replies through a callback look like a plain function: the responder
    // fills a promise and the caller blocks on its future. The answer is the success flag and the
    // command's value or error.
    std::pair<bool, Json> call(const std::string& name, Json args = Json::object()) {
        std::promise<std::pair<bool, Json>> p;
        auto f = p.get_future();
        qm::host::Call c;
        c.name = name;
        c.payload = qm::host::Payload::from_json(std::move(args));
        // The promise is captured by reference, which holds because call() does not return before
        // the reply has arrived. A promise takes one value, so a command must reply once.
        c.responder = std::make_shared<qm::host::Responder>([&p](bool ok, Json v) { p.set_value({ok, std::move(v)}); });
        // A name that no command takes gets no reply, so waiting on the future here would hang.
        if (!dispatcher.handle(c)) return {false, Json("not taken")};
        return f.get();
    }
    // Starts the server and gives the PIN it answers. A failure is recorded with EXPECT, since
    // ASSERT cannot be used in a function that returns a value; the test then goes on with an
    // empty string.
    std::string start(int port) {
        auto [ok, v] = call("start_lan_server", {{"port", port}});
        EXPECT_TRUE(ok) << v.dump();
        return ok ? v.get<std::string>() : "";
    }
};

// The headers are taken by value so that the token can be added to them. The result is empty when
// no reply came, so it must be tested before it is read.
httplib::Result post(int port, const std::string& path, const std::string& body, const std::string& token = "",
                     httplib::Headers headers = {}) {
    httplib::Client c("127.0.0.1", port);
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return c.Post(path.c_str(), headers, body, "application/json");
}

// Pairs as device "till-2" and returns the session token, which later requests carry as the bearer
// token.
std::string pair_client(int port, const std::string& pin) {
    auto r = post(port, "/api/auth", Json{{"server_pin", pin}, {"device_id", "till-2"}}.dump());
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return r && r->status == 200 ? Json::parse(r->body)["token"].get<std::string>() : "";
}

// Follows one server through a repeated start, a move to another port and a stop. The PIN stays
// the same throughout, so paired staff need not learn a new one after a move.
TEST(LanServerLifecycleTest, SecondStartOnThePortAnswersThePinAndAnotherPortReplacesTheServer) {
    LanApp lan;
    const int port = free_port(), other = free_port();
    const std::string pin = lan.start(port);
    EXPECT_TRUE(qm::is_server_pin(pin));
    EXPECT_EQ(qm::testing::slurp(lan.dir / "server_pin.txt"), pin);
    // Starting again on the same port is a success, not a bind error against the server's own
    // socket.
    EXPECT_EQ(lan.start(port), pin);
    EXPECT_EQ(lan.call("is_lan_server_running").second, true);
    EXPECT_EQ(lan.start(other), pin);
    EXPECT_EQ(connect_to(port), -1) << "the old port is released";
    const int s = connect_to(other);
    EXPECT_GE(s, 0);
    ::close(s);
    // A successful stop answers null, so the pair compares both the flag and the value.
    EXPECT_EQ(lan.call("stop_lan_server"), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(lan.call("is_lan_server_running").second, false);
    EXPECT_EQ(connect_to(other), -1);
}

TEST(LanServerLifecycleTest, BindFailureWithoutAServerIsReported) {
    LanApp lan;
    const int port = free_port();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address stays zero, which is INADDR_ANY, so the holder takes the port on all interfaces.
    // It also listens, because on Linux a port that is merely bound can still be shared between
    // sockets that set SO_REUSEADDR.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(holder, 1);
    auto [ok, v] = lan.call("start_lan_server", {{"port", port}});
    ::close(holder);
    EXPECT_FALSE(ok);
    // rfind with position 0 looks at the start only, so this is a prefix test. The rest of the
    // text is the reason for the failure and is left open here.
    EXPECT_EQ(v.get<std::string>().rfind("Failed to bind port " + std::to_string(port) + ": ", 0), 0u) << v;
    // The PIN is settled before the port is bound, so a failed start still leaves one to show.
    EXPECT_TRUE(qm::is_server_pin(lan.call("get_server_pin").second.get<std::string>()));  // the slot holds it
}

// Two shops on one computer: the second server is refused the port, never given a share of it.
TEST(LanServerLifecycleTest, ASecondServerOnATakenPortIsRefusedInWords) {
    // Each has its own folder, state and runtime, so the port is the only thing they compete for.
    LanApp first, second;
    const int port = free_port();
    first.start(port);
    auto [ok, v] = second.call("start_lan_server", {{"port", port}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(v, Json("Failed to bind port " + std::to_string(port) + ": the port is in use by another program"));
    EXPECT_EQ(second.call("is_lan_server_running").second, false);
    // The refused start must not disturb the server that holds the port.
    EXPECT_EQ(first.call("get_lan_server_port").second, port);
    first.call("stop_lan_server");
}

TEST(LanServerLifecycleTest, PinFileRemovedGivesANewPinAndNoBusinessNamesQuillmer) {
    LanApp lan;
    const int port = free_port();
    lan.start(port);
    lan.call("stop_lan_server");
    // Removed while the server is stopped, so the next start has to write the file again. The
    // check below is that the file and the answer of that start agree.
    std::filesystem::remove(lan.dir / "server_pin.txt");
    const std::string pin = lan.start(port);
    EXPECT_EQ(qm::testing::slurp(lan.dir / "server_pin.txt"), pin);
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/api/ping");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Nothing has set a business name in this fresh folder, so the reply falls back to the
    // application's name. The whole body is compared, spacing included.
    EXPECT_EQ(r->body, R"({"business_name":"Quillmer"})");
}

// With no random numbers there can be no PIN, and a start without a PIN must fail and leave
// nothing behind: no file on disk and no PIN in memory.
TEST(LanServerLifecycleTest, FailingRandomSourceFailsTheStartWithoutAPin) {
    LanApp lan(qm::testing::failing_random());
    auto [ok, v] = lan.call("start_lan_server", {{"port", free_port()}});
    EXPECT_FALSE(ok);
    EXPECT_NE(v.get<std::string>().find("random source"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(lan.dir / "server_pin.txt"));
    EXPECT_EQ(lan.call("get_server_pin").second, "");
}

// Stop closes every connection the server accepted, also one in the middle
// of a request, and every session ends.
TEST(LanServerLifecycleTest, StopClosesEveryAcceptedConnectionAndEndsSessions) {
    LanApp lan;
    const int port = free_port();
    const std::string pin = lan.start(port);
    const std::string token = pair_client(port, pin);
    // This connection never sends a byte, so the server has accepted it but has no request to work
    // on.
    const int idle = connect_to(port);
    const int midway = connect_to(port);
    // Announces a body of 100 bytes and sends one, so the server is still waiting for the other 99
    // when the stop comes.
    const std::string partial = "POST /api/query HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{";
    ::send(midway, partial.data(), partial.size(), 0);
    // Gives the server time to accept both connections; otherwise the stop could run before it had
    // them.
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    lan.call("stop_lan_server");
    for (int s : {idle, midway}) {
        char buf[256];
        // Keeps a connection that was left open from hanging the test. A timeout also makes recv
        // return -1, which passes the check below, so the 3 second limit after the loop is what
        // tells a real close from a timeout of 5 seconds.
        timeval tv{5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_LE(::recv(s, buf, sizeof buf, 0), 0);
        ::close(s);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // The same port and the same PIN, but the token was given before the stop and must no longer
    // count.
    lan.start(port);
    auto r = post(port, "/api/query", R"({"sql":"SELECT 1","params":[],"method":"all"})", token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, R"({"error":"Invalid or expired token"})");
}

// Takes one client through pairing, a refused schema change, a write, a read, a write sent as a
// read and a failed write, and checks after the data queries whether listeners were told.
TEST(LanServerRoutesTest, PairReadWriteAndTheNoticeOfAWrite) {
    LanApp lan;
    const int port = free_port();
    const std::string pin = lan.start(port);
    // The wrong PIN must differ from the drawn one, which could itself be 00000; in that case
    // 00001 is sent.
    auto wrong = post(port, "/api/auth", Json{{"server_pin", pin == "00000" ? "00001" : "00000"}}.dump());
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    const std::string token = pair_client(port, pin);
    // Subscribed before the first write, so that its notice cannot be missed.
    auto notices = lan.state->change_sender.subscribe();

    // Sends one query with the session's token; the method says how the client wants the rows, not
    // whether the statement writes.
    const auto q = [&](const std::string& sql, const std::string& method, Json params = Json::array()) {
        return post(port, "/api/query", Json{{"sql", sql}, {"params", params}, {"method", method}}.dump(), token);
    };
    // The schema is the server's own; a client may not create tables.
    auto create = q("CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT)", "run");
    ASSERT_TRUE(create);
    EXPECT_EQ(create->status, 400);
    {
        // The table is made directly in the server's database, opened with the same stored key.
        // The block closes this connection before the client's queries go on.
        auto db = qm::db_crypto::open_app_database(lan.dir / "quillmer.db",
                                                   *qm::db_crypto::load_or_create_db_key(lan.app, "own"));
        ASSERT_TRUE(db);
        ASSERT_TRUE(qm::db_crypto::exec_batch(db->get(), "CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT)"));
    }
    auto ins = q("INSERT INTO products (id, name) VALUES (?, ?)", "run", Json::array({"p1", "Tea"}));
    ASSERT_TRUE(ins);
    EXPECT_EQ(ins->status, 200);
    // A "run" replies with the number of changed rows as a single cell: one inserted row gives
    // [[1]].
    EXPECT_EQ(ins->body, R"({"rows":[[1]]})");
    // The notice may arrive a little after the reply, so up to a second is allowed for it.
    EXPECT_EQ(notices.recv(1s).value, R"({"table":"products","type":"change"})");
    auto sel = q("SELECT id, name FROM products", "get");
    EXPECT_EQ(sel->body, R"({"rows":[["p1","Tea"]]})");
    EXPECT_FALSE(notices.recv(10ms).value) << "a read announces nothing";
    // Sent as a read, a write still takes the write path and is announced.
    auto ret = q("UPDATE products SET name = 'Green tea' RETURNING name", "all");
    EXPECT_EQ(ret->body, R"({"rows":[["Green tea"]]})");
    EXPECT_EQ(notices.recv(1s).value, R"({"table":"products","type":"change"})");
    // The id p1 is already in the table, so the primary key refuses the row. Nothing changed, so
    // nothing may be announced.
    auto failed = q("INSERT INTO products (id) VALUES ('p1')", "run");
    EXPECT_EQ(failed->status, 500);
    EXPECT_FALSE(notices.recv(10ms).value);

    // 86,400 seconds are 24 hours. The token was given at the clock's first reading, so by now its
    // session has ended.
    lan.fake.advance(86'400s);
    EXPECT_EQ(q("SELECT 1", "all")->status, 401);
}

TEST(LanServerRoutesTest, RepliesCommonToAllEndpoints) {
    LanApp lan;
    const int port = free_port();
    lan.start(port);
    // 2 MiB are 2,097,152 bytes, so this body is one byte longer and must be refused for its size.
    const std::string big(2'097'153, ' ');
    // The 127 nested arrays sit inside the outer object, which makes 128 levels. That is too deep
    // for the parser, although the brackets match and the text is proper JSON.
    const std::string deep = R"({"sql":"a","method":"all","params":)" + std::string(127, '[') + std::string(127, ']') + "}";
    struct Case {
        std::string path;
        std::string body;
        std::string content_type;
        int status;
        // Only the beginning of the reply is compared, so the parser's own words may follow it. An
        // empty text here fits any body.
        std::string body_start;
    };
    // No case sends a token, so the list also fixes the order of the checks on /api/query: content
    // type, size, JSON and fields are judged first, and 401 comes only for a body that is well
    // formed.
    const std::vector<Case> cases = {
        {"/api/query", "{", "application/json", 400, "Failed to parse the request body as JSON: "},
        {"/api/query", R"({"sql":"a"})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: missing field `params`"},
        {"/api/query", big, "application/json", 413, "Failed to buffer the request body: length limit exceeded"},
        {"/api/query", deep, "application/json", 400, "Failed to parse the request body as JSON: recursion limit"},
        {"/api/query", "{}", "text/plain", 415, "Expected request with `Content-Type: application/json`"},
        {"/api/query", R"({"sql":"a","params":[],"method":"all"})", "application/json", 401,
         R"({"error":"Missing authorization token"})"},
        {"/api/auth", R"({"server_pin":1})", "application/json", 422, "Failed to deserialize"},
        {"/api/nothing", "{}", "application/json", 404, ""},
        {"/api/ping", "{}", "application/json", 405, ""},
        {"/api/tx/begin", "{}", "application/json", 401, R"({"error":"Missing authorization token"})"},
    };
    httplib::Client c("127.0.0.1", port);
    for (const auto& k : cases) {
        auto r = c.Post(k.path.c_str(), k.body, k.content_type.c_str());
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path << " " << k.body.substr(0, 40);
        EXPECT_EQ(r->body.rfind(k.body_start, 0), 0u) << r->body;
    }
    auto get = c.Get("/api/query");
    EXPECT_EQ(get->status, 405);
    // A 405 names the method the path does take, as HTTP asks.
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    // These count as no token at all: the scheme is matched with its capital B, a token has to
    // follow it, and a control character spoils the header.
    for (const char* bad : {"bearer x", "Bearer", "Basic x", "Bearer x\x01"}) {
        auto r = c.Post("/api/query", {{"Authorization", bad}}, R"({"sql":"a","params":[],"method":"all"})",
                        "application/json");
        EXPECT_EQ(r->body, R"({"error":"Missing authorization token"})") << bad;
    }
    // With two spaces the header does count as carrying a token, one that no session has, so the
    // error differs from the one above.
    auto spaced = c.Post("/api/query", {{"Authorization", "Bearer  x"}}, R"({"sql":"a","params":[],"method":"all"})",
                         "application/json");
    EXPECT_EQ(spaced->body, R"({"error":"Invalid or expired token"})");
}

TEST(LanServerRoutesTest, OnlyTheApplicationsOwnOriginsGetCrossOriginAccess) {
    LanApp lan;
    const int port = free_port();
    lan.start(port);
    struct Case {
        std::string origin;
        bool mirrored;
    };
    // An http origin on this computer passes with or without a port; https does not. The names
    // that only begin like an allowed host show that the host must match to its end, and 99999x
    // that the port must be digits.
    const std::vector<Case> cases = {
        {"quillmer://localhost", true},   {"http://127.0.0.1:1420", true}, {"http://localhost:5173", true},
        {"http://127.0.0.1", true},       {"null", false},                 {"http://192.168.1.20:7420", false},
        {"https://127.0.0.1", false},     {"file://", false},              {"http://127.0.0.1.evil.com", false},
        {"http://localhost.evil", false}, {"quillmer://localhost.x", false}, {"http://127.0.0.1:99999x", false},
        {"chrome-extension://abc", false},
    };
    httplib::Client c("127.0.0.1", port);
    for (const auto& k : cases) {
        // The rule is checked directly and then through a live reply, which shows that the route
        // applies it.
        EXPECT_EQ(qm::server::cors_origin_allowed(k.origin), k.mirrored) << k.origin;
        auto r = c.Get("/api/ping", {{"Origin", k.origin}});
        ASSERT_TRUE(r);
        // A missing header reads as empty text, so a refused origin still gets its reply but no
        // permission to read it in a browser.
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), k.mirrored ? k.origin : "") << k.origin;
    }
    // No route has this path; a browser's preflight is answered before routing matters.
    auto pre = c.Options("/anything/at/all", {{"Origin", "quillmer://localhost"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 200);
    EXPECT_EQ(pre->body, "");
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Methods"), "*");
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "quillmer://localhost");
    // The reply differs by origin, so a cache must not hand one origin's copy to another.
    EXPECT_NE(pre->get_header_value("Vary").find("origin"), std::string::npos);
}

TEST(ServerPinTest, CommandsAndTheFile) {
    LanApp lan;
    // Asking for the PIN neither draws one nor writes the file.
    EXPECT_EQ(lan.call("get_server_pin").second, "");
    EXPECT_FALSE(std::filesystem::exists(lan.dir / "server_pin.txt"));
    // The form is exactly five ASCII digits. The fourth text is split in two because a hex escape
    // swallows the hex digits after it, and 2345 would have become part of \xA1.
    for (const char* bad : {"1234", "123456", "12a45", "\xD9\xA1" "2345", "", "1 345"}) {
        auto [ok, v] = lan.call("set_server_pin", {{"pin", bad}});
        EXPECT_FALSE(ok) << bad;
        EXPECT_EQ(v, qm::kPinFormText);
    }
    // Space around the PIN is trimmed, and the leading zero stays because a PIN is text, not a
    // number.
    EXPECT_EQ(lan.call("set_server_pin", {{"pin", " 01230\n"}}), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(qm::testing::slurp(lan.dir / "server_pin.txt"), "01230");
    EXPECT_EQ(lan.call("get_server_pin").second, "01230");
    const int port = free_port();
    // A PIN that is already set is used by the start instead of a new draw.
    EXPECT_EQ(lan.start(port), "01230");
    pair_client(port, "01230");
    // Changed while the server runs: the next pairing is judged by the new PIN, with no restart.
    lan.call("set_server_pin", {{"pin", "99999"}});
    auto old = post(port, "/api/auth", R"({"server_pin":"01230"})");
    EXPECT_EQ(old->status, 401);
    pair_client(port, "99999");
}

TEST(ServerPinTest, FileTextsAndDraws) {
    TempDir dir;
    struct Case {
        std::string text;
        // No value means that the file holds no usable PIN.
        std::optional<std::string> pin;
    };
    // The trimming goes beyond ASCII spaces, as the three bytes before 01234 show, but only at the
    // ends: "12 34" is refused, and so is the stray byte \xff.
    const std::vector<Case> cases = {
        {"01234", "01234"}, {"01234\n", "01234"}, {" \t01234\r\n", "01234"}, {"\xE3\x80\x80" "01234", "01234"},
        {"123456", std::nullopt}, {"1234", std::nullopt}, {"12 34", std::nullopt}, {"\xff" "1234", std::nullopt},
        {"", std::nullopt}, {"abcde", std::nullopt},
    };
    for (const auto& c : cases) {
        qm::testing::spit(dir / "server_pin.txt", c.text);
        EXPECT_EQ(qm::load_server_pin(dir.path), c.pin) << c.text;
    }
    std::filesystem::remove(dir / "server_pin.txt");
    // A missing file reads the same as an unusable one.
    EXPECT_EQ(qm::load_server_pin(dir.path), std::nullopt);
    // A 32-bit draw has 4,294,967,296 values, and 4,294,900,000 is the largest multiple of 100,000
    // within them. Draws from there up are thrown away, or the low PINs would come up slightly
    // more often. The first two are dropped; the third, 4,294,899,999, leaves 99999.
    EXPECT_EQ(qm::generate_server_pin(qm::testing::scripted_random({4'294'900'000u, 4'294'967'295u, 4'294'899'999u})),
              "99999");
    // The remainder 7 is padded with zeros to five digits.
    EXPECT_EQ(qm::generate_server_pin(qm::testing::scripted_random({7})), "00007");
    // The only scripted draw is one to be thrown away and no other follows, so there is no PIN
    // rather than an uneven one.
    EXPECT_EQ(qm::generate_server_pin(qm::testing::scripted_random({4'294'900'000u})), std::nullopt);
    // A secret: the owner's only.
    ASSERT_EQ(qm::save_server_pin(dir.path, "54321"), std::nullopt);
    EXPECT_EQ(qm::load_server_pin(dir.path), "54321");
    // Compared for equality, so any right for the group or others fails the test too.
    EXPECT_EQ(std::filesystem::status(dir / "server_pin.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The result is an error text, and no value means success. A missing folder is reported, not
    // created.
    auto err = qm::save_server_pin(dir / "missing-folder", "12345");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("Could not save PIN: ", 0), 0u);
}

// Session tokens are kept per workspace, and server PINs per host and workspace. A lookup that
// misses any part of its key answers null instead of a near match.
TEST(LanCredentialsTest, SessionTokenAndRememberedPinsPerHost) {
    LanApp lan;
    EXPECT_EQ(lan.call("get_lan_session_token").second, nullptr);
    EXPECT_TRUE(lan.call("set_lan_session_token", {{"token", "tok-own"}}).first);
    EXPECT_TRUE(lan.call("set_lan_session_token", {{"token", "tok-b1"}, {"workspace", "b1"}}).first);
    // The token of workspace b1 did not replace the one stored without a workspace.
    EXPECT_EQ(lan.call("get_lan_session_token").second, "tok-own");
    EXPECT_EQ(lan.call("get_lan_session_token", {{"workspace", "b1"}}).second, "tok-b1");

    EXPECT_TRUE(lan.call("set_known_server_pin", {{"host", "192.168.1.20:7420"}, {"pin", "11111"}}).first);
    EXPECT_TRUE(lan.call("set_known_server_pin", {{"host", "shop-server.local"}, {"pin", "22222"}}).first);
    EXPECT_EQ(lan.call("get_known_server_pin", {{"host", "192.168.1.20:7420"}}).second, "11111");
    EXPECT_EQ(lan.call("get_known_server_pin", {{"host", "shop-server.local"}}).second, "22222");
    // The port is part of the host's key, so the bare address is another, unknown server.
    EXPECT_EQ(lan.call("get_known_server_pin", {{"host", "192.168.1.20"}}).second, nullptr);
    EXPECT_EQ(lan.call("get_known_server_pin", {{"host", "192.168.1.20:7420"}, {"workspace", "b1"}}).second, nullptr);
    EXPECT_TRUE(lan.call("clear_known_server_pin", {{"host", "192.168.1.20:7420"}}).first);
    EXPECT_EQ(lan.call("get_known_server_pin", {{"host", "192.168.1.20:7420"}}).second, nullptr);
    // Clearing one host leaves the others alone.
    EXPECT_EQ(lan.call("get_known_server_pin", {{"host", "shop-server.local"}}).second, "22222");
    // The refused texts include the separator |, a port that is empty or has six digits, a missing
    // host name, and characters that belong to a longer address, such as / and @.
    for (const char* bad : {"", "a|b", "host:7420|x", "lan-session-token", "h:", "h:123456", "h/x", "h@x", ":7420",
                            "a b"}) {
        if (std::string(bad) == "lan-session-token") continue;  // a plain name: its own entry, no other
        // The PIN "1" would not do for a server either, yet the answer speaks of the host.
        auto [ok, v] = lan.call("set_known_server_pin", {{"host", bad}, {"pin", "1"}});
        EXPECT_FALSE(ok) << bad;
        EXPECT_EQ(v, "the server host must be plain host:port text") << bad;
    }
    // Neither credential reaches anything but the user-only credential file.
    for (const auto& name : qm::testing::names_in(lan.dir.path))
        if (name != "credentials.json")
            EXPECT_EQ(qm::testing::slurp(lan.dir / name).find("22222"), std::string::npos) << name;
}

// Opens an event stream on a raw connection and waits for the reply's head.
int open_stream(int port, const std::string& token) {
    // The stream lasts as long as this socket does, so the caller ends it by closing the returned
    // descriptor.
    const int s = connect_to(port);
    const std::string req = "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(s, req.data(), req.size(), 0);
    char buf[1024];
    timeval tv{2, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The first bytes of the reply show that the server has taken up the stream, so a caller may
    // ask for the connected clients straight away.
    EXPECT_GT(::recv(s, buf, sizeof buf, 0), 0);
    return s;
}

TEST(LanServerCommandsTest, BroadcastChangeReachesListenersWhetherOrNotTheServerRuns) {
    LanApp lan;
    auto notices = lan.state->change_sender.subscribe();
    // No server is started in this test; the notice travels through the state's channel alone. The
    // quote and the line break in the name must come out escaped, or the notice would not be valid
    // JSON.
    EXPECT_EQ(lan.call("broadcast_change", {{"table", "pro\"ducts\n"}}), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(notices.recv(1s).value, R"({"table":"pro\"ducts\n","type":"change"})");
}

TEST(LanServerCommandsTest, ConnectedClientsAreTheSessionsWithAnOpenStream) {
    LanApp lan;
    const int port = free_port();
    const std::string pin = lan.start(port);
    auto paired = post(port, "/api/auth",
                       Json{{"server_pin", pin}, {"device_id", "till-2"},
                            {"device_meta", {{"deviceName", "Counter"}, {"model", nullptr}, {"platform", "linux"}}}}
                           .dump());
    ASSERT_EQ(paired->status, 200);
    const std::string token = Json::parse(paired->body)["token"];
    EXPECT_EQ(lan.call("get_connected_clients").second, Json::array()) << "no stream open";

    const int first = open_stream(port, token);
    const int second = open_stream(port, token);
    // The time is the fake clock's and so can be written out here. The model was sent as null and
    // is left out of meta.
    EXPECT_EQ(lan.call("get_connected_clients").second,
              Json::parse(R"([{"ip":"127.0.0.1","connected_at":1000000,"device_id":"till-2",)"
                          R"("meta":{"deviceName":"Counter","platform":"linux"}}])"))
        << "two streams of one session are one entry";
    ::close(first);
    // The server sees a closed stream at its next write at the latest.
    for (int i = 0; i < 10; ++i) {
        lan.call("broadcast_change", {{"table", "t"}});
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(lan.call("get_connected_clients").second.size(), 1u) << "one stream still open";
    ::close(second);
    // Here the count does change, so the loop stops once the list is empty and gives up after 50
    // rounds, about 1.5 seconds.
    for (int i = 0; i < 50 && !lan.call("get_connected_clients").second.empty(); ++i) {
        lan.call("broadcast_change", {{"table", "t"}});
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(lan.call("get_connected_clients").second, Json::array());
}

TEST(LanServerCommandsTest, TheServerIsFoundOnLoopbackWhileItRuns) {
    LanApp lan;
    const int port = free_port();
    // The scan asks only this computer, on this instance's own discovery port, and waits 300 ms
    // for answers, so other servers on the network cannot appear in it.
    qm::server::ScanPlan plan{{"127.0.0.1"}, lan.state->discovery_port, std::chrono::milliseconds(300)};
    // A responder that fails to bind does not fail the start; it only shows on stderr, so that
    // text is what gets checked.
    testing::internal::CaptureStderr();
    lan.start(port);
    lan.start(port);  // the same port again: the responder stays the one
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("UDP discovery bind failed"), std::string::npos) << err;
    auto found = qm::server::discover_lan_servers(plan);
    ASSERT_EQ(found.servers.size(), 1u);
    EXPECT_EQ(qm::server::to_json(found.servers[0]),
              Json::parse(R"({"name":"Quillmer","host":"127.0.0.1","port":)" + std::to_string(port) + "}"));
    lan.call("stop_lan_server");
    EXPECT_TRUE(qm::server::discover_lan_servers(plan).servers.empty()) << "stop ends the responder";
}

}  // namespace

namespace {

// One POST from a loopback address of its own; the status and body, or 0.
std::pair<int, std::string> post_from(const std::string& from, int port, const std::string& path, const std::string& body) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return {0, ""};
    }
    // "Connection: close" makes the server end the connection after its reply, which is what ends
    // the reading loop below. MSG_NOSIGNAL turns a connection closed too early into a failed send
    // instead of a signal that ends the test program.
    const std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body;
    ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(s);
    // A status line such as "HTTP/1.1 200" has 12 characters up to the end of the code, and the
    // code starts at the tenth, so anything shorter has no status to read.
    if (reply.size() < 12) return {0, ""};
    const auto head_end = reply.find("\r\n\r\n");
    return {std::atoi(reply.c_str() + 9), head_end == std::string::npos ? "" : reply.substr(head_end + 4)};
}

// The body of a pairing request. The credential is added only when there is one, as a device
// pairing for the first time has none to show.
Json pairing(const std::string& pin, const std::string& device, const std::string& credential = "") {
    Json body = {{"server_pin", pin}, {"device_id", device}};
    if (!credential.empty()) body["credential"] = credential;
    return body;
}

}  // namespace

// 100 wrong PINs from 20 addresses pause pairing of new devices, and the
// reply says how long; a counter that paired before, showing its device id
// with the token it was given, pairs all the same, after a restart of the
// server too (its credential is kept in the data folder).
TEST(LanServerPairingTest, APauseKeepsOutNewDevicesOnlyAndSaysTheRealWait) {
    LanApp lan;
    const int port = free_port();
    const std::string pin = lan.start(port);
    const std::string wrong = pin == "00000" ? "00001" : "00000";
    auto first = post_from("127.0.0.2", port, "/api/auth", pairing(pin, "till-2").dump());
    ASSERT_EQ(first.first, 200) << first.second;
    // The session token is also what the device shows as its credential when it pairs again.
    const std::string given = Json::parse(first.second)["token"].get<std::string>();

    auto flood = [&] {
        for (int i = 0; i < 100; ++i)
            post_from("127.0.1." + std::to_string(1 + i % 20), port, "/api/auth", pairing(wrong, "x-" + std::to_string(i)).dump());
    };
    ::testing::internal::CaptureStderr();
    flood();
    ::testing::internal::GetCapturedStderr();

    // The right PIN from an address that has made no mistake is refused too: the pause holds for
    // any new device.
    auto stranger = post_from("127.0.0.9", port, "/api/auth", pairing(pin, "till-9").dump());
    EXPECT_EQ(stranger.first, 429);
    const Json refused = Json::parse(stranger.second);
    EXPECT_EQ(refused["error"], "Pairing is paused after too many incorrect PINs. Wait 5 minutes and try again.");
    // The same 5 minutes as in the text, in seconds, for a client that counts down.
    EXPECT_EQ(refused["retry_after"], 300);
    EXPECT_EQ(refused["limit"], "pause");
    // Another's credential, or a made-up one, is no way through.
    for (const Json& body : {pairing(pin, "till-9", given), pairing(pin, "till-2", "not-it")})
        EXPECT_EQ(post_from("127.0.0.9", port, "/api/auth", body.dump()).first, 429) << body.dump();

    auto again = post_from("127.0.0.2", port, "/api/auth", pairing(pin, "till-2", given).dump());
    ASSERT_EQ(again.first, 200) << again.second;
    // Pairing again gives a new token, and that one is the credential from here on.
    const std::string renewed = Json::parse(again.second)["token"].get<std::string>();
    // Its wrong PINs lock only itself, and say so.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(post_from("127.0.0.2", port, "/api/auth", pairing(wrong, "till-2", renewed).dump()).first, 401) << i;
    // The five wrong PINs were each answered 401. The sixth try is refused although its PIN is
    // right, and the limit is named "device" instead of "pause".
    auto locked = post_from("127.0.0.2", port, "/api/auth", pairing(pin, "till-2", renewed).dump());
    EXPECT_EQ(locked.first, 429);
    EXPECT_EQ(Json::parse(locked.second)["limit"], "device");
    // Lets the device's own lock run out, so that it does not hide the result after the restart.
    lan.fake.advance(60s);

    // A restart of the server, as a new process would find it.
    lan.call("stop_lan_server");
    {
        // known_devices is guarded by pairing_mutex. The block gives the lock back before the
        // server starts and needs it. With the memory emptied, only what was kept in the data
        // folder can tell the device apart from a stranger.
        std::lock_guard lock(lan.state->auth->pairing_mutex);
        lan.state->auth->known_devices.clear();
    }
    lan.start(port);
    ::testing::internal::CaptureStderr();
    // Brings the pause on again whether or not the restart ended it, so the last line shows a
    // known device passing during a pause.
    flood();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(post_from("127.0.0.9", port, "/api/auth", pairing(pin, "till-9").dump()).first, 429);
    EXPECT_EQ(post_from("127.0.0.2", port, "/api/auth", pairing(pin, "till-2", renewed).dump()).first, 200);
}

// A device set as the server serves from the program's start, on the port it
// last served on, with no page open; any other mode starts nothing.
TEST(LanServerLifecycleTest, ADeviceSetAsTheServerServesFromTheLaunch) {
    const int port = free_port();
    {
        LanApp lan;
        lan.start(port);  // keeps the port, as the server page's start does
        lan.call("stop_lan_server");
        for (const char* mode : {"standalone", "client"}) {
            // write answers an error, so a false result means that the mode was stored.
            ASSERT_FALSE(qm::page_storage_of(lan.dir.path).write("page", 1, {{"quillmer-lan-mode", mode}}));
            // False says that no start was set going, and the next line confirms that none is
            // running.
            EXPECT_FALSE(qm::start_lan_server_at_launch(lan.dispatcher, lan.dir.path)) << mode;
            EXPECT_EQ(lan.call("is_lan_server_running").second, false) << mode;
        }
        ASSERT_FALSE(qm::page_storage_of(lan.dir.path).write("page", 2, {{"quillmer-lan-mode", "server"}}));
        // True says only that a start is under way. The loop below therefore asks every 10 ms, up
        // to 500 times, which allows about 5 seconds.
        EXPECT_TRUE(qm::start_lan_server_at_launch(lan.dispatcher, lan.dir.path));
        // The start runs as the page's does, off the caller's thread.
        for (int waited = 0; waited < 500 && lan.call("is_lan_server_running").second != true; ++waited)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(lan.call("is_lan_server_running").second, true);
        // The launch was given no port, so an answer here shows that it used the one kept by the
        // earlier start.
        auto ping = httplib::Client("127.0.0.1", port).Get("/api/ping");
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->status, 200);
    }
}
