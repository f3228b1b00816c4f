/*
 * Makes one compressed, optionally encrypted, backup file out of a database that may be in use,
 * and tends the folder such files live in. make_backup_file drives a run and chooses by size
 * between exporting into memory and exporting to a file. Either way export_snapshot yields the
 * copy with its row counts, prove_copy checks one against the other, and only then is a partial
 * file written and renamed to the target. The names of temporary files derive from the backup
 * kind, so a later run or remove_backup_leftovers finds them again without any record being kept.
 */
#include "db_crypto/backup_job.h"

#include "db_crypto/backup_file.h"
#include "db_crypto/database.h"
#include "db_crypto/text_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

// Long enough to ride out a checkpoint or another connection's short write.
constexpr int kBackupBusyMs = 10000;

// The copy name differs per kind, and the partial file is named after it, so runs of different
// kinds never share a temporary file.
struct KindNames {
    const char* prefix;
    const char* copy;
};
KindNames names_of(BackupKind kind) {
    switch (kind) {
        case BackupKind::Manual: return {"manual-quillmer-backup-", "quillmer.backup_tmp_manual.db"};
        case BackupKind::PreEncryption: return {"pre-encryption-quillmer-backup-", "quillmer.backup_tmp_preenc.db"};
        case BackupKind::Automatic: break;
    }
    // Automatic leaves the switch and lands here, so every path returns a value.
    return {"quillmer-backup-", "quillmer.backup_tmp.db"};
}

// The first column of the first row as text.
Result<std::string> first_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    // One test covers a failed prepare, a failed step and a query without rows, because the step
    // runs only after a good prepare.
    if (rc != SQLITE_ROW) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        // The mask reduces an extended SQLite code to its primary one: 266 (a read error) becomes
        // 10, SQLITE_IOERR. Callers can then compare with the plain constants.
        return Result<std::string>::fail(text, rc & 0xFF);
    }
    const unsigned char* v = sqlite3_column_text(stmt, 0);
    // The column's text belongs to the statement and dies with it, so it is copied before the
    // finalize; NULL becomes an empty string.
    std::string out = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    sqlite3_finalize(stmt);
    return out;
}

Result<std::vector<std::string>> user_tables(sqlite3* db) {
    using R = Result<std::vector<std::string>>;
    sqlite3_stmt* stmt = nullptr;
    // The unqualified sqlite_master is the main database's, even while the copy is attached, so
    // the names come from the source.
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return R::fail(sqlite3_errmsg(db), rc & 0xFF);
    std::vector<std::string> names;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // Only SQLITE_DONE means the list is whole. A list cut short by an error would leave tables
    // out of the counts and so out of the proof.
    if (rc != SQLITE_DONE) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return R::fail(text, rc & 0xFF);
    }
    sqlite3_finalize(stmt);
    return names;
}

// Runs one query built by count_tables. Column 1 holds the count; column 0 is the position within
// the batch and serves only the sort.
Result<std::vector<std::int64_t>> batch_counts(sqlite3* db, const std::string& sql, std::size_t n) {
    using R = Result<std::vector<std::int64_t>>;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return R::fail(sqlite3_errmsg(db), rc & 0xFF);
    std::vector<std::int64_t> out;
    out.reserve(n);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 1));
    // The message is taken before the finalize, while it still describes the failed step.
    std::string text = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return R::fail(text, rc & 0xFF);
    return out;
}

// The counts of `names` on one connection, 100 tables per query; in the
// attached database `schema` when one is given.
Result<std::vector<std::int64_t>> count_tables(sqlite3* db, const std::vector<std::string>& names,
                                               const char* schema = nullptr) {
    const std::string prefix = schema != nullptr ? quote_identifier(schema) + "." : "";
    std::vector<std::int64_t> all;
    // 250 tables make three queries of 100, 100 and 50 terms, well under SQLite's default limit of
    // 500 terms in a compound SELECT.
    for (std::size_t start = 0; start < names.size(); start += 100) {
        const std::size_t n = std::min<std::size_t>(100, names.size() - start);
        std::string sql;
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0) sql += " UNION ALL ";
            sql += "SELECT " + std::to_string(k) + " AS i, count(*) AS n FROM " + prefix + quote_identifier(names[start + k]);
        }
        // UNION ALL promises no row order, and the counts are matched to names purely by position.
        sql += " ORDER BY 1";
        auto part = batch_counts(db, sql, n);
        if (!part) return part;
        // Holds each batch at one value per name, so that a later batch cannot slide against its
        // names.
        part->resize(n, 0);
        all.insert(all.end(), part->begin(), part->end());
    }
    return all;
}

}  // namespace

