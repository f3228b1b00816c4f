#pragma once
// Shared helpers of the custody tests: a fresh folder per test, small
// databases, and a key custody on the file credential store.
#include "db_crypto/custody.h"
#include "db_crypto/database.h"
#include "lib/commands.h"
#include "db_crypto/keys.h"
#include "platform/credentials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace qm::testing {

namespace fs = std::filesystem;

// A folder of its own, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        static std::atomic<int> n{0};
        path = fs::temp_directory_path() /
               ("qm-custody-" + std::to_string(getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted; none when it is missing.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs SQL on a connection and fails the test on an error.
inline void exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    ASSERT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in " << sql;
}

inline long long scalar(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    long long v = -1;
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

inline db_crypto::DbHandle open_plain(const fs::path& p) {
    auto db = db_crypto::open_plain_database(p);
    EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error());
    return db.ok() ? std::move(*db) : db_crypto::DbHandle();
}

// A plaintext database with rows in a few tables, one of them oddly named.
inline void make_plain_shop(const fs::path& p, int rows = 50) {
    auto db = open_plain(p);
    exec(db.get(), "CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT, price_cents INTEGER);"
                   "CREATE TABLE \"odd \"\"name\"(x);"
                   "CREATE TABLE empty_one(y);"
                   "CREATE INDEX products_name ON products(name);");
    exec(db.get(), "BEGIN");
    for (int i = 0; i < rows; ++i)
        exec(db.get(), "INSERT INTO products(name, price_cents) VALUES ('item " + std::to_string(i) + "', " +
                           std::to_string(i * 100) + ")");
    exec(db.get(), "INSERT INTO \"odd \"\"name\" VALUES (1), (2), (3)");
    exec(db.get(), "COMMIT");
}

// An encrypted database holding one table with `rows` rows.
inline void make_encrypted(const fs::path& p, const std::string& key, int rows = 3) {
    auto db = db_crypto::open_db_with_key(p, key);
    ASSERT_TRUE(db.ok()) << db.error();
    exec(db->get(), "CREATE TABLE t(v); ");
    for (int i = 0; i < rows; ++i) exec(db->get(), "INSERT INTO t VALUES (" + std::to_string(i) + ")");
}

inline const std::string kKeyA = std::string(64, 'a');
inline const std::string kKeyB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::string kKeyC = std::string(32, '1') + std::string(32, 'c');

// A key custody over a file credential store in the same folder.
struct Custody {
    fs::path dir;
    std::shared_ptr<platform::CredentialStore> store;
    std::unique_ptr<db_crypto::KeyCustody> keys;
    explicit Custody(const fs::path& d) : dir(d), store(platform::make_file_credential_store(d)) { relaunch(); }
    // A new process: the cache starts empty, the files stay.
    void relaunch() { keys = std::make_unique<db_crypto::KeyCustody>(dir, store); }
    db_crypto::KeyCustody* operator->() { return keys.get(); }
    std::optional<std::string> entry(const std::string& account) {
        auto r = store->read(platform::kCredentialService, account);
        EXPECT_FALSE(r.failure.has_value()) << (r.failure ? r.failure->text : "");
        return r.text;
    }
    void put(const std::string& account, const std::string& text) {
        EXPECT_FALSE(store->write(platform::kCredentialService, account, text).has_value());
    }
};

// The custody commands on a real runtime, with a data folder of their own.
struct CustodyCommands {
    TempDir dir;
    Runtime runtime{2, 2};
    App app;
    Dispatcher dispatcher{app};
    CustodyCommands() {
        app.runtime = &runtime;
        app.data_dir = dir.path;
        register_custody_commands(dispatcher, app, platform::make_file_credential_store(dir.path));
    }
    std::pair<bool, host::Json> call(const std::string& name, host::Json args = host::Json::object()) {
        std::promise<std::pair<bool, host::Json>> p;
        auto f = p.get_future();
        host::Call c;
        c.name = name;
        c.payload = host::Payload::from_json(std::move(args));
        c.responder = std::make_shared<host::Responder>([&p](bool ok, host::Json v) { p.set_value({ok, std::move(v)}); });
        EXPECT_TRUE(dispatcher.handle(c)) << name;
        return f.get();
    }
};

}  // namespace qm::testing
