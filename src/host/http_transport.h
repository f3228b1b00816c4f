#pragma once
// The loopback HTTP transport (`--serve`): the front end's files and the
// command bridge on 127.0.0.1 only, as POST calls, an event stream, and the
// page's own WebSocket at /ws (host/page_socket.h). It carries database keys
// and arbitrary SQL, so every call, event stream and socket must present the
// per-launch token, and Host and Origin must name exactly this server.
#include "host/assets.h"
#include "host/bridge.h"
#include "host/page_socket.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qm::host {

// 32 random bytes as 64 hexadecimal characters.
std::string random_token();

// The POST body type of a call whose arguments carry bytes: a JSON line
// {"args":{…},"bytesKey":"<name>"}, a newline, then the bytes.
inline constexpr const char* kFramedCallType = "application/vnd.quillmer.call";

class HttpTransport {
public:
    // `policy` gives the content-security policy for HTML pages, given this
    // server's origin. `token` is the launch token, a fresh one when empty
    // (a restart the program made itself keeps the one its pages hold).
    HttpTransport(Bridge& bridge, AssetTable assets, std::function<std::string(const std::string& origin)> policy,
                  std::string launch_token = {});
    ~HttpTransport();

    // Binds 127.0.0.1:port (0 picks a free port) and starts serving; false,
    // with `failure()` saying why, when the port cannot be listened on.
    bool start(int port);
    const std::string& failure() const { return failure_; }
    void stop();
    void wait();  // until stop()

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string origin() const;
    std::string launch_url() const;

private:
    class Server;
    void install_routes();
    // Host exactly 127.0.0.1:PORT, and any Origin exactly this origin.
    bool from_this_server(const std::string& host, const std::string* origin) const;
    Bridge& bridge_;
    AssetTable assets_;
    std::function<std::string(const std::string&)> policy_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::string token_;
    // Told to the page at GET /launch: a page whose program went away knows
    // by it that the program answering now is a new start.
    std::string launch_ = random_token();
    std::string failure_;
    std::unique_ptr<PageSockets> sockets_;
    int port_ = 0;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

// Compares in time independent of where the texts differ.
bool same_secret(const std::string& a, const std::string& b);

}  // namespace qm::host
