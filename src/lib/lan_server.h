#pragma once
// The local-network server's commands: start and stop, whether it runs, the
// device's own address, and the server PIN.
//
// Start binds 0.0.0.0 and the port, opens the own shop's database with the
// own key on the server's own connections and serves the routes. Stop closes
// the listener and every connection the server accepted (event streams
// included), then releases the database, so a client transaction still open
// rolls back; every session ends.
namespace qm {

class Dispatcher;

void register_lan_commands(Dispatcher& dispatcher);

}  // namespace qm
