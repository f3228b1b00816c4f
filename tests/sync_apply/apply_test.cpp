// Applying pulled events on a real SQLCipher file: a batch stops at its first
// failing event or at a newer schema, events are stored once, attempts are
// counted only for failures of the event itself, set-aside events are stored
// without running, and the list is read strictly.
#include "sync_fixture.h"
#include "sync_apply/retry.h"

#include <algorithm>
#include <thread>

namespace qm::testing {
namespace {

using sync_apply::SyncEvent;

TEST(ApplyPulledEvents, TheThirdOfFiveFailingStopsTheBatchAfterKeepingTheFirstTwo) {
    SyncDb t;
    std::vector<SyncEvent> events;
    for (int i = 0; i < 5; ++i) events.push_back(event("e" + std::to_string(i), 20 + i, {product_insert("p" + std::to_string(i))}));
    events[2].payload = payload_of({{"INSERT INTO products (id, nope) VALUES (?, ?)", Json::array({"x", 1})}});
    auto r = t.apply(events);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->applied, 2u);
    EXPECT_EQ(r->failed, 1u);
    EXPECT_EQ(r->held_back, 2u);
    EXPECT_EQ(r->failed_event_id, "e2");
    EXPECT_EQ(r->failed_attempts, 1u);
    EXPECT_FALSE(r->failed_transient);
    EXPECT_EQ(r->last_server_seq, 21);
    EXPECT_EQ(t.column("SELECT id FROM event_log ORDER BY id"), (std::vector<std::string>{"e0", "e1"}));
    EXPECT_EQ(t.column("SELECT id FROM products ORDER BY id"), (std::vector<std::string>{"p0", "p1"}));
    EXPECT_EQ(t.one("SELECT pulled_from || '|' || apply_failed || '|' || pushed_at FROM event_log WHERE id = 'e0'"),
              "device-other|0|2026-12-01 10:00:00");
    EXPECT_EQ(r->affected_tables, (std::set<std::string>{"products"}));

    // Two more failures of the same event count up; the reason is cut, the
    // report's text is whole.
    events[2].payload = payload_of({{"INSERT INTO products (id, " + std::string(800, 'z') + ") VALUES (?, ?)",
                                     Json::array({"x", 1})}});
    auto again = t.apply({events[2]});
    ASSERT_TRUE(again);
    again = t.apply({events[2]});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->failed_attempts, 3u);
    EXPECT_GT(again->first_error->size(), 500u);
    EXPECT_EQ(t.one("SELECT length(last_error) FROM pull_apply_attempts WHERE event_id = 'e2'"), "500");
    EXPECT_TRUE(t.logged("[sync apply] event e2 failed (attempt 3"));
}

// Another device's changes are kept through a power cut as the shop's own are: the connection that applies them
// syncs the log at each commit, whatever it was set to before.
TEST(ApplyPulledEvents, TheConnectionApplyingEventsSyncsEachCommit) {
    SyncDb t;
    t.run("PRAGMA synchronous=NORMAL");
    ASSERT_EQ(t.one("PRAGMA synchronous"), "1");
    auto r = t.apply({event("e0", 20, {product_insert("p0")})});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->applied, 1u);
    EXPECT_GE(std::stoi(t.one("PRAGMA synchronous")), 2);
}

