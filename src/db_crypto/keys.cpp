/*
 * Finds, creates, adopts and forgets the database key of a workspace, held in three places: a
 * cache, a key file and a credential store entry. A load asks the cache, then the key file, then
 * the credential store, and makes a random key when none of them has one. The file holds the key
 * sealed under a wrapping key that itself lives in the credential store, so reading or writing a
 * wrapped file needs that store. A forced adoption sets the replaced key aside, and a later load
 * decides by trying the live database which of the two keys stays. Loading, storing and forgetting
 * do their file work under one mutex.
 */
#include "db_crypto/keys.h"

#include "db_crypto/database.h"
#include "db_crypto/text_util.h"
#include "workspaces/workspaces.h"

#include <openssl/crypto.h>

#include <iostream>
#include <sys/stat.h>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {


// Nullopt means that stat failed, which callers must keep apart from a size of 0.
std::optional<std::uintmax_t> size_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uintmax_t>(st.st_size);
}


}  // namespace

std::string workspace_or_own(const std::optional<std::string>& workspace) {
    return workspace && !workspace->empty() ? *workspace : std::string("own");
}

// For base "db-encryption-key", workspace "team" gives "db-encryption-key:team", while "own", an
// empty id and no id at all give the bare base name.
std::string credential_account(std::string_view base, const std::optional<std::string>& workspace) {
    std::string id = workspace_or_own(workspace);
    if (id == "own") return std::string(base);
    return std::string(base) + ":" + id;
}

// Expects the id already resolved: an empty id is not taken for "own" here. The name also serves
// as the binding of the wrapped key, so changing this scheme would leave existing key files
// unopenable.
std::string db_key_file_name(std::string_view workspace) {
    if (workspace == "own") return "quillmer.dbkey";
    return "quillmer-ws-" + workspaces::sanitize_workspace_id(workspace) + ".dbkey";
}

// --- cache -----------------------------------------------------------------

std::optional<std::string> KeyCache::find(std::string_view workspace) const {
    std::shared_lock lock(mutex_);
    // A linear search; put() keeps at most one pair for an id, so the first match is the answer.
    // The key is copied out while the lock is held.
    for (const auto& [id, key] : pairs_)
        if (id == workspace) return key;
    return std::nullopt;
}

void KeyCache::put(std::string_view workspace, std::string key) {
    std::unique_lock lock(mutex_);
    for (auto& [id, k] : pairs_)
        if (id == workspace) {
            k = std::move(key);
            return;
        }
    pairs_.emplace_back(std::string(workspace), std::move(key));
}

void KeyCache::remove(std::string_view workspace) {
    std::unique_lock lock(mutex_);
    std::erase_if(pairs_, [&](const auto& p) { return p.first == workspace; });
}

// --- custody ---------------------------------------------------------------

KeyCustody::KeyCustody(fs::path data_dir, std::shared_ptr<platform::CredentialStore> credentials)
    : data_dir_(std::move(data_dir)), credentials_(std::move(credentials)) {}

// Appends to the whole file name, so "quillmer.dbkey" becomes "quillmer.dbkey.previous" in the
// same folder.
fs::path KeyCustody::previous_key_path(const fs::path& key_file) {
    fs::path p = key_file;
    p += ".previous";
    return p;
}

Result<std::optional<std::string>> KeyCustody::keystore_read(std::string_view account) const {
    using R = Result<std::optional<std::string>>;
    auto r = credentials_->read(platform::kCredentialService, account);
    if (r.failure) {
        // An unreachable store passes its own text on unchanged; other failures get a prefix that
        // names the operation.
        if (r.failure->kind == platform::CredentialFailure::Kind::Unreachable) return R::fail(r.failure->text);
        return R::fail("keystore read failed: " + r.failure->text);
    }
    return std::move(r.text);
}

Status KeyCustody::keystore_write(std::string_view account, std::string_view text) const {
    if (auto f = credentials_->write(platform::kCredentialService, account, text))
        return Status::fail("keystore write failed: " + f->text);
    return done();
}

