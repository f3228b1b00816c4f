// Connection strings, database keys, where files go, and what is written to
// disk.
#include "sql_fixture.h"

#include "sql/wrapper/connect.h"

namespace qm::sql::testing {
namespace {

using ConnectTest = SqlTest;

// Opens a file with the plain SQLCipher API, the way any other SQLCipher 4
// reader would (default settings, raw key), and answers a count or an error.
std::string read_with_plain_sqlcipher(const fs::path& file, const std::string& key, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return "cannot open";
    }
    const std::string pragma = "PRAGMA key = \"x'" + key + "'\";";
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        out = sqlite3_errmsg(db);
    } else if (sqlite3_step(stmt) == SQLITE_ROW) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    } else {
        out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return out;
}

TEST_F(ConnectTest, ConnectionStringsAndKeysAreCheckedInOrder) {
    const std::string k63 = kKey.substr(1);
    const std::string upper = [] {
        std::string s = kKey;
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    struct Case {
        std::string db;
        std::optional<std::string> key;
        std::string error;  // "" when it opens
    };
    const Case cases[] = {
        {"sqlite:a.db", kKey, ""},
        {"sqlite:b.db", upper, ""},
        {"sqlite:c.db", std::nullopt, ""},
        {"sqlite:d.db", k63, "invalid encryption key: expected 64 hex chars"},
        {"sqlite:e.db", "0x" + kKey, "invalid encryption key: expected 64 hex chars"},
        {"sqlite:f.db", kKey.substr(0, 63) + "g", "invalid encryption key: expected 64 hex chars"},
        {"sqlite:g.db", std::string(""), "invalid encryption key: expected 64 hex chars"},
        {"sqlite:h.db", kKey + " ", "invalid encryption key: expected 64 hex chars"},
        {"quillmer.db", kKey, "invalid connection url: quillmer.db"},
        {"SQLITE:quillmer.db", kKey, "invalid connection url: SQLITE:quillmer.db"},
        {"postgres://x", kKey, "invalid connection url: postgres://x"},
        {"mysql:quillmer.db", "short", "invalid connection url: mysql:quillmer.db"},  // the scheme is reported first
        {"sqlite:x.db?mode=ro", kKey,
         "error with configuration: unknown query parameter `mode` while parsing connection URL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { EXPECT_EQ(bridge->load(c.db, c.key), Json(c.db)); }), c.error) << c.db;
    }
    // A refused key never touched the file.
    EXPECT_FALSE(fs::exists(folder / "d.db"));
    EXPECT_TRUE(fs::exists(folder / "a.db"));
}

TEST_F(ConnectTest, ANewKeyedDatabaseIsEncryptedAndReadableByAnySqlcipher4) {
    // The folder does not exist yet: opening creates it.
    ASSERT_FALSE(fs::exists(folder));
    const std::string db = open("quillmer.db");
    EXPECT_TRUE(fs::is_directory(folder));
    exec(db, "CREATE TABLE t (x TEXT)");
    exec(db, "INSERT INTO t VALUES ('secret shop data')");
    const fs::path file = folder / "quillmer.db";
    const std::string head = read_prefix(file, 16);
    ASSERT_EQ(head.size(), 16u);
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("secret shop data"), std::string::npos);
    EXPECT_EQ(all.find("CREATE TABLE"), std::string::npos);
    // The file and its WAL are the user's alone, whatever the umask.
    for (const char* name : {"quillmer.db", "quillmer.db-wal"}) {
        if (!fs::exists(folder / name)) continue;
        EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }

    bridge->close(std::nullopt);
    EXPECT_EQ(read_with_plain_sqlcipher(file, kKey, "SELECT x FROM t"), "secret shop data");
    EXPECT_EQ(read_with_plain_sqlcipher(file, kOtherKey, "SELECT x FROM t"), "file is not a database");
}

TEST_F(ConnectTest, WithoutAKeyTheFileIsPlainSqlite) {
    const std::string db = open("plain.db", std::nullopt);
    exec(db, "CREATE TABLE t (x)");
    EXPECT_EQ(read_prefix(folder / "plain.db", 16), std::string("SQLite format 3\0", 16));
}

TEST_F(ConnectTest, AWrongKeyFailsTheLoadWithTheEngineText) {
    const std::string db = open("k.db");
    exec(db, "CREATE TABLE t (x)");
    bridge->close(std::nullopt);
    const std::string err = error_of([&] { bridge->load(db, kOtherKey); });
    EXPECT_EQ(err, "error returned from database: (code: 26) file is not a database");
    // Nothing was published: the database is still not loaded.
    EXPECT_EQ(error_of([&] { exec(db, "SELECT 1"); }), "database sqlite:k.db not loaded");
    // A plaintext reader sees no database either.
    EXPECT_EQ(error_of([&] { bridge->load(db, std::nullopt); }),
              "error returned from database: (code: 26) file is not a database");
    EXPECT_EQ(bridge->load(db, kKey), Json(db));
    EXPECT_EQ(rows(db, "SELECT count(*) AS n FROM t")[0]["n"], 0);
}

TEST_F(ConnectTest, FilesStayInsideTheApplicationDataFolder) {
    fs::create_directories(folder / "sub");
    const std::string outside = (fs::temp_directory_path() / "qm-outside.db").string();
    const std::string inside_absolute = (folder / "abs.db").string();
    struct Case {
        std::string db;
        bool refused;
    };
    const Case cases[] = {
        {"sqlite:../escape.db", true},
        {"sqlite:sub/../../escape.db", true},
        {"sqlite:sub/../ok.db", true},  // ".." is refused wherever it stands
        {"sqlite:" + outside, true},
        {"sqlite:/etc/qm.db", true},
        {"sqlite:" + inside_absolute, false},
        {"sqlite:sub/nested.db", false},
        {"sqlite:./dot.db", false},
        {"sqlite:..hidden.db", false},  // a name that merely starts with dots
    };
    for (const auto& c : cases) {
        const std::string err = error_of([&] { bridge->load(c.db, kKey); });
        if (c.refused) {
            EXPECT_EQ(err, "database path must stay inside the application data folder: " + c.db) << c.db;
        } else {
            EXPECT_EQ(err, "") << c.db;
        }
    }
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "qm-outside.db"));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.db"));
    EXPECT_TRUE(fs::exists(folder / "abs.db"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "nested.db"));
    EXPECT_TRUE(fs::exists(folder / "..hidden.db"));
}

