/*
 * Converts a workspace's plaintext SQLite database into an encrypted one and reports its state as
 * "migrated", "encrypted" or "fresh". ensure_db_encrypted runs one call at a time under a
 * first-come lock: it gets the key, discards a branch file that is no database under that key,
 * backs up the own plaintext database and then converts. The conversion builds and checks an
 * encrypted copy beside the original and swaps the two with a pair of renames. The plaintext stays
 * behind as a ".pre-encryption.bak" file, which also reveals a swap that was cut short, until a
 * small counter file lets it be deleted some launches later.
 */
#include "db_crypto/encrypt.h"

#include "db_crypto/database.h"
#include "db_crypto/backup_job.h"
#include "db_crypto/restore.h"
#include "db_crypto/text_util.h"
#include "workspaces/workspaces.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <exception>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {



// The names of the working files are built from this stem, so they lie beside their database and
// differ between workspaces: "shop.db" leads to "shop.enc.tmp.db" and "shop.pre-encryption.bak".
std::string stem_of(const fs::path& db) {
    if (!db.has_filename()) return "quillmer";
    return db.stem().string();
}

// Answers the error text, or nothing on success, so a filled answer means failure.
std::optional<std::string> rename_path(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_text(errno);
    return std::nullopt;
}

Result<std::int64_t> count_rows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    // A count yields exactly one row, so any other result is a failure. The message is copied
    // before finalize, since a later SQLite call may replace it.
    if (rc != SQLITE_ROW) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return Result<std::int64_t>::fail(text, rc & 0xFF);
    }
    std::int64_t n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// Steps 5 to 12: the encrypted copy, made and proven beside the database.
Status build_encrypted_copy(const fs::path& db, const fs::path& tmp, std::string_view key) {
    {
        auto plain = open_plain_database(db);
        if (!plain) return Status::fail(plain.error(), plain.code());
        // Folds the write-ahead log into the main file, waiting up to 10 seconds for other
        // connections. The swap later renames only the main file and removes its side files, so
        // changes left in the log would be missing from the kept plaintext.
        if (auto r = exec_batch(plain->get(), "PRAGMA busy_timeout=10000; PRAGMA wal_checkpoint(TRUNCATE);"); !r)
            return Status::fail("wal checkpoint failed: " + r.error(), r.code());
        // The x'...' form hands SQLCipher the 64 hex digits as the raw key, with no passphrase
        // derivation. The path cannot be bound as a parameter here, so it is quoted.
        std::string attach =
            "ATTACH DATABASE " + quote_literal(tmp.string()) + " AS enc KEY \"x'" + std::string(key) + "'\";";
        auto attached = exec_batch(plain->get(), attach);
        // Wiped before the result is looked at, so the failure path does not leave the key in this
        // string either.
        OPENSSL_cleanse(attach.data(), attach.size());
        if (!attached) return Status::fail("attach failed: " + attached.error(), attached.code());
        sqlite3_stmt* stmt = nullptr;
        // sqlcipher_export copies the schema and the rows into the attached database. It runs when
        // the statement is stepped and gives one row on success.
        int rc = sqlite3_prepare_v2(plain->get(), "SELECT sqlcipher_export('enc')", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        std::string text = rc == SQLITE_ROW ? "" : sqlite3_errmsg(plain->get());
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW) return Status::fail("sqlcipher_export failed: " + text, rc & 0xFF);
        if (auto r = exec_batch(plain->get(), "DETACH DATABASE enc;"); !r) return r;
    }
    // Both files are opened anew, after the exporting connection has closed, so the checks read
    // what was really written and prove that the key opens the copy.
    auto plain = open_plain_database(db);
    if (!plain) return Status::fail(plain.error(), plain.code());
    auto enc = open_db_with_key(tmp, key);
    if (!enc) return Status::fail(enc.error(), enc.code());
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(enc->get(), "PRAGMA integrity_check", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            std::string text = sqlite3_errmsg(enc->get());
            sqlite3_finalize(stmt);
            return Status::fail(text, rc & 0xFF);
        }
        const unsigned char* v = sqlite3_column_text(stmt, 0);
        std::string verdict = v != nullptr ? reinterpret_cast<const char*>(v) : "";
        sqlite3_finalize(stmt);
        // A sound database answers the single row "ok". Otherwise the first row already names a
        // problem, so reading one row is enough.
        if (verdict != "ok") return Status::fail("integrity check failed on encrypted copy: " + verdict);
    }
    sqlite3_stmt* tables = nullptr;
    // SQLite's internal tables, such as sqlite_sequence, are left out of the comparison.
    int rc = sqlite3_prepare_v2(plain->get(),
                                "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1,
                                &tables, nullptr);
    if (rc != SQLITE_OK) return Status::fail(sqlite3_errmsg(plain->get()), rc & 0xFF);
    std::vector<std::string> names;
    while ((rc = sqlite3_step(tables)) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
    std::string list_error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(plain->get());
    sqlite3_finalize(tables);
    if (rc != SQLITE_DONE) return Status::fail(list_error, rc & 0xFF);
    for (const auto& name : names) {
        const std::string sql = "SELECT count(*) FROM " + quote_identifier(name);
        auto a = count_rows(plain->get(), sql);
        if (!a) return Status::fail(a.error(), a.code());
        auto b = count_rows(enc->get(), sql);
        if (!b) return Status::fail(b.error(), b.code());
        // With 120 rows in the original and 119 in the copy, the conversion stops here, before any
        // rename, and the plaintext remains the database in use.
        if (*a != *b)
            return Status::fail("row count mismatch in " + name + ": " + std::to_string(*a) + " vs " + std::to_string(*b));
    }
    return done();
}

