#include "db_crypto/restore.h"

#include "db_crypto/backup_relock.h"

#include "db_crypto/backup_job.h"
#include "db_crypto/backup_file.h"
#include "db_crypto/database.h"
#include "db_crypto/inspect.h"
#include "db_crypto/keys.h"
#include "db_crypto/text_util.h"
#include "workspaces/workspaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <iostream>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

bool exists_at_all(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

void discard_database_file(const fs::path& file) {
    remove_quietly(file);
    remove_db_side_files(file);
    remove_quietly(with_suffix(file, "-journal"));
}

std::optional<std::string> fsync_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_text(errno);
    const bool synced = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced) return errno_text(err);
    return std::nullopt;
}

// A backup of another business than the live one's comes in only when the
// user confirmed that business, or when the workspace holds none yet.
Status consent_to(const nlohmann::ordered_json& info, const fs::path& live, std::string_view key,
                  const RestoreConsent& consent) {
    if (consent.any_business) return done();
    const std::string backup = info.value("businessId", "");
    const auto current = live_business(live, key);
    if (!current || *current == backup) return done();
    if (consent.confirmed_business && *consent.confirmed_business == backup) return done();
    return Status::fail(kOtherBusinessText);
}

// A plaintext image: proven in memory, then exported into `partial`
// encrypted with the key and proven there against the image's row counts.
Status stage_plaintext_image(const DatabaseImage& bytes, const fs::path& partial, const fs::path& live,
                             std::string_view key, const RestoreConsent& consent) {
    auto image = bytes.open();
    if (!image) return Status::fail("This backup file cannot be opened: " + image.error());
    sqlite3* c = image->get();
    auto info = prove_backup_database(c);
    if (!info) return Status::fail(info.error(), info.code());
    if (auto ok = consent_to(*info, live, key, consent); !ok) return ok;
    auto counts = count_user_tables(c);
    if (!counts) return Status::fail(kDamagedBackupPrefix + counts.error(), counts.code());
    std::string attach = "ATTACH DATABASE " + quote_literal(partial.string()) + " AS enc KEY \"x'" + std::string(key) + "'\";";
    auto attached = exec_batch(c, attach);
    OPENSSL_cleanse(attach.data(), attach.size());
    if (!attached) return Status::fail("Write restore file: " + attached.error(), attached.code());
    struct Detach {
        sqlite3* c;
        ~Detach() { (void)exec_batch(c, "DETACH DATABASE enc;"); }
    } detach{c};
    // A cut-short staging file is thrown away whole, so it needs no journal.
    if (auto r = exec_batch(c, "PRAGMA enc.journal_mode = OFF; SELECT sqlcipher_export('enc');"); !r)
        return Status::fail("Write restore file: " + r.error(), r.code());
    if (auto proven = prove_copy(c, "enc", *counts); !proven) return Status::fail("Write restore file: " + proven.error());
    return done();
}

// An encrypted database (held by an older version's backup): written as it
// is, then proven with the workspace's key where it lies.
Status stage_encrypted_image(const DatabaseImage& bytes, const fs::path& partial, const fs::path& live,
                             std::string_view key, const RestoreConsent& consent) {
    if (auto err = bytes.copy_to(partial)) return Status::fail("Write restore file: " + *err);
    auto db = open_db_with_key(partial, key);
    if (!db) return Status::fail(kForeignStagedText);
    auto info = prove_backup_database(db->get());
    if (!info) return Status::fail(info.error(), info.code());
    return consent_to(*info, live, key, consent);
}

// A copy of the staged file beside the live one, flushed, then renamed over
// it: the live file is replaced in one step or not at all.
std::optional<std::string> copy_into_place(const fs::path& staged, const fs::path& live) {
    const fs::path tmp = with_suffix(live, ".restore-copy");
    remove_quietly(tmp);
    std::error_code ec;
    fs::copy_file(staged, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        remove_quietly(tmp);
        return ec.message();
    }
    int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        remove_quietly(tmp);
        return errno_text(err);
    }
    if (auto e = commit_rename(tmp, live)) {
        remove_quietly(tmp);
        return e;
    }
    return std::nullopt;
}

