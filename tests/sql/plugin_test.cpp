// The plugin as the host sees it: command names, argument reading, answers
// and failures as JSON, the calling window, and the exit event.
#include "sql_fixture.h"

#include "host/bridge.h"
#include "lib/app.h"

#include <thread>

namespace qm::sql::testing {
namespace {

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fresh_folder("plugin");
        plugin = std::make_unique<SqlPlugin>(std::make_shared<SqlBridge>(test_environment(folder)));
    }
    void TearDown() override {
        plugin.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Answer call(const std::string& command, Json args, const std::string& window = "main") {
        return call_plugin(*plugin, command, host::Payload::from_json(std::move(args)), window);
    }
    Json ok(const std::string& command, Json args, const std::string& window = "main") {
        Answer a = call(command, std::move(args), window);
        EXPECT_TRUE(a.ok) << command << ": " << a.value.dump();
        return a.value;
    }
    std::string failure(const std::string& command, Json args, const std::string& window = "main") {
        Answer a = call(command, std::move(args), window);
        EXPECT_FALSE(a.ok) << command << " answered " << a.value.dump();
        EXPECT_TRUE(a.value.is_string());
        return a.value.is_string() ? a.value.get<std::string>() : "";
    }
    fs::path folder;
    std::unique_ptr<SqlPlugin> plugin;
};

TEST_F(PluginTest, TheTenCommandsAnswerAsJson) {
    EXPECT_EQ(plugin->name(), "sql");
    const Json db = "sqlite:quillmer.db";
    EXPECT_EQ(ok("load", {{"db", db}, {"key", kKey}}), db);
    EXPECT_EQ(ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}}),
              Json::array({0, 0}));
    EXPECT_EQ(ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {"a"}}}),
              Json::array({1, 1}));
    EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}, {"values", Json::array()}}),
              Json::parse(R"([{"x":"a"}])"));
    const Json tx = ok("tx_begin", {{"db", db}});
    EXPECT_EQ(tx, 1);
    EXPECT_EQ(ok("tx_execute", {{"txId", tx}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {"b"}}}),
              Json::array({1, 2}));
    EXPECT_EQ(ok("tx_select", {{"txId", tx}, {"query", "SELECT count(*) AS n FROM t"}, {"values", Json::array()}}),
              Json::parse(R"([{"n":2}])"));
    EXPECT_EQ(ok("tx_commit", {{"txId", tx}}), Json(nullptr));
    EXPECT_EQ(ok("tx_rollback", {{"txId", tx}}), Json(nullptr));
    EXPECT_EQ(ok("tx_reap_all", Json::object()), 0);
    EXPECT_EQ(ok("close", {{"db", db}}), true);
    EXPECT_EQ(ok("close", Json::object()), true);
    EXPECT_EQ(ok("close", {{"db", nullptr}}), true);
}

// A text may not carry its transaction's COMMIT; `commit: true` has the bridge
// commit once the text has run, in the same call, from the begin with a first
// read, a read or a write; the number is then gone. A failed text commits
// nothing and leaves the transaction open for the caller's rollback.
TEST_F(PluginTest, ACommitAskedWithATextEndsTheTransactionOnlyOnceTheTextHasRun) {
    const Json db = "sqlite:quillmer.db";
    ok("load", {{"db", db}, {"key", kKey}});
    ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x UNIQUE)"}, {"values", Json::array()}});
    const auto count = [&] {
        return ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM t"}, {"values", Json::array()}})[0]["n"];
    };
    for (const std::string how : {"tx_execute", "tx_select", "tx_begin"}) {
        const Json before = count();
        Json tx;
        if (how == "tx_begin") {
            const Json begun = ok("tx_begin", {{"db", db}, {"query", "INSERT INTO t VALUES (random()) RETURNING x"},
                                               {"values", Json::array()}, {"commit", true}});
            tx = begun["txId"];
        } else {
            tx = ok("tx_begin", {{"db", db}});
            ok(how, {{"txId", tx}, {"query", "INSERT INTO t VALUES (random()) RETURNING x"}, {"values", Json::array()},
                     {"commit", true}});
        }
        EXPECT_EQ(count(), before.get<int>() + 1) << how;
        EXPECT_NE(failure("tx_execute", {{"txId", tx}, {"query", "SELECT 1"}, {"values", Json::array()}}), "") << how;
    }
    // A text that fails is not committed: its transaction stays open, and the rollback takes back what ran before it.
    const Json tx = ok("tx_begin", {{"db", db}});
    ok("tx_execute", {{"txId", tx}, {"query", "INSERT INTO t VALUES ('once')"}, {"values", Json::array()}});
    const Json before = count();
    failure("tx_execute", {{"txId", tx}, {"query", "INSERT INTO t VALUES ('once')"}, {"values", Json::array()}, {"commit", true}});
    ok("tx_rollback", {{"txId", tx}});
    EXPECT_EQ(count(), before);  // neither the first insert nor the refused one was committed
    // The COMMIT is still never taken from the text, flag or none.
    const Json other = ok("tx_begin", {{"db", db}});
    EXPECT_NE(failure("tx_execute", {{"txId", other}, {"query", "COMMIT"}, {"values", Json::array()}, {"commit", true}}), "");
    ok("tx_rollback", {{"txId", other}});
}

