// The window's bytes message read without a JSON value per byte: for every
// text the fast reader takes, the bytes and name are those the general parse
// gives; every other text is left to the general parse.
#include "host/call_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using qm::host::Json;
using qm::host::parse_bytes_call;

namespace {

// What the window transport made of the message before the fast reader.
std::vector<std::uint8_t> bytes_by_general_parse(const std::string& text) {
    auto parsed = qm::host::parse_call_text(text, 1);
    std::vector<std::uint8_t> bytes;
    for (const auto& b : parsed.value["bytes"]) bytes.push_back(b.get<std::uint8_t>());
    return bytes;
}

}  // namespace

TEST(CallJsonTest, ReadsTheWindowsBytesMessageAsTheGeneralParseDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"the page's form", R"({"cmd":"save_upload","bytes":[0,1,127,128,254,255]})", "save_upload",
         {0, 1, 127, 128, 254, 255}},
        {"no bytes", R"({"cmd":"c|x","bytes":[]})", "c|x", {}},
        {"one byte", R"({"cmd":"c","bytes":[7]})", "c", {7}},
        {"spaces between", "{\"cmd\":\"c\",\"bytes\":[ 1 ,\n2\t, 10 ] }\n", "c", {1, 2, 10}},
        {"an escaped name", R"({"cmd":"a\"b\\c\u00e9","bytes":[9]})", "a\"b\\c\xc3\xa9", {9}},
        {"a name with brackets", R"({"cmd":"plugin:x|[y]","bytes":[200]})", "plugin:x|[y]", {200}},
    };
    for (const auto& cs : cases) {
        auto fast = parse_bytes_call(cs.text);
        ASSERT_TRUE(fast) << cs.what;
        EXPECT_EQ(fast->name, cs.name) << cs.what;
        EXPECT_EQ(fast->bytes, cs.bytes) << cs.what;
        EXPECT_EQ(fast->bytes, bytes_by_general_parse(cs.text)) << cs.what;
        EXPECT_EQ(fast->name, qm::host::parse_call_text(cs.text, 1).value["cmd"]) << cs.what;
    }

    // A large upload, every value, as JSON.stringify writes it.
    std::string text = R"({"cmd":"save_upload","bytes":[)";
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(static_cast<std::uint8_t>(i * 7919 % 256));
        if (i > 0) text += ',';
        text += std::to_string(expected.back());
    }
    text += "]}";
    auto large = parse_bytes_call(text);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->bytes, expected);
}

TEST(CallJsonTest, LeavesEveryOtherTextToTheGeneralParse) {
    const char* others[] = {
        R"({"cmd":"c","args":{}})",
        R"({"cmd":"c","bytes":[256]})",
        R"({"cmd":"c","bytes":[1000]})",
        R"({"cmd":"c","bytes":[-1]})",
        R"({"cmd":"c","bytes":[01]})",
        R"({"cmd":"c","bytes":[1.5]})",
        R"({"cmd":"c","bytes":[1e2]})",
        R"({"cmd":"c","bytes":[1,]})",
        R"({"cmd":"c","bytes":[,1]})",
        R"({"cmd":"c","bytes":[1 2]})",
        R"({"cmd":"c","bytes":["1"]})",
        R"({"cmd":"c","bytes":[1])",
        R"({"cmd":"c","bytes":[1]}x)",
        R"({"cmd":"c","bytes":[1],"args":{}})",
        R"({"cmd":"c","bytes":[1)",
        R"({"bytes":[1],"cmd":"c"})",
        R"({"cmd":"unterminated)",
        R"({"cmd":"bad\qescape","bytes":[1]})",
        R"({"cmd":7,"bytes":[1]})",
        "",
    };
    for (const char* text : others) EXPECT_FALSE(parse_bytes_call(text)) << text;
}

// The arguments' own text is cut out of an envelope exactly, so that a body
// reading it strictly sees what the page sent, a key given twice included.
TEST(CallJsonTest, CutsAMembersTextOutOfTheEnvelopeAsWritten) {
    struct Case {
        std::string text;
        std::optional<std::string> args;
    };
    const Case cases[] = {
        {R"({"id":3,"cmd":"x","args":{"a":1,"a":2}})", R"({"a":1,"a":2})"},
        {R"({ "args" : [ "}", {"b": "\"]"} ] , "cmd":"x"})", R"([ "}", {"b": "\"]"} ])"},
        {R"({"cmd":"x","args":null})", "null"},
        {R"({"cmd":"x","nested":{"args":1}})", std::nullopt},
        {R"({"args":1,"args":{"k":true}})", R"({"k":true})"},
        {R"(["args"])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = qm::host::member_text(c.text, "args");
        ASSERT_EQ(got.has_value(), c.args.has_value()) << c.text;
        if (got) EXPECT_EQ(std::string(*got), *c.args) << c.text;
    }
}

