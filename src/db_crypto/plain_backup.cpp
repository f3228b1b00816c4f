/*
 * Turns a live database, plaintext or encrypted, into a checked and compressed plaintext backup.
 * One job runs the steps in order: export to a temporary copy, compare that copy with the live
 * database, then gzip it into the target. A failed step skips the ones after it, and the temporary
 * copy is removed either way because it holds the data in the clear. Failures travel as a status
 * with a text, and those from SQLite also carry its result code.
 */
#include "db_crypto/plain_backup.h"

#include "db_crypto/database.h"
#include "db_crypto/text_util.h"

#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes, used for the input and the output buffer of the compressor alike.
constexpr std::size_t kBuffer = 1 << 20;


// The first column of the first row as text.
Result<std::string> first_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    // A query without rows ends in SQLITE_DONE and so counts as a failure too.
    if (rc != SQLITE_ROW) {
        // The message is copied before finalizing, because SQLite owns the text and may change it
        // on the next call.
        std::string text = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        // The low byte is the primary result code: the extended code 266 (SQLITE_IOERR_READ)
        // becomes 10 (SQLITE_IOERR).
        return Result<std::string>::fail(text, rc & 0xFF);
    }
    const unsigned char* v = sqlite3_column_text(stmt, 0);
    std::string out = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    sqlite3_finalize(stmt);
    return out;
}

// Lists the tables by name, leaving out SQLite's internal ones. An error in the middle of the
// listing fails the call, so a partial list is not mistaken for the whole.
Result<std::vector<std::string>> user_tables(sqlite3* db) {
    using R = Result<std::vector<std::string>>;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1,
                                &stmt, nullptr);
    if (rc != SQLITE_OK) return R::fail(sqlite3_errmsg(db), rc & 0xFF);
    std::vector<std::string> names;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    if (rc != SQLITE_DONE) {
        std::string text = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return R::fail(text, rc & 0xFF);
    }
    sqlite3_finalize(stmt);
    return names;
}

// Reads column 1 of the rows and drops the index in column 0, so the query must sort by that index
// for positions to match. `n` merely reserves space.
Result<std::vector<std::int64_t>> counts(sqlite3* db, const std::string& sql, std::size_t n) {
    using R = Result<std::vector<std::int64_t>>;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return R::fail(sqlite3_errmsg(db), rc & 0xFF);
    std::vector<std::int64_t> out;
    out.reserve(n);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 1));
    std::string text = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return R::fail(text, rc & 0xFF);
    return out;
}

}  // namespace

Result<fs::path> resolve_backups_dir(const fs::path& data_dir) {
    if (data_dir.empty())
        return Result<fs::path>::fail("cannot find a folder for the application data (set HOME or QUILLMER_DATA_DIR)");
    fs::path dir = data_dir / "backups";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Result<fs::path>::fail(ec.message());
    return dir;
}

// These are the write-ahead log and its shared-memory index, which SQLite names after the database
// file.
void remove_db_side_files(const fs::path& db) {
    fs::path wal = db, shm = db;
    wal += "-wal";
    shm += "-shm";
    remove_quietly(wal);
    remove_quietly(shm);
}

// Leftovers go first: VACUUM INTO refuses a target that already has content, and an old log beside
// the copy could be taken for its own.
Status export_plaintext_copy(const fs::path& db, const fs::path& copy, std::string_view key) {
    remove_quietly(copy);
    remove_db_side_files(copy);
    auto plain = read_file_header16(db);
    if (!plain) return Status::fail(plain.error());
    // The file header decides how to open: a plaintext database is opened without the key.
    auto conn = *plain ? open_plain_database(db) : open_app_database(db, key);
    if (!conn) return Status::fail(conn.error(), conn.code());
    (void)exec_batch(conn->get(), "PRAGMA cache_size = -65536;");
    if (*plain) {
        auto r = exec_batch(conn->get(), "VACUUM INTO " + quote_literal(copy.string()) + ";");
        if (!r) return Status::fail("VACUUM INTO failed: " + r.error(), r.code());
    } else {
        // The encrypted connection attaches the copy as a second database and sqlcipher_export
        // writes the content into it. Detaching closes the copy, so that it can then be opened by
        // itself.
        auto r = exec_batch(conn->get(), "ATTACH DATABASE " + quote_literal(copy.string()) +
                                             " AS plaintext KEY ''; SELECT sqlcipher_export('plaintext');"
                                             " DETACH DATABASE plaintext;");
        if (!r) return Status::fail("plaintext snapshot export failed: " + r.error(), r.code());
    }
    return done();
}