// Syncing the folder makes the renames themselves last through a power cut. It is done as far as
// possible: a folder that cannot be opened is passed over. A bare file name has no parent, so the
// current folder is used.
void flush_folder(const fs::path& file) {
    fs::path folder = file.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// --- lock ------------------------------------------------------------------

FifoLock::Guard FifoLock::lock() {
    std::unique_lock lk(mutex_);
    // Tickets are served in the order they were drawn: with serving_ at 3, a caller holding ticket
    // 5 waits for two releases. The mutex covers only the two counters and is free again while the
    // guard is held.
    const std::uint64_t ticket = next_++;
    turn_.wait(lk, [&] { return serving_ == ticket; });
    return Guard(*this);
}

void FifoLock::unlock() {
    {
        std::lock_guard lk(mutex_);
        ++serving_;
    }
    // All waiters are woken because only one of them holds the next ticket. Waking a single one
    // could pick the wrong waiter, which would sleep again while the right one is never told.
    turn_.notify_all();
}

// --- paths and the launch counter -------------------------------------------

fs::path pre_encryption_bak_path(const fs::path& db) { return db.parent_path() / (stem_of(db) + ".pre-encryption.bak"); }

fs::path encrypted_tmp_path(const fs::path& db) { return db.parent_path() / (stem_of(db) + ".enc.tmp.db"); }

fs::path boot_count_path(const fs::path& db) {
    const std::string stem = stem_of(db);
    // The database named "quillmer" has a counter file without a prefix; others carry their stem,
    // as in "shop.enc-boot-count.txt".
    if (stem == "quillmer") return db.parent_path() / "enc-boot-count.txt";
    return db.parent_path() / (stem + ".enc-boot-count.txt");
}

void bump_encryption_boot_count(const fs::path& db) {
    const fs::path bak = pre_encryption_bak_path(db);
    // Without a kept plaintext file there is nothing to count down to.
    if (!path_exists(bak)) return;
    const fs::path counter = boot_count_path(db);
    // The value used when the counter is missing, unreadable or not a number, so a damaged counter
    // starts the wait again instead of deleting the file early.
    std::uint64_t count = 1;
    if (auto text = read_whole_file(counter); text && is_valid_utf8(*text)) {
        std::string_view t = trim_white_space(*text);
        // from_chars does not accept a leading plus sign, so one is dropped first.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        std::uint32_t n = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // The whole text must be a number that fits 32 bits. The sum is made in 64 bits, so adding
        // 1 to the largest value does not wrap to 0.
        if (!t.empty() && ec == std::errc() && end == t.data() + t.size()) count = static_cast<std::uint64_t>(n) + 1;
    }
    // A conversion writes "0"; the next two counted calls store 1 and 2, and the third reaches 3
    // and deletes the plaintext file.
    if (count > 2) {
        std::error_code ec;
        // If the file cannot be deleted, the counter stays at its old value and the next counted
        // call tries again.
        if (!fs::remove(bak, ec) || ec) return;
        remove_quietly(counter);
        return;
    }
    (void)write_file_synced(counter, std::to_string(count));
}

Result<bool> has_pre_encryption_backup(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Result<bool>::fail(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().filename().string().rfind("pre-encryption-", 0) == 0) return true;
    }
    return false;
}

