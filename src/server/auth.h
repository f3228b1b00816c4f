#pragma once
// Pairing and sessions of the local-network server: the operations on
// `AuthState` (lib/states.h). Everything here only touches memory and never
// fails, except that a token cannot be made without the random source.
//
// Limits: 5 wrong PINs inside 60 s lock one address for 60 s; 100 wrong
// PINs from all addresses inside 600 s pause pairing for everyone for 300 s.
// The shop-wide ceiling is far above what a few devices mistyping reach
// (seven addresses at their limit make 35), so one device, or a handful, can
// lock out only themselves, never every counter. An
// attempt counts as made when it is let through, before its PIN is compared,
// so a burst of parallel attempts cannot slip past either limit.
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
};
// Lets one pairing attempt from this address through and counts it as a
// wrong PIN at once; none (and nothing counted) while the address is locked
// or pairing is paused. An attempt let through ends with one of the two
// calls below.
std::optional<PairingAttempt> begin_pairing_attempt(AuthState& auth, const std::string& address);
// After a wrong PIN: the count stands; writes the pause's line when this
// attempt started it.
void pin_was_wrong(const PairingAttempt& attempt);
// After a right PIN: the address's failures are forgotten and the global
// count starts again from zero; a pause stays unless this attempt started it.
void pin_was_right(AuthState& auth, const std::string& address, const PairingAttempt& attempt);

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

// Forgets every session, stream count, lock and counter.
void reset_auth_state(AuthState& auth);

// True when both texts are equal; compares every byte of equal-length input.
bool same_pin(const std::string& current, const std::string& offered);

// A version-4 UUID from the random source, or none when it fails.
std::optional<std::string> make_token(const RandomSource& random);

}  // namespace qm::server
