// What the bridge's connections refuse, whichever way a statement arrives
// (execute, select, a numbered transaction), and that the rest still runs.
#include "sql/wrapper/guard.h"

#include "sql_fixture.h"

namespace qm::sql::testing {
namespace {

using GuardTest = SqlTest;

std::vector<std::string> files_under(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path().lexically_relative(dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(GuardTest, StatementsThatReachBeyondTheDatabaseAreRefused) {
    const std::string db = open("quillmer.db");
    exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    const Json journal = rows(db, "PRAGMA journal_mode");
    const fs::path outside = fresh_folder("outside");
    fs::create_directories(outside);
    const std::string x = (outside / "x.db").string(), v = (outside / "v.db").string();
    const std::pair<std::string, std::string> refused[] = {
        {"ATTACH DATABASE '" + x + "' AS x", "ATTACH"},
        {"attach '" + x + "' as x key ''", "ATTACH"},
        {"DETACH DATABASE main", "DETACH"},
        {"VACUUM INTO '" + v + "'", "VACUUM INTO"},
        {"  /* c */ -- line\n vacuum main into '" + v + "'", "VACUUM INTO"},
        {"VACUUM \"main\" INTO '" + v + "'", "VACUUM INTO"},
        {"PRAGMA rekey = 'abc'", "PRAGMA rekey"},
        {"PRAGMA hexrekey = '00'", "PRAGMA hexrekey"},
        {"PRAGMA key = 'abc'", "PRAGMA key"},
        {"PRAGMA main.KEY = 'abc'", "PRAGMA KEY"},
        {"PRAGMA writable_schema = ON", "PRAGMA writable_schema"},
        {"PRAGMA writable_schema", "PRAGMA writable_schema"},
        {"PRAGMA cipher_page_size = 1024", "PRAGMA cipher_page_size"},
        {"PRAGMA kdf_iter = 1", "PRAGMA kdf_iter"},
        {"SELECT load_extension('/tmp/x.so')", "load_extension"},
        {"SELECT 1; ATTACH '" + x + "' AS x", "ATTACH"},
        // Not a file, but it would stay attached on the pooled connection.
        {"ATTACH DATABASE '' AS x", "ATTACH"},
        {"ATTACH ':memory:' AS m", "ATTACH"},
        // What would stop backups or durability: an exclusive lock, a journal
        // other than the write-ahead log, no syncing.
        {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA locking_mode"},
        {"PRAGMA locking_mode", "PRAGMA locking_mode"},
        {"PRAGMA journal_mode=OFF", "PRAGMA journal_mode"},
        {"PRAGMA journal_mode = MEMORY", "PRAGMA journal_mode"},
        {"PRAGMA main.journal_mode=DELETE", "PRAGMA journal_mode"},
        {"PRAGMA journal_mode=TRUNCATE", "PRAGMA journal_mode"},
        {"PRAGMA synchronous=OFF", "PRAGMA synchronous"},
        {"PRAGMA synchronous = 0", "PRAGMA synchronous"},
        {"PRAGMA user_version = 7", "PRAGMA user_version"},
        {"PRAGMA wal_autocheckpoint = 0", "PRAGMA wal_autocheckpoint"},
        {"PRAGMA busy_timeout = 0", "PRAGMA busy_timeout"},
        {"PRAGMA cache_size = 1000000000", "PRAGMA cache_size"},
        {"PRAGMA foreign_keys = maybe", "PRAGMA foreign_keys"},
        {"PRAGMA cipher_provider", "PRAGMA cipher_provider"},
        {"PRAGMA no_such_pragma", "PRAGMA no_such_pragma"},
    };
    for (const auto& [sql, what] : refused) {
        const std::string expected = refusal_text(what);
        EXPECT_EQ(error_of([&] { exec(db, sql); }), expected) << sql;
        EXPECT_EQ(error_of([&] { rows(db, sql); }), expected) << sql;
        const auto tx = bridge->tx_begin(db, "main").get<std::uint64_t>();
        EXPECT_EQ(error_of([&] { bridge->tx_execute(tx, sql, Json::array()); }), expected) << sql;
        bridge->tx_rollback(tx);
    }
    EXPECT_EQ(files_under(outside), std::vector<std::string>{});
    // The journal and the lock are as they were.
    EXPECT_EQ(rows(db, "PRAGMA journal_mode"), journal);
    // The schema table stays read-only, and the key is the one it was opened with.
    EXPECT_NE(error_of([&] { exec(db, "UPDATE sqlite_master SET sql = 'x' WHERE name = 't'"); }), "");
    bridge->close(db);
    EXPECT_EQ(open("quillmer.db"), db);
    EXPECT_EQ(rows(db, "SELECT x FROM t"), Json::parse(R"([{"x":1}])"));
    fs::remove_all(outside);
}

TEST_F(GuardTest, WhatTheFrontEndSendsStillRuns) {
    const std::string db = open("quillmer.db");
    const char* allowed[] = {
        "PRAGMA foreign_keys = OFF", "PRAGMA foreign_keys", "PRAGMA foreign_key_check", "PRAGMA journal_mode",
        "PRAGMA wal_checkpoint(TRUNCATE)", "PRAGMA page_size", "PRAGMA page_count", "PRAGMA cipher_version",
        "PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous", "PRAGMA user_version",
        "SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()",
        "SELECT * FROM pragma_foreign_keys", "SELECT * FROM pragma_index_list('t')",
        "CREATE TABLE vacuum_into (into_ TEXT)", "INSERT INTO vacuum_into VALUES ('VACUUM INTO')",
        "SELECT * FROM pragma_table_info('vacuum_into')", "VACUUM", "VACUUM main", "DROP TABLE vacuum_into",
        "SELECT json_extract('{\"a\":1}', '$.a')",
    };
    for (const char* sql : allowed) EXPECT_EQ(error_of([&] { exec(db, sql); }), "") << sql;
}

TEST(GuardWordsTest, VacuumIntoIsToldByItsWords) {
    const std::pair<const char*, bool> cases[] = {
        {"VACUUM INTO 'x'", true},       {"vacuum\ninto 'x'", true}, {"VACUUM main INTO 'x'", true},
        {"VACUUM [main] INTO 'x'", true}, {"/**/VACUUM/**/INTO'x'", true}, {"VACUUM", false},
        {"VACUUM main", false},           {"SELECT 'VACUUM INTO'", false}, {"-- VACUUM INTO 'x'\nSELECT 1", false},
        {"VACUUMINTO", false},
    };
    for (const auto& [sql, into] : cases) EXPECT_EQ(is_vacuum_into(sql), into) << sql;
}

}  // namespace
}  // namespace qm::sql::testing
