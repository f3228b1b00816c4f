/*
 * Decides which pairing attempts are let through and which tokens stand for a live session, all on
 * a shared AuthState. begin_pairing_attempt counts an attempt as failed in advance; pin_was_right
 * takes that back, while pin_was_wrong lets it stand. A token from issue_session_token can be
 * recorded by remember_device, whose stored digest then identifies the device at a later pairing.
 * pairing_mutex guards the counters and known devices, sessions_mutex the sessions and
 * streams_mutex the stream counts; where two are held together, sessions comes before streams.
 */
#include "server/auth.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace qm {

RandomSource system_random_source() {
    // RAND_bytes returns 1 only on success, so its other results all become false.
    return [](unsigned char* out, std::size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; };
}

AuthState::AuthState(ServerClock clock_in, RandomSource random_in)
    : clock(std::move(clock_in)), random(std::move(random_in)) {
    pause.window_start = clock.monotonic();
}

}  // namespace qm

namespace qm::server {

namespace {
using Instant = std::chrono::steady_clock::time_point;
using Json = nlohmann::json;

// An unset limit does not hold, and a set one is over at the very instant of until.
bool before(Instant now, const std::optional<Instant>& until) { return until && now < *until; }
}  // namespace

namespace {

std::string sha256_hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

seconds wait_until(Instant now, Instant until) {
    // Rounded up, so that a caller who waits this long is not refused by the same limit again:
    // 59.2 s left gives 60, and 0.3 s gives 1.
    const auto left = std::chrono::ceil<seconds>(until - now);
    return std::max(left, seconds(1));
}

// Counts one attempt against these failures; true when it set their lock.
bool count_failure(AuthState::AddressFailures& f, Instant now) {
    // The window is fixed, not sliding: it starts at window_start, and an attempt 61 s later
    // begins a new one with the count at 1.
    if (now - f.window_start > kAddressWindow) {
        f.wrong_count = 0;
        f.window_start = now;
        f.locked_until.reset();
    }
    // With a threshold of 5, counts 1 to 4 return here; the fifth sets the lock and starts the
    // count again from 0. begin_pairing_attempt still lets that fifth attempt through, so the
    // sixth is the first to be refused.
    if (++f.wrong_count < kAddressThreshold) return false;
    f.locked_until = now + kAddressLock;
    f.wrong_count = 0;
    f.window_start = now;
    return true;
}

// The known device these name, under pairing_mutex; null when none.
AuthState::KnownDevice* known_device(AuthState& auth, const std::string& device_id, const std::string& credential) {
    if (device_id.empty() || credential.empty()) return nullptr;
    auto it = auth.known_devices.find(device_id);
    if (it == auth.known_devices.end()) return nullptr;
    // Compared as digests, every byte: the time taken says nothing of the credential.
    return same_pin(it->second.credential_hash, sha256_hex(credential)) ? &it->second : nullptr;
}

// Writes the known devices whole, mode 0600, through a new file moved into
// place; pairing_mutex is held.
void save_known_devices(const AuthState& auth) {
    if (auth.known_devices_file.empty()) return;
    Json list = Json::object();
    for (const auto& [id, d] : auth.known_devices) list[id] = d.credential_hash;
    const std::string text = Json{{"devices", list}}.dump();
    const std::string temp = auth.known_devices_file + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // Synced before the rename, so that a crash cannot leave the final name on contents that
        // never reached the disk.
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        // close stands first in the expression so that the descriptor is closed even when the
        // write failed.
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && std::rename(temp.c_str(), auth.known_devices_file.c_str()) == 0;
    if (!ok) {
        std::cerr << "[server] the paired devices could not be kept: " << std::strerror(errno) << "\n";
        ::unlink(temp.c_str());
    }
}

}  // namespace

std::optional<PairingAttempt> begin_pairing_attempt(AuthState& auth, const std::string& address,
                                                    const std::string& device_id, const std::string& credential,
                                                    PairingRefusal* refused) {
    const Instant now = auth.clock.monotonic();
    PairingAttempt attempt;
    auto refuse = [&](PairingRefusal::Limit limit, Instant until) -> std::optional<PairingAttempt> {
        if (refused) *refused = PairingRefusal{limit, wait_until(now, until)};
        return std::nullopt;
    };
    // The check and the count are one step under one lock: an attempt in
    // progress already counts, so parallel requests see each other.
    std::lock_guard lock(auth.pairing_mutex);
    if (auto* known = known_device(auth, device_id, credential)) {
        if (before(now, known->failures.locked_until))
            return refuse(PairingRefusal::Limit::Device, *known->failures.locked_until);
        // The default time point stands for a window not yet begun; it begins with this attempt.
        if (known->failures.window_start == Instant{}) known->failures.window_start = now;
        count_failure(known->failures, now);
        attempt.known_device = device_id;
        return attempt;
    }
    // Both refusals come before any counting, so trying again during a lock neither extends it nor
    // feeds the global window.
    if (before(now, auth.pause.paused_until)) return refuse(PairingRefusal::Limit::Pause, *auth.pause.paused_until);
    auto found = auth.failures.find(address);
    if (found != auth.failures.end() && before(now, found->second.locked_until))
        return refuse(PairingRefusal::Limit::Address, *found->second.locked_until);

    // Drops the addresses whose window and lock are both over; without this the map would keep an
    // entry for every address that failed once and never came back.
    for (auto it = auth.failures.begin(); it != auth.failures.end();) {
        const auto& f = it->second;
        const bool lock_over = !f.locked_until || now >= *f.locked_until;
        if (lock_over && now - f.window_start > kAddressWindow)
            it = auth.failures.erase(it);
        else
            ++it;
    }
    auto [entry, created] = auth.failures.try_emplace(address);
    if (created) entry->second.window_start = now;
    count_failure(entry->second, now);

    auto& p = auth.pause;
    if (now - p.window_start > kGlobalWindow) {
        p.wrong_count = 0;
        p.window_start = now;
        p.paused_until.reset();
    }
    // The hundredth attempt inside the window starts the pause but is itself let through.
    // started_pause records this, so that pin_was_right can lift the pause if that very PIN was
    // right.
    if (++p.wrong_count >= kGlobalThreshold) {
        p.paused_until = now + kGlobalPause;
        p.wrong_count = 0;
        p.window_start = now;
        attempt.started_pause = true;
    }
    return attempt;
}

void pin_was_wrong(const PairingAttempt& attempt) {
    // The line waits until the PIN is known to be wrong, since a right one would have lifted the
    // pause.
    if (attempt.started_pause)
        std::cerr << "[server] pairing paused for " << kGlobalPause.count() << "s \xE2\x80\x94 " << kGlobalThreshold
                  << " wrong PINs across all addresses inside " << kGlobalWindow.count() << "s\n";
}

void pin_was_right(AuthState& auth, const std::string& address, const PairingAttempt& attempt) {
    const Instant now = auth.clock.monotonic();
    std::lock_guard lock(auth.pairing_mutex);
    if (!attempt.known_device.empty()) {
        // Looked up again because the mutex was free in between, and load_known_devices may have
        // replaced the list.
        auto it = auth.known_devices.find(attempt.known_device);
        if (it != auth.known_devices.end()) it->second.failures = AuthState::AddressFailures{now, 0, std::nullopt};
        return;
    }
    auth.failures.erase(address);
    auth.pause.wrong_count = 0;
    auth.pause.window_start = now;
    if (attempt.started_pause) auth.pause.paused_until.reset();
}

void remember_device(AuthState& auth, const std::string& device_id, const std::string& token) {
    if (device_id.empty()) return;
    std::lock_guard lock(auth.pairing_mutex);
    auto& known = auth.known_devices[device_id];
    // Only the digest is kept, in memory and in the file. It replaces the earlier one, so an older
    // token no longer identifies the device; the record's failures are left as they are.
    known.credential_hash = sha256_hex(token);
    save_known_devices(auth);
}

void load_known_devices(AuthState& auth, const std::string& file) {
    std::lock_guard lock(auth.pairing_mutex);
    auth.known_devices_file = file;
    auth.known_devices.clear();
    if (auth.known_devices_file.empty()) return;
    std::ifstream in(auth.known_devices_file);
    if (!in) return;
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next check leaves the list empty.
    const Json doc = Json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc.contains("devices") || !doc["devices"].is_object()) return;
    for (const auto& [id, hash] : doc["devices"].items())
        if (hash.is_string() && !id.empty()) auth.known_devices[id].credential_hash = hash.get<std::string>();
}