// A call's named arguments with one of them sent as bytes after the JSON:
// the bytes become that argument whole; the older bytes-only header is left
// to the caller; anything else is refused with a reason.
TEST(CallJsonTest, FillsTheNamedArgumentWithTheBytesSentAfterTheHeader) {
    struct Case {
        const char* what;
        std::string header;
        bool framed;
        bool refused;
        Json args;  // when taken
    };
    const std::string bytes("\x00\n\xff", 3);
    const Case cases[] = {
        {"named", R"({"id":1,"cmd":"x","args":{"filename":"ٹ.csv"},"bytesKey":"bytes"})", true, false,
         Json{{"filename", "ٹ.csv"}, {"bytes", Json::binary({0, 10, 255})}}},
        {"replaces a value of the same name", R"({"args":{"bytes":[1]},"bytesKey":"bytes"})", true, false,
         Json{{"bytes", Json::binary({0, 10, 255})}}},
        {"bytes alone (older form)", R"({"id":1,"cmd":"x"})", false, false, nullptr},
        {"no arguments", R"({"bytesKey":"bytes"})", true, true, nullptr},
        {"arguments not an object", R"({"args":[1],"bytesKey":"bytes"})", true, true, nullptr},
        {"key not text", R"({"args":{},"bytesKey":3})", true, true, nullptr},
        {"empty key", R"({"args":{},"bytesKey":""})", true, true, nullptr},
    };
    for (const auto& c : cases) {
        Json header = Json::parse(c.header);
        auto payload = qm::host::Payload::from_bytes({9});
        const auto got = qm::host::read_framed_args(header, bytes, payload);
        EXPECT_EQ(got.framed, c.framed) << c.what;
        EXPECT_EQ(got.error.has_value(), c.refused) << c.what;
        if (c.framed && !c.refused) {
            EXPECT_FALSE(payload.is_bytes) << c.what;
            EXPECT_EQ(payload.json, c.args) << c.what;
        } else {
            EXPECT_TRUE(payload.is_bytes) << c.what;
        }
    }
}

namespace {

std::string counting_list(std::size_t n, const std::string& last = "") {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? "," : "") + std::to_string(i % 256);
    if (!last.empty()) out += (n > 0 ? "," : "") + last;
    return out + "]";
}

}  // namespace

// A long list of bytes standing as an argument, or as an element of a list
// that is one, is read into bytes; anything else is the parser's own value.
TEST(CallJsonTest, LongByteListsAsArgumentsAreReadIntoBytes) {
    using qm::host::is_byte_list;
    using qm::host::kByteListFrom;
    using qm::host::parse_call_text;
    const std::string at = counting_list(kByteListFrom), below = counting_list(kByteListFrom - 1);
    struct Case {
        const char* what;
        std::string text;
        std::size_t wrapping;
        bool bytes;
    };
    const Case cases[] = {
        {"an argument", "{\"bytes\":" + at + "}", 0, true},
        {"an argument inside the envelope", "{\"cmd\":\"x\",\"args\":{\"bytes\":" + at + "}}", 1, true},
        {"one shorter", "{\"bytes\":" + below + "}", 0, false},
        {"a number past a byte", "{\"bytes\":" + counting_list(kByteListFrom, "256") + "}", 0, false},
        {"a text among them", "{\"bytes\":" + counting_list(kByteListFrom, "\"x\"") + "}", 0, false},
        {"a fraction among them", "{\"bytes\":" + counting_list(kByteListFrom, "1.5") + "}", 0, false},
        {"a negative among them", "{\"bytes\":" + counting_list(kByteListFrom, "-1") + "}", 0, false},
        {"in a record", "{\"record\":{\"bytes\":" + at + "}}", 0, false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_call_text(c.text, c.wrapping);
        ASSERT_FALSE(parsed.error) << c.what;
        const Json& args = c.wrapping == 1 ? parsed.value["args"] : parsed.value;
        const Json& value = args.contains("bytes") ? args["bytes"] : args["record"]["bytes"];
        EXPECT_EQ(is_byte_list(value), c.bytes) << c.what;
        // Either way it holds what the general parse holds.
        const Json plain = Json::parse(c.text);
        const Json& expected = c.wrapping == 1 ? plain["args"] : plain;
        const Json& list = expected.contains("bytes") ? expected["bytes"] : expected["record"]["bytes"];
        if (c.bytes) {
            ASSERT_EQ(value.get_binary().size(), list.size()) << c.what;
            for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(value.get_binary()[i], list[i].get<unsigned>()) << c.what;
        } else {
            EXPECT_EQ(value, list) << c.what;
        }
    }
    // A list of such lists (a statement's values): each element is read into bytes.
    auto values = parse_call_text("{\"values\":[" + at + ",\"x\"," + below + "]}");
    ASSERT_FALSE(values.error);
    EXPECT_TRUE(is_byte_list(values.value["values"][0]));
    EXPECT_EQ(values.value["values"][1], "x");
    EXPECT_TRUE(values.value["values"][2].is_array());
    EXPECT_EQ(parse_call_text("{\"bytes\":[1,2,").error, qm::host::kCallNotJsonText);
}