// A failing event after healed and set-aside ones: the events before it
// stand with their heals, the failing one leaves nothing of its first
// statement, and every log line is written once, as when the batch lands.
TEST(ApplyPulledEvents, AFailureAfterHealedAndSetAsideEventsKeepsTheirsAndLogsEachLineOnce) {
    SyncDb t;
    t.run("INSERT INTO products (id, business_id, name) VALUES ('p0', 'biz', 'kept')");
    auto set_aside = event("e2", 32, {product_insert("p2")});
    set_aside.quarantine = true;
    const std::vector<SyncEvent> events = {
        event("e0", 30, {product_insert("p1")}),
        event("e1", 31, {product_insert("p0", "", "again")}),
        set_aside,
        event("e3", 33, {product_insert("p3"), {"INSERT INTO products (id, nope) VALUES (?, ?)", Json::array({"x", 1})}}),
        event("e4", 34, {product_insert("p4")}),
    };
    const auto times = [&](const std::string& part) {
        return std::count_if(t.log.begin(), t.log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    auto r = t.apply(events);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->applied, 2u);
    EXPECT_EQ(r->quarantined, 1u);
    EXPECT_EQ(r->failed, 1u);
    EXPECT_EQ(r->held_back, 1u);
    EXPECT_EQ(r->failed_event_id, "e3");
    EXPECT_EQ(r->failed_attempts, 1u);
    EXPECT_EQ(r->last_server_seq, 32);
    EXPECT_EQ(r->affected_tables, (std::set<std::string>{"products"}));
    EXPECT_EQ(t.column("SELECT id || ':' || apply_failed FROM event_log ORDER BY id"),
              (std::vector<std::string>{"e0:0", "e1:0", "e2:1"}));
    EXPECT_EQ(t.column("SELECT id || ':' || name FROM products ORDER BY id"), (std::vector<std::string>{"p0:kept", "p1:n"}));
    EXPECT_EQ(times("event e1: row already present"), 1);
    EXPECT_EQ(times("event e2 (products) quarantined"), 1);
    EXPECT_EQ(times("event e3 failed (attempt 1"), 1);
    EXPECT_EQ(t.log.size(), 3u);

    // The same kinds of events landing whole: each line once, and the count of
    // the event that failed before cleared by its landing.
    t.log.clear();
    auto healed = events[1];
    healed.id = "e5";
    auto aside = set_aside;
    aside.id = "e6";
    auto fixed = event("e3", 33, {product_insert("p3")});
    auto landed = t.apply({fixed, events[4], healed, aside});
    ASSERT_TRUE(landed) << landed.error();
    EXPECT_EQ(landed->applied, 3u);
    EXPECT_EQ(landed->quarantined, 1u);
    EXPECT_EQ(landed->failed, 0u);
    EXPECT_EQ(t.one("SELECT COUNT(*) FROM pull_apply_attempts"), "0");
    EXPECT_EQ(t.column("SELECT id FROM products ORDER BY id"), (std::vector<std::string>{"p0", "p1", "p3", "p4"}));
    EXPECT_EQ(times("event e5: row already present"), 1);
    EXPECT_EQ(times("event e6 (products) quarantined"), 1);
    EXPECT_EQ(t.log.size(), 2u);
}

TEST(ApplyPulledEvents, EventsSendingOneTextReuseItsStatementWithTheirOwnValuesUnderTheSameRules) {
    SyncDb t;
    const std::pair<std::string, Json> name_edit = {R"(UPDATE "products" SET "name" = ? WHERE "products"."id" = ?)",
                                                    Json::array({"renamed", "p1"})};
    auto ghost_edit = name_edit;
    ghost_edit.second = Json::array({"x", "ghost"});
    // The same INSERT text four times: new values each time, a duplicate id healed on the kept statement,
    // and a write the rules refuse after them all.
    auto r = t.apply({event("e0", 50, {product_insert("p0", "A")}), event("e1", 51, {product_insert("p1", "B"), name_edit}),
                      event("e2", 52, {product_insert("p0", "A")}), event("e3", 53, {product_insert("p2", "C")}),
                      event("e4", 54, {{"DELETE FROM event_log", Json::array()}})});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->applied, 4u);
    EXPECT_EQ(r->failed_event_id, "e4");
    EXPECT_EQ(t.column("SELECT id || ':' || name || ':' || sku FROM products ORDER BY id"),
              (std::vector<std::string>{"p0:n:A", "p1:renamed:B", "p2:n:C"}));
    EXPECT_TRUE(t.logged("re-applied as INSERT OR IGNORE"));
    EXPECT_EQ(t.column("SELECT id FROM event_log ORDER BY id"), (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
    // A kept UPDATE that matches nothing as an event's first statement still fails that event.
    auto ghost = t.apply({event("e5", 55, {name_edit}), event("e6", 56, {ghost_edit})});
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->applied, 1u);
    EXPECT_EQ(ghost->failed_event_id, "e6");
}

TEST(ApplyPulledEvents, ANewerSchemaFirstHoldsBackTheWholeListAndStoresNothing) {
    SyncDb t;
    auto r = t.apply({event("new", 30, {product_insert("p1")}, 21), event("old", 31, {product_insert("p2")})});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->update_required);
    EXPECT_EQ(r->held_back, 2u);
    EXPECT_EQ(r->failed, 0u);
    EXPECT_EQ(t.one("SELECT COUNT(*) FROM event_log"), "0");
    EXPECT_EQ(r->last_server_seq, 10);
}