std::optional<std::string> make_token(const RandomSource& random) {
    unsigned char b[16];
    if (!random || !random(b, sizeof b)) return std::nullopt;
    // Byte 6 gets the version 4 in its high half and byte 8 the variant bits 10 at its top: 0xAB
    // becomes 0x4B, and 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes after 4, 6, 8 and 10 bytes give groups of 8-4-4-4-12 digits: 32 digits and 4
        // dashes, the 36 characters reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

std::optional<std::string> issue_session_token(AuthState& auth, const std::string& address, const std::string& device_id,
                                               std::optional<ClientMeta> meta) {
    // Made before any session is erased, so a failing random source leaves the existing sessions
    // alone.
    auto token = make_token(auth.random);
    if (!token) return std::nullopt;
    const Instant now = auth.clock.monotonic();
    const auto wall = auth.clock.wall();
    std::lock_guard lock(auth.sessions_mutex);
    for (auto it = auth.sessions.begin(); it != auth.sessions.end();) {
        // Without a device id, both the missing id and the address must match, so sessions with an
        // id behind the same address survive.
        const bool same_device = device_id.empty() ? it->second.device_id.empty() && it->second.ip == address
                                                   : it->second.device_id == device_id;
        if (same_device || now >= it->second.expires_at)
            it = auth.sessions.erase(it);
        else
            ++it;
    }
    // Expiry follows the monotonic clock, so setting the system time neither ends nor prolongs a
    // session; the wall time is what list_connected_sessions reports.
    auth.sessions[*token] = ClientSession{address, device_id, std::move(meta), now + kSessionLifetime, wall};
    return token;
}

std::optional<std::string> validate_session_token(AuthState& auth, const std::string& token) {
    const Instant now = auth.clock.monotonic();
    std::lock_guard lock(auth.sessions_mutex);
    auto it = auth.sessions.find(token);
    // An expired session is refused here but stays in the map until the next issue or listing
    // purges it.
    if (it == auth.sessions.end() || now >= it->second.expires_at) return std::nullopt;
    return it->second.device_id;
}

void open_event_stream(AuthState& auth, const std::string& token) {
    std::lock_guard lock(auth.streams_mutex);
    // A new token starts from 0. Streams are counted because one session may have several open,
    // and it stays listed until the last one closes.
    ++auth.live_streams[token];
}

void close_event_stream(AuthState& auth, const std::string& token) {
    std::lock_guard lock(auth.streams_mutex);
    auto it = auth.live_streams.find(token);
    // reset_auth_state may have cleared the counts while a stream was open; its later close then
    // finds no entry and must do nothing.
    if (it == auth.live_streams.end()) return;
    if (--it->second == 0) auth.live_streams.erase(it);
}

std::vector<ConnectedClient> list_connected_sessions(AuthState& auth) {
    const Instant now = auth.clock.monotonic();
    std::vector<ConnectedClient> out;
    std::lock_guard sessions(auth.sessions_mutex);
    for (auto it = auth.sessions.begin(); it != auth.sessions.end();) {
        if (now >= it->second.expires_at)
            it = auth.sessions.erase(it);
        else
            ++it;
    }
    std::lock_guard streams(auth.streams_mutex);  // sessions before streams, always
    for (const auto& [token, s] : auth.sessions) {
        if (!auth.live_streams.count(token)) continue;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(s.connected_at.time_since_epoch()).count();
        out.push_back(ConnectedClient{s.ip, static_cast<std::int64_t>(secs), s.device_id, s.device_meta});
    }
    return out;
}

// The three locks are taken one after the other, not nested, so no lock order comes into play.
void reset_auth_state(AuthState& auth) {
    { std::lock_guard lock(auth.sessions_mutex); auth.sessions.clear(); }
    { std::lock_guard lock(auth.streams_mutex); auth.live_streams.clear(); }
    const Instant now = auth.clock.monotonic();
    std::lock_guard lock(auth.pairing_mutex);
    auth.failures.clear();
    auth.pause = AuthState::PairingPause{now, 0, std::nullopt};
}

bool same_pin(const std::string& current, const std::string& offered) {
    // An empty current text matches nothing, not even an empty offer, so an unset PIN lets nobody
    // in.
    if (current.empty() || current.size() != offered.size()) return false;
    // Differences are gathered with OR and judged at the end; returning at the first mismatch
    // would let the time taken show how many leading bytes were right.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < current.size(); ++i)
        diff = static_cast<unsigned char>(diff | (current[i] ^ offered[i]));
    return diff == 0;
}

}  // namespace qm::server
