// Retrying set-aside events: the guard proves an UPDATE or DELETE is still the
// latest write in effect on its row before it runs, replays only the fields
// nothing newer wrote, resolves an UPDATE whose every field was rewritten, and
// runs up to four passes so that a chain of events heals in one call.
#include "sync_fixture.h"

namespace qm::testing {
namespace {

// A pulled event stored set aside, or (pulled_from null) a local one.
void store(SyncDb& t, const std::string& id, std::int64_t server_seq, const std::string& op, const std::string& row,
           const std::vector<std::pair<std::string, Json>>& statements, int apply_failed = 1,
           const char* pulled_from = "'device-other'", std::int64_t schema = 20) {
    // One number, ?2, fills both seq and server_seq, so it alone sets the event's place in the
    // order. pulled_from is spliced in as SQL text instead of being bound, which is why its
    // default carries its own quotes and why a caller can pass a bare NULL.
    sync_apply::Stmt s(t.db.get(),
                       "INSERT INTO event_log (id, business_id, device_id, seq, entity_type, entity_id, op, payload, "
                       "applied_at, server_seq, schema_version, apply_failed, pulled_from) VALUES (?1, 'biz', 'd', ?2, "
                       "'products', ?3, ?4, ?5, 'now', ?2, ?6, ?7, " + std::string(pulled_from) + ")");
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // failure is recorded and the test runs on.
    ASSERT_TRUE(s.ok()) << sqlite3_errmsg(t.db.get());
    s.bind(1, id).bind(2, std::optional(server_seq)).bind(3, row).bind(4, op).bind(5, payload_of(statements));
    s.bind(6, std::optional(schema)).bind(7, std::optional<std::int64_t>(apply_failed));
    ASSERT_EQ(s.run(), SQLITE_DONE) << sqlite3_errmsg(t.db.get());
}

// Builds one UPDATE and its values in matching order: the fields first, then the row id for the
// WHERE. For row p1 and the field name = "x" the SQL is UPDATE "products" SET "name" = ? WHERE
// "products"."id" = ? with the values ["x", "p1"]. With no fields the SET list would be empty and
// the SQL invalid.
std::pair<std::string, Json> set_fields(const std::string& row, const std::vector<std::pair<std::string, Json>>& fields) {
    std::string sql = R"(UPDATE "products" SET )";
    Json params = Json::array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        sql += (i ? ", " : "") + std::string("\"") + fields[i].first + "\" = ?";
        params.push_back(fields[i].second);
    }
    params.push_back(row);
    return {sql + R"( WHERE "products"."id" = ?)", params};
}

// The stored row has apply_failed 1 like a real candidate, and only its null pulled_from keeps it
// out. Both counts at 0 show it was neither run nor resolved.
TEST(RetryQuarantined, NothingSetAsideAnswersAnEmptyReportAndLocalRowsAreNeverCandidates) {
    SyncDb t;
    store(t, "local", 5, "INSERT", "p1", {product_insert("p1")}, 1, "NULL");
    auto r = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->retried, 0u);
    EXPECT_EQ(r->healed, 0u);
    EXPECT_TRUE(r->healed_ids.empty());
    EXPECT_TRUE(r->affected_tables.empty());
}

// u1 wrote name and price, and u2, later and in effect, wrote price again. The replay must cut u1
// down to name: price stays 300 and does not fall back to u1's 200.
TEST(RetryQuarantined, AnUpdateReplaysOnlyTheFieldsNothingNewerWrote) {
    SyncDb t;
    t.run("INSERT INTO products (id, business_id, name, price) VALUES ('p1', 'biz', 'old', 100)");
    store(t, "u1", 5, "UPDATE", "p1", {set_fields("p1", {{"name", "from u1"}, {"price", 200}})});
    // store() writes to event_log alone, so u2's effect on the row is made by hand here. Without
    // it price would still be 100.
    t.run("UPDATE products SET price = 300 WHERE id = 'p1'");
    // The last argument, apply_failed 0, marks u2 as in effect, and its number 6 places it after
    // u1's 5. Both are needed for it to count as a newer write.
    store(t, "u2", 6, "UPDATE", "p1", {set_fields("p1", {{"price", 300}})}, 0);
    auto r = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->retried, 1u);
    EXPECT_EQ(r->healed, 1u);
    EXPECT_EQ(r->healed_ids, std::vector<std::string>{"u1"});
    EXPECT_EQ(t.one("SELECT name || '|' || price FROM products"), "from u1|300");
    EXPECT_EQ(t.one("SELECT apply_failed FROM event_log WHERE id = 'u1'"), "0");
    EXPECT_EQ(r->affected_tables, (std::set<std::string>{"products"}));
}