TEST_F(PluginTest, NamesAreMatchedExactly) {
    for (const std::string name : {"Load", "LOAD", "tx-begin", "txBegin", "load ", "migrate", ""}) {
        EXPECT_EQ(failure(name, {{"db", "sqlite:x.db"}}), "Command plugin:sql|" + name + " not found") << name;
    }
    EXPECT_FALSE(fs::exists(folder / "x.db"));
}

TEST_F(PluginTest, ArgumentsAreReadAndRefusedBeforeTheBodyRuns) {
    const std::string db = "sqlite:quillmer.db";
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {"load", Json::object(), "command load missing required key db"},
        {"load", {{"db", 5}}, "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
        {"load", {{"db", nullptr}}, "invalid args `db` for command `load`: invalid type: null, expected a string"},
        {"load", {{"db", db}, {"key", 12345}}, "invalid args `key` for command `load`: invalid type, expected a string"},
        {"execute", {{"db", db}, {"values", Json::array()}}, "command execute missing required key query"},
        {"execute", {{"db", db}, {"query", "SELECT 1"}}, "command execute missing required key values"},
        {"execute", {{"db", db}, {"query", "SELECT 1"}, {"values", "1"}},
         "invalid args `values` for command `execute`: invalid type: string \"1\", expected a sequence"},
        {"select", {{"query", "SELECT 1"}, {"values", Json::array()}}, "command select missing required key db"},
        {"tx_begin", Json::object(), "command tx_begin missing required key db"},
        {"tx_execute", {{"query", "SELECT 1"}, {"values", Json::array()}}, "command tx_execute missing required key txId"},
        {"tx_execute", {{"txId", -1}, {"query", "SELECT 1"}, {"values", Json::array()}},
         "invalid args `txId` for command `tx_execute`: invalid value: integer `-1`, expected u64"},
        {"tx_select", {{"txId", 1.5}, {"query", "SELECT 1"}, {"values", Json::array()}},
         "invalid args `txId` for command `tx_select`: invalid type: floating point `1.5`, expected u64"},
        {"tx_commit", {{"txId", "1"}}, "invalid args `txId` for command `tx_commit`: invalid type: string \"1\", expected u64"},
        {"tx_commit", {{"tx_id", 1}}, "command tx_commit missing required key txId"},
        {"tx_rollback", {{"txId", 2.0}}, "invalid args `txId` for command `tx_rollback`: invalid type: floating point `2.0`, expected u64"},
        {"tx_rollback", {{"txId", nullptr}}, "invalid args `txId` for command `tx_rollback`: invalid type: null, expected u64"},
        {"close", {{"db", true}}, "invalid args `db` for command `close`: invalid type: boolean `true`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.error) << c.command << " " << c.args.dump();
    // Nothing ran: no database was opened, no file made.
    EXPECT_TRUE(plugin->bridge().db_instances()->pools.empty());
    EXPECT_FALSE(fs::exists(folder));
    // The largest number is a valid number (that is not open).
    EXPECT_EQ(failure("tx_commit", {{"txId", Json::parse("18446744073709551615")}}),
              "transaction 18446744073709551615 is not open");
    EXPECT_EQ(failure("tx_commit", {{"txId", Json::parse("18446744073709551616")}}),
              "invalid args `txId` for command `tx_commit`: invalid type: floating point `1.8446744073709552e+19`, "
              "expected u64");
    // A bytes payload carries no keys.
    const Answer bytes = call_plugin(*plugin, "load", host::Payload::from_bytes({1, 2, 3}));
    EXPECT_EQ(bytes.value, "invalid args `db` for command `load`: command load expected a value for key db but the "
                           "IPC call used a bytes payload");
    EXPECT_EQ(call_plugin(*plugin, "tx_reap_all", host::Payload::from_bytes({7})).value, 0);
}

TEST_F(PluginTest, ErrorsArePlainStringsAndNeverTheUnusedKinds) {
    EXPECT_EQ(failure("execute", {{"db", "sqlite:quillmer.db"}, {"query", "SELECT 1"}, {"values", Json::array()}}),
              "database sqlite:quillmer.db not loaded");
    EXPECT_EQ(failure("load", {{"db", "sqlite:quillmer.db"}, {"key", kKey.substr(1)}}),
              "invalid encryption key: expected 64 hex chars");
    ok("load", {{"db", "sqlite:quillmer.db"}, {"key", kKey}});
    // Every storage class converts; no failure is about types or drivers.
    const Json r = ok("select", {{"db", "sqlite:quillmer.db"},
                                 {"query", "SELECT 1 AS i, 1.5 AS r, 'x' AS t, x'01' AS b, NULL AS n"},
                                 {"values", Json::array()}});
    EXPECT_EQ(r, Json::parse(R"([{"i":1,"r":1.5,"t":"x","b":[1],"n":null}])"));
}

TEST_F(PluginTest, TheKeyNeverAppearsInAnAnswer) {
    const std::string db = "sqlite:quillmer.db";
    ok("load", {{"db", db}, {"key", kKey}});
    ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}});
    ok("close", Json::object());
    std::vector<std::string> texts;
    texts.push_back(failure("load", {{"db", db}, {"key", kOtherKey}}));
    texts.push_back(failure("load", {{"db", db}, {"key", kOtherKey + "a"}}));
    texts.push_back(failure("load", {{"db", db}, {"key", Json::array({kOtherKey})}}));
    texts.push_back(failure("load", {{"db", "sqlite:../x.db"}, {"key", kOtherKey}}));
    texts.push_back(failure("load", {{"db", "nosql"}, {"key", kOtherKey}}));
    for (const auto& t : texts) {
        EXPECT_EQ(t.find(kOtherKey), std::string::npos) << t;
        EXPECT_EQ(t.find(kKey), std::string::npos) << t;
    }
}