// Looks through the open descriptors of each process in /proc, this one included, so a connection
// left open here is found too. Nothing is answered both when nobody holds the file and when /proc
// or the file cannot be read.
std::optional<long> process_holding(const fs::path& file) {
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) return std::nullopt;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return std::nullopt;
    std::optional<long> holder;
    while (!holder) {
        dirent* e = ::readdir(proc);
        if (e == nullptr) break;
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only entries whose whole name is a number are processes.
        if (end == e->d_name || *end != '\0') continue;
        const std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (fds == nullptr) continue;  // another user's process, or gone
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            // stat follows the descriptor's link to the open file. Device and inode are compared
            // instead of names, so a holder that opened the file by another path is still
            // recognised.
            if (::stat((fd_dir + "/" + f->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
                st.st_ino == target.st_ino) {
                holder = pid;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holder;
}

// --- conversion --------------------------------------------------------------

Result<bool> encrypt_plain_database(const fs::path& db, std::string_view key) {
    using R = Result<bool>;
    const fs::path bak = pre_encryption_bak_path(db);
    const fs::path tmp = encrypted_tmp_path(db);

    // With neither the database nor the kept plaintext there is nothing to convert, and false is
    // the answer.
    if (!path_exists(db)) {
        if (!path_exists(bak)) return false;
        // A conversion stopped between its two renames: the plaintext goes back first.
        if (auto err = rename_path(bak, db)) return R::fail("bak restore failed: " + *err);
    }
    auto plain = read_file_header16(db);
    if (!plain) return R::fail(plain.error());
    // An encrypted file is left alone, which makes repeated calls harmless; a file shorter than
    // the 16-byte header ends here too.
    if (!*plain) return false;

    // A copy left by a stopped attempt must go first, or the export would run into the tables it
    // already holds.
    remove_quietly(tmp);
    remove_db_side_files(tmp);
    if (auto built = build_encrypted_copy(db, tmp, key); !built) return R::fail(built.error(), built.code());

    static const std::string held =
        "bak rename failed \xE2\x80\x94 is another Quillmer window/instance or the LAN server holding the database? ";
    // On Linux the rename below would succeed under an open connection, which
    // would then go on writing into the moved-away plaintext file.
    if (auto pid = process_holding(db))
        return R::fail(held + "the database file is open in process " + std::to_string(*pid));
    // Between this rename and the next no database exists under its own name. A stop in that gap
    // is what the first step of this function repairs.
    if (auto err = rename_path(db, bak)) return R::fail(held + *err);
    // These belong to the plaintext just moved away and must not lie beside the encrypted file
    // that takes over the name.
    remove_db_side_files(db);
    // If the copy cannot take the name, the plaintext is moved back so the application still finds
    // its database.
    if (auto err = rename_path(tmp, db)) {
        (void)rename_path(bak, db);
        return R::fail("final rename failed: " + *err);
    }
    flush_folder(db);
    return true;
}

Result<std::string> ensure_db_encrypted(EncryptionState& state, KeyCustody& keys,
                                        const std::optional<std::string>& workspace,
                                        const BlockingRunner& run_blocking) {
    using R = Result<std::string>;
    const std::string id = workspace_or_own(workspace);
    // Held to the end of the function, so a second call sees the finished result of the first and
    // never a half-done swap.
    auto guard = state.lock.lock();

    auto key = keys.load_or_create_db_key(id);
    if (!key) return R::fail(key.error());

    const fs::path& data_dir = keys.data_dir();
    if (data_dir.empty()) return R::fail(kNoDataDirText);
    {
        std::error_code ec;
        fs::create_directories(data_dir, ec);
        if (ec) return R::fail(ec.message());
    }
    const fs::path db = data_dir / workspaces::workspace_db_file_name(id);

    // Only a branch database may be discarded; the own database is never deleted for failing to
    // open with its key.
    if (id != "own" && path_exists(db)) {
        auto plain = read_file_header16(db);
        if (!plain) return R::fail(plain.error());
        if (!*plain) {
            auto probe = open_db_with_key(db, *key);
            if (!probe) {
                // Only a file that is not a database under this key is
                // discarded; a busy or unreadable one is reported and kept.
                if (probe.code() != SQLITE_NOTADB) return R::fail(probe.error());
                std::cerr << "[workspace] " << db.string()
                          << " cannot be opened with this workspace's key \xE2\x80\x94"
                             " discarding it so the branch can be set up again\n";
                remove_db_side_files(db);
                std::error_code ec;
                fs::remove(db, ec);
                // After a discard, and with no kept plaintext to put back, the conversion finds no
                // file and the call ends as "fresh".
                if (ec) return R::fail("cannot discard the unreadable branch database: " + ec.message());
            }
        }
    }

    if (id == "own" && path_exists(db)) {
        auto plain = read_file_header16(db);
        if (!plain) return R::fail(plain.error());
        if (*plain) {
            auto backups = resolve_backups_dir(data_dir);
            if (!backups) return R::fail(backups.error());
            auto has = has_pre_encryption_backup(*backups);
            // A folder that cannot be searched counts as holding no such backup, so the doubtful
            // case makes one more copy instead of none.
            if (!has.ok() || !*has) {
                const fs::path copy = backup_copy_path(data_dir, BackupKind::PreEncryption);
                const fs::path target =
                    *backups / unused_backup_name(*backups, BackupKind::PreEncryption, backup_stamp_now());
                Status backed_up = done();
                try {
                    run_blocking([&] { backed_up = make_backup_file(std::nullopt, db, copy, target, *key); });
                } catch (const std::exception& e) {
                    return R::fail(std::string("the backup worker failed: ") + e.what());
                }
                // A failed backup ends the call before the conversion, with the plaintext database
                // still in place.
                if (!backed_up) return R::fail(backed_up.error());
            }
        }
    }

    Result<bool> converted = false;
    try {
        // The result is written by reference and read right afterwards, so the runner must finish
        // the work before it returns.
        run_blocking([&] { converted = encrypt_plain_database(db, *key); });
    } catch (const std::exception& e) {
        return R::fail(std::string("the encryption worker failed: ") + e.what());
    }
    if (!converted) return R::fail(converted.error());
    // The first open after a restore's swap decides its safety copy.
    if (auto said = settle_replaced_database(db, *key)) std::cerr << *said << std::endl;
    // The counter starts at 0 and this call does not count itself, so the kept plaintext outlives
    // the launch that converted it.
    if (*converted) {
        (void)write_file_synced(boot_count_path(db), "0");
        return std::string("migrated");
    }
    if (path_exists(db)) {
        // exchange answers the earlier value, so only the first call to get here on this state
        // raises the counter, however often the command runs.
        if (!state.boot_count_bumped.exchange(true)) bump_encryption_boot_count(db);
        return std::string("encrypted");
    }
    return std::string("fresh");
}

}  // namespace qm::db_crypto
