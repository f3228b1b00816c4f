#pragma once
// The three routines through which every native reader opens a workspace
// database: the plaintext test, opening with a key and proving it, and
// opening an application database with or without its key.
#include "db_crypto/result.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qm::db_crypto {

// 64 characters, each 0-9, a-f or A-F.
bool is_valid_db_key(std::string_view key);

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// An open connection; closed when the handle goes.
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

// True when the file starts with "SQLite format 3" and a zero byte; false for
// a shorter file or an encrypted one; the file system's text when it cannot
// be opened.
Result<bool> read_file_header16(const std::filesystem::path& path);

// Opens (creating when missing) read-write, applies the raw key and proves it
// by reading the schema. A file that is not a database under this key fails
// with sqlite_code SQLITE_NOTADB; a busy, locked or unreadable file carries
// its own code and text.
Result<DbHandle> open_db_with_key(const std::filesystem::path& path, std::string_view key);

// A missing file: as open_db_with_key. A plaintext file: opened without a key.
// Otherwise: as open_db_with_key.
Result<DbHandle> open_app_database(const std::filesystem::path& path, std::string_view key);

// Opens a file without any key (the plaintext side of a conversion).
Result<DbHandle> open_plain_database(const std::filesystem::path& path);

// Runs a batch of statements; SQLite's text and code on failure. The text
// never holds the SQL, which may carry a key.
Status exec_batch(sqlite3* db, const std::string& sql);

// SQL text quoting for names and paths that cannot be bound as parameters.
std::string quote_literal(const std::string& text);
std::string quote_identifier(const std::string& name);

// The text used when a key does not open a database.
inline constexpr const char* kWrongKeyText = "cannot read database \xE2\x80\x94 wrong encryption key or corrupt file";

}  // namespace qm::db_crypto
