/*
 * Runs a small HTTP server on a loopback socket with plain POSIX calls. One thread accepts
 * connections and starts a worker thread for each, which reads a request head, notes its Range
 * value, answers according to the current fault and closes. The workers share the recorded ranges
 * under a mutex, and the stop flag ends both the accept loop and the slow replies. Destruction
 * joins each thread, so none outlives the object.
 */
#include "tests/fakes/model_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qm::test {

// Port 0 lets the kernel pick a free port, which getsockname then reads back for url(). Listening
// starts before the thread does, so an early client waits in the backlog.
ModelHost::ModelHost(std::string content) : content_(std::move(content)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("model host: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { serve(); });
}

ModelHost::~ModelHost() {
    stop_ = true;
    // The acceptor is joined first, so no worker can be added after the list is taken.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> workers;
    {
        // Taken under the lock but joined outside it: a worker still has to lock the same mutex to
        // record its range, and would deadlock.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::string ModelHost::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ModelHost::ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
}

void ModelHost::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit lets the loop notice the stop flag; a bare accept could block forever.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
}

namespace {
bool send_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client's
        // hang-up into an error instead of a SIGPIPE that would end the test process.
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string header_value(const std::string& head, const std::string& name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        // Matching starts after a line break, so the request line is never taken for a header.
        at += 2;
        if (head.compare(at, name.size() + 1, name + ":") == 0) {
            auto end = head.find("\r\n", at);
            auto v = head.substr(at + name.size() + 1, end - at - name.size() - 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v;
        }
    }
    return "";
}
}  // namespace

void ModelHost::handle(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return;
        head.append(buf, static_cast<std::size_t>(r));
    }
    // In "GET /model.gguf HTTP/1.1" the path starts at 4 and the next space is at 15, giving 11
    // characters.
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    const std::string range = header_value(head, "Range");
    {
        std::lock_guard lock(mutex_);
        // Recorded before the path is examined, so redirects and 404s count too.
        ranges_.push_back(range);
    }
    auto reply = [&](const std::string& status, const std::string& headers, const std::string& body) {
        std::string out = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
        send_all(fd, out.data(), out.size());
        send_all(fd, body.data(), body.size());
    };
    // Read once, so a switch made during a reply affects only later requests.
    const Fault fault = fault_;
    if (path == "/moved") return reply("302 Found", "Location: /model.gguf\r\nContent-Length: 0\r\n", "");
    if (path != "/model.gguf" || fault == Fault::NotFound)
        return reply("404 Not Found", "Content-Length: 9\r\n", "not found");

    std::size_t from = 0;
    // stoul stops at the dash: "bytes=4-" gives 4.
    if (range.rfind("bytes=", 0) == 0) from = std::stoul(range.substr(6));
    if (!range.empty() && fault == Fault::RangeNotSatisfiable)
        return reply("416 Range Not Satisfiable", "Content-Length: 0\r\n", "");
    if (fault == Fault::IgnoreRange) from = 0;
    std::string status = "200 OK", headers;
    if (!range.empty() && fault != Fault::IgnoreRange) {
        status = "206 Partial Content";
        std::size_t start = fault == Fault::WrongContentRange ? 0 : from;
        from = start;
        // For 10 bytes asked from 4 this is "bytes 4-9/10" with a 6-byte body; WrongContentRange
        // gives "bytes 0-9/10" and all 10.
        headers = "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(content_.size() - 1) + "/" +
                  std::to_string(content_.size()) + "\r\n";
    }
    const std::string body = from < content_.size() ? content_.substr(from) : std::string();
    if (fault != Fault::NoLength) headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    std::string out = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
    if (!send_all(fd, out.data(), out.size())) return;

    if (fault == Fault::Truncated) {
        send_all(fd, body.data(), body.size() / 2);
        return;
    }
    if (fault == Fault::Slow || fault == Fault::Stalled) {
        // 2500 bytes go out as 1024, 1024 and 452. Checking the stop flag keeps the destructor
        // from waiting for the whole body.
        for (std::size_t at = 0; at < body.size() && !stop_; at += 1024) {
            if (!send_all(fd, body.data() + at, std::min<std::size_t>(1024, body.size() - at))) return;
            if (fault == Fault::Stalled) {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return;
    }
    send_all(fd, body.data(), body.size());
}

}  // namespace qm::test
