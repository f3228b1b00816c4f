#pragma once
// The shop database the backup and snapshot benchmarks work on: sales-like
// rows of numbers, short texts, codes and a little random data, so that the
// file compresses about as a real shop's does.
#include "db_crypto/database.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qm::bench {

// Runs set-up SQL; a failure ends the program, as nothing after it would
// measure what it claims to.
inline void run_setup_sql(sqlite3* db, const std::string& sql) {
    auto r = db_crypto::exec_batch(db, sql);
    if (!r) {
        std::fprintf(stderr, "bench setup failed: %s\n", r.error().c_str());
        std::exit(1);
    }
}

// Creates the sales table in `db`, the plaintext database at `path`, in WAL
// mode, and adds rows until the file and its WAL hold `target_bytes`.
inline void fill_sales(sqlite3* db, const std::filesystem::path& path, std::int64_t target_bytes) {
    namespace fs = std::filesystem;
    run_setup_sql(db, "PRAGMA journal_mode=WAL; CREATE TABLE sales(id INTEGER PRIMARY KEY, invoice TEXT, customer TEXT,"
                      " item TEXT, qty INTEGER, price_cents INTEGER, created_at TEXT, note TEXT);"
                      "CREATE INDEX sales_invoice ON sales(invoice); CREATE INDEX sales_customer ON sales(customer);");
    const fs::path wal = path.string() + "-wal";
    while (fs::file_size(path) + (fs::exists(wal) ? fs::file_size(wal) : 0) < static_cast<std::uintmax_t>(target_bytes)) {
        run_setup_sql(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                      " INSERT INTO sales(invoice, customer, item, qty, price_cents, created_at, note)"
                      " SELECT printf('INV-%08d', abs(random()) % 10000000), printf('Customer %d of Lahore', abs(random()) % 5000),"
                      " printf('Item %d, pack of %d', abs(random()) % 20000, 1 + abs(random()) % 12), 1 + abs(random()) % 9,"
                      " abs(random()) % 500000, printf('2025-%02d-%02dT%02d:%02d:00', 1 + abs(random()) % 12, 1 + abs(random()) % 28,"
                      " abs(random()) % 24, abs(random()) % 60), hex(randomblob(8)) FROM n;");
        run_setup_sql(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    }
}

// Writes a copy of `db` at `encrypted`, encrypted under the hex `key`.
inline void export_encrypted(sqlite3* db, const std::filesystem::path& encrypted, const std::string& key) {
    run_setup_sql(db, "ATTACH DATABASE " + db_crypto::quote_literal(encrypted.string()) + " AS enc KEY \"x'" + key +
                          "'\"; SELECT sqlcipher_export('enc'); DETACH DATABASE enc;");
}

}  // namespace qm::bench
