#pragma once
// The listening sockets of the program's servers (the page's under --serve,
// the local network's), each the program's own.
#include <string>

namespace qm::host {

// SO_REUSEADDR only, so that a restart binds its port again at once over the
// last run's closing connections; never SO_REUSEPORT, which lets any later
// socket of the same user bind the port beside it and take part of its
// connections.
void own_listener_options(int sock);

// Why a port could not be listened on, from the bind's errno: a taken port
// in words, anything else as the system says it.
std::string listen_failure_text(int err);

}  // namespace qm::host
