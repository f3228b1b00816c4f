#pragma once
// A counter's sign-in as one of the server's users, checked on the server:
// the counter sends the user's id and the PIN typed, and hears yes or no,
// never the stored hash. The wrong PINs count in the same lockout record as
// the server device's own sign-in screen (meta.pin_lockouts: per user, the
// wrong PINs in a row and the time until which the user is locked), with
// the same growing delays, so a PIN is guessed no faster at a counter than
// at the server itself.
//
// The hash reads "pbkdf2$<iterations>$<salt>$<key>" (PBKDF2-HMAC-SHA256,
// base64 salt and 32-byte key) or, in its older form, the hex SHA-256 of
// the PIN. A hash that asks for more than a million iterations is refused
// outright, so a crafted row cannot hold the server for minutes.
#include "server/db.h"

#include <cstdint>
#include <string>

namespace qm::server {

struct SignInAnswer {
    bool ok = false;
    // Milliseconds the user must wait before the next try (0 when none).
    std::int64_t locked_ms = 0;
};

// Checks the PIN of a user who is live, active and may sign in; any other
// user gets no without a counted try. While the user is locked, no PIN is
// looked at. A right PIN clears the user's wrong PINs; a wrong one counts.
// `now_ms` is milliseconds since the UNIX epoch. A lockout record that
// cannot be read or written never blocks a right PIN.
SignInAnswer check_sign_in(ServerDb& db, const std::string& user_id, const std::string& pin, std::int64_t now_ms);

// The lock after the n-th wrong PIN in a row, in milliseconds (0 for none).
std::int64_t pin_lockout_delay_ms(std::int64_t attempts);

// True when the PIN matches the stored hash (either form).
bool pin_matches_hash(const std::string& pin, const std::string& stored);

}  // namespace qm::server
