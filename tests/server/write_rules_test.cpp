// The reading of write statements, held to the cases in
// tests/fixtures/write_rules.json (which the front end's reading of the same
// texts is tested against too).
#include "server/write_rules.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Json = nlohmann::ordered_json;

// The fixture is read once, on the first call, and kept in a function-local static that the tests
// share. If it can't be opened or parsed, Json::parse throws and the static stays unset, so each
// test that asks fails rather than running on no cases.
const Json& vectors() {
    static const Json v = [] {
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/fixtures/write_rules.json");
        return Json::parse(in);
    }();
    return v;
}

TEST(WriteRulesTest, ParseWriteTargetFollowsTheSharedCases) {
    // Guards against a shortened list: a loop over no cases would pass without checking anything.
    ASSERT_GT(vectors()["parse_write_target"].size(), 20u);
    for (const auto& v : vectors()["parse_write_target"]) {
        const std::string sql = v["sql"];
        const auto got = qm::server::parse_write_target(sql);
        // A null target means the statement must give no result at all.
        if (v["target"].is_null()) {
            EXPECT_FALSE(got) << sql << " gave " << (got ? got->table : "");
        } else {
            // ASSERT, not EXPECT, because the lines below dereference the result.
            ASSERT_TRUE(got) << sql;
            EXPECT_EQ(got->table, v["target"]["table"].get<std::string>()) << sql;
            EXPECT_EQ(got->op, v["target"]["op"].get<std::string>()) << sql;
            // For a statement with one write target, the table listing must come out as exactly
            // that table's name.
            EXPECT_EQ(qm::server::tables_in_statement(sql), got->table) << sql;
        }
    }
}

TEST(WriteRulesTest, WhereIdParamIndexFollowsTheSharedCases) {
    for (const auto& v : vectors()["where_id_param_index"]) {
        const std::string sql = v["sql"];
        const auto got = qm::server::where_id_param_index(sql);
        // Null stands for no index, which differs from index 0.
        if (v["index"].is_null())
            EXPECT_FALSE(got) << sql;
        else
            EXPECT_EQ(got, v["index"].get<std::size_t>()) << sql;
    }
}

TEST(WriteRulesTest, EntityIdAndBusinessIdFollowTheSharedCases) {
    // These cases have no null branch: each one names the id expected from the statement, its
    // parameters and its op.
    for (const auto& v : vectors()["entity_id_of_statement"])
        EXPECT_EQ(qm::server::entity_id_of_statement(v["sql"].get<std::string>(), v["params"], v["op"].get<std::string>()),
                  v["id"].get<std::string>())
            << v["sql"];
    for (const auto& v : vectors()["insert_business_id"]) {
        const auto got = qm::server::insert_business_id(v["sql"].get<std::string>(), v["params"]);
        if (v["business_id"].is_null())
            EXPECT_FALSE(got) << v["sql"];
        else
            EXPECT_EQ(got, v["business_id"].get<std::string>()) << v["sql"];
    }
}

}  // namespace
