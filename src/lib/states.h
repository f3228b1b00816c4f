#pragma once
// The process-wide states, looked up by type from command bodies.
#include "lib/broadcast.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace qm {

// A change notice from the database to local-network clients: the table name.
using ChangeNotice = std::string;
using ChangeSender = Broadcast<ChangeNotice>::Sender;
constexpr std::size_t kChangeChannelCapacity = 256;

// Where the local-network server's times come from: the monotonic clock for
// pairing windows and session lifetimes, the wall clock for what is shown.
// Tests give both a fake.
struct ServerClock {
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

// The operating system's cryptographic random source: fills the bytes and
// answers true, or answers false when it cannot. Tests give one that fails.
using RandomSource = std::function<bool(unsigned char*, std::size_t)>;
RandomSource system_random_source();

// The description a client device gives of itself when it pairs; every
// field may be absent.
struct ClientMeta {
    std::optional<std::string> device_name, manufacturer, model, platform, app_version;
};

struct ClientSession {
    std::string ip;
    std::string device_id;
    std::optional<ClientMeta> device_meta;
    std::chrono::steady_clock::time_point expires_at;
    std::chrono::system_clock::time_point connected_at;
};

// Paired local-network clients, open event streams and wrong-PIN counters;
// one per process, shared by every start of the server. Each map has its own
// lock. The wrong-PIN counters of the addresses and the global window share
// one lock, so that a pairing attempt is checked and counted in one step
// (operations in server/auth.h).
struct AuthState {
    explicit AuthState(ServerClock clock_in = {}, RandomSource random_in = system_random_source());

    struct AddressFailures {
        std::chrono::steady_clock::time_point window_start;
        std::uint32_t wrong_count = 0;
        std::optional<std::chrono::steady_clock::time_point> locked_until;
    };
    struct PairingPause {
        std::chrono::steady_clock::time_point window_start;
        std::uint32_t wrong_count = 0;
        std::optional<std::chrono::steady_clock::time_point> paused_until;
    };

    const ServerClock clock;
    const RandomSource random;

    std::mutex pairing_mutex;  // guards pause and failures together
    PairingPause pause;
    std::unordered_map<std::string, AddressFailures> failures;

    std::mutex sessions_mutex;
    std::unordered_map<std::string, ClientSession> sessions;

    std::mutex streams_mutex;
    std::unordered_map<std::string, std::uint32_t> live_streams;

    // Devices that paired before: each id with the SHA-256 (hex) of the last
    // session token it was given, and its own wrong-PIN count. Under
    // pairing_mutex. Kept in `known_devices_file` when one is set, so that
    // they outlive the process.
    struct KnownDevice {
        std::string credential_hash;
        AddressFailures failures;
    };
    std::unordered_map<std::string, KnownDevice> known_devices;
    std::string known_devices_file;  // empty: kept in memory only
};

struct RunningServer;  // one start of the server, defined by the local-network server

// The local-network server of this process: the pairing state, the PIN slot,
// the change channel and the running server, if any. `running_mutex` is
// always taken before any lock of `auth`, and never together with `pin`.
struct ServerState {
    ServerState(std::shared_ptr<AuthState> auth_state, ChangeSender sender)
        : auth(std::move(auth_state)), pin(std::make_shared<PinSlot>()), change_sender(std::move(sender)) {}
    struct PinSlot {
        std::mutex mutex;
        std::string value;  // empty until the first start
    };
    std::shared_ptr<AuthState> auth;
    std::shared_ptr<PinSlot> pin;
    ChangeSender change_sender;
    std::mutex running_mutex;
    std::shared_ptr<RunningServer> running;  // guarded by running_mutex
    // The UDP port the discovery responder answers on; tests move it off
    // the shared one.
    std::uint16_t discovery_port = 7421;
};

namespace ai {
class Backend;  // the initialised inference library (src/ai/llama_engine.h)
class Model;    // a loaded model
}  // namespace ai

// The local language model. Every field has its own lock, taken one at a
// time; the one nesting is loaded_tier, then downloading_tier (the status).
struct AiState {
    // Plain stores of true; the running download or generation polls them.
    std::shared_ptr<std::atomic<bool>> download_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> query_cancel = std::make_shared<std::atomic<bool>>(false);

    std::mutex backend_mutex;
    std::shared_ptr<ai::Backend> backend;
    std::mutex model_mutex;
    std::shared_ptr<ai::Model> model;  // a running generation holds its own reference
    std::mutex n_ctx_mutex;
    std::uint32_t n_ctx = 4096;
    std::mutex loaded_tier_mutex;
    std::optional<std::string> loaded_tier;
    std::mutex prompt_format_mutex;
    std::string prompt_format = "chatml";
    std::mutex downloading_tier_mutex;
    std::optional<std::string> downloading_tier;
};

struct ScaleReaderStop;  // defined by the scale service
struct ScaleEventGate;   // defined by the scale service

// The connected scale: two slots, each behind its own lock, never held
// together (reader_stop first, then port_name).
struct ScaleState {
    std::mutex port_name_mutex;
    std::optional<std::string> port_name;  // the connected port
    std::mutex reader_stop_mutex;
    std::shared_ptr<ScaleReaderStop> reader_stop;  // stop flag of its reader
    // Where readers send their events; closed when the program ends.
    std::shared_ptr<ScaleEventGate> events;
};

// Managed states by type: each type is managed once; looking up an unmanaged
// type is a programming error.
class StateRegistry {
public:
    template <typename T>
    void manage(std::shared_ptr<T> state) {
        auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted) throw std::logic_error(std::string("state managed twice: ") + typeid(T).name());
    }
    template <typename T>
    T& get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
        return *static_cast<T*>(it->second.get());
    }
    template <typename T>
    bool has() const {
        return states_.count(std::type_index(typeid(T))) != 0;
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace qm