// The names and the counts are separate queries with no transaction around them here; a caller
// that needs both from one moment must open its own, as export_snapshot does for its queries.
Result<TableCounts> count_user_tables(sqlite3* db) {
    auto names = user_tables(db);
    if (!names) return Result<TableCounts>::fail(names.error(), names.code());
    auto counts = count_tables(db, *names);
    if (!counts) return Result<TableCounts>::fail(counts.error(), counts.code());
    TableCounts out;
    for (std::size_t i = 0; i < names->size(); ++i) out.emplace_back((*names)[i], (*counts)[i]);
    return out;
}

Status prove_copy(sqlite3* c, const char* schema, const TableCounts& expected) {
    const std::string pragma =
        schema != nullptr ? "PRAGMA " + quote_identifier(schema) + ".quick_check" : "PRAGMA quick_check";
    auto check = first_text(c, pragma.c_str());
    if (!check) return Status::fail("Backup verification failed: " + check.error(), check.code());
    // quick_check answers the single row "ok" or rows describing damage; the first of those
    // becomes the message.
    if (*check != "ok") return Status::fail("Backup verification failed: " + *check);
    std::vector<std::string> names;
    for (const auto& [name, n] : expected) names.push_back(name);
    // The names keep the order of `expected`, so index k means the same table in both lists.
    // Tables that `expected` does not name are not compared.
    auto got = count_tables(c, names, schema);
    if (!got) return Status::fail(got.error(), got.code());
    for (std::size_t k = 0; k < names.size(); ++k)
        if ((*got)[k] != expected[k].second)
            return Status::fail("Backup verification failed: table '" + names[k] + "' has " +
                                std::to_string(expected[k].second) + " rows but the backup has " +
                                std::to_string((*got)[k]) + ".");
    return done();
}

namespace {

// Relies on list_backup_files putting the newest first. Whatever lacks the "manual-" prefix forms
// one group, so automatic and pre-encryption backups share the same three places.
void prune(const fs::path& backups, bool manual) {
    auto list = list_backup_files(backups);
    if (!list) return;
    std::size_t kept = 0;
    for (const auto& e : *list) {
        if ((e.name.rfind("manual-", 0) == 0) != manual) continue;
        // The count rises before the test: entries one to three of the group stay, the fourth and
        // older go.
        if (++kept > 3) remove_quietly(e.path);
    }
}

}  // namespace

std::string backup_file_name(BackupKind kind, std::string_view stamp) {
    return names_of(kind).prefix + std::string(stamp) + ".db.gz";
}

std::string unused_backup_name(const fs::path& backups, BackupKind kind, std::string_view stamp) {
    std::string name = backup_file_name(kind, stamp);
    // The plain name counts as the first, hence the start at 2. The lowest free number wins: if
    // "-3" exists but "-2" is gone, "-2" is used again.
    for (int n = 2; path_exists(backups / name); ++n)
        name = backup_file_name(kind, std::string(stamp) + "-" + std::to_string(n));
    return name;
}

void remove_backup_leftovers(const fs::path& data_dir) {
    for (BackupKind kind : {BackupKind::Automatic, BackupKind::Manual, BackupKind::PreEncryption}) {
        const fs::path copy = backup_copy_path(data_dir, kind);
        remove_quietly(copy);
        remove_db_side_files(copy);
        fs::path journal = copy;
        // += extends the file name itself, where /= would add a path component.
        // remove_db_side_files covers only "-wal" and "-shm", so the rollback journal is removed
        // here.
        remove_quietly(journal += "-journal");
    }
    std::error_code ec;
    fs::directory_iterator it(data_dir / "backups", ec);
    // With no backups folder there can be no partial files, and the plaintext copies in the data
    // folder are already dealt with.
    if (ec) return;
    constexpr std::string_view partial = ".gz.partial";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // The size test comes first because the subtraction would wrap around for a name shorter
        // than the suffix.
        if (name.size() > partial.size() && name.compare(name.size() - partial.size(), partial.size(), partial) == 0)
            remove_quietly(it->path());
    }
}

fs::path backup_copy_path(const fs::path& data_dir, BackupKind kind) { return data_dir / names_of(kind).copy; }

