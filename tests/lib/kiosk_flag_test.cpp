/*
 * Checks the flag that turns kiosk printing on in three steps: the text by itself, the file in a
 * data folder, and the effect on the environment variable. The table carries the parsing rules, so
 * the later tests use plain contents. Those tests change the temp folder and the process's own
 * environment, and undo both at the end.
 */
#include "lib/kiosk_flag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

TEST(KioskFlagTest, OnlyATrimmedOneTurnsKioskPrintingOn) {
    // Some literals are split after a hex escape because the escape would also take in the digit 1
    // that follows it. The last case gives its length, 2, since a plain C string would end at the
    // NUL and be tested as "1".
    const std::pair<std::string, bool> cases[] = {
        {"1", true},
        {"1\n", true},
        {"1\r\n", true},
        {"  1\t ", true},
        {"\xC2\xA0" "1\xE3\x80\x80", true},  // no-break space and ideographic space are white space
        {"0", false},
        {"01", false},
        {"1 1", false},
        {"true", false},
        {"", false},
        {"\xEF\xBB\xBF" "1", false},  // a byte-order mark is not white space
        {"\xFF" "1", false},           // not UTF-8
        {"1\xC0\xB1", false},          // overlong encoding
        {std::string("1\0", 2), false},
    };
    for (const auto& [content, on] : cases) EXPECT_EQ(qm::kiosk_flag_content_on(content), on) << "content: " << content;
}

TEST(KioskFlagTest, ReadsTheFlagFileInTheDataFolder) {
    auto dir = std::filesystem::temp_directory_path() / ("qm-kiosk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(qm::kiosk_flag_on(dir));  // missing file
    std::ofstream(dir / qm::kKioskFlagFile) << " 1\n";
    EXPECT_TRUE(qm::kiosk_flag_on(dir));
    std::filesystem::remove_all(dir);
}

TEST(KioskFlagTest, FlagOnReplacesTheVariableAndFlagOffLeavesIt) {
    auto dir = std::filesystem::temp_directory_path() / ("qm-kiosk-env-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv(qm::kKioskEnvVar, "--earlier", 1);
    std::ofstream(dir / qm::kKioskFlagFile) << "0";
    qm::apply_kiosk_flag(dir);
    EXPECT_STREQ(getenv(qm::kKioskEnvVar), "--earlier");
    // Opening the file again truncates it, so the content is "1\n" and not "01\n".
    std::ofstream(dir / qm::kKioskFlagFile) << "1\n";
    qm::apply_kiosk_flag(dir);
    EXPECT_STREQ(getenv(qm::kKioskEnvVar), "--kiosk-printing");
    unsetenv(qm::kKioskEnvVar);
    std::filesystem::remove_all(dir);
}