TEST(ApplyPulledEvents, AnEventStoredBeforeIsSkippedAndOnlyItsMissingServerFieldsFilled) {
    SyncDb t;
    t.run("INSERT INTO event_log (id, business_id, device_id, seq, entity_type, entity_id, op, payload, applied_at) "
          "VALUES ('mine', 'biz', 'device-me', 3, 'products', '', 'INSERT', '{\"statements\":[]}', '2026-01-01 00:00:00')");
    t.run("INSERT INTO event_log (id, business_id, device_id, seq, entity_type, entity_id, op, payload, applied_at, "
          "server_seq, server_at, pushed_at) VALUES ('acked', 'biz', 'device-me', 4, 'products', '', 'INSERT', "
          "'{\"statements\":[]}', '2026-01-01 00:00:00', 7, 'kept', 'kept')");
    auto mine = event("mine", 40, {product_insert("never")});
    mine.server_at = "2026-12-02 00:00:00";
    auto acked = event("acked", 41, {});
    acked.server_at = "other";
    auto twice = event("twice", 42, {product_insert("p1")});
    auto r = t.apply({mine, acked, twice, twice});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->skipped, 3u);
    EXPECT_EQ(r->applied, 1u);
    EXPECT_EQ(t.one("SELECT server_seq || '|' || server_at || '|' || pushed_at FROM event_log WHERE id = 'mine'"),
              "40|2026-12-02 00:00:00|2026-12-02 00:00:00");
    EXPECT_EQ(t.one("SELECT server_seq || '|' || server_at || '|' || pushed_at FROM event_log WHERE id = 'acked'"),
              "7|kept|kept");
    EXPECT_EQ(t.one("SELECT COUNT(*) FROM products WHERE id = 'never'"), "0");
    EXPECT_EQ(r->last_server_seq, 42);
}

TEST(ApplyPulledEvents, AFlaggedEventIsStoredWithoutRunningAndItsCounterCleared) {
    SyncDb t;
    t.run("INSERT INTO pull_apply_attempts VALUES ('bad', 5, '2026-01-01 00:00:00', 'old')");
    auto bad = event("bad", std::nullopt, {});
    bad.payload = "not json";
    bad.quarantine = true;
    auto r = t.apply({bad});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->quarantined, 1u);
    EXPECT_EQ(t.one("SELECT apply_failed FROM event_log WHERE id = 'bad'"), "1");
    EXPECT_EQ(t.one("SELECT COUNT(*) FROM pull_apply_attempts"), "0");
    EXPECT_EQ(r->last_server_seq, 10) << "an event without server_seq leaves the cursor";
    auto again = t.apply({bad});
    EXPECT_EQ(again->skipped, 1u);
    EXPECT_EQ(again->quarantined, 0u);
}

// A database holding its business takes no event of another one: such an
// event is set aside as it came, its statements never run, it is counted
// with the set-aside ones and the retry never runs it either. A database
// holding no business yet (a device joining one) takes them all.
TEST(ApplyPulledEvents, AnEventOfAnotherBusinessIsSetAsideAndNeverRun) {
    SyncDb t;
    t.run("ALTER TABLE meta ADD COLUMN business_id TEXT");
    t.run("UPDATE meta SET business_id = 'biz'");
    auto foreign = event("e1", 41, {product_insert("p-foreign")});
    foreign.business_id = "biz-other";
    auto r = t.apply({event("e0", 40, {product_insert("p-own")}), foreign, event("e2", 42, {product_insert("p-own2")})});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->applied, 2u);
    EXPECT_EQ(r->quarantined, 1u);
    EXPECT_EQ(r->failed, 0u);
    EXPECT_EQ(r->last_server_seq, 42);
    EXPECT_EQ(t.column("SELECT id FROM products ORDER BY id"), (std::vector<std::string>{"p-own", "p-own2"}));
    EXPECT_EQ(t.column("SELECT id || ':' || business_id || ':' || apply_failed FROM event_log ORDER BY id"),
              (std::vector<std::string>{"e0:biz:0", "e1:biz-other:1", "e2:biz:0"}));
    EXPECT_TRUE(t.logged("[sync apply] event e1 (products) set aside: of business biz-other, not this database's business biz"));

    auto healed = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(healed) << healed.error();
    EXPECT_EQ(healed->healed, 0u);
    EXPECT_EQ(t.column("SELECT id FROM products ORDER BY id"), (std::vector<std::string>{"p-own", "p-own2"}));
    EXPECT_EQ(t.one("SELECT apply_failed FROM event_log WHERE id = 'e1'"), "1");

    // Without a business of its own the database takes the business's events, as a joining device does.
    SyncDb joining;
    joining.run("ALTER TABLE meta ADD COLUMN business_id TEXT");
    auto joined = joining.apply({foreign});
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->applied, 1u);
    EXPECT_EQ(joining.column("SELECT id FROM products"), (std::vector<std::string>{"p-foreign"}));
}

