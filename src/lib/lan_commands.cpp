/*
 * Holds the bodies of the LAN commands and the start made at launch. They share ServerState: the
 * running server is guarded by running_mutex, while the PIN slot has a mutex of its own and is
 * shared with the server's context. A start prepares the listener, key, database and context first
 * and swaps the new server in last, so a failure on the way leaves the current server in place.
 * The launch path queues the same command through the dispatcher instead of calling the body.
 */
#include "lib/lan_server.h"

#include "db_crypto/custody.h"
#include "lib/commands.h"
#include "lib/server_pin.h"
#include "lib/services/page_storage.h"
#include "lib/text.h"
#include "server/auth.h"
#include "server/client_tx.h"
#include "server/db.h"
#include "server/mdns.h"
#include "server/request_json.h"
#include "server/routes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <thread>

namespace qm {

// One start of the server: its HTTP server and, through the routes, its
// database connections.
struct RunningServer {
    int port = 0;
    // Members are destroyed in reverse order: discovery first, then the reaper, and the HTTP
    // server last.
    std::unique_ptr<server::LanHttpServer> http;
    std::unique_ptr<server::TxReaper> reaper;
    std::unique_ptr<server::DiscoveryResponder> discovery;
};

namespace {

constexpr const char* kUnknownPath = "unknown path";

constexpr int kDefaultLanPort = 7420;
constexpr const char* kPortFile = "lan-server-port";

// The port kept by the last start, or the default one.
int kept_port(const std::filesystem::path& folder) {
    std::ifstream in(folder / kPortFile);
    int port = 0;
    // A missing file, text that is not a number, or a number out of range such as 0 or 70000 ends
    // in the default, 7420.
    if (in >> port && port > 0 && port < 65536) return port;
    return kDefaultLanPort;
}

// A failure to keep it costs only the launch's start on another port.
void keep_port(const std::filesystem::path& folder, int port) {
    // An unchanged port is not written again. A first start on 7420 therefore creates no file, as
    // kept_port already answers 7420 without one.
    if (kept_port(folder) == port) return;
    std::ofstream out(folder / kPortFile, std::ios::trunc);
    out << port << "\n";
}

Outcome start_lan_server(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    const int port = ctx.args["port"].get<int>();
    if (ctx.app.data_dir.empty()) return Outcome::error(kUnknownPath);
    const auto folder = ctx.app.data_dir;
    const auto db_path = folder / "quillmer.db";

    // The PIN is loaded, or made and saved, before anything else. A new PIN that cannot be saved
    // ends the start here, so the slot does not receive a PIN that the file lacks.
    auto pin = load_server_pin(folder);
    if (!pin) {
        pin = generate_server_pin(state.auth->random);
        if (!pin) return Outcome::error("Could not make a server PIN: the system's random source failed");
        if (auto err = save_server_pin(folder, *pin)) return Outcome::error(*err);
    }
    {
        std::lock_guard lock(state.pin->mutex);
        state.pin->value = *pin;
    }

    auto context = std::make_shared<server::LanContext>();
    auto http = std::make_unique<server::LanHttpServer>(context);
    // Binding comes before the key and database work, so a port in use is found out early.
    if (auto err = http->bind(port)) {
        // Starting again on the port this program already serves fails to bind, so with a server
        // running the answer is its PIN and not an error.
        std::lock_guard lock(state.running_mutex);
        if (state.running && state.running->http->running()) return Outcome::of(*pin);
        return Outcome::error("Failed to bind port " + std::to_string(port) + ": " + *err);
    }
    auto key = db_crypto::load_or_create_db_key(ctx.app, "own");
    if (!key) return Outcome::error(key.error());  // the listener closes with `http`
    auto db = server::open_server_db(db_path, *key);
    if (!db) return Outcome::error(db.error());

    std::string name = "Quillmer";
    // The name is a nicety: if the query fails, finds no row or gives something other than a
    // string, the start goes on with the default name.
    auto business = server::run_server_read(**db, "SELECT name FROM businesses LIMIT 1", Json::array());
    if (business.status == server::RunStatus::Ok && !business.rows.empty() && !business.rows[0].empty() &&
        business.rows[0][0].is_string())
        name = business.rows[0][0].get<std::string>();

    // The HTTP server received this context while it was still empty, so its fields are filled
    // here, before start().
    context->db = std::move(*db);
    // Devices paired before this start pair again through any pause.
    server::load_known_devices(*state.auth, (folder / "lan-devices.json").string());
    context->auth = state.auth;
    context->business_name = name;
    context->server_pin = state.pin;
    // Copies of a Sender share one channel, so what broadcast_change sends reaches the subscribers
    // of this server and of a later one.
    context->change_sender = state.change_sender;
    context->data_dir = folder;
    // The callback outlives this command, so it captures the bridge pointer and not ctx. With no
    // bridge, events are dropped.
    host::Bridge* bridge = ctx.app.bridge;
    context->emit = [bridge](const std::string& event, const Json& payload) {
        if (bridge) bridge->emit(event, payload);
    };

    auto reaper = std::make_unique<server::TxReaper>(context->db);
    std::shared_ptr<RunningServer> replaced;
    {
        std::lock_guard lock(state.running_mutex);
        // Moving the old server out keeps it alive in `replaced` after the slot is refilled, so
        // that it can be stopped once the lock is released.
        replaced = std::move(state.running);
        // The old responder lets go of the discovery port before the new one binds it.
        if (replaced) replaced->discovery.reset();
        http->start();
        auto discovery = std::make_unique<server::DiscoveryResponder>(
            name, static_cast<std::uint16_t>(port),
            server::DiscoveryResponder::Options{"0.0.0.0", state.discovery_port, false});
        state.running = std::make_shared<RunningServer>(
            RunningServer{port, std::move(http), std::move(reaper), std::move(discovery)});
    }
    // A server on another port (or one that ended) is closed outside the lock.
    if (replaced) replaced->http->stop();
    // Reached only after a successful start, so a port that failed to bind is not remembered for
    // the next launch.
    keep_port(folder, port);
    return Outcome::of(*pin);
}

Outcome stop_lan_server(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    // The lock is held until the server has stopped, so a start running at the same time cannot
    // put its own server in the slot halfway through.
    std::lock_guard lock(state.running_mutex);
    if (state.running) {
        state.running->discovery.reset();
        state.running->http->stop();
        state.running.reset();
    }
    // Runs even when no server was running, so a stop leaves the authentication state reset in
    // either case.
    server::reset_auth_state(*state.auth);
    return Outcome::of(nullptr);
}

Outcome is_lan_server_running(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    std::lock_guard lock(state.running_mutex);
    // The slot can still hold a server that has ended, so a filled slot alone does not count as
    // running.
    return Outcome::of(state.running != nullptr && state.running->http->running());
}

// The port the server runs on, else the one it starts on: the last it served
// on, or the default.
Outcome get_lan_server_port(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    {
        // The inner block releases the lock before the port file is read.
        std::lock_guard lock(state.running_mutex);
        if (state.running != nullptr && state.running->http->running()) return Outcome::of(state.running->port);
    }
    if (ctx.app.data_dir.empty()) return Outcome::error(kUnknownPath);
    return Outcome::of(kept_port(ctx.app.data_dir));
}

// The address of the interface that would carry traffic to the internet; a
// UDP connect sends nothing.
Outcome get_local_ip(CommandContext&) {
    // The loopback address is the answer whenever a step below fails, for example on a machine
    // with no route out.
    std::string answer = "127.0.0.1";
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return Outcome::of(answer);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    ::inet_pton(AF_INET, "8.8.8.8", &target.sin_addr);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    // The order matters: connect makes the system choose a route and with it the source address,
    // which getsockname then reads. Before connect, the socket is bound to the wildcard and would
    // report 0.0.0.0.
    if (::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
        answer = text;
    ::close(s);
    return Outcome::of(answer);
}

Outcome get_server_pin(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    std::string copy;
    {
        std::lock_guard lock(state.pin->mutex);
        copy = state.pin->value;
    }
    // The slot is empty until a start or set_server_pin fills it; until then the saved PIN is read
    // from the file. If none can be loaded the answer is an empty string, not an error.
    if (!copy.empty()) return Outcome::of(copy);
    if (ctx.app.data_dir.empty()) return Outcome::error(kUnknownPath);
    return Outcome::of(load_server_pin(ctx.app.data_dir).value_or(""));
}

Outcome set_server_pin(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    // White space around the PIN is removed before the format check, and the trimmed text is what
    // gets saved.
    const std::string pin(trim_white_space(ctx.args["pin"].get<std::string>()));
    if (!is_server_pin(pin)) return Outcome::error(kPinFormText);
    if (ctx.app.data_dir.empty()) return Outcome::error(kUnknownPath);
    // The slot's lock is held across the write, so that two changes at once
    // leave the file and the slot with the same PIN.
    std::lock_guard lock(state.pin->mutex);
    // The file is written first, so a failed save leaves the PIN in the slot as it was.
    if (auto err = save_server_pin(ctx.app.data_dir, pin)) return Outcome::error(*err);
    state.pin->value = pin;
    return Outcome::of(nullptr);
}

Outcome broadcast_change(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    // Sending does not wait for receivers and succeeds with no server running; a subscriber that
    // falls too far behind loses the oldest notices.
    state.change_sender.send(server::change_notice(ctx.args["table"].get<std::string>()));
    return Outcome::of(nullptr);
}

Outcome get_connected_clients(CommandContext& ctx) {
    auto& state = ctx.app.states.get<ServerState>();
    Json list = Json::array();
    for (const auto& c : server::list_connected_sessions(*state.auth)) {
        // A session without metadata is listed with "meta" as null, not as an empty object.
        Json meta = nullptr;
        if (c.meta) {
            meta = Json::object();
            const std::pair<const char*, const std::optional<std::string>*> fields[] = {
                {"deviceName", &c.meta->device_name}, {"manufacturer", &c.meta->manufacturer},
                {"model", &c.meta->model},           {"platform", &c.meta->platform},
                {"appVersion", &c.meta->app_version}};
            // Fields the client did not give are left out, so a client that sent just its model
            // yields an object with the one key "model".
            for (const auto& [key, value] : fields)
                if (*value) meta[key] = **value;
        }
        Json entry = Json::object();
        entry["ip"] = c.ip;
        // A negative time is shown as 0.
        entry["connected_at"] = std::max<std::int64_t>(c.connected_at, 0);
        entry["device_id"] = c.device_id;
        entry["meta"] = std::move(meta);
        list.push_back(std::move(entry));
    }
    return Outcome::of(std::move(list));
}

Outcome scan_lan_servers(CommandContext&) {
    server::ScanPlan plan;
    plan.targets = server::probe_targets(server::interface_ipv4_addresses());
    auto scan = server::discover_lan_servers(plan);
    // An error fails the whole scan, while a scan that simply finds nobody answers an empty array.
    if (scan.error) return Outcome::error(*scan.error);
    Json list = Json::array();
    for (const auto& s : scan.servers) list.push_back(server::to_json(s));
    return Outcome::of(std::move(list));
}

}  // namespace

bool stored_mode_is_server(const std::filesystem::path& data_dir) {
    // The own shop's keys carry no workspace prefix.
    const Json entries = page_storage_of(data_dir).load()["entries"];
    const auto it = entries.find("quillmer-lan-mode");
    // Anything but the exact string "server", including a missing entry or a value of another
    // type, means no start at launch.
    return it != entries.end() && it->is_string() && it->get<std::string>() == "server";
}

bool start_lan_server_at_launch(Dispatcher& dispatcher, const std::filesystem::path& data_dir) {
    // An empty folder is checked first, so the page storage is not opened without one.
    if (data_dir.empty() || !stored_mode_is_server(data_dir)) return false;
    host::Call call;
    call.name = "start_lan_server";
    // kept_port answers 1 to 65535, which the command's Port argument accepts.
    call.payload = host::Payload::from_json(Json{{"port", kept_port(data_dir)}});
    call.responder = std::make_shared<host::Responder>([](bool ok, Json answer) {
        if (!ok) std::cerr << "[server] did not start at launch: " << answer.dump() << "\n";
    });
    // True means that the start was queued, not that the server is up; a later failure reaches the
    // responder above, which prints it.
    return dispatcher.handle(call);
}

// Each name has to be in the command table, or set_body throws. This must run before
// start_lan_server_at_launch, whose queued call would otherwise find no body.
void register_lan_commands(Dispatcher& d) {
    d.set_body("broadcast_change", broadcast_change);
    d.set_body("get_connected_clients", get_connected_clients);
    d.set_body("scan_lan_servers", scan_lan_servers);
    d.set_body("start_lan_server", start_lan_server);
    d.set_body("stop_lan_server", stop_lan_server);
    d.set_body("is_lan_server_running", is_lan_server_running);
    d.set_body("get_lan_server_port", get_lan_server_port);
    d.set_body("get_local_ip", get_local_ip);
    d.set_body("get_server_pin", get_server_pin);
    d.set_body("set_server_pin", set_server_pin);
}

}  // namespace qm
