#include "scale/parse.h"

#include <gtest/gtest.h>

using qm::scale::LineAssembler;
using qm::scale::parse_scale_line;
using qm::scale::ScaleReading;

TEST(ScaleLineTest, ReadsWeightUnitAndStability) {
    struct Case {
        std::string line;
        double weight;
        const char* unit;
        bool stable;
        std::string raw;
    };
    const Case cases[] = {
        {"ST,GS,+0001.234kg", 1.234, "kg", true, "ST,GS,+0001.234kg"},
        {"US,GS,+0001.234kg", 1.234, "kg", false, "US,GS,+0001.234kg"},
        {"ST,GS,-0000.500kg", -0.5, "kg", true, "ST,GS,-0000.500kg"},
        {"ST,GS,+1.234,lb", 1.234, "lb", true, "ST,GS,+1.234,lb"},  // the unit in its own field after the number
        {"  12.5 LB ", 12.5, "lb", true, "12.5 LB"},
        {"250g", 250, "g", true, "250g"},
        {"250 G", 250, "g", true, "250 G"},
        {"1.2.3kg", 1.2, "kg", true, "1.2.3kg"},
        {"W: .75 oz", 0.75, "oz", true, "W: .75 oz"},
        {"-.5kg", -0.5, "kg", true, "-.5kg"},
        {"+.25 lbs", 0.25, "lb", true, "+.25 lbs"},
        {"ST GS +1.234", 1.234, "kg", true, "ST GS +1.234"},  // the G of GS comes before the number
        {"ST,GS,+1.234,kg,NET", 1.234, "kg", true, "ST,GS,+1.234,kg,NET"},
        {"+0.850 NET lb", 0.85, "lb", true, "+0.850 NET lb"},
        {"1.000 grams", 1, "kg", true, "1.000 grams"},  // not one of the unit words
        {"M,1.000kg", 1, "kg", false, "M,1.000kg"},
        {"m,1.000kg", 1, "kg", false, "m,1.000kg"},
        {"MO,1.000kg", 1, "kg", false, "MO,1.000kg"},
        {"ST, M,1.000kg", 1, "kg", true, "ST, M,1.000kg"},  // the field is " M"
        {"12.", 12, "kg", true, "12."},
        {"00007", 7, "kg", true, "00007"},
        {"\xC2\xA0 5kg\xE2\x80\x83", 5, "kg", true, "5kg"},  // Unicode white space trimmed
    };
    for (const auto& c : cases) {
        auto r = parse_scale_line(c.line);
        ASSERT_TRUE(r) << c.line;
        EXPECT_DOUBLE_EQ(r->weight, c.weight) << c.line;
        EXPECT_EQ(r->unit, c.unit) << c.line;
        EXPECT_EQ(r->stable, c.stable) << c.line;
        EXPECT_EQ(r->raw, c.raw) << c.line;
    }
}

TEST(ScaleLineTest, LinesWithoutANumberGiveNoReading) {
    for (const char* line : {"", "   ", "ST,GS,NO DATA", "kg", "-.", "+-", ".", "ERR"})
        EXPECT_FALSE(parse_scale_line(line)) << line;
}

TEST(ScaleLineTest, ReadingsBecomeTheEventPayload) {
    auto j = qm::scale::to_json(ScaleReading{-0.5, "kg", false, "US,-.5kg"});
    EXPECT_EQ(j, (nlohmann::ordered_json{{"weight", -0.5}, {"unit", "kg"}, {"stable", false}, {"raw", "US,-.5kg"}}));
}

namespace {

std::vector<std::string> raws(const std::vector<ScaleReading>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.raw);
    return out;
}

}  // namespace

TEST(ScaleLinesTest, OnlyChangesAreSent) {
    LineAssembler a;
    using V = std::vector<std::string>;
    EXPECT_EQ(raws(a.feed("ST,GS,1.000kg\r\nST,GS,1.000kg\r\nST,GS,1.000kg\n")), V{"ST,GS,1.000kg"});
    EXPECT_EQ(raws(a.feed("ST,NT,1.000kg\n")), V{});  // only the raw text differs
    EXPECT_EQ(raws(a.feed("US,GS,1.000kg\n")), V{"US,GS,1.000kg"});  // stability alone
    EXPECT_EQ(raws(a.feed("US,GS,1.000lb\n")), V{"US,GS,1.000lb"});  // unit alone
    EXPECT_EQ(raws(a.feed("US,GS,1.005lb\n")), V{"US,GS,1.005lb"});
    EXPECT_EQ(raws(a.feed("ST,GS,NO DATA\n\n\r\n")), V{});
    // Bytes after the last line end wait for the next one.
    EXPECT_EQ(raws(a.feed("ST,GS,2.0")), V{});
    EXPECT_EQ(raws(a.feed("00kg\r")), V{"ST,GS,2.000kg"});
    // A fresh assembler (a new connection) always sends its first reading.
    LineAssembler b;
    EXPECT_EQ(raws(b.feed("ST,GS,2.000kg\n")), V{"ST,GS,2.000kg"});
}

TEST(ScaleLinesTest, AnOverlongLineIsCutAndTheCuttingByteDropped) {
    LineAssembler a;
    std::string bytes;
    for (int i = 1; i <= 200; ++i) bytes += static_cast<char>('0' + i % 10);
    auto got = a.feed(bytes + "\n");
    ASSERT_EQ(got.size(), 1u);
    // Byte 129 finds 128 in the line, empties it and is dropped: bytes 130..200 remain.
    EXPECT_EQ(got[0].raw, bytes.substr(129));
}

TEST(ScaleLinesTest, HighBytesAreLatin1AndCountTwiceTowardsTheLimit) {
    LineAssembler a;
    auto got = a.feed("\xB0" "5kg\n");  // a degree sign
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].raw, "\xC2\xB0" "5kg");
    // 64 high bytes fill the 128-byte line; the next byte empties it.
    LineAssembler b;
    auto cut = b.feed(std::string(64, '\xE9') + "X1kg\n");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].raw, "1kg");
}