TEST_F(ConnectTest, TwoStringsForOneFileAreTwoPools) {
    const std::string a = open("same.db");
    const std::string b = open("./same.db");
    ASSERT_NE(a, b);
    EXPECT_EQ(bridge->db_instances()->pools.size(), 2u);
    exec(a, "CREATE TABLE t (x)");
    exec(b, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(rows(a, "SELECT count(*) AS n FROM t")[0]["n"], 1);
    bridge->close("sqlite:same.db");
    EXPECT_EQ(rows(b, "SELECT count(*) AS n FROM t")[0]["n"], 1);
}

TEST_F(ConnectTest, EveryConnectionGetsTheSettings) {
    const std::string db = open();
    const Json r = rows(db,
                        "SELECT (SELECT foreign_keys FROM pragma_foreign_keys) AS fk,"
                        " (SELECT synchronous FROM pragma_synchronous) AS sync,"
                        " (SELECT cache_size FROM pragma_cache_size) AS cache,"
                        " (SELECT temp_store FROM pragma_temp_store) AS temp");
    EXPECT_EQ(r[0], Json({{"fk", 1}, {"sync", 2}, {"cache", -64000}, {"temp", 2}}));
    // The journal mode is the file's own business: not set by the bridge.
    EXPECT_EQ(rows(db, "PRAGMA journal_mode")[0]["journal_mode"], "delete");
}

TEST(ConnectHelpersTest, PathsKeysAndThePragmaBatch) {
    EXPECT_EQ(resolve_db_path("/data/app", "sqlite:quillmer.db"), "sqlite:/data/app/quillmer.db");
    EXPECT_EQ(resolve_db_path("/data/app", "sqlite:ws/x.db"), "sqlite:/data/app/ws/x.db");
    EXPECT_EQ(resolve_db_path("/data/app", "sqlite:/elsewhere/x.db"), "sqlite:/elsewhere/x.db");
    EXPECT_EQ(format_raw_key_pragma("ab"), "\"x'ab'\"");
    EXPECT_TRUE(is_hex_key("0123456789abcdefABCDEF"));
    EXPECT_FALSE(is_hex_key("xyz"));

    const fs::path folder = fresh_folder("helpers");
    ConnectEnvironment env = test_environment(folder);
    const ConnectSettings keyed = connect_settings("sqlite:q.db", env, kKey);
    EXPECT_EQ(pragma_batch(keyed).reveal(),
              "PRAGMA key = \"x'" + kKey +
                  "'\"; PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -64000; "
                  "PRAGMA temp_store = MEMORY; PRAGMA wal_autocheckpoint = 10000; ");
    const ConnectSettings plain = connect_settings("sqlite:q.db", env, std::nullopt);
    EXPECT_EQ(pragma_batch(plain).reveal().rfind("PRAGMA foreign_keys = ON; ", 0), 0u);
    EXPECT_EQ(plain.busy_timeout, env.busy_timeout);
    EXPECT_EQ(plain.path, (folder / "q.db").string());

    // The shipped limits.
    const ConnectEnvironment shipped = default_environment();
    EXPECT_EQ(shipped.busy_timeout, 10s);
    EXPECT_EQ(shipped.statement_cache, 100u);
    EXPECT_EQ(shipped.pool.max_connections, 10u);
    EXPECT_EQ(shipped.pool.min_connections, 0u);
    EXPECT_EQ(shipped.pool.acquire_timeout, 30s);
    EXPECT_EQ(shipped.pool.idle_timeout, 600s);
    EXPECT_EQ(shipped.pool.max_lifetime, 1800s);
    EXPECT_TRUE(shipped.pool.test_before_acquire);
    fs::remove_all(folder);
}

TEST(ConnectHelpersTest, TheFolderMustBeThere) {
    ConnectEnvironment none;
    none.app_folder = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(error_of([&] { connect_settings("sqlite:q.db", none, std::nullopt); }),
              "No App config path was found!");

    // A folder that cannot be made: its parent is a file.
    const fs::path blocker = fresh_folder("blocker");
    std::ofstream(blocker) << "a file";
    ConnectEnvironment blocked;
    blocked.app_folder = [blocker] { return std::optional<fs::path>(blocker / "data"); };
    EXPECT_EQ(error_of([&] { connect_settings("sqlite:q.db", blocked, std::nullopt); }),
              "Couldn't create app config dir");
    fs::remove(blocker);

    const fs::path folder = fresh_folder("nul");
    ConnectEnvironment env = test_environment(folder);
    EXPECT_EQ(error_of([&] { connect_settings(std::string("sqlite:q.db\0.x", 14), env, std::nullopt); }),
              "Problem creating fully qualified path to Database file!");
    fs::remove_all(folder);
}

TEST_F(ConnectTest, TheKeyNeverAppearsInAnErrorText) {
    // A keyed open that fails in the engine, and one whose key is refused.
    const std::string db = open("enc.db");
    exec(db, "CREATE TABLE t (x)");
    bridge->close(std::nullopt);
    std::vector<std::string> texts;
    texts.push_back(error_of([&] { bridge->load(db, kOtherKey); }));
    texts.push_back(error_of([&] { bridge->load("sqlite:other.db", kKey + "00"); }));
    texts.push_back(error_of([&] { bridge->load("sqlite:", kKey); }));
    fs::create_directories(folder / "adir.db");
    texts.push_back(error_of([&] { bridge->load("sqlite:adir.db", kKey); }));
    for (const auto& t : texts) {
        EXPECT_NE(t, "");
        EXPECT_EQ(t.find(kKey), std::string::npos) << t;
        EXPECT_EQ(t.find(kOtherKey), std::string::npos) << t;
        EXPECT_EQ(t.find(kKey.substr(0, 16)), std::string::npos) << t;
    }
}

}  // namespace
}  // namespace qm::sql::testing
