/*
 * Checks how a command's JSON or bytes payload becomes named arguments, or a text saying why it
 * was refused. The table test gives single values to `convert_arg`, while the others run whole
 * payloads through `read_args`, mostly by way of a small helper. Both functions return an empty
 * optional on success and the reason otherwise, so `EXPECT_FALSE` on a result means the input was
 * accepted.
 */
#include "lib/args.h"

#include <gtest/gtest.h>

using qm::ArgKind;
using qm::ArgSpec;
using qm::Args;
using qm::Json;
using qm::host::Payload;

namespace {

// Wraps `payload` as JSON, so tests of a bytes payload call `read_args` themselves. `out` is
// filled after a refusal too, with whatever `read_args` left in the arguments, so look at the
// returned value first.
std::optional<std::string> read(std::string_view cmd, const std::vector<ArgSpec>& specs, const Json& payload,
                                 Args* out = nullptr) {
    Args args;
    auto r = qm::read_args(cmd, specs, Payload::from_json(payload), args);
    if (out) *out = args;
    return r;
}

// One value for one kind. `reason_prefix` need match only the start of the reason and is not
// looked at in accepted rows.
struct Case {
    const char* what;
    ArgKind kind;
    Json value;
    bool accepted;
    const char* reason_prefix;  // when rejected
};

}  // namespace

TEST(ArgsTest, ConvertsEachKindOrGivesTheReaderReason) {
    // Several rows sit on a limit: 4294967295 is the largest u32 and 4294967296 is one too many.
    // The type counts as well as the value, so `5.0` is refused although it is whole.
    // 18446744073709551616 is parsed from text because it fits no 64-bit integer; the parser makes
    // it a floating point number, which explains its reason.
    const Case cases[] = {
        {"text", ArgKind::Text, "abc", true, ""},
        {"text null", ArgKind::Text, nullptr, false, "invalid type: null, expected a string"},
        {"text number", ArgKind::Text, 5, false, "invalid type: integer `5`, expected a string"},
        {"flag", ArgKind::Flag, true, true, ""},
        {"flag from string", ArgKind::Flag, "true", false, "invalid type: string \"true\", expected a boolean"},
        {"whole", ArgKind::Whole, 9600, true, ""},
        {"whole max", ArgKind::Whole, 4294967295ULL, true, ""},
        {"whole fraction", ArgKind::Whole, 9600.5, false, "invalid type: floating point `9600.5`, expected u32"},
        {"whole 5.0", ArgKind::Whole, 5.0, false, "invalid type: floating point `5.0`, expected u32"},
        {"whole negative", ArgKind::Whole, -1, false, "invalid value: integer `-1`, expected u32"},
        {"whole too big", ArgKind::Whole, 4294967296ULL, false, "invalid value: integer `4294967296`, expected u32"},
        {"port ok", ArgKind::Port, 65535, true, ""},
        {"port 70000", ArgKind::Port, 70000, false, "invalid value: integer `70000`, expected u16"},
        {"large max", ArgKind::OptLarge, 18446744073709551615ULL, true, ""},
        {"large beyond u64", ArgKind::OptLarge, Json::parse("18446744073709551616"), false, "invalid type: floating point"},
        {"bytes", ArgKind::Bytes, Json::array({0, 255}), true, ""},
        {"bytes empty", ArgKind::Bytes, Json::array(), true, ""},
        {"bytes 256", ArgKind::Bytes, Json::array({1, 256}), false, "invalid value: integer `256`, expected u8"},
        {"bytes not array", ArgKind::Bytes, "AAA=", false, "invalid type: string \"AAA=\", expected a sequence"},
        {"bytes sent beside", ArgKind::Bytes, Json::binary({0, 10, 255}), true, ""},
        {"data base64", ArgKind::Data, "AAA=", true, ""},
        {"data sent beside", ArgKind::Data, Json::binary({1, 2}), true, ""},
        {"data as a list", ArgKind::Data, Json::array({1, 2}), true, ""},
        {"data list 256", ArgKind::Data, Json::array({256}), false, "invalid value: integer `256`, expected u8"},
        {"data number", ArgKind::Data, 7, false, "invalid type: integer `7`, expected a string or bytes"},
        {"text list", ArgKind::TextList, Json::array({"a", "b"}), true, ""},
        {"text list bad", ArgKind::TextList, Json::array({"a", 1}), false, "invalid type: integer `1`, expected a string"},
        {"record", ArgKind::Record, Json::object(), true, ""},
        {"record array", ArgKind::Record, Json::array(), false, "invalid type: sequence, expected struct R"},
        {"record list", ArgKind::RecordList, Json::array({Json::object()}), true, ""},
    };
    for (const auto& c : cases) {
        Json out;
        // "R" is the type name a refused record quotes, as in "expected struct R".
        ArgSpec spec{"k", c.kind, "R"};
        auto r = qm::convert_arg(c.value, spec, out);
        if (c.accepted) {
            EXPECT_FALSE(r.has_value()) << c.what << ": " << r.value_or("");
            // An accepted value comes out as it went in: base64 stays text, and bytes sent beside
            // the JSON stay binary.
            EXPECT_EQ(out, c.value) << c.what;
        } else {
            // An assertion, not an expectation, because the next line dereferences `r`.
            ASSERT_TRUE(r.has_value()) << c.what;
            // `rfind` with position 0 can match only at the very start, so this is a "starts with"
            // test and the reason may go on after the prefix.
            EXPECT_EQ(r->rfind(c.reason_prefix, 0), 0u) << c.what << ": " << *r;
        }
    }
}