// Creating a folder that already exists is not an error, so this can run before each access. The
// key file itself need not exist.
Result<fs::path> KeyCustody::db_key_file_path(std::string_view workspace) const {
    if (data_dir_.empty()) return Result<fs::path>::fail(kNoDataDirText);
    std::error_code ec;
    fs::create_directories(data_dir_, ec);
    if (ec) return Result<fs::path>::fail(ec.message());
    return data_dir_ / db_key_file_name(workspace);
}

// With `create` false a missing key is an error, because a fresh one could not open anything
// sealed earlier. Writers pass true and so make the device's key on first use.
Result<WrappingKey> KeyCustody::wrapping_key(bool create) const {
    using R = Result<WrappingKey>;
    auto stored = keystore_read(kWrappingKeyAccount);
    if (!stored) return R::fail(stored.error());
    WrappingKey key{};
    if (stored->has_value()) {
        bool ok = wrapping_key_from_hex(**stored, key);
        // The hexadecimal text is as secret as the key, so it is wiped before the result of the
        // decoding is looked at.
        OPENSSL_cleanse(stored->value().data(), stored->value().size());
        // A damaged entry is reported and not replaced, since a new key would make the existing
        // key files unreadable.
        if (!ok) return R::fail("the key-file wrapping key in the credential store is damaged");
        return key;
    }
    if (!create) return R::fail("its wrapping key is missing from the credential store");
    if (auto r = random_bytes(key.data(), key.size()); !r) return R::fail("rng failed: " + r.error());
    std::string hex = to_hex(key.data(), key.size());
    // The key must be in the store before anyone seals with it. If this write fails no key is
    // returned, as a file sealed under it could not be opened again.
    auto written = keystore_write(kWrappingKeyAccount, hex);
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!written) return R::fail(written.error());
    return key;
}

// There are three outcomes: `key` set, `error` set for a wrapped form that will not open, or
// neither for a file that is absent, unreadable or in no known form. Callers treat the last like
// having no key file. `name` can differ from the name in `path`, as it does for a ".previous"
// file.
KeyCustody::FileKey KeyCustody::read_key_file(const fs::path& path, const std::string& name) const {
    FileKey out;
    out.bytes = read_whole_file(path);
    if (!out.bytes || !is_valid_utf8(*out.bytes)) return out;
    std::string_view text = trim_white_space(*out.bytes);
    if (is_valid_db_key(text)) {
        // An older installation's key file, in the clear; rewritten wrapped.
        out.key = std::string(text);
        // `canonical` stays false here, which is what makes the callers write the file again.
        return out;
    }
    if (!looks_wrapped(text)) return out;
    auto wk = wrapping_key(false);
    if (!wk) {
        out.error = "cannot unlock key file " + name + ": " + wk.error();
        return out;
    }
    auto plain = unwrap_secret(text, *wk, name);
    OPENSSL_cleanse(wk->data(), wk->size());
    if (!plain) {
        out.error = "cannot unlock key file " + name + ": " + plain.error();
        return out;
    }
    if (!is_valid_db_key(*plain)) {
        out.error = "cannot unlock key file " + name + ": it does not hold a database key";
        return out;
    }
    // Equal lengths mean that trimming removed nothing. A wrapped text followed by a newline still
    // yields its key but is not canonical, so the next load rewrites it.
    out.canonical = text.size() == out.bytes->size();
    out.key = std::move(*plain);
    return out;
}

// Seals the key and replaces the file in one step, readable and writable by its owner alone
// (0600). `binding` is the key file's name even when `path` is the ".previous" file.
Status KeyCustody::write_key_file(const fs::path& path, std::string_view key, const std::string& binding) const {
    auto wk = wrapping_key(true);
    if (!wk) return Status::fail(wk.error());
    auto wrapped = wrap_secret(key, *wk, binding);
    OPENSSL_cleanse(wk->data(), wk->size());
    if (!wrapped) return Status::fail(wrapped.error());
    if (auto err = write_file_atomically(path, *wrapped, 0600)) return Status::fail(*err);
    return done();
}