// The live database under a second name: a link to the same file, or where
// the file system has none, a flushed copy put there by a rename.
std::optional<std::string> keep_safety_copy(const fs::path& live, const fs::path& replaced) {
    if (::link(live.c_str(), replaced.c_str()) == 0) return std::nullopt;
    const std::string linked = errno_text(errno);
    struct stat st {};
    if (::stat(live.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return linked;
    const fs::path tmp = with_suffix(replaced, ".tmp");
    std::error_code ec;
    fs::copy_file(live, tmp, fs::copy_options::overwrite_existing, ec);
    std::optional<std::string> err = ec ? std::optional<std::string>(ec.message()) : fsync_file(tmp);
    if (!err) err = commit_rename(tmp, replaced);
    if (err) remove_quietly(tmp);
    return err;
}

// The commits of a database that are still in its write-ahead log live only
// there: wherever the database file goes, its log goes with it (the shared
// memory index is rebuilt from the log when the file next opens).
std::optional<std::string> move_wal_with(const fs::path& from_db, const fs::path& to_db) {
    const fs::path wal = with_suffix(from_db, "-wal");
    if (!exists_at_all(wal)) return std::nullopt;
    return commit_rename(wal, with_suffix(to_db, "-wal"));
}

}  // namespace

Status stage_restore(KeyCustody& keys, std::string_view workspace, std::string_view bytes, const RestoreConsent& consent) {
    return stage_restore(keys, workspace, DatabaseImage::held(std::string(bytes)), consent);
}

Status stage_restore(KeyCustody& keys, std::string_view workspace, const DatabaseImage& bytes, const RestoreConsent& consent) {
    auto db = workspaces::workspace_db_path(keys.data_dir(), workspace);
    if (!db) return Status::fail(db.error());
    const fs::path staged = with_suffix(*db, kStagedSuffix);
    const fs::path partial = with_suffix(*db, kStagingSuffix);
    // The latest restore asked for replaces any earlier one, even when it fails.
    discard_database_file(staged);
    discard_database_file(partial);
    if (!may_be_database(bytes.head(), bytes.size())) return Status::fail(kBackupNotOurs);
    auto key = keys.load_or_create_db_key(workspace);
    if (!key) return Status::fail(key.error());
    Status made = is_plaintext_image(bytes.head()) ? stage_plaintext_image(bytes, partial, *db, *key, consent)
                                            : stage_encrypted_image(bytes, partial, *db, *key, consent);
    // Flushed, then named: the next start swaps in a whole file or none.
    if (made)
        if (auto err = fsync_file(partial)) made = Status::fail("Write restore file: " + *err);
    if (made)
        if (auto err = commit_rename(partial, staged)) made = Status::fail("Write restore file: " + *err);
    discard_database_file(partial);
    remove_db_side_files(staged);
    if (!made) discard_database_file(staged);
    return made;
}

void remove_restore_leftovers(const fs::path& data_dir) {
    if (data_dir.empty()) return;
    discard_database_file(data_dir / kInspectTmpName);
    discard_uploaded_backup(data_dir);
    std::error_code ec;
    fs::directory_iterator it(data_dir, ec);
    if (ec) return;
    std::vector<fs::path> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        for (const char* left : {kStagingSuffix, ".restore-copy", ".replaced.tmp"}) {
            const std::string suffix = std::string(".db") + left;
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                found.push_back(it->path());
        }
    }
    for (const auto& f : found) discard_database_file(f);
}

std::optional<std::string> settle_replaced_database(const fs::path& db, std::string_view key) {
    const fs::path replaced = with_suffix(db, kReplacedSuffix);
    if (!exists_at_all(replaced)) return std::nullopt;
    bool opens = false;
    std::string why;
    {
        auto conn = open_app_database(db, key);
        if (conn) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(conn->get(), "PRAGMA quick_check(1)", -1, &stmt, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
            const unsigned char* v = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
            why = v != nullptr ? reinterpret_cast<const char*>(v) : sqlite3_errmsg(conn->get());
            opens = why == "ok";
            sqlite3_finalize(stmt);
        } else {
            why = conn.error();
            // Busy or unreadable for now is no verdict on the file: ask again at the next open.
            if (conn.code() != SQLITE_NOTADB && conn.code() != SQLITE_CORRUPT && path_exists(db)) return std::nullopt;
        }
    }
    if (opens) {
        remove_quietly(replaced);
        remove_db_side_files(replaced);
        return std::string("[restore] The restored database opened; the database it replaced is removed.");
    }
    remove_db_side_files(db);
    if (auto err = commit_rename(replaced, db))
        return "[restore] The restored database did not open (" + why + ") and the database it replaced could not be put back: " + *err;
    remove_quietly(with_suffix(replaced, "-shm"));
    if (auto err = move_wal_with(replaced, db))
        return "[restore] The restored database did not open (" + why + "): the database it replaced is back in place, "
               "but its last changes could not be: " + *err;
    return "[restore] The restored database did not open (" + why + "): the database it replaced is back in place.";
}

std::vector<fs::path> find_staged_restores(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    const std::string suffix = std::string(".db") + kStagedSuffix;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it->path());
    }
    return out;
}

bool clear_db_side_files_with_retry(const fs::path& wal, const fs::path& shm, const Pause& pause) {
    for (const fs::path* file : {&wal, &shm}) {
        for (int attempt = 1; attempt <= 20; ++attempt) {
            if (!exists_at_all(*file)) break;
            if (::unlink(file->c_str()) == 0) break;
            if (attempt < 20) pause(std::chrono::milliseconds(100));
        }
    }
    return !exists_at_all(wal) && !exists_at_all(shm);
}

