/*
 * Starts an HTTP server on a loopback port over a new encrypted database and gives benchmarks a
 * blocking client to load it with. start_bench_server opens the database, runs the schema, fills
 * the context and only then binds and starts the server; callers read the port from the result. A
 * Client connects on its first request, keeps that socket for later ones and reconnects once when
 * it fails. Its socket and receive buffer carry over between requests without a lock, so each
 * thread needs a Client of its own.
 */
#pragma once
// What the local-network benchmarks share: a served server over a fresh
// database, a kept-alive HTTP client bound to a loopback address of its
// own, and percentiles.
#include "db_crypto/database.h"
#include "server/client_tx.h"
#include "server/db.h"
#include "server/routes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace qm::bench {

// Binds to port 0, which makes the kernel pick an unused port, reads the choice back with
// getsockname and closes the socket so that the server can bind to it.
inline int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// One kept-alive connection from a given loopback address.
class Client {
public:
    // Opens nothing yet: the first request connects, so a wrong address or port shows up there as
    // status 0.
    Client(const std::string& from, int port) : from_(from), port_(port) {}
    ~Client() { drop(); }

    // The status, or 0 when the connection failed.
    int post(const std::string& path, const std::string& body, const std::string& token, std::string& reply) {
        return send_request("POST", path, body, token, reply);
    }
    int get(const std::string& path, std::string& reply) { return send_request("GET", path, "", "", reply); }

private:
    int send_request(const char* method, const std::string& path, const std::string& body, const std::string& token,
                     std::string& reply) {
        // On a kept connection that the server has closed, the send or the read fails, drop()
        // resets sock_, and the second pass opens a new one. A failed open() gives up at once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (sock_ < 0 && !open()) return 0;
            std::string req = std::string(method) + " " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
            if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
            req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            // MSG_NOSIGNAL makes writing to a closed connection return an error instead of killing
            // the process with SIGPIPE. A partial send counts as a failure.
            if (::send(sock_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
                const int status = read_reply(reply);
                if (status > 0) return status;
            }
            drop();  // the server closed an idle connection: once more on a new one
        }
        return 0;
    }

    bool open() {
        sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Turns off Nagle's algorithm, which could hold back small segments and distort the
        // measured latencies.
        int one = 1;
        ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port_));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        // Binding before connecting sets the source address, so the server sees this client come
        // from from_; the local port stays 0 for the kernel to choose.
        if (::bind(sock_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(sock_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            drop();
            return false;
        }
        // Bytes left from an earlier connection must not be read as the start of the next reply.
        buf_.clear();
        return true;
    }
    void drop() {
        if (sock_ >= 0) ::close(sock_);
        sock_ = -1;
    }
    // recv gives 0 when the peer has closed and a negative number on error; both end the read.
    bool fill() {
        char tmp[16384];
        const ssize_t n = ::recv(sock_, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }
    // Collects bytes up to the blank line, then as many as Content-Length states. Without that
    // header the body is taken as empty.
    int read_reply(std::string& body) {
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return 0;
        const std::string head = buf_.substr(0, end);
        // "HTTP/1.1 " is 9 characters, so "HTTP/1.1 200 OK" yields 200.
        const int status = std::atoi(head.c_str() + 9);
        std::size_t length = 0;
        std::string lower = head;
        // Header names are case-insensitive, so the search runs on a lowercase copy. The 15 below
        // is the length of "content-length:"; strtoul skips the space after it.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (auto at = lower.find("content-length:"); at != std::string::npos)
            length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
        // The 4 is the blank line's "\r\n\r\n": with a head of 80 bytes and a length of 20, it
        // reads until 104 bytes are there.
        while (buf_.size() < end + 4 + length)
            if (!fill()) return 0;
        body = buf_.substr(end + 4, length);
        // Removes just this reply; anything received after it stays for the next read.
        buf_.erase(0, end + 4 + length);
        return status;
    }
    std::string from_;
    int port_;
    int sock_ = -1;
    std::string buf_;
};

// Takes a copy because it sorts. With 200 values, p = 0.99 picks index 198; the min keeps p = 1 on
// the last value. An empty list gives 0.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A server on a free port over a new database at `path` with `schema`,
// pairing with the PIN "24680"; null after printing why it could not start.
struct BenchServer {
    // Members are destroyed in reverse order: the reaper first, then the HTTP server, then the
    // context and the database they were built from.
    std::shared_ptr<server::ServerDb> db;
    std::shared_ptr<server::LanContext> ctx;
    std::unique_ptr<server::LanHttpServer> http;
    // As the server started by its command: idle client transactions are rolled back.
    std::unique_ptr<server::TxReaper> reaper;
    int port = 0;
};
inline std::unique_ptr<BenchServer> start_bench_server(const std::filesystem::path& path, const std::string& key,
                                                       const char* schema) {
    auto opened = server::open_server_db(path, key);
    if (!opened) {
        std::cerr << opened.error() << "\n";
        return nullptr;
    }
    auto out = std::make_unique<BenchServer>();
    out->db = *opened;
    {
        std::lock_guard lock(out->db->writer.mutex);
        // The flag is raised only while the schema runs, under the writer's lock, and lowered
        // before the result is checked, so a failed schema does not leave it set.
        out->db->writer.guard.trusted = true;
        auto r = db_crypto::exec_batch(out->db->writer.db.get(), schema);
        out->db->writer.guard.trusted = false;
        if (!r) {
            std::cerr << r.error() << "\n";
            return nullptr;
        }
    }
    out->ctx = std::make_shared<server::LanContext>();
    out->ctx->db = out->db;
    out->ctx->auth = std::make_shared<AuthState>();
    out->ctx->business_name = "Bench";
    out->ctx->server_pin = std::make_shared<ServerState::PinSlot>();
    out->ctx->server_pin->value = "24680";
    out->ctx->change_sender = Broadcast<ChangeNotice>::channel(kChangeChannelCapacity).first;
    out->port = free_port();
    out->http = std::make_unique<server::LanHttpServer>(out->ctx);
    // bind returns an error text on failure and nothing on success, so a value here means the
    // server could not take the port.
    if (auto err = out->http->bind(out->port)) {
        std::cerr << "cannot bind: " << *err << "\n";
        return nullptr;
    }
    out->http->start();
    out->reaper = std::make_unique<server::TxReaper>(out->db);
    return out;
}

}  // namespace qm::bench