// A store that cannot be read, an absent entry and a malformed one all give nullopt, so the caller
// goes on as if no mirror existed.
std::optional<std::string> KeyCustody::credential_key(std::string_view workspace) const {
    auto stored = keystore_read(credential_account(kDbKeyAccount, std::string(workspace)));
    if (!stored || !stored->has_value()) return std::nullopt;
    // Exactly a key: no trimming here.
    if (!is_valid_db_key(**stored)) return std::nullopt;
    return std::move(**stored);
}

// Tries the live database with the current key and then with the kept one. `keep` answers the
// current key and changes nothing on disk; it is the result whenever the evidence is not
// conclusive, so the kept key is dropped only on a clear finding.
KeyCustody::Resolution KeyCustody::resolve_previous(std::string_view workspace, const fs::path& key_file,
                                                    const std::string& current) const {
    Resolution keep{current, false, false};
    const fs::path prev_path = previous_key_path(key_file);
    if (!path_exists(prev_path)) return keep;
    // Read under the key file's own name, because that is the binding under which the kept key was
    // sealed.
    FileKey prev = read_key_file(prev_path, key_file.filename().string());
    if (!prev.key) return keep;  // cannot be read: leave it for someone to look at
    // Both files hold the same key, for instance after a stop between writing the key file and
    // removing the kept one, so the kept one adds nothing.
    if (*prev.key == current) return {current, false, true};

    auto db = workspaces::workspace_db_path(data_dir_, workspace);
    if (!db) return keep;
    fs::path staged = *db;
    staged += ".restoring";
    // While a staged database waits to be swapped in, nothing is settled.
    const bool pending = path_exists(staged);
    // The current key stands, but the kept key is removed only when no staged database is waiting.
    const Resolution settled{current, false, !pending};

    if (!path_exists(*db)) return settled;
    auto size = size_of(*db);
    auto plain = read_file_header16(*db);
    if (!plain || !size) return keep;
    // Empty or plaintext: it opens with any key and will be encrypted with the current one.
    if (*plain || *size == 0) return settled;
    auto with_current = open_db_with_key(*db, current);
    if (with_current) return settled;
    // SQLITE_NOTADB is how SQLite reports a file it cannot decode with the given key. Other codes
    // say nothing about the key.
    if (with_current.code() != SQLITE_NOTADB) return keep;  // busy or unreadable: decide another time
    auto with_previous = open_db_with_key(*db, *prev.key);
    if (!with_previous) return keep;
    // The live database still needs the old key, while the staged one is expected to need the
    // adopted key. The old key is answered for now and the key file keeps the adopted one.
    if (pending) return {*prev.key, false, false};
    std::cerr << "[workspace] " << db->string()
              << " still needs the key it had before the last adoption; the staged database was never swapped in,"
                 " so that key is the workspace's key again\n";
    return {*prev.key, true, true};
}

Result<std::string> KeyCustody::load_or_create_db_key(std::string_view workspace) {
    using R = Result<std::string>;
    if (auto hit = cache_.find(workspace)) return std::move(*hit);
    // The cache has its own lock, so hits do not wait for file work; misses queue here.
    std::lock_guard lock(file_mutex_);
    // Another first open may have finished while this one waited.
    if (auto hit = cache_.find(workspace)) return std::move(*hit);

    auto path = db_key_file_path(workspace);
    if (!path) return R::fail(path.error());
    const std::string binding = path->filename().string();
    FileKey file = read_key_file(*path, binding);
    // A key file that holds a wrapped key which cannot be opened is never
    // replaced by a new key: that would lose the database for good.
    if (file.error) return R::fail(*file.error);

    std::string key;
    bool from_file = false;
    // The file wins over the credential store entry, so a stale mirror cannot displace the key in
    // use.
    if (file.key) {
        key = *file.key;
        from_file = true;
    } else if (auto stored = credential_key(workspace)) {
        key = std::move(*stored);
    } else {
        // 32 random bytes become 64 hexadecimal characters.
        std::uint8_t raw[32];
        if (auto r = random_bytes(raw, sizeof raw); !r) return R::fail("rng failed: " + r.error());
        key = to_hex(raw, sizeof raw);
        OPENSSL_cleanse(raw, sizeof raw);
    }

    Resolution res = resolve_previous(workspace, *path, key);
    // The file is written when the key changed, came from elsewhere, or was not stored in exact
    // wrapped form. A clear-text file thus gets wrapped on its first load.
    const bool rewrite = res.key != key || !from_file || !file.canonical;
    const bool answer_only = res.key != key && !res.persist;  // a swap still pending
    if (rewrite && !answer_only) {
        if (auto w = write_key_file(*path, res.key, binding); !w) return R::fail("cannot write key file: " + w.error());
    }
    // Comes after the key file is written, so a stop in between leaves the kept key on disk.
    if (res.drop_previous) remove_quietly(previous_key_path(*path));
    // The mirror is a convenience: a failure to write it does not fail the load.
    if (!answer_only) (void)keystore_write(credential_account(kDbKeyAccount, std::string(workspace)), res.key);
    cache_.put(workspace, res.key);
    return res.key;
}

