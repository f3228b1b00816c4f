#pragma once
// Pairing and sessions of the local-network server: the operations on
// `AuthState` (lib/states.h). Everything here only touches memory and never
// fails, except that a token cannot be made without the random source.
//
// Limits: 5 wrong PINs inside 60 s lock one address for 60 s; 100 wrong
// PINs from all addresses inside 600 s pause pairing of new devices for 300 s.
// The shop-wide ceiling is far above what a few devices mistyping reach
// (seven addresses at their limit make 35). A device that paired before and
// shows its device id with the last token it was given (its credential) is
// known: neither its address's lock nor the pause stops it, and its wrong
// PINs count against itself alone (5 inside 60 s lock that device for 60 s),
// so no device on the shop's network can keep the counters out. Known
// devices outlive a restart of the server (AuthState::known_devices_file).
// An attempt counts as made when it is let through, before its PIN is
// compared, so a burst of parallel attempts cannot slip past any limit.
#include "lib/states.h"

#include <optional>
#include <string>
#include <vector>

namespace qm::server {

using std::chrono::seconds;

inline constexpr seconds kSessionLifetime{86'400};
inline constexpr seconds kAddressWindow{60};
inline constexpr std::uint32_t kAddressThreshold = 5;
inline constexpr seconds kAddressLock{60};
inline constexpr seconds kGlobalWindow{600};
inline constexpr std::uint32_t kGlobalThreshold = 100;
inline constexpr seconds kGlobalPause{300};

struct PairingAttempt {
    bool started_pause = false;  // this attempt was the one that paused pairing
    std::string known_device;    // the known device it came from, or empty
};
// Why an attempt was not let through, and how long until one would be.
struct PairingRefusal {
    enum class Limit { Address, Device, Pause } limit = Limit::Address;
    seconds wait{0};  // whole seconds, rounded up, at least 1
};
// Lets one pairing attempt through and counts it as a wrong PIN at once:
// against the known device when `device_id` and `credential` name one,
// else against the address and the global window. None (and nothing
// counted) while the limit that applies holds; then `refused`, when given,
// says which and for how long. An attempt let through ends with one of the
// two calls below.
std::optional<PairingAttempt> begin_pairing_attempt(AuthState& auth, const std::string& address,
                                                    const std::string& device_id = "",
                                                    const std::string& credential = "",
                                                    PairingRefusal* refused = nullptr);
// After a wrong PIN: the count stands; writes the pause's line when this
// attempt started it.
void pin_was_wrong(const PairingAttempt& attempt);
// After a right PIN: the failures it counted are forgotten (a known device's,
// or the address's and the global count); a pause stays unless this attempt
// started it.
void pin_was_right(AuthState& auth, const std::string& address, const PairingAttempt& attempt);

// Records the token just given to a device as its credential, and writes
// the known devices' file when there is one (a failure writes one line to
// standard error; the device is known in memory all the same). A caller
// with no device id is not recorded.
void remember_device(AuthState& auth, const std::string& device_id, const std::string& token);
// Keeps the known devices in `file` from now on and reads it into `auth`
// (replacing those in memory); a missing or unreadable file leaves none.
void load_known_devices(AuthState& auth, const std::string& file);

// A new session for the device (ending any earlier session of that device
// id; a caller with no device id is known only by its address, and ends the
// earlier id-less session of that address); the token, or none when the
// random source fails. Several devices behind one address keep their own.
std::optional<std::string> issue_session_token(AuthState& auth, const std::string& address, const std::string& device_id,
                                               std::optional<ClientMeta> meta);
// The device id of the live session of this token, or none.
std::optional<std::string> validate_session_token(AuthState& auth, const std::string& token);

void open_event_stream(AuthState& auth, const std::string& token);
void close_event_stream(AuthState& auth, const std::string& token);

struct ConnectedClient {
    std::string ip;
    std::int64_t connected_at = 0;  // seconds since the UNIX epoch
    std::string device_id;
    std::optional<ClientMeta> meta;
};
// Purges expired sessions, then lists those with an open event stream.
std::vector<ConnectedClient> list_connected_sessions(AuthState& auth);

// Forgets every session, stream count, lock and counter; the known devices stay.
void reset_auth_state(AuthState& auth);

// True when both texts are equal; compares every byte of equal-length input.
bool same_pin(const std::string& current, const std::string& offered);

// A version-4 UUID from the random source, or none when it fails.
std::optional<std::string> make_token(const RandomSource& random);

}  // namespace qm::server
