/*
 * Checks two decisions taken from plain arguments: which window event ends the program, and which
 * command lines are accepted. No window is opened for either.
 */
#include "lib/run.h"

#include <gtest/gtest.h>

TEST(WindowEventsTest, OnlyDestroyingTheMainWindowEndsTheProgram) {
    EXPECT_TRUE(qm::window_event_ends_program("main", "destroyed"));
    EXPECT_FALSE(qm::window_event_ends_program("ivra", "destroyed"));
    EXPECT_FALSE(qm::window_event_ends_program("main", "focused"));
    EXPECT_FALSE(qm::window_event_ends_program("Main", "destroyed"));
}

TEST(OptionsTest, ReadsServeAndPort) {
    const char* a[] = {"quillmer", "--serve", "--port", "8123"};
    auto o = qm::parse_options(4, const_cast<char**>(a));
    EXPECT_TRUE(o.serve);
    EXPECT_EQ(o.port, 8123);
    // Above 65535, negative, digits with text after them, and no digits. "12x" must throw and not
    // be taken as port 12.
    for (const char* bad : {"70000", "-1", "12x", ""}) {
        const char* b[] = {"quillmer", "--serve", "--port", bad};
        EXPECT_THROW(qm::parse_options(4, const_cast<char**>(b)), std::invalid_argument) << bad;
    }
    const char* c[] = {"quillmer", "--bogus"};
    EXPECT_THROW(qm::parse_options(2, const_cast<char**>(c)), std::invalid_argument);
}