// Without `force` a different key, or a wrapped one that cannot be opened, blocks the call and
// nothing is changed.
Status KeyCustody::store_db_key(std::string_view workspace, std::string_view key, bool force) {
    if (!is_valid_db_key(key)) return Status::fail("malformed key");
    std::lock_guard lock(file_mutex_);
    auto path = db_key_file_path(workspace);
    if (!path) return Status::fail(path.error());
    const std::string binding = path->filename().string();
    const fs::path prev_path = previous_key_path(*path);
    FileKey file = read_key_file(*path, binding);

    if (file.key && *file.key == key) {
        // Already this key; only an older clear-text file is brought to the wrapped form.
        if (!file.canonical)
            if (auto w = write_key_file(*path, key, binding); !w) return Status::fail("cannot write key file: " + w.error());
        return done();
    }
    // An unopenable wrapped key counts as a key, since it may yet become readable.
    const bool replaces = file.key || file.error;
    if (replaces && !force) {
        if (file.error) return Status::fail(*file.error);
        return Status::fail("a different DB key already exists on this device");
    }
    // An existing ".previous" file is not overwritten. Adopting B and then C over A, with no load
    // between that settles it, keeps A, the key the live database may still need.
    if (replaces && !path_exists(prev_path)) {
        // The replaced key stays until the database has been opened with the
        // new one, so that a staged database which never arrives leaves the
        // live one openable. One that cannot be opened now is kept as it is.
        if (file.key) {
            if (auto w = write_key_file(prev_path, *file.key, binding); !w)
                return Status::fail("cannot write key file: " + w.error());
        } else if (auto err = write_file_atomically(prev_path, file.bytes.value_or(""), 0600)) {
            // The raw bytes can be copied because ".previous" is read under the same binding as
            // the key file.
            return Status::fail("cannot write key file: " + *err);
        }
    }
    if (auto w = write_key_file(*path, key, binding); !w) return Status::fail("cannot write key file: " + w.error());
    // Going back to the kept key settles the adoption.
    if (path_exists(prev_path)) {
        // Example: A is replaced by B, which leaves A in ".previous"; storing A again makes that
        // copy redundant, and it is removed.
        FileKey prev = read_key_file(prev_path, binding);
        if (prev.key && *prev.key == key) remove_quietly(prev_path);
    }
    (void)keystore_write(credential_account(kDbKeyAccount, std::string(workspace)), key);
    cache_.put(workspace, std::string(key));
    return done();
}

// The "own" workspace is left untouched. For others the key is gone from this device afterwards,
// so its database must no longer be needed.
void KeyCustody::forget_db_key(std::string_view workspace) {
    if (workspace == "own") return;
    std::lock_guard lock(file_mutex_);
    cache_.remove(workspace);
    if (auto path = db_key_file_path(workspace)) {
        remove_quietly(*path);
        // A leftover here would be weighed against the new key if the same id were used again.
        remove_quietly(previous_key_path(*path));
    }
    (void)keystore_write(credential_account(kDbKeyAccount, std::string(workspace)), "");
}

}  // namespace qm::db_crypto