// Sharing the target's folder keeps the final rename within one file system.
// "quillmer.backup_tmp.db" gives "quillmer.backup_tmp.db.gz.partial", whose ending
// list_backup_files passes over and remove_backup_leftovers looks for.
fs::path backup_partial_path(const fs::path& copy, const fs::path& target) {
    return target.parent_path() / (copy.filename().string() + ".gz.partial");
}

Result<fs::path> resolve_backups_dir(const fs::path& data_dir) {
    // An empty path would otherwise turn into a relative "backups" in whatever the working
    // directory happens to be.
    if (data_dir.empty())
        return Result<fs::path>::fail("cannot find a folder for the application data (set HOME or QUILLMER_DATA_DIR)");
    fs::path dir = data_dir / "backups";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Result<fs::path>::fail(ec.message());
    // The backups are the shop's data: the folder is its owner's alone, as the data folder is.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return dir;
}

void remove_db_side_files(const fs::path& db) {
    fs::path wal = db, shm = db;
    wal += "-wal";
    shm += "-shm";
    remove_quietly(wal);
    remove_quietly(shm);
}

namespace {

// The database as a backup reads it: plaintext, or encrypted with `key`.
Result<DbHandle> open_backup_source(const fs::path& db, std::string_view key) {
    // The file's header decides how it is opened; `key` goes unused for a plaintext database.
    auto plain = read_file_header16(db);
    if (!plain) return Result<DbHandle>::fail(plain.error());
    auto conn = *plain ? open_plain_database(db) : open_app_database(db, key);
    if (!conn) return conn;
    sqlite3_busy_timeout(conn->get(), kBackupBusyMs);
    (void)exec_batch(conn->get(), "PRAGMA cache_size = -65536;");
    return conn;
}

// Attaches `target` (a file, or an in-memory database's URI) as "plaintext"
// and exports one snapshot of the source into it, which stays attached;
// answers the snapshot's row counts. `size_limit` bounds an in-memory
// target. On failure nothing is attached.
Result<TableCounts> export_snapshot(sqlite3* c, const std::string& target, std::optional<sqlite3_int64> size_limit) {
    using R = Result<TableCounts>;
    // The copy is thrown away if anything fails, so it needs no journal.
    // Reading every table inside one transaction makes the copy and the
    // counts one snapshot: writers go on (the database is in WAL mode) and
    // neither tear the copy nor fail its proof.
    auto fail = [&](const Failure& f, bool own_text) {
        (void)exec_batch(c, "ROLLBACK;");
        (void)exec_batch(c, "DETACH DATABASE plaintext;");
        // SQLite refuses to detach inside a transaction, so the rollback comes first; it does no
        // harm when none is open yet. The code is passed on because make_backup_file decides by it
        // whether to try again on disk.
        return R::fail(own_text ? f.text : "plaintext snapshot export failed: " + f.text, f.sqlite_code);
    };
    // A failure here returns directly, as there is neither a transaction nor an attached database
    // to undo.
    if (auto r = exec_batch(c, "ATTACH DATABASE " + quote_literal(target) + " AS plaintext KEY '';"); !r)
        return R::fail("plaintext snapshot export failed: " + r.error(), r.code());
    if (size_limit) {
        // SQLite writes the limit in force back through the pointer, so it gets a local variable.
        // An export that passes the limit fails with SQLITE_FULL.
        sqlite3_int64 limit = *size_limit;
        if (sqlite3_file_control(c, "plaintext", SQLITE_FCNTL_SIZE_LIMIT, &limit) != SQLITE_OK)
            return fail(Failure{"the copy cannot be held in memory", SQLITE_ERROR}, false);
    }
    // Must precede BEGIN: SQLite does not let the synchronous setting change inside a transaction.
    if (auto r = exec_batch(c, "PRAGMA plaintext.journal_mode = OFF; PRAGMA plaintext.synchronous = OFF;"); !r)
        return fail(r.failure(), false);
    // A plain BEGIN takes no snapshot until something is read. The count on sqlite_master is that
    // first read and fixes the state which the counts and the export both see.
    if (auto r = exec_batch(c, "BEGIN; SELECT count(*) FROM main.sqlite_master;"); !r) return fail(r.failure(), false);
    auto names = user_tables(c);
    if (!names) return fail(names.failure(), true);
    auto counts = count_tables(c, *names);
    if (!counts) return fail(counts.failure(), true);
    // The export runs in the same transaction as the counts; COMMIT then completes the copy and
    // ends the read.
    if (auto r = exec_batch(c, "SELECT sqlcipher_export('plaintext'); COMMIT;"); !r) return fail(r.failure(), false);
    TableCounts out;
    for (std::size_t i = 0; i < names->size(); ++i) out.emplace_back((*names)[i], (*counts)[i]);
    return out;
}

// Detaches on every way out of backup_through_memory. It must be declared after the connection, so
// that it is destroyed while that is still open.
struct Detach {
    sqlite3* c;
    ~Detach() { (void)exec_batch(c, "DETACH DATABASE plaintext;"); }
};

// The whole backup from an export held in memory: no plaintext copy of the
// database ever reaches the disk. The in-memory database belongs to this
// connection alone and is freed when it is detached.
Status backup_through_memory(const std::optional<std::string>& passphrase, const fs::path& db, const fs::path& partial,
                             std::string_view key, std::size_t memory_budget) {
    auto conn = open_backup_source(db, key);
    if (!conn) return Status(conn.failure());
    sqlite3* c = conn->get();
    // A name without a leading "/" keeps the database private to this
    // connection, which is what lets its bytes be read in place below.
    auto counts = export_snapshot(c, "file:quillmer-backup?vfs=memdb", static_cast<sqlite3_int64>(memory_budget));
    if (!counts) return Status(counts.failure());
    // Set up only once the export has succeeded, since export_snapshot detaches by itself when it
    // fails.
    Detach detach{c};
    if (auto proven = prove_copy(c, "plaintext", *counts); !proven) return proven;
    sqlite3_int64 size = 0;
    // NOCOPY hands out the database's own memory instead of a second copy of it. The pointer must
    // not be freed and holds only until the detach, which happens after the write in the return
    // statement has finished.
    const unsigned char* bytes = sqlite3_serialize(c, "plaintext", &size, SQLITE_SERIALIZE_NOCOPY);
    if (bytes == nullptr && size > 0) return Status::fail("plaintext snapshot export failed: the copy is not in memory");
    const std::string_view copy(reinterpret_cast<const char*>(bytes), bytes == nullptr ? 0 : static_cast<std::size_t>(size));
    return backup_passphrase_given(passphrase) ? write_encrypted_backup_of(copy, partial, 1, *passphrase)
                                               : write_gzip_of(copy, partial, 1);
}

// A missing file counts as zero, which is the ordinary case for a "-wal" file when no log exists.
std::uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

std::size_t backup_memory_budget() { return backup_unpack_limit(); }

Result<TableCounts> export_plaintext_copy(const fs::path& db, const fs::path& copy, std::string_view key) {
    using R = Result<TableCounts>;
    // Remains of an earlier run must go first, or O_EXCL below would refuse to create the file.
    remove_quietly(copy);
    remove_db_side_files(copy);
    auto conn = open_backup_source(db, key);
    if (!conn) return R::fail(conn.error(), conn.code());
    // Created here, empty, so that the whole unencrypted copy SQLite writes
    // into it is never readable by anyone else (its side files take the same
    // mode); O_EXCL refuses a file someone put in its place.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return R::fail("plaintext snapshot export failed: " + errno_text(errno));
    ::close(fd);
    auto counts = export_snapshot(conn->get(), copy.string(), std::nullopt);
    if (!counts) return counts;
    // Detached explicitly, and with its failure reported, so that the file is finished and
    // released before verify_backup_copy opens it.
    if (auto r = exec_batch(conn->get(), "DETACH DATABASE plaintext;"); !r)
        return R::fail("plaintext snapshot export failed: " + r.error(), r.code());
    return counts;
}

// Reads the copy through a connection of its own, so the proof rests on the file and not on what
// the exporting connection has cached.
Status verify_backup_copy(const fs::path& copy, const TableCounts& expected) {
    auto backup = open_plain_database(copy);
    if (!backup) return Status::fail("Cannot read the backup copy: " + backup.error(), backup.code());
    (void)exec_batch(backup->get(), "PRAGMA cache_size = -65536;");
    return prove_copy(backup->get(), nullptr, expected);
}

Status make_backup_file(const std::optional<std::string>& passphrase, const fs::path& db, const fs::path& copy,
                        const fs::path& target, std::string_view key, std::size_t memory_budget) {
    const bool encrypted = backup_passphrase_given(passphrase);
    // Refused before any work, so that nothing is made with it.
    if (encrypted)
        if (auto strong = check_backup_passphrase(*passphrase); !strong) return strong;
    const fs::path partial = backup_partial_path(copy, target);
    remove_quietly(partial);
    // From here on failures are kept in `result` instead of returning, so that the removals at the
    // end are always reached.
    Status result = done();
    // The write-ahead log may hold several versions of a page, so the sum
    // overstates the copy: a database that fits is never sent to the disk.
    fs::path wal = db;
    wal += "-wal";
    // With a budget of 2 GiB, a 1.5 GiB database with a 0.6 GiB log goes through the file; a sum
    // exactly equal to the budget still goes through memory.
    bool through_file = size_or_zero(db) + size_or_zero(wal) > memory_budget;
    if (!through_file) {
        result = backup_through_memory(passphrase, db, partial, key, memory_budget);
        // A copy that outgrew the budget after all is made again on disk.
        through_file = !result && (result.code() == SQLITE_FULL || result.code() == SQLITE_NOMEM);
        // Clearing the result lets the steps below run. Any other failure, such as a failed proof,
        // stands and is not tried again on disk.
        if (through_file) result = done();
    }
    if (through_file) {
        auto counts = export_plaintext_copy(db, copy, key);
        if (!counts) result = Status(counts.failure());
        // `counts` holds a value only if the export succeeded, which the test of `result`
        // guarantees.
        if (result) result = verify_backup_copy(copy, *counts);
        if (result)
            result = encrypted ? write_encrypted_backup(copy, partial, 1, *passphrase) : write_gzip_file(copy, partial, 1);
    }
    if (result)
        if (auto err = commit_rename(partial, target)) result = Status::fail("Finalize backup: " + *err);
    remove_quietly(copy);
    remove_db_side_files(copy);
    // The target is only ever the whole new backup: a failed run leaves an
    // earlier backup of the same name in place.
    remove_quietly(partial);
    return result;
}

std::optional<std::vector<BackupListing>> list_backup_files(const fs::path& backups) {
    std::error_code ec;
    fs::directory_iterator it(backups, ec);
    // nullopt keeps "cannot be listed" apart from an empty folder, which gives an empty vector.
    if (ec) return std::nullopt;
    std::vector<BackupListing> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() < 6 || name.compare(name.size() - 6, 6, ".db.gz") != 0) continue;
        struct stat st {};
        // An entry may vanish between being listed and being examined; it is then left out.
        if (::stat(it->path().c_str(), &st) != 0) continue;
        out.push_back({name, it->path(), static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
    }
    // Whole seconds decide first and nanoseconds break the tie: 100 s + 5 ns comes before 100 s +
    // 0 ns, and both before 99 s + 999999999 ns.
    std::stable_sort(out.begin(), out.end(), [](const BackupListing& a, const BackupListing& b) {
        if (a.mtime_seconds != b.mtime_seconds) return a.mtime_seconds > b.mtime_seconds;
        return a.mtime_nanos > b.mtime_nanos;
    });
    return out;
}

void prune_auto_backups(const fs::path& backups) { prune(backups, false); }
void prune_manual_backups(const fs::path& backups) { prune(backups, true); }

// Stamps resolve whole seconds only, so two calls within one second give the same text;
// unused_backup_name tells such runs apart.
std::string backup_stamp(std::chrono::system_clock::time_point at) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
    return buf;
}

std::string backup_stamp_now() { return backup_stamp(std::chrono::system_clock::now()); }

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanos) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf;
    if (nanos != 0) {
        char frac[16];
        // Takes the shortest form that loses nothing: 500000000 gives ".500", 1500000 gives
        // ".001500" and 1 gives ".000000001". `nanos` must stay below 1000000000.
        if (nanos % 1000000 == 0)
            std::snprintf(frac, sizeof frac, ".%03u", nanos / 1000000);
        else if (nanos % 1000 == 0)
            std::snprintf(frac, sizeof frac, ".%06u", nanos / 1000);
        else
            std::snprintf(frac, sizeof frac, ".%09u", nanos);
        out += frac;
    }
    return out + "+00:00";
}

std::string rfc3339_utc(std::chrono::system_clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    std::int64_t s = ns / 1000000000, rem = ns % 1000000000;
    // Division truncates towards zero, so times before 1970 leave a negative remainder. -1 ns
    // splits into 0 s and -1 ns, corrected here to -1 s and 999999999 ns.
    if (rem < 0) {
        rem += 1000000000;
        --s;
    }
    return rfc3339_utc(s, static_cast<std::uint32_t>(rem));
}

}  // namespace qm::db_crypto
