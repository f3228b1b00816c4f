#pragma once
// The local-network server's commands: start and stop, whether it runs, the
// device's own address, and the server PIN.
//
// Start binds 0.0.0.0 and the port, opens the own shop's database with the
// own key on the server's own connections and serves the routes. Stop closes
// the listener and every connection the server accepted (event streams
// included), then releases the database, so a client transaction still open
// rolls back; every session ends.
//
// A device set as the server serves from the program's start, whether or
// not a page is open: each start keeps its port in the data folder
// ("lan-server-port"), and the launch reads the own shop's stored mode.
#include <filesystem>

namespace qm {

class Dispatcher;

void register_lan_commands(Dispatcher& dispatcher);

// True when the page storage of the data folder sets the own shop's device
// as the local network's server.
bool stored_mode_is_server(const std::filesystem::path& data_dir);

// At launch: starts the server through the dispatcher, on the port the last
// start used (7420 when none is kept), when the stored mode is the server's;
// answers whether it asked for the start, which runs off the caller's thread
// as a page's does. A failure writes one line to standard error; the page
// may start it later.
bool start_lan_server_at_launch(Dispatcher& dispatcher, const std::filesystem::path& data_dir);

}  // namespace qm