TEST_F(PluginTest, ABeginCanCarryTheFirstRead) {
    const std::string db = "sqlite:quillmer.db";
    ok("load", {{"db", db}, {"key", kKey}});
    ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}});
    ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES ('a')"}, {"values", Json::array()}});
    const Json begun = ok("tx_begin", {{"db", db}, {"query", "SELECT x FROM t WHERE x = ?"}, {"values", {"a"}}});
    EXPECT_EQ(begun.at("rows"), Json::parse(R"([{"x":"a"}])"));
    const Json tx = begun.at("txId");
    ok("tx_execute", {{"txId", tx}, {"query", "INSERT INTO t VALUES ('b')"}, {"values", Json::array()}});
    EXPECT_EQ(ok("tx_commit", {{"txId", tx}}), Json(nullptr));
    EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS n FROM t"}, {"values", Json::array()}}),
              Json::parse(R"([{"n":2}])"));

    // A failing first read answers its failure and leaves nothing open:
    // the write lock is free for the next transaction at once.
    EXPECT_NE(failure("tx_begin", {{"db", db}, {"query", "SELECT nope FROM t"}, {"values", Json::array()}})
                  .find("no such column"),
              std::string::npos);
    EXPECT_TRUE(plugin->bridge().transactions()->open.empty());
    const Json next = ok("tx_begin", {{"db", db}});
    ok("tx_execute", {{"txId", next}, {"query", "INSERT INTO t VALUES ('c')"}, {"values", Json::array()}});
    EXPECT_EQ(ok("tx_commit", {{"txId", next}}), Json(nullptr));
    EXPECT_EQ(failure("tx_begin", {{"db", db}, {"query", "SELECT 1"}}), "command tx_begin missing required key values");
}