// Each case sets aside one event "ev" with number 5 in a fresh database, optionally adds a later
// write, and compares the outcome with the expected reason.
TEST(RetryQuarantined, TheGuardKeepsAsideWhatItCannotProveSafe) {
    struct Case {
        const char* name;
        const char* op;
        std::pair<std::string, Json> statement;
        bool later_local_write;  // a local, not yet pushed write to the row
        bool later_set_aside;    // a later pulled event that is itself set aside
        const char* reason;      // empty: the event heals
        // Last and defaulted, so that a case names a schema only when it differs from the
        // database's version 20.
        std::int64_t schema = 20;
    };
    const Case cases[] = {
        {"a DELETE with a later write", "DELETE", {R"(DELETE FROM "products" WHERE "products"."id" = ?)", Json::array({"p1"})},
         true, false, "1 later event(s) write to the same row"},
        {"a later event that is itself set aside does not count", "DELETE",
         {R"(DELETE FROM "products" WHERE "products"."id" = ?)", Json::array({"p1"})}, false, true, ""},
        {"an UPDATE of a row that is not here", "UPDATE", set_fields("ghost", {{"name", "x"}}), false, false,
         "no products row ghost here"},
        {"a newer schema", "UPDATE", set_fields("p1", {{"name", "x"}}), false, false, "captured on schema v21 \xE2\x80\x94 this build is v20", 21},
    };
    for (const auto& c : cases) {
        SyncDb t;
        t.run("INSERT INTO products (id, business_id, name) VALUES ('p1', 'biz', 'n')");
        // The target row follows from the wording of the case's name: a name containing "not here"
        // stores the event for "ghost", any other for p1. Renaming a case can therefore change
        // what it tests.
        const std::string row = std::string(c.name).find("not here") != std::string::npos ? "ghost" : "p1";
        store(t, "ev", 5, c.op, row, {c.statement}, 1, "'device-other'", c.schema);
        // store() takes a plain number, so the local event goes in with 0 and gets its null a few
        // lines below. Left at 0 it would sort before ev's 5.
        if (c.later_local_write) store(t, "mine", 0, "UPDATE", "p1", {set_fields("p1", {{"note", "x"}})}, 0, "NULL");
        // Number 9 comes after ev's 5, but with apply_failed 1 this write never reached the row,
        // so it must not hold the DELETE back. It is a candidate of the same call too, which is
        // why the check below looks for "ev" alone.
        if (c.later_set_aside) store(t, "aside", 9, "UPDATE", "p1", {set_fields("p1", {{"note", "x"}})}, 1);
        // A null server_seq marks a write the server has not numbered yet, and the guard has to
        // treat it as later than ev. In cases without "mine" this matches no row and does nothing.
        t.run("UPDATE event_log SET server_seq = NULL WHERE id = 'mine'");
        auto r = sync_apply::heal_quarantined_events(t.db.get());
        ASSERT_TRUE(r) << c.name;
        const bool healed = std::find(r->healed_ids.begin(), r->healed_ids.end(), "ev") != r->healed_ids.end();
        EXPECT_EQ(healed, std::string(c.reason).empty()) << c.name;
        if (*c.reason) {
            EXPECT_TRUE(t.logged(std::string("quarantined event ev (products) stays set aside \xE2\x80\x94 ") + c.reason))
                << c.name;
            // The row must survive a refusal, which for the DELETE case proves that the statement
            // did not run.
            EXPECT_EQ(t.one("SELECT COUNT(*) FROM products WHERE id = 'p1'"), "1") << c.name;
        }
    }
}