TEST(ArgsTest, MissingRequiredKeyNamesCommandAndKey) {
    auto r = read("set_kiosk_printing", {{"enabled", ArgKind::Flag}}, Json::object());
    EXPECT_EQ(r.value_or(""),
              "invalid args `enabled` for command `set_kiosk_printing`: command set_kiosk_printing missing required key "
              "enabled");
}

TEST(ArgsTest, ArgumentsAreReadInListedOrderAndStopAtTheFirstFailure) {
    // Both required keys are missing, yet the refusal may name only the first.
    auto r = read("save_binary_file", {{"filename", ArgKind::Text}, {"bytes", ArgKind::Bytes}}, Json::object());
    EXPECT_NE(r.value_or("").find("`filename`"), std::string::npos);
    // The bare word can be searched for because the command's own name, `save_binary_file`, does
    // not contain "bytes".
    EXPECT_EQ(r.value_or("").find("bytes"), std::string::npos);
}

TEST(ArgsTest, OptionalNullIsTheSameAsAbsentAndUnknownKeysAreIgnored) {
    Args a, b;
    std::vector<ArgSpec> specs{{"content", ArgKind::Text}, {"workspace", ArgKind::OptText}};
    EXPECT_FALSE(read("write_snapshot_state", specs, {{"content", "x"}, {"workspace", nullptr}, {"extra", 1}}, &a));
    EXPECT_FALSE(read("write_snapshot_state", specs, {{"content", "x"}}, &b));
    // Reading a key that was not given through `[]` yields a value that compares equal for null
    // and absent; `has()` tells whether there is one.
    EXPECT_EQ(a["workspace"], b["workspace"]);
    EXPECT_FALSE(a.has("workspace"));
    EXPECT_EQ(a["content"], "x");
}

TEST(ArgsTest, NonObjectPayloadCountsAsAbsentKeys) {
    // An array has no keys to look in, so a required one is reported as missing, not as a payload
    // of the wrong type. With an optional key, even a null payload passes, as the last check
    // shows.
    auto r = read("delete_workspace_data", {{"workspace", ArgKind::Text}}, Json::array());
    EXPECT_EQ(r.value_or(""),
              "invalid args `workspace` for command `delete_workspace_data`: command delete_workspace_data missing "
              "required key workspace");
    EXPECT_FALSE(read("read_snapshot_state", {{"workspace", ArgKind::OptText}}, nullptr));
}

TEST(ArgsTest, BytesPayloadRejectsKeyedArgumentsButNotCommandsWithoutKeys) {
    Args args;
    auto bytes = Payload::from_bytes({1, 2, 3});
    auto r = qm::read_args("set_kiosk_printing", {{"enabled", ArgKind::Flag}}, bytes, args);
    EXPECT_EQ(r.value_or(""),
              "invalid args `enabled` for command `set_kiosk_printing`: command set_kiosk_printing expected a value for "
              "key enabled but the IPC call used a bytes payload");
    // With no keys listed nothing is looked up, so the kind of payload does not matter.
    EXPECT_FALSE(qm::read_args("get_local_ip", {}, bytes, args));
    // Even an optional key needs a JSON payload to be looked up in.
    EXPECT_TRUE(qm::read_args("read_snapshot_state", {{"workspace", ArgKind::OptText}}, bytes, args));
}
