#include "db_crypto/database.h"

#include "db_crypto/text_util.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::db_crypto {

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Long enough to ride out another connection's short write, short enough
// that a held file is reported instead of hanging the caller.
constexpr int kProbeBusyMs = 5000;

Result<DbHandle> open_raw(const fs::path& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, kOpenFlags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        std::string text = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return Result<DbHandle>::fail(text, rc & 0xFF);
    }
    sqlite3_extended_result_codes(db.get(), 0);
    return db;
}

}  // namespace

bool is_valid_db_key(std::string_view key) {
    if (key.size() != 64) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

Status exec_batch(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return done();
    std::string text = msg != nullptr ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return Status::fail(text, rc & 0xFF);
}

Result<bool> read_file_header16(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<bool>::fail(errno_text(errno));
    unsigned char buf[16];
    const std::size_t got = read_up_to(fd, buf, sizeof buf);
    ::close(fd);
    if (got < sizeof buf) return false;
    static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    return std::memcmp(buf, header, sizeof buf) == 0;
}

namespace {

// Applies the raw key to a connection opened without one and proves it by
// reading the schema.
Result<DbHandle> key_and_prove(DbHandle handle, std::string_view key) {
    Result<DbHandle> db(std::move(handle));
    std::string pragma = "PRAGMA key = \"x'" + std::string(key) + "'\";";
    auto keyed = exec_batch(db->get(), pragma);
    OPENSSL_cleanse(pragma.data(), pragma.size());
    if (!keyed) return Result<DbHandle>::fail(keyed.error(), keyed.code());
    sqlite3_busy_timeout(db->get(), kProbeBusyMs);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->get(), "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    const int code = rc & 0xFF;
    std::string detail = code == SQLITE_OK ? "" : sqlite3_errmsg(db->get());
    sqlite3_finalize(stmt);
    sqlite3_busy_timeout(db->get(), 0);
    if (code == SQLITE_OK) return db;
    // Only "not a database" and damage mean the key or the file is wrong; a
    // busy, locked or unreadable file says so, so nobody discards it as
    // undecryptable.
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return Result<DbHandle>::fail(kWrongKeyText, code);
    return Result<DbHandle>::fail("cannot read database: " + detail, code);
}

// Whether the connection's file starts with the plaintext header. Read through
// the connection's own file handle: opening and closing a descriptor of our
// own on a file that other connections of this process hold would drop every
// POSIX lock the process has on it, SQLite's included.
Result<bool> has_plain_header(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr)
        return Result<bool>::fail("cannot read the database header");
    unsigned char buf[16] = {};
    const int rc = file->pMethods->xRead(file, buf, sizeof buf, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) return false;
    if (rc != SQLITE_OK) return Result<bool>::fail(sqlite3_errstr(rc), rc & 0xFF);
    static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    return std::memcmp(buf, header, sizeof buf) == 0;
}

}  // namespace

Result<DbHandle> open_db_with_key(const fs::path& path, std::string_view key) {
    if (!is_valid_db_key(key)) return Result<DbHandle>::fail("malformed key");
    auto db = open_raw(path);
    if (!db) return db;
    return key_and_prove(std::move(*db), key);
}

Result<DbHandle> open_app_database(const fs::path& path, std::string_view key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return open_db_with_key(path, key);
    auto db = open_raw(path);
    if (!db) return db;
    auto plain = has_plain_header(db->get());
    if (!plain) return Result<DbHandle>::fail(plain.error(), plain.code());
    if (*plain) return db;
    if (!is_valid_db_key(key)) return Result<DbHandle>::fail("malformed key");
    return key_and_prove(std::move(*db), key);
}

Result<DbHandle> open_plain_database(const fs::path& path) { return open_raw(path); }

std::string quote_literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string quote_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace qm::db_crypto