void finish_staged_restores(const fs::path& data_dir, const Pause& pause) {
    if (data_dir.empty()) return;
    // A safety copy whose database went missing takes its place again.
    {
        std::error_code ec;
        std::vector<fs::path> kept;
        const std::string suffix = std::string(".db") + kReplacedSuffix;
        for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                kept.push_back(it->path());
        }
        for (const auto& copy : kept) {
            std::string live_name = copy.string();
            live_name.resize(live_name.size() - std::string(kReplacedSuffix).size());
            const fs::path live = live_name;
            if (exists_at_all(live) || exists_at_all(with_suffix(live, kStagedSuffix))) continue;
            if (!commit_rename(copy, live)) {
                remove_db_side_files(live);
                (void)move_wal_with(copy, live);
                remove_quietly(with_suffix(copy, "-shm"));
                std::cerr << "[restore] The database missing beside its safety copy is back in place.\n";
            }
        }
    }
    // A safety copy's log without its copy: a start stopped between moving
    // the log and linking the copy, or between putting the copy back and its
    // log. Either way the log is its database's, which then has none.
    {
        std::error_code ec;
        std::vector<fs::path> logs;
        const std::string suffix = std::string(".db") + kReplacedSuffix + "-wal";
        for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                logs.push_back(it->path());
        }
        for (const auto& log : logs) {
            std::string live_name = log.string();
            live_name.resize(live_name.size() - (std::string(kReplacedSuffix) + "-wal").size());
            const fs::path live = live_name;
            if (exists_at_all(with_suffix(live, kReplacedSuffix)) || exists_at_all(with_suffix(live, "-wal"))) continue;
            if (!exists_at_all(live)) continue;
            remove_quietly(with_suffix(live, "-shm"));
            (void)commit_rename(log, with_suffix(live, "-wal"));
        }
    }
    const std::string suffix = kStagedSuffix;
    for (const fs::path& staged : find_staged_restores(data_dir)) {
        std::string live_name = staged.string();
        while (live_name.size() >= suffix.size() &&
               live_name.compare(live_name.size() - suffix.size(), suffix.size(), suffix) == 0)
            live_name.resize(live_name.size() - suffix.size());
        const fs::path live = live_name;
        const fs::path wal = with_suffix(live, "-wal"), shm = with_suffix(live, "-shm");
        // The live database is kept under a second name (the same file,
        // linked) before the rename replaces it in one step: until then it
        // stays whole and in use, so no failure can leave neither, and after
        // it the replaced database waits beside the restored one until that
        // has opened. Its write-ahead log goes with it first, so the safety
        // copy holds every commit, even those not yet checkpointed (a log
        // moved by a start that stopped before the link is there already).
        // An older safety copy, from a restore that never opened, is the one
        // kept; the live file's log is then of no use.
        const fs::path replaced = with_suffix(live, kReplacedSuffix);
        const bool keeping = exists_at_all(live) && !exists_at_all(replaced);
        if (keeping && !exists_at_all(with_suffix(replaced, "-wal")))
            if (auto err = move_wal_with(live, replaced)) {
                std::cerr << "[restore] Could not keep the current database's log with its safety copy (" << *err
                          << "): the current database stays in use, and the staged restore is retried on the next"
                             " launch.\n";
                continue;
            }
        // When the current database stays in use after all, its log comes
        // back to it and the safety copy made for this swap goes.
        auto keep_current = [&] {
            if (!keeping) return;
            remove_quietly(replaced);
            (void)move_wal_with(replaced, live);
        };
        if (keeping)
            if (auto err = keep_safety_copy(live, replaced)) {
                keep_current();
                std::cerr << "[restore] Could not keep the current database as a safety copy (" << *err
                          << "): the current database stays in use, and the staged restore is retried on the next"
                             " launch.\n";
                continue;
            }
        if (!clear_db_side_files_with_retry(wal, shm, pause)) {
            keep_current();
            std::cerr << "[restore] Could not clear -wal/-shm beside the database " << live.string()
                      << ": the file is still locked, so the staged restore stays in place and is retried on the next"
                         " launch.\n";
            continue;
        }
        std::optional<std::string> renamed = commit_rename(staged, live);
        std::optional<std::string> copied;
        if (renamed) copied = copy_into_place(staged, live);
        if (renamed && copied) {
            keep_current();
            std::cerr << "[restore] Could not put the restored database in place (" << *renamed << "; " << *copied
                      << "): the current database stays in use, and the staged restore is retried on the next"
                         " launch.\n";
            continue;
        }
        (void)clear_db_side_files_with_retry(wal, shm, pause);
        if (renamed) remove_quietly(staged);
        std::cerr << "[restore] Database restored successfully." << std::endl;
    }
}

}  // namespace qm::db_crypto
