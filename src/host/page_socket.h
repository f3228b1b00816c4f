#pragma once
// The page's WebSocket under `--serve`: one socket per page carries its calls
// and the events of its window through the same Bridge as the POST and
// event-stream routes, without a browser's per-fetch cost.
//
// The HTTP server hands over a connection whose first request is for /ws
// before reading any of it; the upgrade request is read and checked here
// (Host, Origin and token by the transport's own rules) and refused with an
// HTTP status before any socket opens.
//
// Messages (text frames unless said otherwise), one JSON object each:
//   call    {"id": <integer>, "cmd": "<command name>", "args": <JSON>}  ("args" may be left out: {})
//   bytes   a binary frame: the call's JSON header {"id":…, "cmd":…}, one "\n", then the raw bytes;
//   answer  {"id": <the call's id>, "value": <JSON>} or {"id": …, "error": "<the command's own text>"};
//   event   {"event": "<name>", "payload": <JSON>}.
// A message that is not a call is answered with an error (its id when it had
// one, else null) and the socket stays open.
#include "host/bridge.h"

#include <functional>
#include <memory>
#include <string>

namespace qm::host {

inline constexpr const char* kSocketNotACallText = "a socket message needs an integer \"id\" and a \"cmd\" name";

class PageSockets {
public:
    // The status that refuses an upgrade request (401, 403), or 0 to accept
    // it. `origin` is null when the request has none.
    using Check = std::function<int(const std::string& host, const std::string* origin, const std::string& token)>;

    PageSockets(Bridge& bridge, Check check);
    ~PageSockets();
    PageSockets(const PageSockets&) = delete;
    PageSockets& operator=(const PageSockets&) = delete;

    // Takes the connected socket `fd` (it is closed here, whatever happens)
    // and serves it on this object's own thread: reads the upgrade request,
    // refuses or accepts it, then carries calls and events until either side
    // closes it.
    void adopt(int fd);

    // Ends every open socket and refuses new ones; returns once they are gone.
    void stop();

    struct Hub;

private:
    std::shared_ptr<Hub> hub_;
};

}  // namespace qm::host
