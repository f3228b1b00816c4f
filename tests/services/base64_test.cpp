/*
 * Checks the base64 and digest helpers against known values, and checks that decoding undoes
 * encoding. The decoder's result tests true on success and then holds the bytes; on failure it
 * holds an error text, which the refusal cases match. The tests share no state and can run in any
 * order.
 */
#include "lib/services/base64.h"
#include "lib/services/digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using ::testing::HasSubstr;

TEST(Base64Test, EncodesWithPaddingToWholeQuads) {
    // The lengths cover each remainder by three: "f" leaves one byte and takes two '=', "fo" takes
    // one, "foo" none. The last input gives its length because it starts with a NUL, and its
    // six-bit groups 0, 15, 63, 62 reach both '/' and '+'.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(qm::base64_encode(raw), text);
        auto back = qm::base64_decode(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        EXPECT_EQ(back.value(), raw);
    }
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The cuts give lengths 256, 255, 254 and 253, so each padding form is met with high bytes
    // present.
    for (std::size_t cut = 0; cut < 4; ++cut) {
        std::string part = all.substr(cut);
        auto back = qm::base64_decode(qm::base64_encode(part));
        ASSERT_TRUE(back);
        EXPECT_EQ(back.value(), part);
    }
}

TEST(Base64Test, RefusesEverythingButTheCanonicalForm) {
    struct Case {
        const char* text;
        const char* why;
    };
    // In "Zh==" the 'h' is 33, binary 100001, but one byte uses only its top two bits; the rest
    // must be zero, as in "Zg==". Otherwise several texts would decode to the same bytes.
    const Case cases[] = {
        {"Zg", "invalid length"},          // padding left off
        {"Zg=", "invalid length"},         // padding short
        {"Zm9v\n", "invalid symbol"},      // a line break
        {" Zm9v", "invalid symbol"},       // white space in front
        {"Zm 9", "invalid symbol"},        // white space inside
        {"Zh==", "invalid last symbol"},   // leftover bits of the last character not zero
        {"Zm9=", "invalid last symbol"},
        {"Z===", "invalid padding"},
        {"====", "invalid padding"},
        {"Zg==Zg==", "invalid padding"},   // padding in the middle
        {"Zm9v-_8=", "invalid symbol"},    // the URL-safe alphabet is not this one
    };
    for (const auto& c : cases) {
        auto r = qm::base64_decode(c.text);
        EXPECT_FALSE(r) << c.text;
        EXPECT_THAT(r.error(), HasSubstr(c.why)) << c.text;
    }
}

TEST(DigestTest, Sha256IsLowerCaseHex) {
    EXPECT_EQ(qm::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(qm::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DigestTest, UuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string u = qm::random_uuid_v4();
        ASSERT_EQ(u.size(), 36u);
        // The pattern must match the whole string; the fixed 4 is the version digit and [89ab]
        // holds the variant bits.
        EXPECT_THAT(u, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        seen.insert(u);
    }
    // The set drops repeats, so a size of 50 means no two were equal.
    EXPECT_EQ(seen.size(), 50u);
}
