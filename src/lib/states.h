#pragma once
// The process-wide states, looked up by type from command bodies.
#include "lib/broadcast.h"

#include <atomic>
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

// Paired local-network clients and their tokens; filled by the server.
struct AuthState {
    std::mutex mutex;
};

struct RunningServer;  // defined by the local-network server

struct ServerState {
    ServerState(std::shared_ptr<AuthState> auth_state, ChangeSender sender)
        : auth(std::move(auth_state)), pin(std::make_shared<std::mutex>()), change_sender(std::move(sender)) {}
    std::shared_ptr<AuthState> auth;
    std::shared_ptr<std::mutex> pin;  // guards pin_value
    std::string pin_value;
    ChangeSender change_sender;
    std::mutex running_mutex;
    std::shared_ptr<RunningServer> running;
};

struct AiState {
    // Plain stores of true; the running download or generation polls them.
    std::shared_ptr<std::atomic<bool>> download_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> query_cancel = std::make_shared<std::atomic<bool>>(false);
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