TEST(ApplyPulledEvents, ValuesBindAsTheFormatSays) {
    SyncDb t;
    auto r = t.apply({event("v", 11, {{"INSERT INTO products (id, business_id, name, price, note) VALUES (?, ?, ?, ?, ?)",
                                       Json::parse(R"(["v1", "biz", {"a": 1}, 18446744073709551615, [1, 2]])")},
                                      {"UPDATE products SET sku = ? WHERE id = ?", Json::array({true, "v1"})},
                                      {"UPDATE products SET price = price WHERE id = 'v1'", nullptr}})});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->applied, 1u) << r->first_error.value_or("");
    EXPECT_EQ(t.one("SELECT typeof(name) || typeof(price) || typeof(note) || sku FROM products"), "nullrealnull1");
}

TEST(ApplyPulledEvents, AWriterHoldingTheLockPastFiveSecondsFailsTheCallAndSpendsNoAttempt) {
    SyncDb t;
    auto other = db_crypto::open_db_with_key(t.path, kKey);
    ASSERT_TRUE(other);
    ASSERT_TRUE(sync_apply::exec(other->get(), "BEGIN IMMEDIATE"));
    auto r = sync_apply::apply_pulled_events(t.path, kKey, {event("e1", 50, {product_insert("p1")})}, kMe);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("locked"), std::string::npos) << r.error();
    ASSERT_TRUE(sync_apply::exec(other->get(), "ROLLBACK"));
    EXPECT_EQ(t.one("SELECT COUNT(*) FROM pull_apply_attempts"), "0");
    EXPECT_EQ(t.one("SELECT COUNT(*) FROM event_log"), "0");
    auto later = sync_apply::apply_pulled_events(t.path, kKey, {event("e1", 50, {product_insert("p1")})}, kMe);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->applied, 1u);
}

TEST(ApplyPulledEvents, ATransientStatementFailureReportsTheStoredCountWithoutSpendingOne) {
    SyncDb t;
    t.run("INSERT INTO pull_apply_attempts VALUES ('busy', 2, '2026-01-01 00:00:00', 'x')");
    // The replay's connection is in a deferred transaction (as in the retry)
    // while another writer holds the lock: its write waits 5 s and is busy.
    auto other = db_crypto::open_db_with_key(t.path, kKey);
    ASSERT_TRUE(other);
    t.run("PRAGMA busy_timeout=5000");
    ASSERT_TRUE(sync_apply::exec(other->get(), "BEGIN IMMEDIATE"));
    t.run("BEGIN DEFERRED");
    sync_apply::AffectedTables tables;
    auto err = sync_apply::replay_event_payload(t.db.get(), "busy", 20, 20, payload_of({product_insert("p")}), tables);
    t.run("ROLLBACK");
    ASSERT_TRUE(sync_apply::exec(other->get(), "ROLLBACK"));
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->transient) << err->message;
    EXPECT_EQ(sync_apply::read_apply_attempts(t.db.get(), "busy"), 2u);
}

TEST(ReadSyncEvents, AMissingRepeatedOrIllTypedKeyRefusesTheWholeListNamingTheKey) {
    const std::string good =
        R"({"id":"a","business_id":"b","device_id":"d","seq":1,"entity_type":"t","entity_id":"","op":"INSERT",)"
        R"("payload":"{}","applied_at":"x")";
    struct Case {
        std::string event, names;
    };
    const Case cases[] = {
        {R"({"id":"a","business_id":"b","device_id":"d","entity_type":"t","entity_id":"","op":"INSERT","payload":"{}","applied_at":"x"})",
         "`seq`"},
        {good + R"(,"seq":2})", "duplicate field `seq`"},
        {R"({"id":"a","business_id":"b","device_id":"d","seq":"1","entity_type":"t","entity_id":"","op":"INSERT","payload":"{}","applied_at":"x"})",
         "seq"},
        {good + R"(,"quarantine":"yes"})", "quarantine"},
    };
    for (const auto& c : cases) {
        auto r = sync_apply::read_sync_events(R"({"events":[)" + good + "}," + c.event + "]}");
        ASSERT_FALSE(r) << c.event;
        EXPECT_NE(r.error().find(c.names), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("events[1]"), std::string::npos) << r.error();
    }
    auto ok = sync_apply::read_sync_events(R"({"events":[)" + good + R"(,"known_bad":true,"server_seq":null}]})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ((*ok)[0].schema_version, 0);
    EXPECT_FALSE((*ok)[0].quarantine);
    EXPECT_FALSE((*ok)[0].server_seq);
}

}  // namespace
}  // namespace qm::testing
