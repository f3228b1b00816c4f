#pragma once
// The loopback transport as `--serve` runs it, with the real command
// dispatcher behind it, and a plain keep-alive client timing calls through
// it: the round trip every call of a page pays, which the benchmarks set
// their in-process figures beside.
#include "host/bridge.h"
#include "host/http_transport.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "lib/runtime.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::bench {

struct Loopback {
    host::Bridge bridge;
    App app;
    Runtime runtime;
    Dispatcher dispatcher{app};
    host::HttpTransport http{bridge, host::AssetTable{}, [](const std::string&) { return std::string(); }};

    explicit Loopback(host::Grants grants = {}) : bridge(std::move(grants)) {
        app.bridge = &bridge;
        app.runtime = &runtime;
        app.states.manage<AiState>(std::make_shared<AiState>());
        register_core_commands(dispatcher);
        bridge.set_invoke_handler([this](host::Call& call) { return dispatcher.handle(call); });
    }
    void start() {
        if (!http.start(0)) throw std::runtime_error("cannot listen");
    }
    ~Loopback() {
        http.stop();
        bridge.exit();
        runtime.stop();
    }
};

// A keep-alive client with the headers the page sends.
class LoopbackClient {
public:
    explicit LoopbackClient(Loopback& loop) : client_("127.0.0.1", loop.http.port()) {
        client_.set_keep_alive(true);
        client_.set_tcp_nodelay(true);  // as browsers do: no waiting on small writes
        headers_ = {{"Authorization", "Bearer " + loop.http.token()}, {"X-Quillmer-Window", "main"}};
    }

    // `command` as the page sends it, percent-encoded.
    std::string post(const std::string& command, const std::string& body) {
        auto res = client_.Post("/ipc/" + command, headers_, body, "application/json");
        if (!res || res->status != 200) throw std::runtime_error("call failed: " + (res ? res->body : "no answer"));
        return res->body;
    }

    // Median microseconds of `n` calls.
    double median_round_trip(const std::string& command, const std::string& body, int n) {
        std::vector<double> micros;
        micros.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const auto start = std::chrono::steady_clock::now();
            post(command, body);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(micros.begin(), micros.begin() + n / 2, micros.end());
        return micros[static_cast<std::size_t>(n / 2)];
    }

private:
    httplib::Client client_;
    httplib::Headers headers_;
};

// The real do-nothing command: dispatched, run on the serial queue, answered null.
inline constexpr const char* kDoNothing = "cancel_ai_query";

}  // namespace qm::bench
