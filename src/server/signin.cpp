/*
 * Checks a typed PIN against a user's stored hash and keeps the tally of wrong PINs that decides
 * how long the user is locked out. A check reads the hash, then the lockout map kept as JSON text
 * in `meta`, and looks at the PIN only when no lock is running. A right PIN removes the user's
 * entry; a wrong one raises its count, sets the next lock and writes the whole map back. Nothing
 * is held in memory between calls, so the database row is the only state.
 */
#include "server/signin.h"

#include "lib/services/base64.h"
#include "lib/services/digest.h"
#include "server/auth.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>

namespace qm::server {

namespace {

// As the front end's own sign-in screen counts them (access/pin.ts).
constexpr std::array<std::int64_t, 8> kDelaysMs = {0, 0, 0, 30'000, 60'000, 120'000, 300'000, 600'000};
constexpr std::int64_t kLongestDelayMs = 1'800'000;
constexpr std::int64_t kStaleAfterMs = 24LL * 3600 * 1000;
constexpr long kMaxIterations = 1'000'000;
constexpr std::string_view kPbkdf2Prefix = "pbkdf2$";

struct Lockout {
    std::int64_t attempts = 0;
    std::int64_t locked_until = 0;
};

// Fractions are cut, so 2.7 gives 2. The upper bound stays below 2^53, where a double still holds
// whole numbers exactly, and NaN fails both comparisons and gives 0.
std::int64_t whole_or_zero(const Json& v) {
    if (!v.is_number()) return 0;
    const double d = v.get<double>();
    return d > 0 && d < 9e15 ? static_cast<std::int64_t>(d) : 0;
}

// The record as stored; anything unreadable is an empty record, as on the server device.
Json read_lockouts(ServerDb& db) {
    RunResult r = run_server_read(db, "SELECT pin_lockouts FROM meta LIMIT 1", Json::array());
    if (r.status != RunStatus::Ok || r.rows.empty() || !r.rows[0][0].is_string()) return Json::object();
    // With exceptions off, bad JSON yields a discarded value, which is no object and so ends as
    // the empty record.
    Json parsed = Json::parse(r.rows[0][0].get<std::string>(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

Lockout lockout_of(const Json& map, const std::string& user_id) {
    auto it = map.find(user_id);
    if (it == map.end() || !it->is_object()) return {};
    return {whole_or_zero(it->value("attempts", Json())), whole_or_zero(it->value("lockedUntil", Json()))};
}

void write_lockouts(ServerDb& db, const Json& map) {
    WriterTurn writer(db);
    run_trusted(writer.conn(), "UPDATE meta SET pin_lockouts = ?", Json::array({map.dump()}));
}

// Returns the empty string when the derivation fails; the caller must treat that as no match.
std::string pbkdf2_base64(const std::string& pin, const std::string& salt, int iterations) {
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key, key) != 1)
        return {};
    return base64_encode(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
}

}  // namespace

std::int64_t pin_lockout_delay_ms(std::int64_t attempts) {
    // Also keeps a negative count from reaching the table index. The third wrong PIN gives 30,000
    // ms, the seventh 600,000, and from the eighth on it is 1,800,000.
    if (attempts < 3) return 0;
    return attempts < static_cast<std::int64_t>(kDelaysMs.size()) ? kDelaysMs[static_cast<std::size_t>(attempts)]
                                                                   : kLongestDelayMs;
}

bool pin_matches_hash(const std::string& pin, const std::string& stored) {
    if (stored.empty()) return false;
    if (!stored.starts_with(kPbkdf2Prefix)) return same_pin(sha256_hex(pin), stored);
    // pbkdf2$<iterations>$<salt>$<key>
    const std::string_view rest = std::string_view(stored).substr(kPbkdf2Prefix.size());
    const std::size_t a = rest.find('$');
    if (a == std::string_view::npos) return false;
    const std::size_t b = rest.find('$', a + 1);
    if (b == std::string_view::npos) return false;
    const std::string_view count = rest.substr(0, a), salt_text = rest.substr(a + 1, b - a - 1);
    // Without a further '$', find gives npos and the oversized length is clamped to the end of the
    // text; with one, the key stops there.
    const std::string_view key_text = rest.substr(b + 1, rest.find('$', b + 1) - b - 1);
    long iterations = 0;
    // from_chars would accept a minus sign, so only digits pass; a number too large for long fails
    // in the next step.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::from_chars(count.data(), count.data() + count.size(), iterations).ec != std::errc{}) return false;
    if (iterations <= 0 || iterations > kMaxIterations || salt_text.empty() || key_text.empty()) return false;
    auto salt = base64_decode(salt_text);
    if (!salt) return false;
    const std::string derived = pbkdf2_base64(pin, salt.value(), static_cast<int>(iterations));
    return !derived.empty() && same_pin(derived, std::string(key_text));
}

SignInAnswer check_sign_in(ServerDb& db, const std::string& user_id, const std::string& pin, std::int64_t now_ms) {
    RunResult user = run_server_read(
        db, "SELECT pin_hash FROM users WHERE id = ? AND deleted_at IS NULL AND active = 1 AND can_login = 1",
        Json::array({user_id}));
    if (user.status != RunStatus::Ok || user.rows.empty() || !user.rows[0][0].is_string()) return {};
    const std::string stored = user.rows[0][0].get<std::string>();
    if (stored.empty()) return {};
    Json map = read_lockouts(db);
    const Lockout before = lockout_of(map, user_id);
    // Comes before the hash is computed, so a try during a lock neither counts nor lengthens it.
    if (before.locked_until > now_ms) return {false, before.locked_until - now_ms};
    if (pin_matches_hash(pin, stored)) {
        if (map.contains(user_id)) {
            map.erase(user_id);
            write_lockouts(db, map);
        }
        return {true, 0};
    }
    // The count outlives an expired lock: after the 30-second wait for a third wrong PIN, a fourth
    // locks for 60 seconds.
    const std::int64_t attempts = before.attempts + 1;
    const std::int64_t delay = pin_lockout_delay_ms(attempts);
    Json next = Json::object();
    for (auto& [id, other] : map.items()) {
        if (id == user_id) continue;
        const Lockout o = lockout_of(map, id);
        // Drops other users' entries whose lock ended over a day ago; entries that never reached a
        // lock hold 0 and are kept.
        if (o.locked_until != 0 && o.locked_until < now_ms - kStaleAfterMs) continue;
        next[id] = other;
    }
    next[user_id] = Json{{"attempts", attempts}, {"lockedUntil", delay ? now_ms + delay : 0}};
    write_lockouts(db, next);
    return {false, delay};
}

}  // namespace qm::server
