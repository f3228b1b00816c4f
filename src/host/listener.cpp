/*
 * Sets address reuse on a listening socket and puts a failed bind's errno into words.
 */
#include "host/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qm::host {

void own_listener_options(int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string listen_failure_text(int err) {
    if (err == EADDRINUSE) return "the port is in use by another program";
    // strerror(0) would read as success.
    if (err == 0) return "the address cannot be bound";
    return std::strerror(err);
}

}  // namespace qm::host