TEST_F(PluginTest, TheCallingWindowDecidesWhatIsReaped) {
    const std::string db = "sqlite:quillmer.db";
    ok("load", {{"db", db}, {"key", kKey}});
    ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}});
    const Json sale = ok("tx_begin", {{"db", db}}, "main");
    ok("tx_execute", {{"txId", sale}, {"query", "INSERT INTO t VALUES ('sale')"}, {"values", Json::array()}});
    // The assistant window loads the database and reaps once, as each page does.
    EXPECT_EQ(ok("load", {{"db", db}, {"key", kKey}}, "ivra"), db);
    EXPECT_EQ(ok("tx_reap_all", Json::object(), "ivra"), 0);
    EXPECT_EQ(ok("tx_commit", {{"txId", sale}}, "main"), Json(nullptr));
    EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT x FROM t"}, {"values", Json::array()}}, "ivra"),
              Json::parse(R"([{"x":"sale"}])"));
}

TEST_F(PluginTest, ExitRollsBackOpenTransactionsAndClosesEveryPool) {
    const std::string db = "sqlite:quillmer.db";
    ok("load", {{"db", db}, {"key", kKey}});
    ok("execute", {{"db", db}, {"query", "CREATE TABLE t (x)"}, {"values", Json::array()}});
    ok("execute", {{"db", db}, {"query", "INSERT INTO t VALUES ('committed')"}, {"values", Json::array()}});
    const Json tx = ok("tx_begin", {{"db", db}});
    ok("tx_execute", {{"txId", tx}, {"query", "INSERT INTO t VALUES ('open at exit')"}, {"values", Json::array()}});
    auto pool = plugin->bridge().db_instances()->pools.at(db);

    plugin->on_exit();
    EXPECT_TRUE(plugin->bridge().transactions()->open.empty());
    EXPECT_TRUE(plugin->bridge().db_instances()->pools.empty());
    EXPECT_TRUE(pool->is_closed());
    EXPECT_EQ(pool->size(), 0u);
    // Calls after the exit are refused, not run.
    EXPECT_EQ(failure("load", {{"db", db}, {"key", kKey}}), "the database bridge is shutting down");

    // What was open at exit was rolled back, not committed.
    SqlBridge after(test_environment(folder));
    after.load(db, kKey);
    EXPECT_EQ(after.select(db, "SELECT x FROM t", Json::array()), Json::parse(R"([{"x":"committed"}])"));
}

TEST_F(PluginTest, SetupRegistersTheStatesAndOpensNothing) {
    App app;
    SqlPlugin registered(app);
    EXPECT_TRUE(app.states.has<DbInstances>());
    EXPECT_TRUE(app.states.has<Transactions>());
    EXPECT_TRUE(app.states.has<PendingMigrations>());
    EXPECT_TRUE(app.states.get<DbInstances>().pools.empty());
    EXPECT_TRUE(app.states.get<PendingMigrations>().lists.empty());
    EXPECT_EQ(app.states.get<Transactions>().counter.load(), 0u);
    EXPECT_EQ(&app.states.get<DbInstances>(), registered.bridge().db_instances().get());
}

TEST(PluginConfigTest, NullMeansTheDefaultsAndOnlyPreloadIsRead) {
    EXPECT_TRUE(read_plugin_config(nullptr).preload.empty());
    EXPECT_EQ(read_plugin_config(Json::parse(R"({"preload":["sqlite:a.db","sqlite:b.db"],"other":1})")).preload,
              (std::vector<std::string>{"sqlite:a.db", "sqlite:b.db"}));
    EXPECT_TRUE(read_plugin_config(Json::object()).preload.empty());
    for (const char* bad : {R"("sqlite:a.db")", R"({"preload":"sqlite:a.db"})", R"({"preload":[1]})", "[]"})
        EXPECT_THROW(read_plugin_config(Json::parse(bad)), std::invalid_argument) << bad;

    // A preloaded database is open after setup, without a key.
    const fs::path folder = fresh_folder("preload");
    {
        SqlBridge b(test_environment(folder), Json::parse(R"({"preload":["sqlite:pre.db"]})"));
        EXPECT_EQ(b.execute("sqlite:pre.db", "CREATE TABLE t (x)", Json::array()), Json::array({0, 0}));
    }
    EXPECT_THROW(SqlBridge(test_environment(folder), Json::parse(R"({"preload":["nosql"]})")), SqlPluginError);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qm::sql::testing