// u1 wrote name only, and u2 rewrote it, so no field is left to replay. The event still counts as
// healed, while retried stays 0 and no table is reported, since no statement ran.
TEST(RetryQuarantined, AnUpdateWhoseEveryFieldWasRewrittenIsResolvedWithoutRunning) {
    SyncDb t;
    t.run("INSERT INTO products (id, business_id, name) VALUES ('p1', 'biz', 'newest')");
    store(t, "u1", 5, "UPDATE", "p1", {set_fields("p1", {{"name", "stale"}})});
    store(t, "u2", 6, "UPDATE", "p1", {set_fields("p1", {{"name", "newest"}})}, 0);
    auto r = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->retried, 0u);
    EXPECT_EQ(r->healed, 1u);
    EXPECT_EQ(t.one("SELECT name FROM products"), "newest");
    EXPECT_TRUE(r->affected_tables.empty());
}

// In the first pass a finds no row p1 and waits, b creates the row, and broken fails on an unknown
// column. The second pass can then apply a.
TEST(RetryQuarantined, AChainHealsInTheSecondPassAndFailuresArePrintedOnce) {
    SyncDb t;
    // a edits a row that only b (later in the order) creates.
    store(t, "a", 5, "UPDATE", "p1", {set_fields("p1", {{"name", "from a"}})});
    store(t, "b", 6, "INSERT", "p1", {product_insert("p1", "", "from b")});
    store(t, "broken", 7, "INSERT", "p9", {{"INSERT INTO products (id, nope) VALUES (?, ?)", Json::array({"p9", 1})}});
    // Both events start with an attempts row. Healing b has to delete its row, while the one for
    // broken must stay.
    t.run("INSERT INTO pull_apply_attempts VALUES ('broken', 5, 'x', 'y'), ('b', 5, 'x', 'y')");
    auto r = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(r) << r.error();
    // The ids come in the order of healing, not of server_seq: b in the first pass, a in the
    // second.
    EXPECT_EQ(r->healed_ids, (std::vector<std::string>{"b", "a"}));
    // The three are b, broken and a, each counted once even though the call makes several passes.
    EXPECT_EQ(r->retried, 3u);
    // b has the higher number and also sets name, yet a's value is expected to win, so an INSERT
    // must not count as a newer write to the field.
    EXPECT_EQ(t.one("SELECT name FROM products WHERE id = 'p1'"), "from a");
    EXPECT_EQ(t.column("SELECT event_id FROM pull_apply_attempts"), std::vector<std::string>{"broken"});
    EXPECT_EQ(t.one("SELECT apply_failed FROM event_log WHERE id = 'broken'"), "1");
    // Lines are counted because logged() would also be satisfied by a message repeated in each
    // pass.
    const auto count = std::count_if(t.log.begin(), t.log.end(), [](const std::string& l) {
        return l.find("event broken still cannot apply") != std::string::npos;
    });
    EXPECT_EQ(count, 1);
    const auto aside = std::count_if(t.log.begin(), t.log.end(), [](const std::string& l) {
        return l.find("event a (products) stays set aside") != std::string::npos;
    });
    EXPECT_EQ(aside, 1);
}

// A failed retry must leave the event set aside, so that a later call can pick it up again once
// the cause is gone.
TEST(RetryQuarantined, AnInsertSetAsideForAMissingTableHealsOnceTheTableExists) {
    SyncDb t;
    store(t, "late", 5, "INSERT", "x1", {{"INSERT INTO recipes (id) VALUES (?)", Json::array({"x1"})}});
    auto before = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->healed, 0u);
    t.run("CREATE TABLE recipes (id TEXT PRIMARY KEY)");
    auto after = sync_apply::heal_quarantined_events(t.db.get());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->healed_ids, std::vector<std::string>{"late"});
    // store() records entity_type "products" for this event, so "recipes" can only come from the
    // statement itself.
    EXPECT_EQ(after->affected_tables, (std::set<std::string>{"recipes"}));
}

}  // namespace
}  // namespace qm::testing