// Compares row counts, not row contents. Rows added to or deleted from the live database since the
// export also make the counts differ and fail the check.
Status verify_backup_copy(const fs::path& db, const fs::path& copy, std::string_view key) {
    auto live = open_app_database(db, key);
    if (!live) return Status::fail(live.error(), live.code());
    auto backup = open_plain_database(copy);
    if (!backup) return Status::fail("Cannot read the backup copy: " + backup.error(), backup.code());
    (void)exec_batch(live->get(), "PRAGMA cache_size = -65536;");
    (void)exec_batch(backup->get(), "PRAGMA cache_size = -65536;");
    auto check = first_text(backup->get(), "PRAGMA quick_check");
    if (!check) return Status::fail("Backup verification failed: " + check.error(), check.code());
    // quick_check answers a single "ok" row when it finds nothing; otherwise the first row
    // describes a problem, which is passed on.
    if (*check != "ok") return Status::fail("Backup verification failed: " + *check);
    // The names come from the live database, so a table missing from the copy makes the query on
    // the copy fail.
    auto names = user_tables(live->get());
    if (!names) return Status::fail(names.error(), names.code());
    // With 250 tables the batches hold 100, 100 and 50.
    for (std::size_t start = 0; start < names->size(); start += 100) {
        const std::size_t n = std::min<std::size_t>(100, names->size() - start);
        std::string sql;
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0) sql += " UNION ALL ";
            // `k` is the position within the batch and marks which table a count belongs to; the
            // name is quoted because it may contain any character.
            sql += "SELECT " + std::to_string(k) + " AS i, count(*) AS n FROM " + quote_identifier((*names)[start + k]);
        }
        // UNION ALL promises no order, so sorting by the index is what lets row k be read as table
        // start + k.
        sql += " ORDER BY 1";
        auto a = counts(live->get(), sql, n);
        if (!a) return Status::fail(a.error(), a.code());
        auto b = counts(backup->get(), sql, n);
        if (!b) return Status::fail(b.error(), b.code());
        for (std::size_t k = 0; k < n; ++k)
            if (k >= b->size() || (*a)[k] != (*b)[k])
                return Status::fail("Backup verification failed: table '" + (*names)[start + k] + "' has " +
                                    std::to_string((*a)[k]) + " rows but the backup has " +
                                    std::to_string(k < b->size() ? (*b)[k] : 0) + ".");
    }
    return done();
}

Status write_gzip_file(const fs::path& source, const fs::path& target, int level) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Status::fail("Read temp DB: " + errno_text(errno));
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved at once, since close() may overwrite errno.
        int err = errno;
        ::close(in);
        return Status::fail("Create backup file: " + errno_text(err));
    }
    z_stream z{};
    gz_header header{};
    // 255 is gzip's value for an unknown system. With the zeroed time and name, the header does
    // not depend on when or where the file was written.
    header.os = 255;
    std::vector<unsigned char> ibuf(kBuffer), obuf(kBuffer);
    // Every return from here on goes through this, which frees the compressor and closes both
    // files. A failing close is reported only when nothing failed earlier, so the first error is
    // kept.
    auto finish = [&](Status s) {
        deflateEnd(&z);
        ::close(in);
        if (::close(out) != 0 && s.ok()) return Status::fail("Finalize gzip: " + errno_text(errno));
        return s;
    };
    // 15 is the largest window, and adding 16 asks zlib for a gzip wrapper instead of its own.
    // `header` must outlive the compression, as zlib keeps a pointer to it.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
        deflateSetHeader(&z, &header) != Z_OK)
        return finish(Status::fail("Compress: cannot start the compressor"));
    // Compresses what is in `z` and writes the output. A full output buffer means more may be
    // waiting, so it runs again; with Z_FINISH it goes on until the stream end is reached.
    auto drain = [&](int flush) -> std::optional<std::string> {
        int rc;
        do {
            z.next_out = obuf.data();
            z.avail_out = static_cast<uInt>(obuf.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) return std::string("compressor failed");
            std::size_t have = obuf.size() - z.avail_out;
            const unsigned char* p = obuf.data();
            while (have > 0) {
                ssize_t n = ::write(out, p, have);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return errno_text(errno);
                }
                // write() may take fewer bytes than asked, so the rest is offered again from where
                // it stopped.
                p += n;
                have -= static_cast<std::size_t>(n);
            }
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        return std::nullopt;
    };
    for (;;) {
        ssize_t n = ::read(in, ibuf.data(), ibuf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return finish(Status::fail("Compress: " + errno_text(errno)));
        }
        if (n == 0) break;
        z.next_in = ibuf.data();
        z.avail_in = static_cast<uInt>(n);
        // The input buffer is fully consumed when this returns, so the next read may overwrite it.
        if (auto err = drain(Z_NO_FLUSH)) return finish(Status::fail("Compress: " + *err));
    }
    // Writes the remaining data and the gzip trailer; an empty source still gives a valid gzip
    // member.
    if (auto err = drain(Z_FINISH)) return finish(Status::fail("Finalize gzip: " + *err));
    // Must come before the close: an error in bringing the data to the device then still counts as
    // a failed backup.
    if (::fsync(out) != 0) return finish(Status::fail("Finalize gzip: " + errno_text(errno)));
    return finish(done());
}

// `copy` is scratch space: anything already at that path is deleted. Nothing is compressed until
// the copy has passed verification.
Status make_plain_backup_file(const fs::path& db, const fs::path& copy, const fs::path& target, std::string_view key) {
    Status result = export_plaintext_copy(db, copy, key);
    if (result) result = verify_backup_copy(db, copy, key);
    if (result) result = write_gzip_file(copy, target, 1);
    remove_quietly(copy);
    remove_db_side_files(copy);
    // A half-written file must not be left behind looking like a finished backup.
    if (!result) remove_quietly(target);
    return result;
}

// For example "2024-05-06T07-08-09". Hyphens stand in for the colons, which some file systems
// refuse in names. Two calls within one second give the same text.
std::string backup_stamp_now() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
    return buf;
}

}  // namespace qm::db_crypto
