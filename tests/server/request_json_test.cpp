// The strict decoder of request bodies: which bodies decode into which
// record, which are syntax faults (400) and which shape faults (422), and
// what the detail names.
#include "server/request_json.h"

#include <gtest/gtest.h>

namespace {

using qm::server::Json;
using qm::server::decode_record;

// Ok means no fault at all; the other two are told apart by the fault's syntax flag, true for
// Syntax and false for Shape.
enum Want { Ok, Syntax, Shape };

// The argument counts the arrays inside params, and the +1 is params itself. With 125 there are
// 126 brackets, and the object around them makes 127 levels, the deepest accepted; 126 makes 128
// and is refused.
std::string nested_params(int arrays) {
    return R"({"sql":"SELECT 1","method":"all","params":)" + std::string(arrays + 1, '[') + std::string(arrays + 1, ']') + "}";
}

TEST(RequestJsonTest, QueryRequestBodies) {
    struct Case {
        std::string body;
        Want want;
        std::string detail_part;
    };
    // The table pins some fine distinctions. An unknown key may be repeated, a known one may not,
    // and names are case-sensitive, so "SQL" is merely unknown. A body may also be an array in
    // field order with defer_capture left off the end; too few elements is a shape fault, while a
    // fifth is a syntax fault. Leaving defer_capture out is fine, but sending it as null is not.
    const std::vector<Case> cases = {
        {R"({"sql":"SELECT 1","params":[],"method":"all"})", Ok, ""},
        {R"({"sql":"SELECT 1","params":[],"method":"all","tx_id":5,"tx_id":[1,{"a":2}]})", Ok, ""},
        {R"(["SELECT 1",[],"all"])", Ok, ""},
        {R"(["SELECT 1",[],"all",true])", Ok, ""},
        {" \t\r\n{\"sql\":\"x\",\"params\":[1,-2,3.5,\"s\",null,true,{\"k\":[]}],\"method\":\"run\"}\n ", Ok, ""},
        {R"({"sql":"SELECT 1","method":"all"})", Shape, "missing field `params`"},
        {R"({"sql":"SELECT 1"})", Shape, "missing field `params`"},
        {R"({"sql":"a","sql":"a","params":[],"method":"all"})", Shape, "duplicate field `sql`"},
        {R"({"SQL":"a","sql":"b","params":[],"method":"all"})", Ok, ""},
        {R"(["SELECT 1",[]])", Shape, "invalid length 2, expected struct QueryRequest with 4 elements"},
        {R"(["SELECT 1",[],"all",false,1])", Syntax, "trailing characters"},
        {R"({"sql":"a","params":[],"method":"all","defer_capture":null})", Shape, "defer_capture: invalid type: null"},
        {R"({"sql":"a","params":[],"method":"all","defer_capture":false})", Ok, ""},
        {R"({"sql":5,"params":[],"method":"all"})", Shape, "sql: invalid type: integer `5`, expected a string"},
        {R"({"sql":"a","params":null,"method":"all"})", Shape, "params: invalid type: null, expected a sequence"},
        {R"("SELECT 1")", Shape, "expected struct QueryRequest"},
        {R"({"sql":"a","params":[],"method":"all"}{})", Syntax, "trailing characters"},
        {R"({"sql":"a","params":[],"method":"all"},)", Syntax, "trailing characters"},
        {R"({"sql":"a","params":[01],"method":"all"})", Syntax, ""},
        {R"({"sql":"a","params":[],"method":"all")", Syntax, "EOF"},
        {"{\"sql\":\"a\nb\",\"params\":[],\"method\":\"all\"}", Syntax, "control character"},
        {"{\"sql\":\"\xff\",\"params\":[],\"method\":\"all\"}", Syntax, ""},
        // Bad bytes after an escape, and a sequence cut short after good ones, in a later stretch of the text.
        {"{\"sql\":\"a\\\"b\xff\",\"params\":[],\"method\":\"all\"}", Syntax, "invalid unicode code point"},
        {"{\"sql\":\"\xC3\xA9\\n\xC3\",\"params\":[],\"method\":\"all\"}", Syntax, "invalid unicode code point"},
        {"{\"sql\":\"\xC3\xA9\\n\xF0\x9F\x98\x80\\\"x\",\"params\":[],\"method\":\"all\"}", Ok, ""},
        {"", Syntax, "EOF"},
        {nested_params(125), Ok, ""},
        {nested_params(126), Syntax, "recursion limit exceeded"},
        // A skipped value is only checked for being well formed, at any depth.
        {R"({"sql":"a","params":[],"method":"all","x":)" + std::string(500, '[') + std::string(500, ']') + "}", Ok, ""},
        {R"({"sql":"a","params":[],"method":"all","x":[1,}]})", Syntax, ""},
    };
    // One loop serves good and bad bodies, so a new case needs only a new row in the table.
    for (const auto& c : cases) {
        auto d = decode_record(c.body, qm::server::query_request());
        if (c.want == Ok) {
            // The message reads the fault only when the expectation has failed, and then there is
            // one to read.
            EXPECT_FALSE(d.fault) << c.body << ": " << d.fault->detail;
            continue;
        }
        ASSERT_TRUE(d.fault) << c.body;
        EXPECT_EQ(d.fault->syntax, c.want == Syntax) << c.body << ": " << d.fault->detail;
        // An empty detail_part is found in any text, so rows that leave it empty check only the
        // kind of fault.
        EXPECT_NE(d.fault->detail.find(c.detail_part), std::string::npos) << c.body << ": " << d.fault->detail;
        // Shape faults must give a position in the body as well, not just syntax faults.
        EXPECT_NE(d.fault->detail.find(" at line "), std::string::npos) << d.fault->detail;
    }
}

TEST(RequestJsonTest, DecodedValuesAndDefaults) {
    // The array form stops after the method, so defer_capture has to come from its default.
    auto d = decode_record(R"(["INSERT",[9223372036854775808,-1,1.5e3,"\u00e9\ud83d\ude00",{"b":1,"b":2}],"run"])",
                           qm::server::query_request());
    ASSERT_FALSE(d.fault) << d.fault->detail;
    // The default is written into the decoded value, and a reader of the record finds the key even
    // when the body left it out.
    EXPECT_EQ(d.value["defer_capture"], false);
    // This is a reference into d, which must outlive it.
    const Json& p = d.value["params"];
    // 9223372036854775808 is one more than a signed 64-bit integer holds, so it has to be kept as
    // unsigned and not turned into a float.
    EXPECT_TRUE(p[0].is_number_unsigned());
    EXPECT_EQ(p[1].get<std::int64_t>(), -1);
    // 1.5e3 equals the integer 1500, but a number written with a fraction or an exponent stays a
    // float.
    EXPECT_TRUE(p[2].is_number_float());
    EXPECT_EQ(p[3].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(p[4]["b"], 2);  // a repeated key inside a value keeps its last value
}

TEST(RequestJsonTest, OtherRecords) {
    struct Case {
        // The table keeps the addresses of the specs, so these must live at least as long as the
        // loop that uses them.
        const qm::server::RecordSpec* spec;
        std::string body;
        Want want;
        std::string detail_part;
    };
    using namespace qm::server;
    // A negative tx_id is a wrong value, while 1.5 and "1" are wrong types. 18446744073709551616
    // is one past the largest unsigned 64-bit number and is refused, not wrapped round to 0.
    // Faults inside lists carry their path, counted from 0, so statements[1] is the second one.
    // The array form of the sign-in record needs two elements, the second of which may be null,
    // although the object form may leave everything but server_pin out.
    const std::vector<Case> cases = {
        {&tx_run_request(), R"({"tx_id":-1,"sql":"a","params":[],"method":"run"})", Shape, "tx_id: invalid value"},
        {&tx_run_request(), R"({"tx_id":1.5,"sql":"a","params":[],"method":"run"})", Shape, "tx_id: invalid type"},
        {&tx_run_request(), R"({"tx_id":"1","sql":"a","params":[],"method":"run"})", Shape, "tx_id: invalid type"},
        {&tx_run_request(), R"({"tx_id":0,"sql":"a","params":[],"method":"run"})", Ok, ""},
        {&tx_run_request(), R"({"tx_id":18446744073709551616,"sql":"a","params":[],"method":"run"})", Shape, "tx_id"},
        {&tx_end_request(), R"({"tx_id":3})", Ok, ""},
        {&tx_end_request(), R"({"tx_id":3,"statements":null})", Shape, "statements: invalid type: null"},
        {&tx_end_request(), R"([3])", Ok, ""},
        {&tx_end_request(), R"({"tx_id":3,"statements":[{"sql":"a","params":[]},{"sql":"b"}]})", Shape,
         "statements[1]: missing field `params`"},
        {&batch_query_request(), R"({"queries":[{"sql":"a"}]})", Shape, "queries[0]: missing field `params`"},
        {&batch_query_request(), R"({"queries":[{"sql":1,"params":[]}]})", Shape, "queries[0].sql: invalid type"},
        {&event_batch_request(), R"({"statements":[]})", Ok, ""},
        {&event_batch_request(), R"([])", Shape, "invalid length 0, expected struct EventBatchRequest with 1 element"},
        {&auth_request(), R"({"server_pin":"12345"})", Ok, ""},
        {&auth_request(), R"({"server_pin":12345})", Shape, "server_pin: invalid type"},
        {&auth_request(), R"(["12345"])", Shape, "invalid length 1"},
        {&auth_request(), R"(["12345",null])", Ok, ""},
        {&auth_request(), R"(["12345","till-2",null,"a-token"])", Ok, ""},
        {&auth_request(), R"({"server_pin":"1","credential":5})", Shape, "credential: invalid type"},
        {&auth_request(), R"({"server_pin":"1","device_meta":{"deviceName":"x","model":5}})", Shape,
         "device_meta.model: invalid type"},
        {&media_upload_request(), R"(["AAAA","a.png"])", Ok, ""},
    };
    for (const auto& c : cases) {
        auto d = decode_record(c.body, *c.spec);
        if (c.want == Ok) {
            EXPECT_FALSE(d.fault) << c.body << ": " << d.fault->detail;
            continue;
        }
        ASSERT_TRUE(d.fault) << c.body;
        // No row here wants Syntax, so this asserts that each refused body was well-formed JSON of
        // the wrong shape.
        EXPECT_EQ(d.fault->syntax, c.want == Syntax) << c.body;
        EXPECT_NE(d.fault->detail.find(c.detail_part), std::string::npos) << c.body << ": " << d.fault->detail;
    }
}

TEST(RequestJsonTest, DeviceDescriptionComesBackAsSentLessNullAndUnknownKeys) {
    struct Case {
        std::string meta;
        // This is compared with the dumped text as it stands, so the order of the keys matters.
        std::string written;
    };
    // Keys come out in the fixed order of the record, whatever order they were sent in: model
    // before deviceName goes in, deviceName before model comes out. "DeviceName" differs in case
    // and is dropped as unknown. A null description stays null and does not become an empty
    // object.
    const std::vector<Case> cases = {
        {R"({})", "{}"},
        {R"({"model":"M","deviceName":"Till 2","platform":null,"DeviceName":"no","extra":1})",
         R"({"deviceName":"Till 2","model":"M"})"},
        {R"(["A","B","C","D","E"])",
         R"({"deviceName":"A","manufacturer":"B","model":"C","platform":"D","appVersion":"E"})"},
        {R"(null)", "null"},
    };
    for (const auto& c : cases) {
        // A description has no body of its own, so it is decoded inside the smallest sign-in
        // request that carries it.
        auto d = decode_record(R"({"server_pin":"1","device_meta":)" + c.meta + "}", qm::server::auth_request());
        ASSERT_FALSE(d.fault) << c.meta << ": " << d.fault->detail;
        EXPECT_EQ(qm::server::client_meta_json(d.value["device_meta"]).dump(), c.written) << c.meta;
    }
}

}  // namespace
